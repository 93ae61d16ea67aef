// "Logined.dat": the last account and (encrypted) password per service entry,
// and the entry used last. A case-insensitive INI file in the program folder.
#pragma once

#include <string>
#include <string_view>

namespace cl::state {

inline constexpr const char* kSavedLoginFile = "Logined.dat";
inline constexpr const char* kSavedLoginKey = "pQvKsw!4193";
inline constexpr size_t kSavedFieldLength = 20;

// Both texts fit the login buffer: at most 20 bytes of code page 936.
struct TSavedLogin {
    std::string account;
    std::string password;  // decrypted
};

// Reads the saved login of serverIndex from appPath/Logined.dat. When
// serverIndex is below 0 it is first set from "LOGIN"/"sIdx" (0 unless the
// file says 1). Without the file both texts are empty and serverIndex is left
// alone. A password that does not decrypt is taken as it is stored; a
// damaged file reads as whatever of it still parses, never as an error.
TSavedLogin ReadSavedLogin(const std::string& appPath, int& serverIndex);

// Records serverIndex as the last used entry and the account and encrypted
// password (each cut to 20 bytes of code page 936, the cipher text on one
// line) in its section; other sections stay, and of a damaged file whatever
// still parses. False, writing nothing, for an account holding control
// characters, and when the file cannot be read or written (the old file is
// then unchanged). Writers each use their own temporary file.
bool WriteSavedLogin(const std::string& appPath, int serverIndex, const std::string& account,
                     const std::string& password);

// The first n characters (not bytes) of a UTF-8 text.
std::string Utf8Prefix(const std::string& text, size_t n);

// The longest prefix of a UTF-8 text whose code-page-936 form fits in n
// bytes without splitting a character, as UTF-8. A character the code page
// lacks counts (and comes back) as "?", as it is sent to the fronts.
std::string GbkPrefix(std::string_view utf8, size_t n);

}  // namespace cl::state
