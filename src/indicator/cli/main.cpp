// chengling-formula: see indicator/cli/formula_tool.h.
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "indicator/cli/formula_tool.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // The definition file ships next to the program, as it does for the client.
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) exe = std::filesystem::absolute(argv[0], ec);
    return cl::indicator::cli::RunFormulaTool(args, std::cout, std::cerr,
                                              exe.parent_path().string());
}
