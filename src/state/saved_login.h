// "Logined.dat": the last account and (encrypted) password per service entry,
// and the entry used last. A case-insensitive INI file in the program folder.
#pragma once

#include <string>

namespace cl::state {

inline constexpr const char* kSavedLoginFile = "Logined.dat";
inline constexpr const char* kSavedLoginKey = "pQvKsw!4193";
inline constexpr size_t kSavedFieldLength = 20;

struct TSavedLogin {
    std::string account;   // at most 20 characters
    std::string password;  // decrypted, at most 20 characters
};

// Reads the saved login of serverIndex from appPath/Logined.dat. When
// serverIndex is below 0 it is first set from "LOGIN"/"sIdx" (default 0).
// Without the file both texts are empty and serverIndex is left alone. A
// password that does not decrypt is taken as it is stored.
TSavedLogin ReadSavedLogin(const std::string& appPath, int& serverIndex);

// Records serverIndex as the last used entry and the account and encrypted
// password in its section; other sections stay. False when the file cannot be
// written (the old file is then unchanged).
bool WriteSavedLogin(const std::string& appPath, int serverIndex, const std::string& account,
                     const std::string& password);

// The first n characters (not bytes) of a UTF-8 text.
std::string Utf8Prefix(const std::string& text, size_t n);

}  // namespace cl::state
