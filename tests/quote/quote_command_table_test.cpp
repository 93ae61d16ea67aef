// The market-data command table, its header tests and the packet builders of
// both ends (no sockets).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/ctp_text.h"
#include "quote/quote_packets.h"

using namespace cl::quote;
using cl::net::Packet;

namespace {

// Checks the quote command table through its two header checks and its lookup, then the packet
// builders and readers of both ends, all on in-memory packets. Head fills only the four header
// fields the checks read, so each case can vary one of them. QuoteHeadCheck is the client's check
// on what arrives from the front; QuoteFrontHeadCheck is the front's check on requests. The
// builder tests pin the wire sizes both checks depend on: a 21-byte header, an 88-byte info ahead
// of answer records, and a fixed body per request command. Built answers are fed back through
// QuoteHeadCheck and built requests through QuoteFrontHeadCheck, so the two ends must agree.
TLX_SocketPackageHead Head(uint16_t cmd, int32_t pkgLen, uint8_t last, uint16_t version = 6315) {
    TLX_SocketPackageHead h{};
    h.CMD = cmd;
    h.PkgLen = pkgLen;
    h.Last = last;
    h.ApiVersion = version;
    return h;
}

}  // namespace

// The client check accepts by command range and version, and the cases probe the edges. 17 passes
// and 18 fails, 99 fails and 100 passes, 103 passes and 104 fails. Any version but 6315 fails, and
// so does a negative PkgLen. Neither body size nor Last is otherwise checked.
TEST(QuoteCommandTable, ClientHeadCheck) {
    struct Case {
        uint16_t cmd;
        int32_t pkgLen;
        uint8_t last;
        uint16_t version;
        bool accepted;
    };
    const Case cases[] = {
        {0, 0, 0, 6315, true},  // front probe: accepted, then ignored
        {12, 88 + 72, 1, 6315, true},
        {17, 0, 1, 6315, true},   // below 18
        {18, 0, 1, 6315, false},  // a trade command
        {99, 0, 1, 6315, false},
        {100, 0, 1, 6315, true},
        {101, 408, 1, 6315, true},
        {102, 3, 1, 6315, true},  // short bodies are the dispatcher's business
        {103, 0, 1, 6315, true},
        {104, 0, 1, 6315, false},
        {201, 656, 1, 6315, false},  // a trade report
        {244, 46, 1, 6315, false},
        {12, 88, 1, 6314, false},  // wrong version, whatever the command
        {12, -1, 1, 6315, false},
        {12, 5, 255, 6315, true},  // the client does not check request sizes
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QuoteHeadCheck(Head(c.cmd, c.pkgLen, c.last, c.version)), c.accepted)
            << "CMD " << c.cmd << " PkgLen " << c.pkgLen << " Last " << int(c.last);
    }
}

// The front check wants each request body at its exact size: a login must be 266 bytes, so 228 is
// refused. It rejects commands that are not requests (0, 17, 101, 18) whatever their size.
TEST(QuoteCommandTable, FrontHeadCheckWantsExactRequestBodies) {
    struct Case {
        uint16_t cmd;
        int32_t pkgLen;
        bool accepted;
    };
    const Case requests[] = {
        {1, 0, true},    {2, 0, true},   {2, 4, false},  {3, 88, true},     {4, 266, true},
        {4, 228, false}, {5, 27, true},  {6, 109, true}, {7, 9, true},      {8, 41, true},
        {9, 102, true},  {10, 40, true}, {11, 56, true}, {12, 56, true},    {12, 55, false},
        {13, 56, true},  {14, 1, false}, {14, 2, true},  {15, 2, true},     {16, 4, true},
        {16, 0, false},  {0, 0, false},  {17, 0, false}, {101, 408, false}, {18, 92, false},
    };
    for (const Case& c : requests) {
        EXPECT_EQ(QuoteFrontHeadCheck(Head(c.cmd, c.pkgLen, 255)), c.accepted)
            << "CMD " << c.cmd << " PkgLen " << c.pkgLen;
    }
    // Hello and heart-beat from the client carry Last 0; answers are not sized.
    EXPECT_TRUE(QuoteFrontHeadCheck(Head(1, 0, 0)));
    // With Last 1, CMD 12 passes at PkgLen 7, although 55 was refused with Last 255 above, so the
    // exact-size rule applies only to packets marked Last 255.
    EXPECT_TRUE(QuoteFrontHeadCheck(Head(12, 7, 1)));
}

