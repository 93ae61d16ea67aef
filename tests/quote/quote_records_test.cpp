// Quote records: layouts, tick names, IsInSpan and the compact-update
// rebuild, with their edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "quote/quote_records.h"

using cl::quote::ApplyPriceDiff;
using cl::quote::EncodeTimeOfDay;
using cl::quote::RebuildDepthFromDiff;

namespace {

// A diff record in its wire form: head then the given raw entries.
std::vector<uint8_t> DiffBytes(const char* instrument, int32_t count,
                               const std::vector<std::vector<uint8_t>>& entries) {
    // Tests the fixed-size quote records and the compact update record that carries only the
    // changed fields of a depth quote. A diff record is a 46-byte head (instrument, Count, update
    // time, milliseconds) followed by 10-byte entries, each a 2-byte field index and an 8-byte
    // value. The helpers here build such bytes by hand, so cases can misstate Count, repeat an
    // index or carry garbage bytes. ApplyPriceDiff writes entries into an existing quote and
    // returns how many it stored. RebuildDepthFromDiff starts from zero, copies the head's
    // instrument and time, then applies the entries. DiffDepth makes entries from two quotes, so
    // applying them turns the first quote into the second.
    std::vector<uint8_t> bytes(TLX_Price_Diff_Rec::kHeadSize);
    auto* rec = reinterpret_cast<TLX_Price_Diff_Rec*>(bytes.data());
    // Copies at most one byte less than the field, so the zero-filled vector keeps the id
    // terminated.
    std::strncpy(rec->InstrumentID, instrument, sizeof rec->InstrumentID - 1);
    rec->Count = count;
    // Nine bytes: the eight characters and their NUL.
    std::memcpy(rec->UpdateTime, "09:30:05", 9);
    rec->UpdateMSec = 500;
    for (const auto& e : entries) bytes.insert(bytes.end(), e.begin(), e.end());
    return bytes;
}

// Builds an entry from raw bytes: the index in host byte order, then up to eight value bytes, with
// the rest left zero. It is used where the value is not a double.
std::vector<uint8_t> Entry(uint16_t index, std::initializer_list<uint8_t> value) {
    std::vector<uint8_t> e(10, 0);
    std::memcpy(e.data(), &index, 2);
    size_t at = 2;
    for (uint8_t b : value) e[at++] = b;
    return e;
}

// Builds the entry through the record's own SetDouble, so the tests do not depend on how a double
// sits in the value bytes.
std::vector<uint8_t> DoubleEntry(uint16_t index, double v) {
    TLX_Price_Diff_Entry e{};
    e.Index = index;
    e.SetDouble(v);
    const auto* p = reinterpret_cast<const uint8_t*>(&e);
    return {p, p + sizeof e};
}

// Views the bytes as a record; the vector must outlive the returned reference.
const TLX_Price_Diff_Rec& Rec(const std::vector<uint8_t>& bytes) {
    return *reinterpret_cast<const TLX_Price_Diff_Rec*>(bytes.data());
}

// memset rather than value-initialisation zeroes the padding bytes too, so the whole-struct memcmp
// checks below compare fields only.
CThostFtdcDepthMarketDataField Zero() {
    CThostFtdcDepthMarketDataField d;
    std::memset(&d, 0, sizeof d);
    return d;
}

// Byte-wise check, padding included, that nothing was written.
bool IsAllZero(const CThostFtdcDepthMarketDataField& d) {
    const auto* p = reinterpret_cast<const uint8_t*>(&d);
    for (size_t i = 0; i < sizeof d; ++i)
        if (p[i]) return false;
    return true;
}

}  // namespace

