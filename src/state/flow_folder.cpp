/*
 * Maps a typed account to one escaped folder name and joins that name under the program folder.
 */
#include "state/flow_folder.h"

#include <filesystem>

namespace cl::state {

std::string FlowFolderName(std::string_view account) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name;
    name.reserve(account.size());
    for (size_t i = 0; i < account.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(account[i]);
        // A leading '.' is escaped so no name starts with a dot, e.g. ".x" becomes "%2Ex"; other
        // bytes such as '/' become "%2F".
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '@' ||
                           (c == '.' && i > 0);
        if (plain) {
            name += char(c);
        } else {
            name += '%';
            name += kHex[c >> 4];
            name += kHex[c & 0xF];
        }
    }
    return name;
}

std::string FlowFolderPath(const std::string& appPath, std::string_view account) {
    const std::string name = FlowFolderName(account);
    // An empty account gives no path at all, rather than the program folder itself.
    if (name.empty()) return {};
    return (std::filesystem::path(appPath) / name).string() + "/";
}

}  // namespace cl::state
