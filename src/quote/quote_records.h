// The market-data protocol's own records: the history request, K-line bars,
// time-sharing points, ticks, the compact quote update and the period codes,
// plus the trading-time window TTimeSpans.
//
// The wire records are packed: every field starts right after the previous
// one, numbers are little-endian, "double" is IEEE 754 binary64 and char
// arrays hold zero-terminated 8-bit text. Like the CTP records of
// net/ctp_records.h they are plain global-namespace structs carrying the
// protocol's names; a record travels as its exact in-memory image. Because
// they are packed, read and write their members by value (never bind a
// reference or pointer to a double or int32 member).
//
// This header and quote_records.cpp form the small library cl_quote_records,
// which depends only on the header-only net/ctp_records.h, so that both the
// trade facade (cl_net side) and the quote client (cl_quote) can use the
// compact-update rebuild without a dependency cycle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "net/ctp_records.h"

// K-line period code; 32 bits on the wire (TReq_QryPriceAndTick::Period).
enum TLX_LinePeriod : int32_t {
    LP_1MinLine = 0,
    LP_5MinLine = 1,
    LP_10MinLine = 2,
    LP_15MinLine = 3,
    LP_30MinLine = 4,
    LP_60MinLine = 5,
    LP_120MinLine = 6,
    LP_240MinLine = 7,
    LP_DayLine = 8,
    LP_WeekLine = 9,
    LP_MonthLine = 10,
};

#pragma pack(push, 1)

// Body of the K-line (12), time-sharing (13) and price-tick (11) queries.
struct TReq_QryPriceAndTick {
    TThostFtdcInstrumentIDType InstrumentID;
    TThostFtdcExchangeIDType ExchangeID;  // the client sends it empty
    int32_t Period;                       // TLX_LinePeriod; K-line query only, else 0
    int32_t Count;                        // bars or ticks wanted; 0 for time-sharing
    int32_t ActionDay;                    // yyyymmdd; 0 = current day / latest
    int32_t FromTime;                     // hhmmss to read back from; 0 = latest
};

// One K-line bar. Answers list bars newest first.
struct TLX_KLineRec {
    int32_t Ser;
    double O;
    double H;
    double L;
    double C;
    double A;            // average price of the bar
    double DayAvg;       // not used by the client
    int32_t V;           // volume; bars with V <= 0 are dropped on receipt
    int32_t P;           // open interest
    int32_t Time;        // hhmmss
    int32_t TradingDay;  // yyyymmdd
    int32_t ActionDay;   // yyyymmdd, calendar day of the bar
};

// One time-sharing point. Answers list points newest first.
struct TLX_AcmRec {
    double Price;  // points with Price <= 0 are dropped on receipt
    double AvgPrice;
    int32_t Volume;
    int32_t Position;
    int32_t Time;  // hhmmss
    int32_t Ser;
};

// One tick.
struct TLX_Price_Tick {
    double Last_Price;
    int32_t Vol;         // volume of this tick
    int32_t PosDiff;     // change of open interest
    int32_t TickDirect;  // tick nature code, see GetTickDirectName
    int32_t Position;    // open interest after the tick
    int32_t Volume;      // day's cumulative volume
    double AvgPrice;
    int32_t UpdateTime;  // hhmmss
    int32_t TradingDay;  // yyyymmdd
    int32_t ActionDay;   // yyyymmdd

    // Display name of TickDirect (UTF-8): 1 "双开" ... 8 "双平", else "未知".
    const char* GetTickDirectName() const;
};

// One changed field of a compact quote update: a field index (see
// PriceDiffField) and 8 value bytes, a double for price and amount fields or
// an int32 in the first 4 bytes for volume fields (the other 4 unused).
struct TLX_Price_Diff_Entry {
    uint16_t Index;
    uint8_t Value[8];

    double AsDouble() const;
    int32_t AsInt() const;  // the first 4 value bytes
    void SetDouble(double v);
    void SetInt(int32_t v);  // the last 4 value bytes become 0
};