// Pins the wire sizes. Size(n) is 46 + 10*n, so 37 entries give 46 + 370 = 416.
TEST(QuoteRecords, SizesAndPeriods) {
    EXPECT_EQ(sizeof(TReq_QryPriceAndTick), 56u);
    EXPECT_EQ(sizeof(TLX_KLineRec), 72u);
    EXPECT_EQ(sizeof(TLX_AcmRec), 32u);
    EXPECT_EQ(sizeof(TLX_Price_Tick), 48u);
    EXPECT_EQ(sizeof(TLX_Price_Diff_Rec), 46u);
    EXPECT_EQ(TLX_Price_Diff_Rec::Size(0), 46u);
    EXPECT_EQ(TLX_Price_Diff_Rec::Size(1), 56u);
    EXPECT_EQ(TLX_Price_Diff_Rec::Size(37), 416u);
    // These values are what goes on the wire as Period.
    EXPECT_EQ(int(LP_1MinLine), 0);
    EXPECT_EQ(int(LP_DayLine), 8);
    EXPECT_EQ(int(LP_MonthLine), 10);
}

// The offsets show the record is packed: O follows the 4-byte Ser at offset 4, with no alignment
// gap.
TEST(QuoteRecords, KLineBytesAreLittleEndianPacked) {
    TLX_KLineRec k{};
    k.Ser = 7;
    k.O = 3500.5;
    k.V = 12;
    k.ActionDay = 20240105;
    const auto* p = reinterpret_cast<const uint8_t*>(&k);
    int32_t ser;
    double open;
    int32_t v;
    int32_t day;
    std::memcpy(&ser, p + 0, 4);
    std::memcpy(&open, p + 4, 8);
    std::memcpy(&v, p + 52, 4);
    std::memcpy(&day, p + 68, 4);
    EXPECT_EQ(ser, 7);
    EXPECT_EQ(open, 3500.5);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(day, 20240105);
}

// Codes 1 to 8 each have their own name. Codes 0, 9 and -1 all give the name of code 0, so
// out-of-range codes fall back to it.
TEST(QuoteRecords, TickDirectNames) {
    const char* expected[] = {"未知", "双开", "多开", "多平", "多换",
                              "空换", "空平", "空开", "双平", "未知"};
    for (int code = 0; code <= 9; ++code) {
        TLX_Price_Tick t{};
        t.TickDirect = code;
        EXPECT_STREQ(t.GetTickDirectName(), expected[code]) << code;
    }
    TLX_Price_Tick negative{};
    negative.TickDirect = -1;
    EXPECT_STREQ(negative.GetTickDirectName(), "未知");
}

// A window whose end is before its start runs past midnight. Such a window excludes both its start
// and its end, unlike the same-day window below, which includes its start.
TEST(QuoteRecords, IsInSpanPastMidnight) {
    const TTimeSpans night{EncodeTimeOfDay(21, 0, 0), EncodeTimeOfDay(2, 30, 0)};
    EXPECT_FALSE(night.IsInSpan(EncodeTimeOfDay(21, 0, 0)));
    EXPECT_TRUE(night.IsInSpan(EncodeTimeOfDay(21, 0, 1)));
    EXPECT_TRUE(night.IsInSpan(EncodeTimeOfDay(23, 59, 59, 999)));
    EXPECT_TRUE(night.IsInSpan(EncodeTimeOfDay(0, 0, 0)));
    EXPECT_TRUE(night.IsInSpan(EncodeTimeOfDay(2, 29, 59)));
    EXPECT_FALSE(night.IsInSpan(EncodeTimeOfDay(2, 30, 0)));
    EXPECT_FALSE(night.IsInSpan(EncodeTimeOfDay(12, 0, 0)));
    // Millisecond resolution: one millisecond either side counts.
    EXPECT_TRUE(night.IsInSpan(EncodeTimeOfDay(21, 0, 0, 1)));
    EXPECT_TRUE(night.IsInSpan(EncodeTimeOfDay(2, 29, 59, 999)));
}

