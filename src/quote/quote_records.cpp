/*
 * Holds the out-of-line code of the market-data records: tick-direction names, unaligned access to
 * a compact-update entry's value bytes, bounds on a compact update's entries, and the
 * trading-window test. The kDiffFields table maps each compact-update index to an offset and width
 * in the depth record. ApplyPriceDiff writes entries through it, RebuildDepthFromDiff builds a
 * fresh record from them for a receiver, and DiffDepth walks the table the other way to produce
 * entries for a sender. MillisecondOfDay reduces date-time values to whole milliseconds so that
 * IsInSpan compares times of day exactly.
 */
#include "quote/quote_records.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

// Codes 1 to 8 each have a fixed name; 0, negatives and anything above 8 fall to the default.
const char* TLX_Price_Tick::GetTickDirectName() const {
    switch (TickDirect) {
        case 1:
            return "双开";
        case 2:
            return "多开";
        case 3:
            return "多平";
        case 4:
            return "多换";
        case 5:
            return "空换";
        case 6:
            return "空平";
        case 7:
            return "空开";
        case 8:
            return "双平";
        default:
            return "未知";
    }
}

// Value sits at offset 2 of a packed record, so the double is copied out with memcpy rather than
// read through a cast pointer, which would be misaligned.
double TLX_Price_Diff_Entry::AsDouble() const {
    double v;
    std::memcpy(&v, Value, sizeof v);
    return v;
}

int32_t TLX_Price_Diff_Entry::AsInt() const {
    int32_t v;
    std::memcpy(&v, Value, sizeof v);
    return v;
}

void TLX_Price_Diff_Entry::SetDouble(double v) {
    std::memcpy(Value, &v, sizeof v);
}

// Zeroing first keeps the last 4 bytes at 0, the same layout DiffDepth writes for volume fields;
// SetDouble needs no zeroing because it fills all 8.
void TLX_Price_Diff_Entry::SetInt(int32_t v) {
    std::memset(Value, 0, sizeof Value);
    std::memcpy(Value, &v, sizeof v);
}

// Example: 76 bytes with Count 5 gives (76 - 46) / 10 = 3 entries, so a Count larger than the
// packet never reaches past its end.
std::span<const TLX_Price_Diff_Entry> TLX_Price_Diff_Rec::Entries(size_t recordBytes) const {
    if (recordBytes < kHeadSize) return {};
    const int32_t count = Count;
    if (count <= 0) return {};
    const size_t fits = (recordBytes - kHeadSize) / kEntrySize;
    return {Datas(), std::min(size_t(count), fits)};
}

// Example, window 21:00 to 02:30: o is 75,600,000 and c is 9,000,000, so o > c; t at 01:00 gives x
// = 3,600,000 < c, which is inside; t at 12:00 is neither after o nor before c, so it is outside.
bool TTimeSpans::IsInSpan(double t) const {
    const int32_t o = cl::quote::MillisecondOfDay(open);
    const int32_t c = cl::quote::MillisecondOfDay(close);
    const int32_t x = cl::quote::MillisecondOfDay(t);
    if (o > c) return x > o || x < c;
    return o <= x && x < c;
}

