/*
 * Gives each process one scratch folder, under TMPDIR or /tmp when that is unset or empty and
 * named by the process id, and writes inputs there as files so loaders can read them by path.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace cl::fuzz {

namespace {

// Made on first use, removed when the process ends normally.
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        path = tmp && *tmp ? tmp : "/tmp";
        path /= "chengling-fuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(path);
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

std::string ScratchFolder() {
    // A function-local static, so the folder is made on the first call and removed by the
    // destructor at normal exit.
    static const Scratch scratch;
    return scratch.path.string() + "/";
}

std::string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchFolder() + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

}  // namespace cl::fuzz
