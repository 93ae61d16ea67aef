/*
 * Converts text between encodings with iconv, after mapping the encoding names an XML declaration
 * uses onto names iconv accepts. Each call opens its own converter and closes it before any error
 * is raised, so calls share no state.
 */
#include "indicator/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "indicator/script/lexer.h"

namespace cl::indicator {

namespace {

// gb2312, gbk, cp936 and windows-936 in any case all become CP936, and "utf8" becomes "UTF-8"; any
// other name is passed on as written.
std::string IconvName(std::string_view name) {
    const std::string lower = script::AsciiLower(name);
    if (lower == "gb2312" || lower == "gbk" || lower == "cp936" || lower == "windows-936") {
        return "CP936";
    }
    if (lower == "utf8") return "UTF-8";
    return std::string(name);
}

}  // namespace

std::string ConvertText(std::string_view text, std::string_view from, std::string_view to) {
    const std::string src = IconvName(from);
    const std::string dst = IconvName(to);
    // Names that match after mapping skip iconv, so "utf8" to "UTF-8" returns the text unchanged.
    if (script::AsciiLower(src) == script::AsciiLower(dst)) return std::string(text);
    iconv_t cd = iconv_open(dst.c_str(), src.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        throw ECodePageError("Unknown text encoding: " + std::string(from) + " to " +
                             std::string(to));
    }
    std::string out;
    std::vector<char> buf(4096);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    bool ok = true;
    while (ok) {
        char* o = buf.data();
        std::size_t o_left = buf.size();
        // Once the input is used up, a null input pointer makes iconv flush any pending output;
        // empty text goes straight to this flush and then ends the loop.
        const std::size_t r = iconv(cd, in_left ? &in : nullptr, &in_left, &o, &o_left);
        out.append(buf.data(), buf.size() - o_left);
        if (r != static_cast<std::size_t>(-1)) {
            if (in_left == 0) break;
            continue;
        }
        // E2BIG only means the 4096-byte buffer filled; it was appended above and the loop goes
        // on. Any other error stops with in_left at the offending byte.
        if (errno != E2BIG) ok = false;
    }
    const std::size_t bad_at = text.size() - in_left;
    iconv_close(cd);
    if (!ok) {
        throw ECodePageError("Text is not valid " + std::string(from) + " at byte " +
                             std::to_string(bad_at));
    }
    return out;
}

}  // namespace cl::indicator
