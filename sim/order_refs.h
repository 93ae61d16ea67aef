// The order references an account has used today, per front and session:
// what the duplicate check asks about every new order.
//
// Clients number their references, mostly in rising order, so a reference
// written as a plain number is kept as that number in a sorted array (eight
// bytes an order); any other text is kept as it is.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace cl::sim {

class OrderRefs {
  public:
    // `ref` as the order carries it, without padding.
    bool Contains(int32_t front, int32_t session, std::string_view ref) const;
    void Insert(int32_t front, int32_t session, std::string_view ref);
    void Clear();
    size_t Size() const { return size_; }

  private:
    // The value of a reference written as a number without leading zeros
    // ("7", not "007", which is another reference), or -1.
    static int64_t Number(std::string_view ref);
    static std::string TextKey(int32_t front, int32_t session, std::string_view ref);

    std::map<std::pair<int32_t, int32_t>, std::vector<int64_t>> numbers_;
    std::unordered_set<std::string> texts_;
    size_t size_ = 0;
};

}  // namespace cl::sim
