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

    // Removes every item, their data released now. The items stay in
    // store, keyed as they were: a formula run clears the list and adds the
    // same few keys again, and a key added again gets its item back, reset
    // to what a new one holds, without a search for a place or a new name.
    void Clear();

    // isReal true: the item of that name takes Data in append mode; result
    // -1 (nothing happens without such an item). isReal false: the item
    // keyed by the lower-cased name is reused (IsReplace false) or replaced
    // by a new one (IsReplace true), a missing one is created, then it takes
    // Data; result its index in the sorted list.
    int AddData(std::string_view Name, const Value& Data, bool IsReplace, bool isReal);
    // AddData with isReal false for a name already in lower case.
    int AddLowered(std::string_view key, const Value& Data, bool IsReplace);
    // The same, giving the item rather than its index.
    TParseItem* AddItem(std::string_view key, const Value& Data, bool IsReplace);
    // The item keyed by `key`, a name already in lower case, or nullptr.
    TParseItem* FindLowered(std::string_view key) const;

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

    int Count() const { return static_cast<int>(FLive); }

  private:
    struct Entry {
        std::string key;
        std::string name;  // ItemDisplayName(key), kept with the key
        std::unique_ptr<TParseItem> item;
        bool live = true;  // false: removed by Clear, kept for its key
    };
    // Position in FMemList of the live or kept item of `key`, made live,
    // holding Data.
    std::size_t Place(std::string_view key, const Value& Data, bool IsReplace);
    // A new item named `name` as created from `key`: a spare one when there is one.
    std::unique_ptr<TParseItem> NewItem(std::string_view key, const std::string& name);
    // Position in FMemList of the live item of `key`, or npos.
    std::size_t LivePosition(std::string_view key) const;
    // The index a position has among the live items.
    int LiveIndex(std::size_t at) const;
    // Removes the items kept by the last Clear that were not added again.
    void DropKept();

    // Sorted by key, keys lower-case and unique; FLive of them are live.
    std::vector<Entry> FMemList;
    std::size_t FLive = 0;
    std::vector<std::unique_ptr<TParseItem>> FSpare;  // items without a key, data released
    // Where the adds since the last Clear went, in turn, and where those of
    // the run before went: a run that adds the keys it added last time
    // finds each where the last one left it, with one compare.
    std::vector<std::size_t> FPlaced, FPlacedBefore;
};

}  // namespace cl::indicator