// QuoteCommand returns one table row per command: its name, answer shape, request and report body
// sizes, and whether it is a report. Commands without a row, such as 17 and 5000, come back as a
// row with an empty name rather than failing.
TEST(QuoteCommandTable, Facts) {
    EXPECT_STREQ(QuoteCommand(kCmdQryKLine).name, "QryKLine");
    EXPECT_EQ(QuoteCommand(kCmdQryKLine).shape, QuoteAnswerShape::List);
    EXPECT_EQ(QuoteCommand(kCmdUserLogin).shape, QuoteAnswerShape::Single);
    EXPECT_EQ(QuoteCommand(kCmdUserLogin).requestBody, 266);
    EXPECT_EQ(QuoteCommand(kCmdSubscribeMarketData).shape, QuoteAnswerShape::Subscribe);
    EXPECT_EQ(QuoteCommand(kCmdQryTimeSpans).shape, QuoteAnswerShape::Text);
    EXPECT_TRUE(QuoteCommand(kCmdRtnDepthMarketDataDiff).report);
    EXPECT_EQ(QuoteCommand(kCmdRtnDepthMarketDataDiff).reportBody, 46);
    EXPECT_STREQ(QuoteCommand(17).name, "");
    EXPECT_STREQ(QuoteCommand(5000).name, "");
}

// BuildQuoteRequest takes the body size from the command's table entry. It stamps the session, the
// request number and Last 255, and ReadQuoteRequest refuses a packet of another command.
TEST(QuotePackets, RequestHasTheCommandsFullSize) {
    TReq_QryPriceAndTick req{};
    std::strcpy(req.InstrumentID, "rb2405");
    req.Period = LP_5MinLine;
    req.Count = 300;
    const Packet p = BuildQuoteRequest<kCmdQryKLine>(req, 77, 4321);
    // 21-byte header plus the 56-byte TReq_QryPriceAndTick body.
    ASSERT_EQ(p.size(), 21u + 56u);
    EXPECT_EQ(uint16_t(p.head().CMD), kCmdQryKLine);
    EXPECT_EQ(int32_t(p.head().SessionID), 4321);
    EXPECT_EQ(int32_t(p.head().RequestID), 77);
    EXPECT_EQ(p.head().Last, 255);
    EXPECT_EQ(int32_t(p.head().PkgLen), 56);
    EXPECT_EQ(int32_t(p.head().RptID), 0);
    EXPECT_EQ(std::memcmp(p.body(), &req, sizeof req), 0);
    TReq_QryPriceAndTick back{};
    ASSERT_TRUE(ReadQuoteRequest<kCmdQryKLine>(p, back));
    EXPECT_EQ(back.Count, 300);
    EXPECT_FALSE(ReadQuoteRequest<kCmdQryAcmRec>(p, back));  // another command

    CThostFtdcReqUserLoginField login;
    // Every record byte is set to 0x41, so any byte the builder copied shows as nonzero and any it
    // did not copy shows as zero.
    std::memset(&login, 0x41, sizeof login);
    const Packet l = BuildQuoteRequest<kCmdUserLogin>(login, 1, 9);
    ASSERT_EQ(l.size(), 21u + 266u);
    // The record fills 228 of the 266-byte login body, and the builder zero-fills the remaining 38
    // bytes.
    for (size_t i = 21 + 228; i < l.size(); ++i) ASSERT_EQ(l.data()[i], 0) << i;

    // The time-span request has no record: its 4-byte body is all zero, giving 21 + 4 = 25 bytes,
    // and it passes the front's size check.
    const Packet spans = BuildTimeSpanRequest(3, 9);
    ASSERT_EQ(spans.size(), 25u);
    EXPECT_EQ(int32_t(spans.head().PkgLen), 4);
    EXPECT_EQ(std::memcmp(spans.body(), "\0\0\0\0", 4), 0);
    EXPECT_TRUE(QuoteFrontHeadCheck(spans.head()));

    // A report command is not a request, so the builder returns an empty packet instead of sending
    // anything.
    EXPECT_TRUE(BuildQuoteRequest(kCmdRtnDepthMarketData, 1, 1, &req, sizeof req).empty());
}

