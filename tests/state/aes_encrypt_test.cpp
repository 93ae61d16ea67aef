/*
 * Checks the AES helpers at two levels: EncryptStream and DecryptStream work on raw bytes with an
 * AesKey built by MakeAesKey, while EncryptText and DecryptText take the password itself and carry
 * the cipher as Base64. The cases cover a published block vector, how padding sets the cipher
 * length, how a password becomes a key, input that cannot be decrypted, code page round trips,
 * line breaks in long output and stream failures. Bytes and Hex turn Base64 and raw bytes into
 * forms the assertions can compare.
 */
#include "state/aes_encrypt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace cl::state {
namespace {

// A failed decode fails the test but still returns whatever Base64Decode left in out, so the
// caller's own size checks still report.
std::string Bytes(std::string_view base64) {
    std::string out;
    EXPECT_TRUE(Base64Decode(base64, out));
    return out;
}

// Two lowercase digits per byte, high nibble first, so byte 0x1f becomes "1f".
std::string Hex(std::string_view bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

TEST(Aes, BlockCipherMatchesTheStandardsVector) {
    // FIPS-197 appendix C.1.
    AesKey key;
    const uint8_t k[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::memcpy(key, k, 16);
    std::string plain;
    // Bytes 0x00, 0x11, ... 0xff: exactly one full block.
    for (int i = 0; i < 16; ++i) plain += char(i * 0x11);
    std::istringstream in(plain);
    std::ostringstream out;
    // A count of 16 encrypts exactly one block with no padding block added. The decrypt below
    // passes 0 and still restores the whole input, so 0 reads to the end of the stream.
    EncryptStream(in, out, 16, key);
    EXPECT_EQ("69c4e0d86a7b0430d8cdb78070b4c55a", Hex(out.str()));
    std::istringstream back(out.str());
    std::ostringstream restored;
    DecryptStream(back, restored, 0, key);
    EXPECT_EQ(plain, restored.str());
}

// Padding fills the last block to 16 bytes, and each pad byte holds the number of bytes added.
// Five bytes get 11 bytes of value 11, 17 bytes get 15 bytes of value 15 in a second block, and
// exactly 16 bytes get no padding.
TEST(Aes, PaddingAndBlockCounts) {
    struct Case {
        std::string text;
        size_t cipherBytes;
        int padValue;  // value of the padding bytes, 0 for none
    } cases[] = {
        {"abcde", 16, 11},
        {"0123456789abcdef", 16, 0},
        {"0123456789abcdefg", 32, 15},
    };
    AesKey key;
    MakeAesKey("pQvKsw!4193", key);
    for (const Case& c : cases) {
        const std::string cipher = EncryptText(c.text, "pQvKsw!4193");
        const std::string bytes = Bytes(cipher);
        ASSERT_EQ(c.cipherBytes, bytes.size()) << c.text;
        std::istringstream in(bytes);
        std::ostringstream plain;
        // DecryptStream leaves the padding in place, unlike DecryptText below, which strips it.
        DecryptStream(in, plain, 0, key);
        const std::string p = plain.str();
        if (c.padValue) {
            EXPECT_EQ(std::string(size_t(c.padValue), char(c.padValue)),
                      p.substr(p.size() - size_t(c.padValue)));
        } else {
            EXPECT_EQ(c.text, p);
        }
        EXPECT_EQ(c.text, DecryptText(cipher, "pQvKsw!4193")) << c.text;
    }
    // One 16-byte block encodes to ceil(16/3)*4 = 24 Base64 characters.
    EXPECT_EQ(24u, EncryptText("abcde", "k").size());
}

TEST(Aes, AWholeBlockEndingInALowByteLosesItsTail) {
    // No padding block is added to a whole block, so a last byte below 16 is
    // read back as padding: the documented cost of the format.
    const std::string text = std::string("0123456789abcde") + char(3);
    // The last byte, 3, is taken as a pad count, so 16 - 3 = 13 characters survive.
    EXPECT_EQ("0123456789abc", DecryptText(EncryptText(text, "k"), "k"));
}

TEST(Aes, KeyIsTheFirstSixteenBytesZeroFilled) {
    AesKey a, b;
    // Only the first 16 password bytes count, so the extra trailing characters change nothing. A
    // shorter password is filled with zero bytes, which expected matches because its tail is
    // value-initialised.
    MakeAesKey("0123456789abcdefXYZW", a);
    MakeAesKey("0123456789abcdef", b);
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    MakeAesKey("abc", a);
    const uint8_t expected[16] = {'a', 'b', 'c'};
    EXPECT_EQ(0, std::memcmp(a, expected, 16));
    EXPECT_EQ(EncryptText("secret", "0123456789abcdefXYZW"),
              EncryptText("secret", "0123456789abcdef"));
}

TEST(Aes, UndecodableCipherTextComesBackUnchanged) {
    // Input whose decoded length is not a whole number of blocks, or that is not Base64 at all, is
    // returned as given instead of raising an error. Empty text stays empty in both directions.
    EXPECT_EQ("abc", DecryptText("abc", "k"));  // 2 bytes after decoding
    EXPECT_EQ("not base64!", DecryptText("not base64!", "k"));
    EXPECT_EQ("", DecryptText("", "k"));
    EXPECT_EQ("", EncryptText("", "k"));
    // Another key gives garbage, never an error.
    const std::string cipher = EncryptText("password1", "right key");
    EXPECT_NO_THROW(DecryptText(cipher, "wrong key"));
    EXPECT_NE("password1", DecryptText(cipher, "wrong key"));
}

TEST(Aes, ChineseTextRoundTripsThroughTheCodePage) {
    const std::string cipher = EncryptText("密码123", "pQvKsw!4193");
    EXPECT_EQ(16u, Bytes(cipher).size());  // 4 GBK bytes + 3 ASCII, one block
    EXPECT_EQ("密码123", DecryptText(cipher, "pQvKsw!4193"));
    // TextEncoding::Utf8 replaces the default code page, and the round trip holds when both calls
    // name it.
    const std::string utf8 = EncryptText("密码123", "pQvKsw!4193", TextEncoding::Utf8);
    EXPECT_EQ("密码123", DecryptText(utf8, "pQvKsw!4193", TextEncoding::Utf8));
}

TEST(Aes, LongOutputBreaksLinesEvery76Characters) {
    const std::string cipher = EncryptText(std::string(100, 'x'), "k");
    // 112 bytes -> 152 Base64 characters -> one break after 76.
    ASSERT_EQ(152u + 2u, cipher.size());
    // The break is a CRLF at offset 76, and DecryptText below ignores it when decoding.
    EXPECT_EQ("\r\n", cipher.substr(76, 2));
    EXPECT_EQ(std::string(100, 'x'), DecryptText(cipher, "k"));
}

TEST(Aes, StreamErrors) {
    AesKey key;
    MakeAesKey("k", key);
    std::istringstream shortSource("abc");
    std::ostringstream out;
    // Asking for 10 bytes from a 3-byte source throws rather than encrypting the bytes that are
    // there.
    EXPECT_THROW(EncryptStream(shortSource, out, 10, key), EAESError);
    std::istringstream odd("0123456789");
    try {
        // Ten bytes are not a whole block, so decryption refuses the input.
        DecryptStream(odd, out, 0, key);
        FAIL();
    } catch (const EAESError& e) {
        EXPECT_STREQ("Invalid buffer size for decryption", e.what());
    }
    std::istringstream fine("abc");
    std::ostringstream closed;
    closed.setstate(std::ios::badbit);
    try {
        // A count of 0 reads the whole source, and writing to a stream with badbit set throws.
        EncryptStream(fine, closed, 0, key);
        FAIL();
    } catch (const EAESError& e) {
        EXPECT_STREQ("Stream write error", e.what());
    }
}

}  // namespace
}  // namespace cl::state
