#include "net/front_address.h"

#include <string_view>

namespace cl::net {

bool ParseFrontAddress(const std::string& address, std::string& host, uint16_t& port) {
    std::string_view text = address;
    const size_t scheme = text.find("//");
    if (scheme != std::string_view::npos) text.remove_prefix(scheme + 2);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view digits = text.substr(colon + 1);
    // More than five digits is out of range whatever they are; stopping
    // there also keeps the value from wrapping into a valid-looking port.
    if (digits.empty() || digits.size() > 5) return false;
    uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + uint32_t(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    host = std::string(text.substr(0, colon));
    port = uint16_t(value);
    return true;
}

}  // namespace cl::net
