// The name-keyed, sorted collection of series a formula object owns: the
// input price series and the published outputs (keys ending in "_ret@@").
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indicator/parse_item.h"

namespace cl::indicator {

// Not thread-safe; owned and used by one formula object. Item pointers stay
// valid until the item is removed or the list cleared.
class TMemoryList {
  public:
    TMemoryList() = default;
    TMemoryList(const TMemoryList&) = delete;
    TMemoryList& operator=(const TMemoryList&) = delete;

    // Removes every item. Their storage is kept for the items of the next
    // run (a formula run clears the list and adds the same few items again),
    // their data released now.
    void Clear();

    // isReal true: the item of that name takes Data in append mode; result
    // -1 (nothing happens without such an item). isReal false: the item
    // keyed by the lower-cased name is reused (IsReplace false) or replaced
    // by a new one (IsReplace true), a missing one is created, then it takes
    // Data; result its index in the sorted list.
    int AddData(std::string_view Name, const Value& Data, bool IsReplace, bool isReal);
    // AddData with isReal false for a name already in lower case.
    int AddLowered(std::string key, const Value& Data, bool IsReplace);

    // The item at Index, or nullptr outside the list.
    TParseItem* GetItem(int Index) const;
    // The item keyed by the lower-cased Name, or nullptr.
    TParseItem* GetItem(std::string_view Name) const;
    // Its index, or -1.
    int GetItemIndex(std::string_view Name) const;

    // Frees and removes an item; false when it is not in the list.
    bool DelItem(std::string_view Name);
    bool DelItem(int Index);

    // Re-keys an item under the lower-cased NewName and renames it by the
    // naming rule. False when the names are equal ignoring case, OldName is
    // missing, or NewName is already taken (keys stay unique).
    bool ChangeName(std::string_view OldName, std::string_view NewName);

    int Count() const { return static_cast<int>(FMemList.size()); }

  private:
    using Entry = std::pair<std::string, std::unique_ptr<TParseItem>>;
    // Position of the first key not less than `key`.
    std::vector<Entry>::const_iterator Find(const std::string& key) const;
    int IndexOf(const std::string& key) const;

    // A new item of that key: a kept one when there is one.
    std::unique_ptr<TParseItem> NewItem(const std::string& key);

    std::vector<Entry> FMemList;                      // sorted by key, keys lower-case and unique
    std::vector<std::unique_ptr<TParseItem>> FSpare;  // cleared items, data released
};

}  // namespace cl::indicator
