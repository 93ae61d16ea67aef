// A growable block of bytes with a read/write position: how bar records go
// into the indicator engine and output series come out of it.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace cl::indicator {

// Not thread-safe.
class TMemoryStream {
  public:
    std::size_t Size() const { return data_.size(); }
    std::size_t Position() const { return position_; }
    // Positions beyond the end are clamped to it.
    void SetPosition(std::size_t pos) { position_ = pos < data_.size() ? pos : data_.size(); }
    const std::byte* Memory() const { return data_.data(); }

    void Clear() {
        data_.clear();
        position_ = 0;
    }
    // Writes at the position, growing the stream as needed.
    void Write(const void* bytes, std::size_t n) {
        if (position_ + n > data_.size()) data_.resize(position_ + n);
        if (n) std::memcpy(data_.data() + position_, bytes, n);
        position_ += n;
    }
    // Reads up to n bytes from the position; the number read.
    std::size_t Read(void* bytes, std::size_t n) {
        if (n > data_.size() - position_) n = data_.size() - position_;
        if (n) std::memcpy(bytes, data_.data() + position_, n);
        position_ += n;
        return n;
    }
    void WriteDouble(double v) { Write(&v, sizeof v); }

  private:
    std::vector<std::byte> data_;
    std::size_t position_ = 0;
};

}  // namespace cl::indicator
