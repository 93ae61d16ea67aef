/*
 * Keeps the trader's favourite instruments in a per-entry file and in the store's CustomCodeList.
 * Loading reads the whole file, strips the byte-order mark, and resolves each line's id through a
 * caller's lookup. Saving writes the mark and CRLF-ended lines, or deletes the file when the list
 * is empty. Store-level changes take a process-wide lock first, edit the list under the store's
 * market lock, and write the file only after that lock is released. Changes to the list and to the
 * file therefore stay in the same order.
 */
#include "state/custom_codes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "net/ctp_text.h"
#include "state/file_replace.h"
#include "state/saved_login.h"
#include "state/trade_store.h"

namespace cl::state {
namespace {

// The UTF-8 byte-order mark: stripped from the start when loading and written first when saving.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

std::string CustomCodeFile(const std::string& appPath, int serverIndex) {
    return (std::filesystem::path(appPath) /
            (serverIndex != 0 ? "CustomCode_W.dat" : "CustomCode.dat"))
        .string();
}

std::vector<std::pair<int, std::string>> LoadCustomCodes(
    const std::string& appPath, int serverIndex,
    const std::function<int(std::string_view code)>& indexOf) {
    std::vector<std::pair<int, std::string>> codes;
    std::ifstream in(CustomCodeFile(appPath, serverIndex), std::ios::binary);
    if (!in) return codes;
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    // Text shorter than the mark simply fails the compare and is kept whole.
    if (text.compare(0, kBom.size(), kBom) == 0) text.erase(0, kBom.size());
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Lines end in CR LF, so getline leaves a CR behind that would otherwise become part of
        // the id.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string code = Utf8Prefix(line, 20);
        // Blank lines are skipped. Repeated ids are kept as often as they are listed.
        if (code.empty()) continue;
        // A negative index means the lookup does not know the id, and the line is dropped.
        const int index = indexOf(code);
        if (index >= 0) codes.emplace_back(index, code);
    }
    return codes;
}

bool SaveCustomCodes(const std::string& appPath, int serverIndex,
                     const std::vector<std::string>& codes) {
    const std::string path = CustomCodeFile(appPath, serverIndex);
    std::error_code ec;
    if (codes.empty()) {
        // Removing a file that does not exist sets no error, so clearing an empty list still
        // returns true.
        std::filesystem::remove(path, ec);
        return !ec;
    }
    std::string text(kBom);
    // The last line ends in CR LF like all the others.
    for (const std::string& code : codes) text += code + "\r\n";
    return ReplaceFileContents(path, text);
}

// --- the favourites of a store

namespace {

// Serialises every favourites change with its file write, across stores.
std::mutex& FavouritesLock() {
    // A function-local static is created on first use and shared by every store in the process.
    static std::mutex lock;
    return lock;
}

// Writes the codes to the store's current file; caller holds FavouritesLock.
TFavouriteChange SaveFavourites(TTradeStore& store, const std::vector<std::string>& codes) {
    // Read at write time, so the file always follows the store's current entry.
    const int server = store.ServerIndex();
    const std::string appPath = store.AppPath();
    if (SaveCustomCodes(appPath, server, codes)) return TFavouriteChange::Saved;
    store.AddLog("保存自选合约失败:" + CustomCodeFile(appPath, server), true);
    return TFavouriteChange::NotSaved;
}

std::vector<std::string> CodesOf(const std::vector<TActiveCode>& list) {
    std::vector<std::string> codes;
    codes.reserve(list.size());
    for (const TActiveCode& c : list) codes.emplace_back(net::Raw(c.Code));
    return codes;
}

// Applies change(list, market) under the market lock; when it reports a
// change, the new list is written to the file after the lock is released.
template <class Change>
TFavouriteChange ChangeFavourites(TTradeStore& store, Change&& change) {
    // The favourites lock is taken before WithMarket takes the market lock. Keeping this order on
    // every path is what lets two changes write the file in the order they changed the list.
    std::lock_guard lock(FavouritesLock());
    std::vector<std::string> codes;
    const bool changed = store.WithMarket([&](TMarketData& m) {
        if (!change(m.CustomCodeList, m)) return false;
        // The ids are copied while the market lock is held. The file write below then works on the
        // copy, so disk I/O never holds the market lock.
        codes = CodesOf(m.CustomCodeList);
        return true;
    });
    if (!changed) return TFavouriteChange::Unchanged;
    return SaveFavourites(store, codes);
}

}  // namespace

size_t LoadFavourites(TTradeStore& store) {
    // Holding the favourites lock keeps a concurrent Add or Remove from writing between the read
    // of the file and the swap of the list.
    std::lock_guard lock(FavouritesLock());
    const auto found =
        LoadCustomCodes(store.AppPath(), store.ServerIndex(),
                        [&](std::string_view code) { return int(store.FindInstrument(code)); });
    std::vector<TActiveCode> list;
    list.reserve(found.size());
    for (const auto& [index, code] : found) list.push_back(TActiveCode::Create(index, code));
    const size_t n = list.size();
    store.SetCustomCodes(std::move(list));
    return n;
}

bool IsFavourite(const TTradeStore& store, int32_t index) {
    // A negative index is never looked up.
    return index >= 0 && store.IndexInCustomList(index) >= 0;
}

TFavouriteChange AddFavourite(TTradeStore& store, int32_t index) {
    return ChangeFavourites(store, [&](std::vector<TActiveCode>& list, const TMarketData& m) {
        const CThostFtdcInstrumentField* inst = m.InstrumentAt(index);
        // Returning false means nothing is written and the result is Unchanged.
        if (!inst || m.IndexInCustomList(index) >= 0) return false;
        list.push_back(TActiveCode::Create(index, net::Raw(inst->InstrumentID)));
        return true;
    });
}

TFavouriteChange RemoveFavourite(TTradeStore& store, int32_t index) {
    return ChangeFavourites(store, [&](std::vector<TActiveCode>& list, const TMarketData&) {
        // Only the first matching entry is erased.
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const TActiveCode& c) { return c.Index == index; });
        if (it == list.end()) return false;
        list.erase(it);
        return true;
    });
}

TFavouriteChange SetFavourites(TTradeStore& store, const std::vector<int32_t>& indexes) {
    return ChangeFavourites(store, [&](std::vector<TActiveCode>& list, const TMarketData& m) {
        std::vector<TActiveCode> fresh;
        for (int32_t index : indexes) {
            const CThostFtdcInstrumentField* inst = m.InstrumentAt(index);
            // Repeats are found by a linear scan of the list being built, so the first occurrence
            // keeps its place.
            const bool listed = std::any_of(fresh.begin(), fresh.end(),
                                            [&](const TActiveCode& c) { return c.Index == index; });
            if (inst && !listed) {
                fresh.push_back(TActiveCode::Create(index, net::Raw(inst->InstrumentID)));
            }
        }
        list = std::move(fresh);
        // Always reports a change, so the file is rewritten even when the new list equals the old
        // one.
        return true;
    });
}

}  // namespace cl::state
