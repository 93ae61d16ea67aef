/*
 * Checks the helpers that move text and trading days in and out of fixed-width record fields.
 * WriteText stores UTF-8 input as GBK bytes, cut to fit and zero-padded. ReadText turns the bytes
 * back into UTF-8 and never reads past the array. The day functions turn eight-digit trading-day
 * strings into signed day numbers and back. Each test builds its own record, so the tests share no
 * state.
 */
#include "net/ctp_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/ctp_records.h"

namespace cl::net {
namespace {

TEST(CtpText, ChineseErrorMessageTravelsAsGbkAndReadsBack) {
    CThostFtdcRspInfoField info{};
    // The compare covers the terminator as well, so a stray byte after the four characters would
    // fail the test.
    WriteText(info.ErrorMsg, "资金不足");
    const unsigned char gbk[] = {0xD7, 0xCA, 0xBD, 0xF0, 0xB2, 0xBB, 0xD7, 0xE3, 0x00};
    EXPECT_EQ(0, std::memcmp(info.ErrorMsg, gbk, sizeof gbk));
    EXPECT_EQ("资金不足", ReadText(info.ErrorMsg));
}

TEST(CtpText, FieldWithoutTerminatorReadsExactlyItsWidth) {
    struct {
        CThostFtdcExchangeField exchange;
        char after[8];
    } block;
    // The whole block is filled with 'X' first, so any read that ran past the nine-byte field into
    // after would return X characters.
    std::memset(&block, 'X', sizeof block);
    std::memset(block.exchange.ExchangeID, 'A', sizeof block.exchange.ExchangeID);
    EXPECT_EQ(std::string(9, 'A'), ReadText(block.exchange.ExchangeID));
    EXPECT_EQ(9u, Raw(block.exchange.ExchangeID).size());
}

TEST(CtpText, OverlongTextIsCutToWidthMinusOne) {
    CThostFtdcInputOrderField order;
    // Filling with 0x7F makes leftover bytes visible. The 31-character input shows the cut: 30
    // characters are kept and index 30 becomes the terminator.
    std::memset(&order, 0x7F, sizeof order);
    WriteText(order.InstrumentID, std::string(31, 'c'));
    EXPECT_EQ(std::string(30, 'c'), ReadText(order.InstrumentID));
    EXPECT_EQ(0, order.InstrumentID[30]);
    // The field is cleared: nothing of the old bytes survives after the text.
    WriteText(order.InstrumentID, "rb2505");
    // Every byte after "rb2505" must be zero, not just the first one.
    for (size_t i = 6; i < sizeof order.InstrumentID; ++i) EXPECT_EQ(0, order.InstrumentID[i]);
}

TEST(CtpText, CutNeverSplitsAChineseCharacter) {
    char field[6];
    // Each character takes two GBK bytes and five text bytes fit. Cutting at five would leave half
    // of the third character, so only four bytes are kept and the terminator goes at index 4.
    WriteTextField(field, sizeof field, "上海期货");  // 8 GBK bytes into room for 5
    EXPECT_EQ("上海", ReadTextField(field, sizeof field));
    EXPECT_EQ(0, field[4]);
}

TEST(CtpText, BrokenBytesDecodeToReplacementNotGarbage) {
    const char bad[] = {'a', char(0xD7), 0, 0};  // a lead byte with no trail
    // A lone lead byte followed by zero decodes to U+FFFD, which is EF BF BD in UTF-8. The valid
    // 'a' before it is kept.
    EXPECT_EQ("a\xEF\xBF\xBD", ReadTextField(bad, sizeof bad));
    // Utf8ToGbk writes '?' for input it cannot encode. C3 alone starts a two-byte sequence, but
    // 'o' is no continuation byte, so one '?' is written and decoding resumes at 'o'.
    EXPECT_EQ("?", Utf8ToGbk("\xF0\x9F\x98\x80"));  // an emoji has no GBK form
    EXPECT_EQ("?ok", Utf8ToGbk("\xC3ok"));          // truncated UTF-8 sequence
}

TEST(CtpText, TradingDayToDayNumber) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"19700102", 1},
        {"20000101", 10957},
        {"20240229", 19782},  // leap day
        {"20230229", 0},      // not a leap year
        {"20241301", 0},
        {"20240100", 0},
        {"18991229", 0},
        {"18991230", DaysFromCivil(1899, 12, 30)},
        {"2024022", 0},  // 7 characters
        {"202402290", 0},
        {"2024022a", 0},
        {"", 0},
    };
    // Zero is the rejection value, so the table puts the last rejected day next to the first
    // accepted one. Every input that is not exactly eight digits forming a real date also gives 0.
    for (const Case& c : cases) EXPECT_EQ(c.expected, TradingDayToDayNumber(c.text)) << c.text;

    CThostFtdcRspUserLoginField login{};
    // TradingDayToDayNumber also takes the char array field directly, without a terminator written
    // by WriteRaw.
    WriteRaw(login.TradingDay, "20261214");
    EXPECT_EQ(DaysFromCivil(2026, 12, 14), TradingDayToDayNumber(login.TradingDay));
}

TEST(CtpText, CivilDaysRoundTrip) {
    // Each day number goes to a year, month and day and back. The list covers both sides of day
    // zero and the leap day 19782.
    for (int32_t d : {-1, 0, 59, 10957, 19782, 40000}) {
        int32_t y;
        uint32_t m, day;
        CivilFromDays(d, y, m, day);
        EXPECT_EQ(d, DaysFromCivil(y, m, day));
    }
}

}  // namespace
}  // namespace cl::net
