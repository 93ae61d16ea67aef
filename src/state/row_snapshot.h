// Immutable snapshots of the lists the trading grids show.
//
// A grid paints from a snapshot it holds: the count and the rows come from
// one published list, so they always agree, and painting a cell takes no
// lock. The store publishes a new snapshot at the end of each change to a
// list (see TTradeStore::PositionRows and its siblings); a reader that wants
// the newer rows asks again, typically when the change's UI message arrives.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace cl::state {

// An immutable list of grid rows; a new one is published whenever the list
// changes, so a reader's row count and rows always agree, without a lock.
template <class Row>
using TRowSnapshot = std::shared_ptr<const std::vector<Row>>;

// The grid lists of the account, as bits: a change marks the lists it
// touched (TAccountData::MarkRowsChanged) and the store republishes only
// those when the account lock is released.
enum TRowList : uint8_t {
    kRowsPositions = 1u << 0,
    kRowsWorkingOrders = 1u << 1,
    kRowsOrders = 1u << 2,
    kRowsTrades = 1u << 3,
    kRowsPositionDetails = 1u << 4,
    kRowsAll = 0x1f,
};

}  // namespace cl::state
