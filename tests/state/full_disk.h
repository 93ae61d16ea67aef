// A full disk for the calling process, as far as files go: while a FullDisk
// lives, no file may grow past zero bytes (a write fails with EFBIG instead
// of raising SIGXFSZ). Works for root too, where a read-only folder would not
// stop a write. Pipes and sockets are not affected.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace cl::test {

class FullDisk {
  public:
    FullDisk() {
        getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit none = saved_;
        none.rlim_cur = 0;
        setrlimit(RLIMIT_FSIZE, &none);
    }
    ~FullDisk() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, oldHandler_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

  private:
    rlimit saved_{};
    void (*oldHandler_)(int) = nullptr;
};

// Names in dir ending in ".tmp": temporary files a failed save left behind.
inline std::vector<std::string> LeftoverTemporaries(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
        if (e.path().extension() == ".tmp") out.push_back(e.path().string());
    }
    return out;
}

}  // namespace cl::test
