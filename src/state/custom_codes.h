// The trader's own instrument list, one file per kind of service entry:
// "CustomCode.dat" (domestic) and "CustomCode_W.dat" (foreign), UTF-8 with a
// byte-order mark, one instrument id per line, CR LF line ends.
//
// Two layers: the file functions (appPath and entry given), and the
// favourites of a store, which keep the store's CustomCodeList and the file
// of its current entry (ServerIndex, AppPath) together, so a window changes
// the favourites with one call and holds no rule of its own.
#pragma once

#include <cstdint>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cl::state {

// The file of the entry's kind: the foreign file for any index but 0.
std::string CustomCodeFile(const std::string& appPath, int serverIndex);

// The listed ids (first 20 characters of each line) that indexOf knows, with
// the index it gives, in file order. Unknown ids are dropped. No file, no ids.
std::vector<std::pair<int, std::string>> LoadCustomCodes(
    const std::string& appPath, int serverIndex,
    const std::function<int(std::string_view code)>& indexOf);

// Writes the ids in order, replacing the file; an empty list deletes the file.
// False when the file cannot be written (the old one then stays).
bool SaveCustomCodes(const std::string& appPath, int serverIndex,
                     const std::vector<std::string>& codes);

class TTradeStore;

// --- the favourites of a store ("自选")
//
// Threads: any. A change and the file write it causes are one step under a
// process-wide favourites lock, taken before the store's market lock (never
// under it): two changes from different threads neither lose one another
// nor reach the file out of order. Nothing here posts a message; the caller
// redraws its board.

// What a favourites change did.
enum class TFavouriteChange {
    Unchanged,  // nothing to do (unknown instrument, already or not listed)
    Saved,      // the list changed and the file was written
    NotSaved,   // the list changed but the file could not be written; the
                // reason is in the store's log and the next change retries
};

// Replaces CustomCodeList with the known ids of the current entry's file
// (after the instrument index is built). Returns the number of favourites.
size_t LoadFavourites(TTradeStore& store);
// Whether the instrument (its index in InstrumentList) is a favourite.
bool IsFavourite(const TTradeStore& store, int32_t index);
// Appends a known instrument that is not yet a favourite, then saves.
TFavouriteChange AddFavourite(TTradeStore& store, int32_t index);
// Removes the instrument from the favourites, then saves.
TFavouriteChange RemoveFavourite(TTradeStore& store, int32_t index);
// The picker's confirmation: the favourites become these instruments in this
// order (unknown indexes and repeats dropped), then saves, also when the list
// is the same; an empty list deletes the file.
TFavouriteChange SetFavourites(TTradeStore& store, const std::vector<int32_t>& indexes);

}  // namespace cl::state