// A same-day window includes its start and excludes its end.
TEST(QuoteRecords, IsInSpanSameDay) {
    const TTimeSpans morning{EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(10, 15, 0)};
    EXPECT_TRUE(morning.IsInSpan(EncodeTimeOfDay(9, 0, 0)));
    EXPECT_TRUE(morning.IsInSpan(EncodeTimeOfDay(10, 14, 59, 999)));
    EXPECT_FALSE(morning.IsInSpan(EncodeTimeOfDay(10, 15, 0)));
    EXPECT_FALSE(morning.IsInSpan(EncodeTimeOfDay(8, 59, 59, 999)));
    // Only the time of day counts: a full date-time works the same way.
    EXPECT_TRUE(morning.IsInSpan(45000.0 + EncodeTimeOfDay(9, 30, 0)));
    EXPECT_FALSE(morning.IsInSpan(45000.0 + EncodeTimeOfDay(10, 15, 0)));
    // Sub-millisecond noise in a computed time does not move the boundary.
    EXPECT_TRUE(morning.IsInSpan(EncodeTimeOfDay(9, 0, 0) - 1e-10));
    // An empty window holds nothing.
    const TTimeSpans empty{EncodeTimeOfDay(9, 0, 0), EncodeTimeOfDay(9, 0, 0)};
    // Start equal to end is not read as a whole-day overnight window; even the start is outside.
    EXPECT_FALSE(empty.IsInSpan(EncodeTimeOfDay(9, 0, 0)));
}

// MillisecondOfDay rounds a day fraction to whole milliseconds. For example, 21 h is 21 * 3600 *
// 1000 = 75,600,000.
TEST(QuoteRecords, MillisecondOfDay) {
    EXPECT_EQ(cl::quote::MillisecondOfDay(0.0), 0);
    EXPECT_EQ(cl::quote::MillisecondOfDay(EncodeTimeOfDay(21, 0, 0)), 75'600'000);
    EXPECT_EQ(cl::quote::MillisecondOfDay(1.0 - 1e-12), 0);     // rounds to the next midnight
    // For a negative value, the fraction is taken from the magnitude: 1.25 leaves 0.25 of a day,
    // and 6 h is 21,600,000 ms.
    EXPECT_EQ(cl::quote::MillisecondOfDay(-1.25), 21'600'000);  // 1899-12-29 06:00
}

// Count zero means no entries, so the quote is left byte for byte as it was.
TEST(QuoteRecords, DiffWithCountZeroAppliesNothing) {
    const auto bytes = DiffBytes("rb2405", 0, {});
    auto d = Zero();
    EXPECT_EQ(ApplyPriceDiff(d, Rec(bytes), bytes.size()), 0);
    EXPECT_TRUE(IsAllZero(d));
    // The rebuild reports 0, so the caller drops the update; nothing is copied.
    EXPECT_EQ(RebuildDepthFromDiff(Rec(bytes), bytes.size(), d), 0);
    EXPECT_TRUE(IsAllZero(d));
}

// Integer fields read only the first four value bytes as a little-endian int32, so 0x0A 00 00 00
// gives Volume 10.
TEST(QuoteRecords, VolumeTakesOnlyTheFirstFourBytes) {
    const auto bytes =
        DiffBytes("rb2405", 1, {Entry(7, {0x0A, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF})});
    // One entry: 46 + 10 = 56 bytes.
    ASSERT_EQ(bytes.size(), TLX_Price_Diff_Rec::Size(1));
    auto d = Zero();
    EXPECT_EQ(ApplyPriceDiff(d, Rec(bytes), bytes.size()), 1);
    EXPECT_EQ(d.Volume, 10);
    // The garbage bytes do not leak into the padding or the next field.
    EXPECT_EQ(d.Turnover, 0.0);
    // The whole-struct comparison shows that no other byte moved.
    auto expected = Zero();
    expected.Volume = 10;
    EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0);
}

// Only indexes 0 to 36 map to fields. Entries at 37, 40 and 65535 are skipped and not counted, so
// three entries store one.
TEST(QuoteRecords, IndexAbove36IsSkippedAndNotCounted) {
    const auto bytes = DiffBytes(
        "rb2405", 3, {DoubleEntry(40, 1.0), DoubleEntry(0, 3512.0), DoubleEntry(37, 2.0)});
    auto d = Zero();
    EXPECT_EQ(ApplyPriceDiff(d, Rec(bytes), bytes.size()), 1);
    EXPECT_EQ(d.LastPrice, 3512.0);
    auto expected = Zero();
    expected.LastPrice = 3512.0;
    EXPECT_EQ(std::memcmp(&d, &expected, sizeof d), 0);

    // When every entry is out of range, the rebuild returns 0 and leaves the output untouched,
    // instrument included, as with Count zero.
    const auto onlyHigh = DiffBytes("rb2405", 2, {DoubleEntry(40, 1.0), DoubleEntry(65535, 1.0)});
    auto none = Zero();
    EXPECT_EQ(RebuildDepthFromDiff(Rec(onlyHigh), onlyHigh.size(), none), 0);
    EXPECT_TRUE(IsAllZero(none));
}