// Compact quote update (report 102 of the quote set, 244 of the trade set):
// this fixed 46-byte head followed by Count entries of 10 bytes. The record is
// read in place from a packet body, so the entries are reached through
// Datas(), never by indexing past the struct.
struct TLX_Price_Diff_Rec {
    TThostFtdcInstrumentIDType InstrumentID;
    int32_t Count;                  // entries following the head
    TThostFtdcTimeType UpdateTime;  // "hh:mm:ss"
    uint16_t UpdateMSec;

    static constexpr size_t kHeadSize = 46;
    static constexpr size_t kEntrySize = 10;
    // Bytes of a record with c entries: 46 + 10 x c (56 for one).
    static constexpr size_t Size(int32_t c) {
        return kHeadSize + kEntrySize * size_t(c < 0 ? 0 : c);
    }

    const TLX_Price_Diff_Entry* Datas() const {
        return reinterpret_cast<const TLX_Price_Diff_Entry*>(
            reinterpret_cast<const uint8_t*>(this) + kHeadSize);
    }
    TLX_Price_Diff_Entry* Datas() {
        return reinterpret_cast<TLX_Price_Diff_Entry*>(reinterpret_cast<uint8_t*>(this) +
                                                       kHeadSize);
    }
    // The entries that are really there: Count, but never more than the
    // `recordBytes` bytes holding the record allow (0 for a negative Count or
    // fewer than 46 bytes).
    std::span<const TLX_Price_Diff_Entry> Entries(size_t recordBytes) const;
};

#pragma pack(pop)

static_assert(sizeof(TLX_LinePeriod) == 4);

static_assert(sizeof(TReq_QryPriceAndTick) == 56);
static_assert(offsetof(TReq_QryPriceAndTick, InstrumentID) == 0);
static_assert(offsetof(TReq_QryPriceAndTick, ExchangeID) == 31);
static_assert(offsetof(TReq_QryPriceAndTick, Period) == 40);
static_assert(offsetof(TReq_QryPriceAndTick, Count) == 44);
static_assert(offsetof(TReq_QryPriceAndTick, ActionDay) == 48);
static_assert(offsetof(TReq_QryPriceAndTick, FromTime) == 52);

static_assert(sizeof(TLX_KLineRec) == 72);
static_assert(offsetof(TLX_KLineRec, Ser) == 0);
static_assert(offsetof(TLX_KLineRec, O) == 4);
static_assert(offsetof(TLX_KLineRec, H) == 12);
static_assert(offsetof(TLX_KLineRec, L) == 20);
static_assert(offsetof(TLX_KLineRec, C) == 28);
static_assert(offsetof(TLX_KLineRec, A) == 36);
static_assert(offsetof(TLX_KLineRec, DayAvg) == 44);
static_assert(offsetof(TLX_KLineRec, V) == 52);
static_assert(offsetof(TLX_KLineRec, P) == 56);
static_assert(offsetof(TLX_KLineRec, Time) == 60);
static_assert(offsetof(TLX_KLineRec, TradingDay) == 64);
static_assert(offsetof(TLX_KLineRec, ActionDay) == 68);

static_assert(sizeof(TLX_AcmRec) == 32);
static_assert(offsetof(TLX_AcmRec, Price) == 0);
static_assert(offsetof(TLX_AcmRec, AvgPrice) == 8);
static_assert(offsetof(TLX_AcmRec, Volume) == 16);
static_assert(offsetof(TLX_AcmRec, Position) == 20);
static_assert(offsetof(TLX_AcmRec, Time) == 24);
static_assert(offsetof(TLX_AcmRec, Ser) == 28);

static_assert(sizeof(TLX_Price_Tick) == 48);
static_assert(offsetof(TLX_Price_Tick, Last_Price) == 0);
static_assert(offsetof(TLX_Price_Tick, Vol) == 8);
static_assert(offsetof(TLX_Price_Tick, PosDiff) == 12);
static_assert(offsetof(TLX_Price_Tick, TickDirect) == 16);
static_assert(offsetof(TLX_Price_Tick, Position) == 20);
static_assert(offsetof(TLX_Price_Tick, Volume) == 24);
static_assert(offsetof(TLX_Price_Tick, AvgPrice) == 28);
static_assert(offsetof(TLX_Price_Tick, UpdateTime) == 36);
static_assert(offsetof(TLX_Price_Tick, TradingDay) == 40);
static_assert(offsetof(TLX_Price_Tick, ActionDay) == 44);

