/*
 * Holds name=value pairs in insertion order and matches names by a linear scan that ignores ASCII
 * case.
 */
#include "indicator/name_value_list.h"

#include "indicator/script/lexer.h"

namespace cl::indicator {

const std::string* NameValueList::Find(std::string_view name) const {
    for (const auto& line : lines_) {
        if (script::SameIgnoringAsciiCase(line.first, name)) return &line.second;
    }
    return nullptr;
}

void NameValueList::Set(std::string_view name, std::string value) {
    const std::string key = script::AsciiLower(name);
    for (auto& line : lines_) {
        // A replaced line keeps its stored spelling of the name; a new line takes the name as
        // given.
        if (script::AsciiLower(line.first) == key) {
            line.second = std::move(value);
            return;
        }
    }
    lines_.emplace_back(std::string(name), std::move(value));
}

}  // namespace cl::indicator