// PriceDiffField gives each index's type. Doubles get 100 + i, and ints get 1000 + i in four bytes
// followed by 0xEE filler, so each field's value shows which index landed on it.
TEST(QuoteRecords, EveryIndexMapsToItsField) {
    std::vector<std::vector<uint8_t>> entries;
    for (uint16_t i = 0; i <= 36; ++i) {
        const auto* f = cl::quote::PriceDiffField(i);
        ASSERT_NE(f, nullptr);
        if (f->isDouble) {
            entries.push_back(DoubleEntry(i, 100.0 + i));
        } else {
            const int32_t v = 1000 + i;
            const auto* p = reinterpret_cast<const uint8_t*>(&v);
            entries.push_back(Entry(i, {p[0], p[1], p[2], p[3], 0xEE, 0xEE, 0xEE, 0xEE}));
        }
    }
    // 37 is the first index without a field.
    EXPECT_EQ(cl::quote::PriceDiffField(37), nullptr);
    const auto bytes = DiffBytes("rb2405", 37, entries);
    auto d = Zero();
    EXPECT_EQ(ApplyPriceDiff(d, Rec(bytes), bytes.size()), 37);
    // Index order: the price and interest fields, Volume at 7, Turnover to CurrDelta, the five bid
    // and ask levels from 16 to 35, and AveragePrice at 36.
    EXPECT_EQ(d.LastPrice, 100.0);
    EXPECT_EQ(d.PreSettlementPrice, 101.0);
    EXPECT_EQ(d.PreClosePrice, 102.0);
    EXPECT_EQ(d.PreOpenInterest, 103.0);
    EXPECT_EQ(d.OpenPrice, 104.0);
    EXPECT_EQ(d.HighestPrice, 105.0);
    EXPECT_EQ(d.LowestPrice, 106.0);
    EXPECT_EQ(d.Volume, 1007);
    EXPECT_EQ(d.Turnover, 108.0);
    EXPECT_EQ(d.OpenInterest, 109.0);
    EXPECT_EQ(d.ClosePrice, 110.0);
    EXPECT_EQ(d.SettlementPrice, 111.0);
    EXPECT_EQ(d.UpperLimitPrice, 112.0);
    EXPECT_EQ(d.LowerLimitPrice, 113.0);
    EXPECT_EQ(d.PreDelta, 114.0);
    EXPECT_EQ(d.CurrDelta, 115.0);
    EXPECT_EQ(d.BidPrice1, 116.0);
    EXPECT_EQ(d.BidVolume1, 1017);
    EXPECT_EQ(d.AskPrice1, 118.0);
    EXPECT_EQ(d.AskVolume1, 1019);
    EXPECT_EQ(d.BidPrice2, 120.0);
    EXPECT_EQ(d.BidVolume2, 1021);
    EXPECT_EQ(d.AskPrice2, 122.0);
    EXPECT_EQ(d.AskVolume2, 1023);
    EXPECT_EQ(d.BidPrice3, 124.0);
    EXPECT_EQ(d.BidVolume3, 1025);
    EXPECT_EQ(d.AskPrice3, 126.0);
    EXPECT_EQ(d.AskVolume3, 1027);
    EXPECT_EQ(d.BidPrice4, 128.0);
    EXPECT_EQ(d.BidVolume4, 1029);
    EXPECT_EQ(d.AskPrice4, 130.0);
    EXPECT_EQ(d.AskVolume4, 1031);
    EXPECT_EQ(d.BidPrice5, 132.0);
    EXPECT_EQ(d.BidVolume5, 1033);
    EXPECT_EQ(d.AskPrice5, 134.0);
    EXPECT_EQ(d.AskVolume5, 1035);
    EXPECT_EQ(d.AveragePrice, 136.0);
    // Text fields and the time are untouched by ApplyPriceDiff itself.
    EXPECT_EQ(d.InstrumentID[0], 0);
    EXPECT_EQ(d.UpdateMillisec, 0);
}

