#include "indicator/memory_list.h"

#include <algorithm>

#include "indicator/script/lexer.h"

namespace cl::indicator {

using script::AsciiLower;

std::vector<TMemoryList::Entry>::const_iterator TMemoryList::Find(const std::string& key) const {
    return std::lower_bound(FMemList.begin(), FMemList.end(), key,
                            [](const Entry& e, const std::string& k) { return e.first < k; });
}

int TMemoryList::IndexOf(const std::string& key) const {
    auto it = Find(key);
    if (it == FMemList.end() || it->first != key) return -1;
    return static_cast<int>(it - FMemList.begin());
}

namespace {

// Items kept over a Clear: enough for any shipped formula's inputs and
// outputs; a list that once held thousands does not keep them all.
constexpr std::size_t kMaxSpare = 64;

}  // namespace

void TMemoryList::Clear() {
    for (Entry& e : FMemList) {
        if (FSpare.size() == kMaxSpare) break;
        e.second->FData = Value();
        e.second->FDataSec = Value();
        FSpare.push_back(std::move(e.second));
    }
    FMemList.clear();
}

std::unique_ptr<TParseItem> TMemoryList::NewItem(const std::string& key) {
    if (FSpare.empty()) return std::make_unique<TParseItem>(key);
    std::unique_ptr<TParseItem> item = std::move(FSpare.back());
    FSpare.pop_back();
    item->Reset(key);
    return item;
}

int TMemoryList::AddData(std::string_view Name, const Value& Data, bool IsReplace, bool isReal) {
    std::string key = AsciiLower(Name);
    if (isReal) {
        if (TParseItem* item = GetItem(key)) item->SetValue(Data, true);
        return -1;
    }
    return AddLowered(std::move(key), Data, IsReplace);
}

int TMemoryList::AddLowered(std::string key, const Value& Data, bool IsReplace) {
    auto at = Find(key);
    const auto index = static_cast<std::size_t>(at - FMemList.begin());
    if (at == FMemList.end() || at->first != key) {
        std::unique_ptr<TParseItem> item = NewItem(key);
        FMemList.insert(at, Entry(std::move(key), std::move(item)));
    } else if (IsReplace) {
        FMemList[index].second = NewItem(key);
    }
    FMemList[index].second->SetValue(Data, false);
    return static_cast<int>(index);
}

TParseItem* TMemoryList::GetItem(int Index) const {
    if (Index < 0 || Index >= Count()) return nullptr;
    return FMemList[static_cast<std::size_t>(Index)].second.get();
}

TParseItem* TMemoryList::GetItem(std::string_view Name) const {
    return GetItem(GetItemIndex(Name));
}

int TMemoryList::GetItemIndex(std::string_view Name) const {
    return IndexOf(AsciiLower(Name));
}

bool TMemoryList::DelItem(std::string_view Name) {
    return DelItem(GetItemIndex(Name));
}

bool TMemoryList::DelItem(int Index) {
    if (Index < 0 || Index >= Count()) return false;
    FMemList.erase(FMemList.begin() + Index);
    return true;
}

bool TMemoryList::ChangeName(std::string_view OldName, std::string_view NewName) {
    std::string old_key = AsciiLower(OldName);
    std::string new_key = AsciiLower(NewName);
    if (old_key == new_key) return false;
    int index = IndexOf(old_key);
    if (index < 0 || IndexOf(new_key) >= 0) return false;
    auto item = std::move(FMemList[static_cast<std::size_t>(index)].second);
    FMemList.erase(FMemList.begin() + index);
    item->FName = ItemDisplayName(new_key);
    auto at = Find(new_key);
    FMemList.insert(at, Entry(new_key, std::move(item)));
    return true;
}

}  // namespace cl::indicator
