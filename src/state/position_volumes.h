// The volumes of a position line that the order paths and the position grid
// share: what can still be closed in all, of today's lots and of the older
// ones, after the volumes that working close orders hold. Pure, any thread.
#pragma once

#include <cstdint>

#include "state/store_records.h"

namespace cl::state {

// Volume - LongFrozen - ShortFrozen.
inline int32_t ClosableVolume(const TPositionRec& p) {
    return p.Volume - p.LongFrozen - p.ShortFrozen;
}
// TVol - LongFrozen: today's lots not held by close-today orders.
inline int32_t ClosableToday(const TPositionRec& p) {
    return p.TVol - p.LongFrozen;
}
// Volume - TVol - ShortFrozen: older lots not held by other close orders.
inline int32_t ClosableOlder(const TPositionRec& p) {
    return p.Volume - p.TVol - p.ShortFrozen;
}

}  // namespace cl::state