static_assert(sizeof(TLX_Price_Diff_Entry) == 10);
static_assert(offsetof(TLX_Price_Diff_Entry, Index) == 0);
static_assert(offsetof(TLX_Price_Diff_Entry, Value) == 2);

static_assert(sizeof(TLX_Price_Diff_Rec) == 46);
static_assert(offsetof(TLX_Price_Diff_Rec, InstrumentID) == 0);
static_assert(offsetof(TLX_Price_Diff_Rec, Count) == 31);
static_assert(offsetof(TLX_Price_Diff_Rec, UpdateTime) == 35);
static_assert(offsetof(TLX_Price_Diff_Rec, UpdateMSec) == 44);
static_assert(TLX_Price_Diff_Rec::Size(1) == 56);

// A trading-time window: open and close as times of day in the date-time
// convention (days since 1899-12-30; only the fraction of a day counts).
// 16 bytes in memory; not a wire record.
struct TTimeSpans {
    double open = 0;
    double close = 0;

    // Whether t lies in the window, compared at millisecond resolution on the
    // time of day: open <= t < close, or for a window past midnight (open later
    // than close) t strictly after open or strictly before close.
    bool IsInSpan(double t) const;
};
static_assert(sizeof(TTimeSpans) == 16);

namespace cl::quote {

inline constexpr double kMSecsPerDay = 86'400'000.0;

// A time of day as a date-time fraction (EncodeTime).
constexpr double EncodeTimeOfDay(int hour, int minute, int second, int msec = 0) {
    return (((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
}
// Milliseconds since midnight of a date-time's time of day, rounded to the
// nearest millisecond (0 .. 86'399'999).
int32_t MillisecondOfDay(double dateTime);

// The field of CThostFtdcDepthMarketDataField a compact-update index selects.
struct PriceDiffFieldInfo {
    size_t offset;  // within CThostFtdcDepthMarketDataField
    bool isDouble;  // false: an int32 volume field
    const char* name;
};
inline constexpr uint16_t kPriceDiffMaxIndex = 36;
// The field of index 0..36; null for any other index.
const PriceDiffFieldInfo* PriceDiffField(uint16_t index);

// Stores the entries' values into the mapped fields of `quote` (8 bytes for a
// double field, 4 for a volume field), in order, so a later entry for the same
// index wins. Entries with an index above 36 are skipped. Returns the number
// of entries stored.
int32_t ApplyPriceDiff(CThostFtdcDepthMarketDataField& quote,
                       std::span<const TLX_Price_Diff_Entry> entries);
// The same for the entries of a record held in `recordBytes` bytes (a packet
// body): Count entries, never reading past those bytes.
int32_t ApplyPriceDiff(CThostFtdcDepthMarketDataField& quote, const TLX_Price_Diff_Rec& rec,
                       size_t recordBytes);

// The rebuild both the trader facade and the subscription facade make of a
// compact update:
// `out` is zero-filled, the entries are applied, and when at least one was
// stored InstrumentID (31), UpdateTime (9) and UpdateMillisec (from
// UpdateMSec) are copied from the record. Returns the number of entries
// stored; 0 means the update is to be dropped.
int32_t RebuildDepthFromDiff(const TLX_Price_Diff_Rec& rec, size_t recordBytes,
                             CThostFtdcDepthMarketDataField& out);

// The front's side: appends to `out` (up to `capacity` entries) one entry for
// every mapped field whose value differs between `before` and `after`, in
// index order. Returns the number of entries written; more changes than
// capacity are cut.
int32_t DiffDepth(const CThostFtdcDepthMarketDataField& before,
                  const CThostFtdcDepthMarketDataField& after, std::span<TLX_Price_Diff_Entry> out);

}  // namespace cl::quote
