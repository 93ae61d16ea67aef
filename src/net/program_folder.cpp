/*
 * Returns the folder holding the running program, read from the /proc/self/exe link.
 */
#include "net/program_folder.h"

#include <unistd.h>

#include <filesystem>

namespace cl::net {

std::string ProgramFolder() {
    char path[4096];
    // readlink writes no terminator, so n alone marks the path's length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "./";
    return std::filesystem::path(std::string(path, size_t(n))).parent_path().string() + "/";
}

}  // namespace cl::net
