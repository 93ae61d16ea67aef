// Text conversion between UTF-8 (what the engine holds in memory) and the
// Chinese code page the definition file is written in.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace cl::indicator {

class ECodePageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Converts `text` from encoding `from` to encoding `to` (names as the XML
// declaration writes them: "gb2312", "GBK", "UTF-8", ...; "gb2312" is read
// as its superset code page 936, which files labelled gb2312 often hold).
// Raises ECodePageError for an unknown encoding or bytes that are not valid
// in `from`. Thread-safe.
std::string ConvertText(std::string_view text, std::string_view from, std::string_view to);

inline std::string Gb2312ToUtf8(std::string_view text) {
    return ConvertText(text, "gb2312", "UTF-8");
}
inline std::string Utf8ToGb2312(std::string_view text) {
    return ConvertText(text, "UTF-8", "gb2312");
}

}  // namespace cl::indicator
