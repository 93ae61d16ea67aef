// An ordered list of name=value lines, looked up by name without regard to
// case: the alias table, the user parameters of a formula.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cl::indicator {

class NameValueList {
  public:
    using Line = std::pair<std::string, std::string>;

    NameValueList() = default;
    NameValueList(std::initializer_list<Line> lines) : lines_(lines) {}

    void Add(std::string name, std::string value) {
        lines_.emplace_back(std::move(name), std::move(value));
    }
    // The value of the first line of that name (ASCII case ignored), or
    // nullptr when there is none.
    const std::string* Find(std::string_view name) const;
    // Replaces the value of the first line of that name, or adds a line.
    void Set(std::string_view name, std::string value);

    void Clear() { lines_.clear(); }
    bool empty() const { return lines_.empty(); }
    std::size_t size() const { return lines_.size(); }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }
    bool operator==(const NameValueList&) const = default;

  private:
    std::vector<Line> lines_;
};

}  // namespace cl::indicator