// BuildQuoteSubscribeText skips empty and null ids, ends each id with a comma and ends the text
// with a NUL. Subscribe cuts each id to 31 characters, while unsubscribe keeps it whole.
TEST(QuotePackets, SubscribeTexts) {
    const std::string longId(40, 'x');
    const char* ids[] = {"rb2405", "", nullptr, "ag2406", longId.c_str()};
    const Packet sub = BuildQuoteSubscribeText(kCmdSubscribeMarketData, ids);
    // The two short ids, then the 40-character id cut to 31, each followed by a comma.
    const std::string expected = "rb2405,ag2406," + std::string(31, 'x') + ",";
    // One byte more than the text, for the terminating NUL, which PkgLen counts too.
    ASSERT_EQ(sub.size(), 21 + expected.size() + 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sub.body())), expected);
    EXPECT_EQ(int32_t(sub.head().PkgLen), int32_t(expected.size() + 1));
    // Subscribe packets carry neither a session number nor a request number.
    EXPECT_EQ(int32_t(sub.head().SessionID), 0);
    EXPECT_EQ(int32_t(sub.head().RequestID), 0);
    EXPECT_EQ(sub.head().Last, 255);
    EXPECT_EQ(ParseSubscribeText(sub),
              (std::vector<std::string>{"rb2405", "ag2406", std::string(31, 'x')}));

    const Packet unsub = BuildQuoteSubscribeText(kCmdUnSubscribeMarketData, ids);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(unsub.body())),
              "rb2405,ag2406," + longId + ",");

    // With no usable id, both builders return an empty packet.
    const char* nothing[] = {"", nullptr, ""};
    EXPECT_TRUE(BuildQuoteSubscribeText(kCmdSubscribeMarketData, nothing).empty());
    EXPECT_TRUE(BuildQuoteSubscribeText(kCmdUnSubscribeMarketData, nothing).empty());
}

// ParseSubscribeText splits at commas, keeps empty ids and stops at the first NUL. It drops text
// after the last comma, so "tail" and "C," are not returned.
TEST(QuotePackets, ParseSubscribeTextKeepsEmptyIdsAndIgnoresTheTail) {
    const std::string text = std::string("A,,B,tail\0C,", 12);
    // A bare packet: only the 12 body bytes matter to the parser.
    Packet p(21 + text.size());
    std::memcpy(p.body(), text.data(), text.size());
    EXPECT_EQ(ParseSubscribeText(p), (std::vector<std::string>{"A", "", "B"}));
    // A header-only packet has no body and parses to no ids.
    EXPECT_TRUE(ParseSubscribeText(Packet(21)).empty());
}

// Five records at two per packet give ceil(5/2) = 3 packets. Each starts with the 88-byte info, so
// the lengths are 88 + 2*72 = 232 twice, then 88 + 72 = 160. Only the last packet has Last 1.
TEST(QuotePackets, ListAnswerSplitOverPackets) {
    std::vector<TLX_KLineRec> bars(5);
    for (int i = 0; i < 5; ++i) bars[size_t(i)].Ser = i + 1;
    const auto packets = BuildQuoteAnswerPackets<kCmdQryKLine>(8, bars, 2);
    ASSERT_EQ(packets.size(), 3u);
    const int32_t expectedLen[] = {88 + 144, 88 + 144, 88 + 72};
    const uint8_t expectedLast[] = {0, 0, 1};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(int32_t(packets[i].head().PkgLen), expectedLen[i]);
        EXPECT_EQ(packets[i].head().Last, expectedLast[i]);
        EXPECT_EQ(int32_t(packets[i].head().RequestID), 8);
        EXPECT_TRUE(QuoteHeadCheck(packets[i].head()));
    }
    TLX_KLineRec fifth;
    // The fifth bar is the only record in the third packet, right after its info.
    std::memcpy(&fifth, packets[2].body() + 88, sizeof fifth);
    EXPECT_EQ(fifth.Ser, 5);

    // An empty list still yields one packet holding the info alone, with Last 1, so the receiver
    // sees the answer end.
    const auto none = BuildQuoteAnswerPackets<kCmdQryKLine>(8, {}, 2);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(int32_t(none[0].head().PkgLen), 88);
    EXPECT_EQ(none[0].head().Last, 1);
}