namespace cl::quote {
namespace {

using Depth = CThostFtdcDepthMarketDataField;

// Each table entry takes its offset, width flag and name text from the field itself, so the table
// follows the depth record's layout.
#define CL_DIFF_FIELD(field, isDouble)           \
    PriceDiffFieldInfo {                         \
        offsetof(Depth, field), isDouble, #field \
    }

// Index -> field of the depth record; the order is the protocol's.
constexpr std::array<PriceDiffFieldInfo, kPriceDiffMaxIndex + 1> kDiffFields{{
    CL_DIFF_FIELD(LastPrice, true),           // 0
    CL_DIFF_FIELD(PreSettlementPrice, true),  // 1
    CL_DIFF_FIELD(PreClosePrice, true),       // 2
    CL_DIFF_FIELD(PreOpenInterest, true),     // 3
    CL_DIFF_FIELD(OpenPrice, true),           // 4
    CL_DIFF_FIELD(HighestPrice, true),        // 5
    CL_DIFF_FIELD(LowestPrice, true),         // 6
    CL_DIFF_FIELD(Volume, false),             // 7
    CL_DIFF_FIELD(Turnover, true),            // 8
    CL_DIFF_FIELD(OpenInterest, true),        // 9
    CL_DIFF_FIELD(ClosePrice, true),          // 10
    CL_DIFF_FIELD(SettlementPrice, true),     // 11
    CL_DIFF_FIELD(UpperLimitPrice, true),     // 12
    CL_DIFF_FIELD(LowerLimitPrice, true),     // 13
    CL_DIFF_FIELD(PreDelta, true),            // 14
    CL_DIFF_FIELD(CurrDelta, true),           // 15
    CL_DIFF_FIELD(BidPrice1, true),           // 16
    CL_DIFF_FIELD(BidVolume1, false),         // 17
    CL_DIFF_FIELD(AskPrice1, true),           // 18
    CL_DIFF_FIELD(AskVolume1, false),         // 19
    CL_DIFF_FIELD(BidPrice2, true),           // 20
    CL_DIFF_FIELD(BidVolume2, false),         // 21
    CL_DIFF_FIELD(AskPrice2, true),           // 22
    CL_DIFF_FIELD(AskVolume2, false),         // 23
    CL_DIFF_FIELD(BidPrice3, true),           // 24
    CL_DIFF_FIELD(BidVolume3, false),         // 25
    CL_DIFF_FIELD(AskPrice3, true),           // 26
    CL_DIFF_FIELD(AskVolume3, false),         // 27
    CL_DIFF_FIELD(BidPrice4, true),           // 28
    CL_DIFF_FIELD(BidVolume4, false),         // 29
    CL_DIFF_FIELD(AskPrice4, true),           // 30
    CL_DIFF_FIELD(AskVolume4, false),         // 31
    CL_DIFF_FIELD(BidPrice5, true),           // 32
    CL_DIFF_FIELD(BidVolume5, false),         // 33
    CL_DIFF_FIELD(AskPrice5, true),           // 34
    CL_DIFF_FIELD(AskVolume5, false),         // 35
    CL_DIFF_FIELD(AveragePrice, true),        // 36
}};
#undef CL_DIFF_FIELD

// These pin a few offsets to exact byte positions, so a change to the depth record's layout breaks
// the build instead of the wire mapping.
static_assert(kDiffFields[7].offset == 136 && !kDiffFields[7].isDouble);
static_assert(kDiffFields[16].offset == 224 && kDiffFields[35].offset == 376);
static_assert(kDiffFields[36].offset == 384);

size_t FieldWidth(const PriceDiffFieldInfo& f) {
    return f.isDouble ? sizeof(double) : sizeof(int32_t);
}

}  // namespace

// Example: 0.5 gives 43,200,000, and -1.25 gives a fraction of 0.25, which is 21,600,000. NaN and
// infinity give 0.
int32_t MillisecondOfDay(double dateTime) {
    if (!std::isfinite(dateTime)) return 0;
    // The time of day is the fraction's magnitude, also for dates before 1899-12-30.
    const double fraction = std::fabs(dateTime - std::trunc(dateTime));
    const int64_t ms = std::llround(fraction * kMSecsPerDay);
    return int32_t(ms % int64_t(kMSecsPerDay));  // 23:59:59.9996 rounds to the next midnight
}

// Returns a pointer into the static table, valid for the whole program; 37 is the first index that
// gives null.
const PriceDiffFieldInfo* PriceDiffField(uint16_t index) {
    return index <= kPriceDiffMaxIndex ? &kDiffFields[index] : nullptr;
}

// Copies each entry's leading 4 or 8 value bytes straight to the field's offset inside quote.
// Other fields keep their values, so the result depends on what quote held before the call.
int32_t ApplyPriceDiff(CThostFtdcDepthMarketDataField& quote,
                       std::span<const TLX_Price_Diff_Entry> entries) {
    auto* base = reinterpret_cast<uint8_t*>(&quote);
    int32_t stored = 0;
    for (const TLX_Price_Diff_Entry& e : entries) {
        const uint16_t index = e.Index;
        if (index > kPriceDiffMaxIndex) continue;
        const PriceDiffFieldInfo& f = kDiffFields[index];
        // Two fixed widths rather than one known only at run time: each copy
        // compiles to a single move (this runs for every entry of every live
        // update).
        if (f.isDouble) {
            std::memcpy(base + f.offset, e.Value, sizeof(double));
        } else {
            std::memcpy(base + f.offset, e.Value, sizeof(int32_t));
        }
        ++stored;
    }
    return stored;
}

int32_t ApplyPriceDiff(CThostFtdcDepthMarketDataField& quote, const TLX_Price_Diff_Rec& rec,
                       size_t recordBytes) {
    return ApplyPriceDiff(quote, rec.Entries(recordBytes));
}

// Zeroing first leaves every field the entries do not name at 0. When nothing was stored, the id
// and time stay empty too, so a dropped update leaves an all-zero record.
int32_t RebuildDepthFromDiff(const TLX_Price_Diff_Rec& rec, size_t recordBytes,
                             CThostFtdcDepthMarketDataField& out) {
    std::memset(&out, 0, sizeof out);
    const int32_t stored = ApplyPriceDiff(out, rec, recordBytes);
    if (stored > 0) {
        std::memcpy(out.InstrumentID, rec.InstrumentID, sizeof out.InstrumentID);
        std::memcpy(out.UpdateTime, rec.UpdateTime, sizeof out.UpdateTime);
        out.UpdateMillisec = rec.UpdateMSec;
    }
    return stored;
}

// Compares the raw bytes of each mapped field, so two doubles count as equal only when their bits
// match. The loop stops once out is full, so the lower indices win when there are more changes
// than room.
int32_t DiffDepth(const CThostFtdcDepthMarketDataField& before,
                  const CThostFtdcDepthMarketDataField& after,
                  std::span<TLX_Price_Diff_Entry> out) {
    const auto* a = reinterpret_cast<const uint8_t*>(&before);
    const auto* b = reinterpret_cast<const uint8_t*>(&after);
    size_t written = 0;
    for (uint16_t index = 0; index <= kPriceDiffMaxIndex && written < out.size(); ++index) {
        const PriceDiffFieldInfo& f = kDiffFields[index];
        const size_t width = FieldWidth(f);
        if (std::memcmp(a + f.offset, b + f.offset, width) == 0) continue;
        TLX_Price_Diff_Entry& e = out[written++];
        e.Index = index;
        // Clearing all 8 bytes before a 4-byte copy gives volume entries zero upper bytes,
        // matching SetInt.
        std::memset(e.Value, 0, sizeof e.Value);
        std::memcpy(e.Value, b + f.offset, width);
    }
    return int32_t(written);
}

}  // namespace cl::quote
