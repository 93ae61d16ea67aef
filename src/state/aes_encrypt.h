// Printable encryption of short texts (the saved password): AES-128 in ECB
// mode, blocks filled up with n bytes of value n when the text is not a whole
// number of blocks, Base64 text with a line break after every 76 characters.
//
// Reentrant; no shared state.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cl::state {

class EAESError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// How a text becomes bytes. Default: the key is UTF-8 when encrypting and the
// 8-bit code page (GBK) when decrypting; the plain text is GBK both ways.
enum class TextEncoding { Default, Utf8, Gbk };

// Texts are UTF-8 in the program. An empty text is returned unchanged.
std::string EncryptText(std::string_view text, std::string_view key,
                        TextEncoding encoding = TextEncoding::Default);
// Never throws: a cipher text that does not decode (bad Base64, not a whole
// number of blocks) is returned unchanged.
std::string DecryptText(std::string_view cipher, std::string_view key,
                        TextEncoding encoding = TextEncoding::Default);

using AesKey = uint8_t[16];
// The key bytes: the first 16 bytes of the key text, zero-filled when shorter.
void MakeAesKey(std::string_view keyBytes, AesKey& key);

// Encrypts or decrypts count bytes from the source's current position (count
// 0: the whole stream from its start) into dest. Encryption pads the last
// block; decryption needs a whole number of blocks ("Invalid buffer size for
// decryption") and leaves the padding in place. A short read or write throws
// EAESError "Stream read error" / "Stream write error".
void EncryptStream(std::istream& source, std::ostream& dest, int64_t count, const AesKey& key);
void DecryptStream(std::istream& source, std::ostream& dest, int64_t count, const AesKey& key);

// Standard Base64; Encode breaks lines with CR LF after every 76 characters,
// Decode ignores line breaks and fails (false) on anything else outside the
// alphabet.
std::string Base64Encode(std::string_view bytes);
bool Base64Decode(std::string_view text, std::string& bytes);

}  // namespace cl::state
