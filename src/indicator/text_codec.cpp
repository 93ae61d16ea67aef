/*
 * Converts text between raw bytes and two encodings: standard Base64 with "=" padding, and HTML
 * character entities. Entity decoding takes each "&...;" body and either looks it up in a small
 * table of named entities or parses it as a decimal or hex code point. The result is written as
 * UTF-8 through AppendUtf8. Entity encoding escapes only four characters. The Base64 decoder
 * gathers six bits per character in an accumulator and emits a byte whenever eight bits are ready.
 */
#include "indicator/text_codec.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace cl::indicator {

namespace {

// Index i holds the character for six-bit value i, so "Man" maps to "TWFu". Sextet is the inverse
// lookup.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a Base64 character back to its six-bit value, or -1 for any character outside the alphabet,
// "=" included.
int Sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The code point an entity body ("lt", "#60", "#x3C") stands for, or -1.
long EntityCodePoint(std::string_view body) {
    struct Named {
        std::string_view name;
        long cp;
    };
    static constexpr std::array<Named, 6> kNamed = {{
        {"lt", '<'},
        {"gt", '>'},
        {"amp", '&'},
        {"quot", '"'},
        {"apos", '\''},
        {"nbsp", 0xA0},
    }};
    for (const Named& n : kNamed) {
        if (body == n.name) return n.cp;
    }
    // A numeric entity needs "#" and at least one more character, so digits is not empty when its
    // first character is tested below.
    if (body.size() < 2 || body[0] != '#') return -1;
    int base = 10;
    std::string_view digits = body.substr(1);
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    long cp = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, base);
    // Rejects the entity on an empty digit run (as in "#x"), a failed parse (overflow of long
    // included) or trailing characters such as "#60x".
    if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) return -1;
    // Zero, values above the Unicode range and surrogate code points are rejected, so AppendUtf8
    // only receives encodable values.
    if (cp <= 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    return cp;
}

}  // namespace

// Chooses one to four bytes by range; for example, 0xE9 gives 0xC3 then 0xA9.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    std::size_t i = 0;
    // Packs each full three-byte group into 24 bits and emits four six-bit characters.
    for (; i + 2 < bytes.size(); i += 3) {
        const std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // Handles one or two leftover bytes: "Ma" ends as "TWE=" and "M" as "TQ==".
    if (i < bytes.size()) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string DecodeBase64(std::string_view text) {
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    // Shifting acc left drops old bits, which is harmless because at most 13 bits are ever unread.
    // Leftover bits short of a byte at the end are dropped. For "TWE=", the 18 bits from T, W and
    // E yield "Ma", and the "=" stops the loop.
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        const int v = Sextet(c);
        if (v < 0) break;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string DecodeHtmlEntities(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '&') {
            const auto semi = text.find(';', i + 1);
            // Entity names are short; a far ';' belongs to the formula.
            if (semi != std::string_view::npos && semi - i <= 10) {
                // The body lies between "&" and ";" and is at most nine characters; for example,
                // "&#x3C;" gives "#x3C".
                const long cp = EntityCodePoint(text.substr(i + 1, semi - i - 1));
                // An unknown or invalid entity falls through, so its "&" is copied as a plain
                // character and the scan resumes right after it. Decoding is a single pass, so
                // "&amp;lt;" becomes "&lt;", not "<".
                if (cp >= 0) {
                    AppendUtf8(out, static_cast<std::uint32_t>(cp));
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += text[i++];
    }
    return out;
}

// Apostrophes pass through unchanged. Decoding the output with DecodeHtmlEntities gives back the
// input.
std::string EncodeHtmlEntities(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace cl::indicator
