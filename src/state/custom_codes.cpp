#include "state/custom_codes.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "state/saved_login.h"

namespace cl::state {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::string CustomCodeFile(const std::string& appPath, int serverIndex) {
    return (std::filesystem::path(appPath) /
            (serverIndex != 0 ? "CustomCode_W.dat" : "CustomCode.dat"))
        .string();
}

std::vector<std::pair<int, std::string>> LoadCustomCodes(
    const std::string& appPath, int serverIndex,
    const std::function<int(std::string_view code)>& indexOf) {
    std::vector<std::pair<int, std::string>> codes;
    std::ifstream in(CustomCodeFile(appPath, serverIndex), std::ios::binary);
    if (!in) return codes;
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    if (text.compare(0, kBom.size(), kBom) == 0) text.erase(0, kBom.size());
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string code = Utf8Prefix(line, 20);
        if (code.empty()) continue;
        const int index = indexOf(code);
        if (index >= 0) codes.emplace_back(index, code);
    }
    return codes;
}

bool SaveCustomCodes(const std::string& appPath, int serverIndex,
                     const std::vector<std::string>& codes) {
    const std::string path = CustomCodeFile(appPath, serverIndex);
    std::error_code ec;
    if (codes.empty()) {
        std::filesystem::remove(path, ec);
        return !ec;
    }
    const std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << kBom;
        for (const std::string& code : codes) out << code << "\r\n";
        if (!out) return false;
    }
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

}  // namespace cl::state
