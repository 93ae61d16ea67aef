#include "state/saved_login.h"

#include <SimpleIni.h>

#include <cstdio>
#include <filesystem>

#include "state/aes_encrypt.h"

namespace cl::state {
namespace {

std::string FilePath(const std::string& appPath) {
    return (std::filesystem::path(appPath) / kSavedLoginFile).string();
}

}  // namespace

std::string Utf8Prefix(const std::string& text, size_t n) {
    size_t i = 0, chars = 0;
    while (i < text.size() && chars < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++chars;
    }
    return text.substr(0, std::min(i, text.size()));
}

TSavedLogin ReadSavedLogin(const std::string& appPath, int& serverIndex) {
    TSavedLogin saved;
    const std::string path = FilePath(appPath);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return saved;
    CSimpleIniA ini;  // section and key names are case-insensitive
    ini.SetUnicode(true);
    ini.LoadFile(path.c_str());  // an unreadable file reads as empty
    if (serverIndex < 0) serverIndex = int(ini.GetLongValue("LOGIN", "sIdx", 0));
    const std::string section = std::to_string(serverIndex);
    saved.account = Utf8Prefix(ini.GetValue(section.c_str(), "Phone", ""), kSavedFieldLength);
    const std::string stored = ini.GetValue(section.c_str(), "Pass", "");
    saved.password =
        Utf8Prefix(DecryptText(stored, kSavedLoginKey, TextEncoding::Utf8), kSavedFieldLength);
    return saved;
}

bool WriteSavedLogin(const std::string& appPath, int serverIndex, const std::string& account,
                     const std::string& password) {
    const std::string path = FilePath(appPath);
    CSimpleIniA ini;  // section and key names are case-insensitive
    ini.SetUnicode(true);
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && ini.LoadFile(path.c_str()) < 0) return false;
    const std::string section = std::to_string(serverIndex);
    ini.SetLongValue("LOGIN", "sIdx", serverIndex);
    ini.SetValue(section.c_str(), "Phone", account.c_str());
    // The Base64 text carries line breaks only past 76 characters, which a
    // 20-character password never reaches, so it fits one INI line.
    ini.SetValue(section.c_str(), "Pass",
                 EncryptText(password, kSavedLoginKey, TextEncoding::Utf8).c_str());
    const std::string temp = path + ".tmp";
    if (ini.SaveFile(temp.c_str()) < 0) return false;
    std::filesystem::rename(temp, path, ec);
    return !ec;
}

}  // namespace cl::state
