/*
 * Holds the named items of a formula run in a vector sorted by lower-cased key. Clear marks
 * entries dead instead of removing them, so the next run reuses them in place. Indexes given to
 * callers count only live entries, and LiveIndex and GetItem convert between them and vector
 * positions, with a fast path when all entries are live. Place remembers the position each add of
 * a run used, and the next run tries that position before searching. Items taken out of the list
 * wait in FSpare, up to kMaxKept, for NewItem to reuse.
 */
#include "indicator/memory_list.h"

#include <algorithm>

#include "indicator/script/lexer.h"

namespace cl::indicator {

using script::AsciiLower;

namespace {

// Items kept over a Clear: enough for any shipped formula's inputs and
// outputs; a list that once held thousands does not keep them all.
constexpr std::size_t kMaxKept = 64;

// Position of the first entry whose key is not less than `key`.
template <typename List>
auto LowerBound(List& list, std::string_view key) {
    // Requires FMemList sorted by key; every insertion goes to the position found here, which
    // keeps it sorted.
    return std::lower_bound(list.begin(), list.end(), key,
                            [](const auto& e, std::string_view k) { return e.key < k; });
}

// Lets lookups skip the lower-cased copy when the name has no capitals.
bool HasAsciiUpper(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// Removes dead entries, moving their items to FSpare while it has room and destroying the rest.
// Callers that use a caller's index as a vector position call this first, so the two match.
void TMemoryList::DropKept() {
    if (FLive == FMemList.size()) return;
    for (Entry& e : FMemList) {
        if (!e.live && FSpare.size() < kMaxKept) FSpare.push_back(std::move(e.item));
    }
    std::erase_if(FMemList, [](const Entry& e) { return !e.live; });
}

void TMemoryList::Clear() {
    DropKept();
    // A list grown past kMaxKept is emptied, and its first items, with their data released, fill
    // FSpare to kMaxKept.
    if (FMemList.size() > kMaxKept) {
        for (Entry& e : FMemList) {
            if (FSpare.size() == kMaxKept) break;
            e.item->FData = Value();
            e.item->FDataSec = Value();
            FSpare.push_back(std::move(e.item));
        }
        FMemList.clear();
    }
    // Otherwise entries stay in place with their keys but are marked dead, ready to be revived by
    // the next run's adds.
    for (Entry& e : FMemList) {
        e.item->FData = Value();
        e.item->FDataSec = Value();
        e.live = false;
    }
    FLive = 0;
    // This run's positions become the next run's hints.
    FPlacedBefore.swap(FPlaced);
    FPlaced.clear();
}

std::unique_ptr<TParseItem> TMemoryList::NewItem(std::string_view key, const std::string& name) {
    if (FSpare.empty()) return std::make_unique<TParseItem>(key);
    std::unique_ptr<TParseItem> item = std::move(FSpare.back());
    FSpare.pop_back();
    item->ClearAttributes();
    item->FName = name;
    return item;
}

std::size_t TMemoryList::Place(std::string_view key, const Value& Data, bool IsReplace) {
    // Where the add of the same turn went last time, when the key is still
    // there; else a search.
    const std::size_t turn = FPlaced.size();
    auto at = FMemList.end();
    bool found = false;
    // Turn counts adds since Clear: if the third add last time went to position 5 and entry 5
    // still has this key, no search is made.
    if (turn < FPlacedBefore.size() && FPlacedBefore[turn] < FMemList.size() &&
        FMemList[FPlacedBefore[turn]].key == key) {
        at = FMemList.begin() + static_cast<std::ptrdiff_t>(FPlacedBefore[turn]);
        found = true;
    } else {
        at = LowerBound(FMemList, key);
        found = at != FMemList.end() && at->key == key;
    }
    const auto pos = static_cast<std::size_t>(at - FMemList.begin());
    // Only the first kMaxKept adds of a run are remembered.
    if (turn < kMaxKept) FPlaced.push_back(pos);
    if (!found) {
        std::string name = ItemDisplayName(key);
        std::unique_ptr<TParseItem> item = NewItem(key, name);
        FMemList.insert(at, Entry{std::string(key), std::move(name), std::move(item)});
        ++FLive;
    } else if (!at->live) {
        at->live = true;
        ++FLive;
        at->item->ClearAttributes();
        at->item->FName = at->name;
    } else if (IsReplace) {
        at->item = NewItem(key, at->name);
    }
    FMemList[pos].item->SetValue(Data, false);
    return pos;
}

int TMemoryList::LiveIndex(std::size_t at) const {
    // Counts the live entries before `at`: with [a dead, b live, c live], position 2 is index 1.
    if (FLive == FMemList.size()) return static_cast<int>(at);
    return static_cast<int>(std::count_if(FMemList.begin(), FMemList.begin() + at,
                                          [](const Entry& e) { return e.live; }));
}

std::size_t TMemoryList::LivePosition(std::string_view key) const {
    auto it = LowerBound(FMemList, key);
    if (it == FMemList.end() || it->key != key || !it->live) return std::string_view::npos;
    return static_cast<std::size_t>(it - FMemList.begin());
}

int TMemoryList::AddData(std::string_view Name, const Value& Data, bool IsReplace, bool isReal) {
    std::string key = AsciiLower(Name);
    // A real-time value only updates an existing live item, never adds one, and returns -1.
    if (isReal) {
        if (TParseItem* item = FindLowered(key)) item->SetValue(Data, true);
        return -1;
    }
    return AddLowered(key, Data, IsReplace);
}

int TMemoryList::AddLowered(std::string_view key, const Value& Data, bool IsReplace) {
    return LiveIndex(Place(key, Data, IsReplace));
}

TParseItem* TMemoryList::AddItem(std::string_view key, const Value& Data, bool IsReplace) {
    return FMemList[Place(key, Data, IsReplace)].item.get();
}

TParseItem* TMemoryList::FindLowered(std::string_view key) const {
    const std::size_t at = LivePosition(key);
    return at == std::string_view::npos ? nullptr : FMemList[at].item.get();
}

TParseItem* TMemoryList::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    if (FLive == FMemList.size()) return FMemList[static_cast<std::size_t>(Index)].item.get();
    // Returns the Index-th live entry, counting from 0.
    for (const Entry& e : FMemList) {
        if (e.live && Index-- == 0) return e.item.get();
    }
    return nullptr;
}

TParseItem* TMemoryList::GetItem(std::string_view Name) const {
    return HasAsciiUpper(Name) ? FindLowered(AsciiLower(Name)) : FindLowered(Name);
}

int TMemoryList::GetItemIndex(std::string_view Name) const {
    const std::size_t at =
        HasAsciiUpper(Name) ? LivePosition(AsciiLower(Name)) : LivePosition(Name);
    return at == std::string_view::npos ? -1 : LiveIndex(at);
}

bool TMemoryList::DelItem(std::string_view Name) {
    return DelItem(GetItemIndex(Name));
}

bool TMemoryList::DelItem(int Index) {
    if (Index < 0 || Index >= Count()) return false;
    DropKept();
    // After DropKept every entry is live, so Index is also the vector position.
    FMemList.erase(FMemList.begin() + Index);
    --FLive;
    return true;
}

bool TMemoryList::ChangeName(std::string_view OldName, std::string_view NewName) {
    std::string old_key = AsciiLower(OldName);
    std::string new_key = AsciiLower(NewName);
    // Names that differ only in case give the same key, so nothing is renamed.
    if (old_key == new_key) return false;
    DropKept();
    const std::size_t at = LivePosition(old_key);
    // Fails when the old name is not live or the new one already is.
    if (at == std::string_view::npos || LivePosition(new_key) != std::string_view::npos) {
        return false;
    }
    // The item keeps its object but moves to the new key's sorted position under a new display
    // name.
    auto item = std::move(FMemList[at].item);
    FMemList.erase(FMemList.begin() + static_cast<std::ptrdiff_t>(at));
    std::string name = ItemDisplayName(new_key);
    item->FName = name;
    auto to = LowerBound(FMemList, new_key);
    FMemList.insert(to, Entry{std::move(new_key), std::move(name), std::move(item)});
    return true;
}

}  // namespace cl::indicator
