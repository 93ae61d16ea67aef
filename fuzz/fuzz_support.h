// Helpers shared by the fuzz programs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace cl::fuzz {

// Reads every byte of a record so AddressSanitizer sees a receiver that keeps
// or shows all of it; the sum goes nowhere.
inline void Touch(const void* p, size_t n) {
    if (!p) return;
    const auto* b = static_cast<const uint8_t*>(p);
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + b[i]);
    volatile uint8_t sink = sum;
    (void)sink;
}

// Walks an input front to back: numbers and byte runs taken from it, zeros
// once it is used up.
class Input {
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - at_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t U16() { return uint16_t(Byte() | (Byte() << 8)); }
    // At most n bytes.
    std::vector<uint8_t> Bytes(size_t n) {
        n = n < Left() ? n : Left();
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }
    std::vector<uint8_t> Rest() { return Bytes(Left()); }
    std::string RestText() {
        std::vector<uint8_t> b = Rest();
        return std::string(b.begin(), b.end());
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A scratch folder of this process for loaders that read files.
std::string ScratchFolder();
// Writes bytes to ScratchFolder()/name and returns the path.
std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);

}  // namespace cl::fuzz
