#include "state/saved_login.h"

#include <SimpleIni.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "net/ctp_text.h"
#include "state/aes_encrypt.h"
#include "state/file_replace.h"
#include "state/text_helpers.h"

namespace cl::state {
namespace {

std::string FilePath(const std::string& appPath) {
    return (std::filesystem::path(appPath) / kSavedLoginFile).string();
}

bool HasControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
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

std::string GbkPrefix(std::string_view utf8, size_t n) {
    std::string field(n + 1, '\0');
    StrToCharArray(utf8, field.data(), field.size(), n);
    return net::GbkToUtf8(net::RawField(field.data(), field.size()));
}

TSavedLogin ReadSavedLogin(const std::string& appPath, int& serverIndex) {
    TSavedLogin saved;
    const std::string path = FilePath(appPath);
    std::error_code ec;
    // SimpleIni sizes its buffer from the file's length: a folder in the
    // file's place reads as a length of 2^63 - 1.
    if (!std::filesystem::is_regular_file(path, ec)) return saved;
    CSimpleIniA ini;  // section and key names are case-insensitive
    ini.SetUnicode(true);
    ini.LoadFile(path.c_str());  // an unreadable file reads as empty
    if (serverIndex < 0) {
        // A hand-edited or damaged index must not name an entry that does not
        // exist.
        const long last = ini.GetLongValue("LOGIN", "sIdx", 0);
        serverIndex = last == 1 ? 1 : 0;
    }
    const std::string section = std::to_string(serverIndex);
    const std::string account = ini.GetValue(section.c_str(), "Phone", "");
    if (!HasControl(account)) saved.account = GbkPrefix(account, kSavedFieldLength);
    const std::string stored = ini.GetValue(section.c_str(), "Pass", "");
    saved.password =
        GbkPrefix(DecryptText(stored, kSavedLoginKey, TextEncoding::Utf8), kSavedFieldLength);
    return saved;
}

bool WriteSavedLogin(const std::string& appPath, int serverIndex, const std::string& account,
                     const std::string& password) {
    // A line break in the account would start a new INI line of its own.
    if (HasControl(account)) return false;
    const std::string path = FilePath(appPath);
    CSimpleIniA ini;  // section and key names are case-insensitive
    ini.SetUnicode(true);
    std::error_code ec;
    // Content never fails to load (whatever does not parse is skipped); a
    // file that cannot be read at all is not replaced blindly.
    if (std::filesystem::exists(path, ec)) {
        // Not a regular file (a folder in its place): SimpleIni would size
        // its buffer from a bogus length, and the rename could not replace it.
        if (!std::filesystem::is_regular_file(path, ec)) return false;
        if (ini.LoadFile(path.c_str()) < 0) return false;
    }
    const std::string section = std::to_string(serverIndex);
    ini.SetLongValue("LOGIN", "sIdx", serverIndex);
    ini.SetValue(section.c_str(), "Phone", GbkPrefix(account, kSavedFieldLength).c_str());
    // Cut as the login buffer holds it, so what is read back is what was
    // used; the Base64 text of 20 bytes never reaches the 76 characters after
    // which a line break would be inserted, and any break is dropped anyway.
    std::string cipher =
        EncryptText(GbkPrefix(password, kSavedFieldLength), kSavedLoginKey, TextEncoding::Utf8);
    cipher.erase(
        std::remove_if(cipher.begin(), cipher.end(), [](char c) { return c == '\r' || c == '\n'; }),
        cipher.end());
    ini.SetValue(section.c_str(), "Pass", cipher.c_str());
    // SimpleIni's own file writer does not check its writes: on a full disk
    // it would report success over a short file, and the rename would then
    // put that in place of the saved login.
    std::string text;
    if (ini.Save(text, true) < 0) return false;
    return ReplaceFileContents(path, text);
}

}  // namespace cl::state
