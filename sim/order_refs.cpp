/*
 * Keeps the set of order references per (front, session) pair. A reference written as a plain
 * number goes into a sorted vector kept per pair in a map. Any other text goes into one hash set
 * as a "front:session:ref" key. Insert ignores duplicates, and size_ counts both kinds together.
 */
#include "sim/order_refs.h"

#include <algorithm>

namespace cl::sim {

int64_t OrderRefs::Number(std::string_view ref) {
    // At most 18 digits always fits in int64_t. A leading zero, except in "0" itself, makes the
    // reference text, so "007" and "7" stay distinct.
    if (ref.empty() || ref.size() > 18 || (ref.size() > 1 && ref[0] == '0')) return -1;
    int64_t v = 0;
    for (const char c : ref) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

std::string OrderRefs::TextKey(int32_t front, int32_t session, std::string_view ref) {
    return std::to_string(front) + ":" + std::to_string(session) + ":" + std::string(ref);
}

bool OrderRefs::Contains(int32_t front, int32_t session, std::string_view ref) const {
    const int64_t n = Number(ref);
    if (n < 0) return texts_.count(TextKey(front, session, ref)) > 0;
    auto it = numbers_.find({front, session});
    return it != numbers_.end() && std::binary_search(it->second.begin(), it->second.end(), n);
}

void OrderRefs::Insert(int32_t front, int32_t session, std::string_view ref) {
    const int64_t n = Number(ref);
    if (n < 0) {
        // insert's bool adds 1 only for a new key.
        size_ += texts_.insert(TextKey(front, session, ref)).second;
        return;
    }
    std::vector<int64_t>& v = numbers_[{front, session}];
    // Rising references take the fast path: appending keeps the vector sorted.
    if (v.empty() || v.back() < n) {
        v.push_back(n);
        ++size_;
        return;
    }
    // An out-of-order number is placed by binary search, and a duplicate is dropped.
    auto at = std::lower_bound(v.begin(), v.end(), n);
    if (at != v.end() && *at == n) return;
    v.insert(at, n);
    ++size_;
}

void OrderRefs::Clear() {
    numbers_.clear();
    texts_.clear();
    size_ = 0;
}

}  // namespace cl::sim
