/*
 * Encrypts and decrypts with AES-128-ECB through OpenSSL's EVP interface, with EVP padding
 * switched off and the fill done by hand. Texts are turned into bytes according to TextEncoding,
 * filled up to whole blocks, enciphered and written out as line-broken Base64. Decryption reverses
 * these steps, strips the fill using the value of the last byte, and returns its input unchanged
 * on any failure. The stream functions work on raw bytes only: no Base64 and no text conversion.
 */
#include "state/aes_encrypt.h"

#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "net/ctp_text.h"

namespace cl::state {
namespace {

constexpr size_t kBlock = 16;

// keyForEncrypt only matters for Default. A Default key stays UTF-8 when encrypting and becomes
// GBK otherwise. Plain text under Default is always converted to GBK.
std::string ToBytes(std::string_view utf8, TextEncoding encoding, bool keyForEncrypt) {
    if (encoding == TextEncoding::Utf8 || (encoding == TextEncoding::Default && keyForEncrypt)) {
        return std::string(utf8);
    }
    return net::Utf8ToGbk(utf8);
}

std::string FromBytes(std::string_view bytes, TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 ? std::string(bytes) : net::GbkToUtf8(bytes);
}

// The FIPS-197 block cipher, block by block with one expanded key: ECB.
std::string Cipher(std::string_view data, const AesKey& key, bool encrypt) {
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // A null context or a failed init both throw, so Cipher never runs on a half-set-up context.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr,
                                  encrypt ? 1 : 0) != 1) {
        throw EAESError("AES initialisation failed");
    }
    // With padding off, EVP rejects input that is not a whole number of blocks. Callers pad, or
    // check the size, before calling.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // Gives EVP up to one spare block of output room. The string is trimmed to the real length
    // once Final reports its tail.
    std::string out(data.size() + kBlock, '\0');
    int len = 0, tail = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                         reinterpret_cast<const unsigned char*>(data.data()),
                         int(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) !=
            1) {
        throw EAESError("AES block operation failed");
    }
    out.resize(size_t(len + tail));
    return out;
}

std::string Pad(std::string_view data) {
    std::string padded(data);
    const size_t rest = data.size() % kBlock;
    // A whole number of blocks gets no fill at all. For example, 5 bytes gain 11 bytes of value
    // 11, making 16; 16 bytes stay 16.
    if (rest != 0) padded.append(kBlock - rest, char(kBlock - rest));
    return padded;
}

std::string ReadCount(std::istream& source, int64_t count) {
    // Count 0 clears any error flags, measures the stream by seeking to its end, then rewinds to
    // the start. So it reads the whole stream from its beginning, not from the current position. A
    // tellg failure of -1 throws.
    if (count == 0) {
        source.clear();
        source.seekg(0, std::ios::end);
        count = int64_t(source.tellg());
        source.seekg(0, std::ios::beg);
        if (count < 0) throw EAESError("Stream read error");
    }
    std::string data(size_t(count), '\0');
    // A short read fails the stream and throws, instead of returning a partly zero-filled buffer.
    if (count > 0 && !source.read(data.data(), count)) throw EAESError("Stream read error");
    return data;
}

void WriteAll(std::ostream& dest, const std::string& data) {
    if (!dest.write(data.data(), std::streamsize(data.size()))) {
        throw EAESError("Stream write error");
    }
}

}  // namespace

void MakeAesKey(std::string_view keyBytes, AesKey& key) {
    // Zeroes first so that a key shorter than 16 bytes is zero-filled. A longer key is cut to its
    // first 16 bytes.
    std::memset(key, 0, sizeof key);
    std::memcpy(key, keyBytes.data(), std::min(keyBytes.size(), sizeof key));
}

void EncryptStream(std::istream& source, std::ostream& dest, int64_t count, const AesKey& key) {
    WriteAll(dest, Cipher(Pad(ReadCount(source, count)), key, true));
}

void DecryptStream(std::istream& source, std::ostream& dest, int64_t count, const AesKey& key) {
    const std::string data = ReadCount(source, count);
    // Checked before deciphering so that a wrong size raises the documented message, not the
    // block-operation error.
    if (data.size() % kBlock != 0) throw EAESError("Invalid buffer size for decryption");
    WriteAll(dest, Cipher(data, key, false));
}

std::string EncryptText(std::string_view text, std::string_view key, TextEncoding encoding) {
    if (text.empty()) return std::string(text);
    AesKey k;
    MakeAesKey(ToBytes(key, encoding, true), k);
    return Base64Encode(Cipher(Pad(ToBytes(text, encoding, false)), k, true));
}

std::string DecryptText(std::string_view cipher, std::string_view key, TextEncoding encoding) {
    if (cipher.empty()) return std::string(cipher);
    try {
        std::string bytes;
        // Text that is not valid Base64 is returned as it is, without an attempt to decipher it.
        if (!Base64Decode(cipher, bytes)) return std::string(cipher);
        if (bytes.size() % kBlock != 0) throw EAESError("Invalid buffer size for decryption");
        AesKey k;
        MakeAesKey(ToBytes(key, encoding, false), k);
        std::string plain = Cipher(bytes, k, false);
        // The last byte is read as a fill count only when it is below 16. For example, a last byte
        // of 11 removes 11 bytes, a last byte of 0 removes none, and 16 or more keeps every byte.
        const auto last = static_cast<unsigned char>(plain.empty() ? 0 : plain.back());
        if (last < kBlock) plain.resize(plain.size() - std::min<size_t>(last, plain.size()));
        return FromBytes(plain, encoding);
    } catch (const std::exception&) {
        return std::string(cipher);
    }
}

std::string Base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Capacity covers four characters per three bytes, plus the CR LF added for every 76
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4 * 78 / 76 + 4);
    size_t column = 0;
    auto put = [&](char c) {
        // The break goes in before the 77th character, so the output never ends with a line break.
        if (column == 76) {
            out += "\r\n";
            column = 0;
        }
        out += c;
        ++column;
    };
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t b0 = uint8_t(bytes[i]);
        const uint32_t b1 = i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0;
        const uint32_t b2 = i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0;
        // Packs up to three bytes into 24 bits, which yield four 6-bit indices. For example, "Ma"
        // gives 0x4D6100, which encodes as "TWE=".
        const uint32_t v = b0 << 16 | b1 << 8 | b2;
        put(kAlphabet[v >> 18 & 63]);
        put(kAlphabet[v >> 12 & 63]);
        // A third or fourth character whose source byte is missing becomes '=' instead of an
        // alphabet letter.
        put(i + 1 < bytes.size() ? kAlphabet[v >> 6 & 63] : '=');
        put(i + 2 < bytes.size() ? kAlphabet[v & 63] : '=');
    }
    return out;
}

bool Base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    uint32_t acc = 0;
    int bits = 0, pads = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n') continue;
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=') {
            ++pads;
            continue;
        } else {
            return false;
        }
        // Any alphabet character after a '=' makes the whole decode fail.
        if (pads) return false;  // data after padding
        // Only the low bits matter: the high bits may overflow acc, but each byte is masked out of
        // the top 8 of the bits still pending.
        acc = acc << 6 | uint32_t(v);
        bits += 6;
        // Emits a byte once 8 bits are pending. Leftover bits at the end are dropped; for example,
        // "TWE=" carries 18 bits, giving 2 bytes with 2 bits left over.
        if (bits >= 8) {
            bits -= 8;
            bytes += char(acc >> bits & 0xFF);
        }
    }
    // At most two '=' are accepted. The count of data characters is not checked against the
    // padding.
    return pads <= 2;
}

}  // namespace cl::state