TEST(QuotePackets, AnswersOfEveryShape) {
    // A subscribe answer is the 31-byte record with no info, and its Last comes from the final
    // argument.
    const Packet sub = BuildSubscribeAnswer(kCmdSubscribeMarketData, 4, "rb2405", false);
    EXPECT_EQ(int32_t(sub.head().PkgLen), 31);  // the record alone, no info
    EXPECT_EQ(sub.head().Last, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(sub.body()), "rb2405");

    TLX_SocketPackageHead request = Head(kCmdQryInstrument, 102, 255);
    request.RequestID = 31;
    const std::string longMsg(100, 'e');
    // The error answer reuses the request's command and request number and carries only the info.
    // The 100-character message is cut to 80 characters.
    const Packet err = BuildQuoteErrorAnswer(request, 17, longMsg);
    EXPECT_EQ(uint16_t(err.head().CMD), kCmdQryInstrument);
    EXPECT_EQ(int32_t(err.head().RequestID), 31);
    EXPECT_EQ(int32_t(err.head().PkgLen), 88);
    EXPECT_EQ(err.head().Last, 1);
    const auto* info = reinterpret_cast<const CThostFtdcRspInfoField*>(err.body());
    EXPECT_EQ(info->ErrorID, 17);
    EXPECT_EQ(cl::net::ReadText(info->ErrorMsg), std::string(80, 'e'));

    // Text answers put the info first, then the text with its NUL: 88 + 2 + 1.
    const Packet spans = BuildTimeSpansAnswer(6, "[]");
    EXPECT_EQ(uint16_t(spans.head().CMD), kCmdQryTimeSpans);
    EXPECT_EQ(int32_t(spans.head().PkgLen), 88 + 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(spans.body() + 88), "[]");

    request.CMD = kCmdQryTimeSpans;
    // An error for a text command adds an empty text, one NUL byte, after the info.
    EXPECT_EQ(int32_t(BuildQuoteErrorAnswer(request, 2, "x").head().PkgLen), 88 + 1);
    request.CMD = kCmdRtnDepthMarketData;
    // A report command has no answer, so no error packet is built.
    EXPECT_TRUE(BuildQuoteErrorAnswer(request, 2, "x").empty());
}

// BuildDiffReport returns an empty packet when no mapped field changed. Otherwise it writes one
// entry per changed field, so LastPrice and BidVolume1 here give Size(2). The instrument,
// UpdateTime and UpdateMillisec come back through the rebuild, which copies them from the record
// head.
TEST(QuotePackets, DiffReportFromTwoQuotes) {
    CThostFtdcDepthMarketDataField before{};
    std::strcpy(before.InstrumentID, "rb2405");
    before.LastPrice = 3500;
    auto after = before;
    EXPECT_TRUE(BuildDiffReport(before, after).empty());  // nothing changed
    after.LastPrice = 3501;
    after.BidVolume1 = 9;
    std::strcpy(after.UpdateTime, "10:01:02");
    after.UpdateMillisec = 500;
    const Packet p = BuildDiffReport(before, after);
    ASSERT_EQ(int32_t(p.head().PkgLen), int32_t(TLX_Price_Diff_Rec::Size(2)));
    EXPECT_EQ(uint16_t(p.head().CMD), kCmdRtnDepthMarketDataDiff);
    CThostFtdcDepthMarketDataField rebuilt;
    const auto& rec = *reinterpret_cast<const TLX_Price_Diff_Rec*>(p.body());
    // The rebuild returns how many entries it stored, here the two changed fields.
    ASSERT_EQ(RebuildDepthFromDiff(rec, size_t(int32_t(p.head().PkgLen)), rebuilt), 2);
    EXPECT_EQ(rebuilt.LastPrice, 3501.0);
    EXPECT_EQ(rebuilt.BidVolume1, 9);
    EXPECT_STREQ(rebuilt.InstrumentID, "rb2405");
    EXPECT_STREQ(rebuilt.UpdateTime, "10:01:02");
    EXPECT_EQ(rebuilt.UpdateMillisec, 500);
}
