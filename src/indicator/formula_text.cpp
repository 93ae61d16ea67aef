/*
 * Text passes over a formula. BlankComments walks it once, copying string literals and ordinary
 * characters and turning each closed comment into tabs. ScanAssignedNames splits that blanked text
 * at semicolons and collects the assigned names. TrimBlanks is the trimming both rely on.
 */
#include "indicator/formula_text.h"

#include <array>

#include "indicator/script/lexer.h"

namespace cl::indicator {

namespace {

// UTF-8 continuation bytes (top bits 10) add no tab, so a multibyte character becomes a single tab
// and columns count characters.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Blanks text[from, to): one tab per character, control characters kept.
void Blank(std::string& out, std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        // Line breaks and other bytes up to 31 are copied as they are, so line numbers after a
        // block comment do not shift.
        if (static_cast<unsigned char>(c) <= 31) {
            out += c;
        } else if (!IsContinuationByte(c)) {
            out += '\t';
        }
    }
}

}  // namespace

// Every byte up to ' ' counts as a blank, control characters included.
std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::string BlankComments(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        std::size_t end = std::string_view::npos;
        // A literal ends after its closing quote, or before a line break or the end of text when
        // unclosed. Comment markers inside it are copied, so 'a//b' stays whole.
        if (c == '\'') {
            end = text.find_first_of("'\r\n", i + 1);
            if (end == std::string_view::npos) {
                end = text.size();
            } else if (text[end] == '\'') {
                ++end;
            }
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        // The line comment stops before the break, so the break is copied as an ordinary
        // character.
        if (c == '/' && next == '/') {
            end = text.find_first_of("\r\n", i);
            if (end == std::string_view::npos) end = text.size();
        } else if (c == '{') {
            end = text.find('}', i);
            if (end != std::string_view::npos) ++end;
        } else if (c == '(' && next == '*') {
            end = text.find("*)", i + 2);
            if (end != std::string_view::npos) end += 2;
        } else {
            out += c;
            ++i;
            continue;
        }
        // An unclosed "{" or "(*" leaves the rest of the text unchanged and ends the scan.
        if (end == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        Blank(out, text, i, end);
        i = end;
    }
    while (!out.empty() && static_cast<unsigned char>(out.back()) <= ' ') out.pop_back();
    return out;
}

std::vector<std::string> ScanAssignedNames(std::string_view stripped) {
    static constexpr std::array<std::string_view, 6> kBanned = {"icount", "startindex", "endindex",
                                                                "ma",     "sum",        "drawline"};
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t semi = stripped.find(';'); semi != std::string_view::npos;
         semi = stripped.find(';', start)) {
        const std::string statement =
            script::AsciiLower(TrimBlanks(stripped.substr(start, semi + 1 - start)));
        start = semi + 1;
        const auto assign = statement.find(":=");
        if (assign == std::string::npos) continue;
        // Only the text before the first ":=" is the name; it is kept in lower case.
        std::string name(TrimBlanks(std::string_view(statement).substr(0, assign)));
        for (std::string_view banned : kBanned) {
            if (name == banned) {
                throw EParseError("Error var name " + statement + " which has been banned!");
            }
        }
        names.push_back(std::move(name));
    }
    return names;
}

}  // namespace cl::indicator