// Entries are applied in order, so for a repeated index the later value stays, and both entries
// count toward the result.
TEST(QuoteRecords, LaterEntryForTheSameIndexWins) {
    const auto bytes = DiffBytes("rb2405", 2, {DoubleEntry(0, 1.0), DoubleEntry(0, 2.0)});
    auto d = Zero();
    EXPECT_EQ(ApplyPriceDiff(d, Rec(bytes), bytes.size()), 2);
    EXPECT_EQ(d.LastPrice, 2.0);
}

TEST(QuoteRecords, CountBeyondTheBytesIsCut) {
    // Count claims 5 entries, the bytes hold 2 and a half.
    auto bytes = DiffBytes("rb2405", 5, {DoubleEntry(0, 1.0), DoubleEntry(4, 2.0)});
    // Five 0xFF bytes add half an entry, which is not applied.
    bytes.resize(bytes.size() + 5, 0xFF);
    auto d = Zero();
    // Only whole entries within the byte count are read: (71 - 46) / 10 = 2, whatever Count
    // claims.
    EXPECT_EQ(ApplyPriceDiff(d, Rec(bytes), bytes.size()), 2);
    EXPECT_EQ(d.OpenPrice, 2.0);
    const auto negative = DiffBytes("rb2405", -3, {DoubleEntry(0, 1.0)});
    // A negative Count reads nothing.
    EXPECT_EQ(ApplyPriceDiff(d, Rec(negative), negative.size()), 0);
    EXPECT_EQ(Rec(bytes).Entries(20).size(), 0u);  // not even a whole head
}

TEST(QuoteRecords, RebuildCopiesIdTimeAndMilliseconds) {
    const auto bytes = DiffBytes("rb2405", 1, {DoubleEntry(0, 3512.0)});
    CThostFtdcDepthMarketDataField d;
    std::memset(&d, 0x5A, sizeof d);  // the rebuild starts from zero whatever was there
    // Fields not named in the diff, such as Volume and TradingDay, end up zero.
    EXPECT_EQ(RebuildDepthFromDiff(Rec(bytes), bytes.size(), d), 1);
    EXPECT_STREQ(d.InstrumentID, "rb2405");
    EXPECT_STREQ(d.UpdateTime, "09:30:05");
    EXPECT_EQ(d.UpdateMillisec, 500);
    EXPECT_EQ(d.LastPrice, 3512.0);
    EXPECT_EQ(d.Volume, 0);
    EXPECT_EQ(d.TradingDay[0], 0);
}

// DiffDepth writes one entry per changed mapped field, in index order: LastPrice at 0, Volume at
// 7, AskVolume5 at 35.
TEST(QuoteRecords, DiffDepthIsTheInverseOfApply) {
    auto before = Zero();
    before.LastPrice = 3500;
    before.Volume = 10;
    before.BidPrice1 = 3499;
    auto after = before;
    after.LastPrice = 3501;
    after.Volume = 12;
    after.AskVolume5 = 3;
    std::strcpy(after.InstrumentID, "rb2405");  // not a mapped field: no entry
    std::vector<TLX_Price_Diff_Entry> entries(37);
    const int32_t n = cl::quote::DiffDepth(before, after, entries);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(entries[0].Index, 0);
    EXPECT_EQ(entries[1].Index, 7);
    EXPECT_EQ(entries[1].AsInt(), 12);
    EXPECT_EQ(entries[2].Index, 35);
    // Applying the entries to the old quote gives the new quote's changed fields.
    auto rebuilt = before;
    EXPECT_EQ(ApplyPriceDiff(rebuilt, std::span(entries.data(), size_t(n))), 3);
    EXPECT_EQ(rebuilt.LastPrice, 3501.0);
    EXPECT_EQ(rebuilt.Volume, 12);
    EXPECT_EQ(rebuilt.AskVolume5, 3);
    // A short output is filled and the rest cut.
    std::vector<TLX_Price_Diff_Entry> two(2);
    // Three changes into room for two: the first two are kept, and the result is the number
    // written.
    EXPECT_EQ(cl::quote::DiffDepth(before, after, two), 2);
}
