/*
 * Tests DispatchTradePacket, which turns one packet into calls on a TradePacketSink: OnAnswer for
 * answers, OnReport for reports, and nothing for other commands. Recorder logs each call as a
 * Call, keeping the text at the start of the record. Answer builds answer packets that leave 88
 * bytes ahead of records tagged "r0", "r1" and so on. The cases fix how many calls a list answer
 * makes, when isLast is set, how short or truncated bodies are read, and that the log callback
 * runs before a report is handed on.
 */
#include "net/trade_dispatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/ctp_text.h"

namespace cl::net {
namespace {

// One sink call as the tests see it; report tells OnReport apart from OnAnswer.
struct Call {
    uint16_t cmd;
    std::string record;  // first text field of the record, "" when none
    bool hasInfo;
    bool isLast;
    bool report;
};

class Recorder : public TradePacketSink {
  public:
    void OnAnswer(const TLX_SocketPackageHead& head, const void* record,
                  const CThostFtdcRspInfoField* info, bool isLast) override {
        calls.push_back({head.CMD, Text(record), info != nullptr, isLast, false});
    }
    void OnReport(const TLX_SocketPackageHead& head, const void* record,
                  const CThostFtdcRspInfoField* info) override {
        calls.push_back({head.CMD, Text(record), info != nullptr, false, true});
        if (head.CMD == 204 && record) {
            // The whole 208-byte record is readable; the last field is in it.
            const auto* a = static_cast<const CThostFtdcInputOrderActionField*>(record);
            macs.push_back(ReadText(a->MacAddress));
        }
    }
    static std::string Text(const void* record) {
        // Views the record's first 9 bytes as a char array and passes it to Raw; a null record
        // gives "".
        return record ? std::string(Raw(*static_cast<const char(*)[9]>(record))) : "";
    }
    std::vector<Call> calls;
    std::vector<std::string> macs;
};

// An answer of `count` records of `size` bytes whose first bytes are "r0", "r1"...
Packet Answer(uint16_t cmd, uint8_t last, int32_t count, int32_t size, int32_t extra = 0) {
    // The body is 88 + count * size + extra bytes. For example, Answer(31, 1, 3, 656) gives 88 +
    // 1968 = 2056, and the packet is kHeadSize + 2056 bytes long.
    const int32_t body = 88 + count * size + extra;
    Packet p(kHeadSize + size_t(body));
    auto& h = p.head();
    h.CMD = cmd;
    h.ApiVersion = kApiVersion;
    h.Last = last;
    h.PkgLen = body;
    h.RequestID = 7;
    for (int32_t i = 0; i < count; ++i) {
        std::string tag = "r" + std::to_string(i);
        // The tag is copied with its terminating zero; the rest of each record stays zero-filled.
        std::memcpy(p.body() + 88 + i * size, tag.c_str(), tag.size() + 1);
    }
    return p;
}

TEST(TradeDispatch, ListAnswersCallOncePerRecordAndOnceWhenEmpty) {
    struct Case {
        const char* what;
        std::vector<Packet> packets;
        std::vector<std::string> records;
        std::vector<bool> last;
    };
    std::vector<Case> cases;
    {
        Case c{"three orders, last packet", {}, {"r0", "r1", "r2"}, {false, false, true}};
        c.packets.push_back(Answer(31, 1, 3, 656));
        cases.push_back(std::move(c));
    }
    {
        Case c{"two orders, then an empty last packet", {}, {"r0", "r1", ""}, {false, false, true}};
        c.packets.push_back(Answer(31, 0, 2, 656));
        // The empty last packet still makes one call, with no record (so "") and isLast true.
        c.packets.push_back(Answer(31, 1, 0, 656));
        cases.push_back(std::move(c));
    }
    {
        Case c{"one order and 44 trailing bytes", {}, {"r0"}, {true}};
        // 44 spare bytes are fewer than one 656-byte record, so they produce no extra call.
        c.packets.push_back(Answer(31, 1, 1, 656, 44));
        cases.push_back(std::move(c));
    }
    {
        Case c{"a short remainder reads as a zero-filled record", {}, {"r0"}, {true}};
        // The body is 88 + 100 bytes, short of one 656-byte record, yet one call with "r0" is
        // expected: the remainder is read as a record padded with zeros.
        c.packets.push_back(Answer(31, 1, 1, 100));
        cases.push_back(std::move(c));
    }
    {
        Case c{"trading-time spans", {}, {"r0", "r1"}, {false, true}};
        // Command 90 uses 564-byte records; two records give two calls, and only the second is
        // last.
        c.packets.push_back(Answer(90, 1, 2, 564));
        cases.push_back(std::move(c));
    }
    for (const Case& c : cases) {
        Recorder r;
        for (const Packet& p : c.packets) DispatchTradePacket(p, r);
        ASSERT_EQ(c.records.size(), r.calls.size()) << c.what;
        for (size_t i = 0; i < r.calls.size(); ++i) {
            EXPECT_EQ(c.records[i], r.calls[i].record) << c.what << " #" << i;
            EXPECT_EQ(c.last[i], r.calls[i].isLast) << c.what << " #" << i;
            EXPECT_TRUE(r.calls[i].hasInfo) << c.what;
        }
    }
}

TEST(TradeDispatch, SingleAnswersAreAlwaysLast) {
    Recorder r;
    // Last is 0 here, but the dispatcher still reports isLast true for this single answer.
    DispatchTradePacket(Answer(14, 0, 1, 272), r);
    // The body is only the 88 leading bytes, so the call carries info and no record.
    DispatchTradePacket(Answer(4, 0, 0, 156), r);  // error answer: info only
    Packet empty = Answer(17, 1, 0, 208);
    // A packet of just the header, with PkgLen set to 0, checks a body-less answer.
    empty.head().PkgLen = 0;
    Packet bare(kHeadSize);
    std::memcpy(bare.data(), empty.data(), kHeadSize);
    DispatchTradePacket(bare, r);
    ASSERT_EQ(3u, r.calls.size());
    EXPECT_EQ("r0", r.calls[0].record);
    EXPECT_TRUE(r.calls[0].isLast);
    EXPECT_EQ("", r.calls[1].record);
    EXPECT_TRUE(r.calls[1].hasInfo);
    EXPECT_FALSE(r.calls[2].hasInfo);  // empty body: neither info nor record
    EXPECT_TRUE(r.calls[2].isLast);
}

TEST(TradeDispatch, SubscribeAnswerCarriesTheInstrumentAndNoInfo) {
    // This answer has no 88-byte lead, so the instrument name sits at the start of the body, and
    // its Last flag of 0 is passed through as isLast false.
    Packet p = GetResponseBufferFromCMD(88, 1);
    std::memcpy(p.body(), "rb2505", 7);
    p.head().Last = 0;
    Recorder r;
    DispatchTradePacket(p, r);
    ASSERT_EQ(1u, r.calls.size());
    EXPECT_EQ("rb2505", r.calls[0].record);
    EXPECT_FALSE(r.calls[0].hasInfo);
    EXPECT_FALSE(r.calls[0].isLast);
}

TEST(TradeDispatch, ReportsAndErrorReports) {
    Recorder r;
    std::vector<std::string> log;
    Packet trade = GetReportBufferFromCMD(202);
    std::memcpy(trade.body(), "LXSim", 6);
    // The log callback asserts that no sink call has happened yet, which proves the logging comes
    // first.
    DispatchTradePacket(trade, r, [&](const std::string& s) {
        log.push_back(s);
        EXPECT_TRUE(r.calls.empty());  // logged before the report is handed on
    });
    EXPECT_EQ(std::vector<std::string>{"OnRtnTrade Call"}, log);

    Packet refused = GetReportBufferFromCMD(203);
    // Unlike the trade report above, this record starts after 88 bytes, and the call carries info.
    std::memcpy(refused.body() + 88, "LXSim", 6);
    DispatchTradePacket(refused, r);

    Packet cancel = GetReportBufferFromCMD(204);
    // The size check proves that the whole 208-byte record is present before its last field is
    // written.
    ASSERT_EQ(21u + 88u + 208u, cancel.size());
    auto* action = reinterpret_cast<CThostFtdcInputOrderActionField*>(cancel.body() + 88);
    WriteRaw(action->BrokerID, "LXSim");
    WriteRaw(action->MacAddress, "00-11");
    DispatchTradePacket(cancel, r);

    ASSERT_EQ(3u, r.calls.size());
    EXPECT_EQ("LXSim", r.calls[0].record);
    EXPECT_FALSE(r.calls[0].hasInfo);
    EXPECT_EQ("LXSim", r.calls[1].record);
    EXPECT_TRUE(r.calls[1].hasInfo);
    EXPECT_EQ(std::vector<std::string>{"00-11"}, r.macs);
}

TEST(TradeDispatch, CommandsWithoutAnEventAreIgnored) {
    Recorder r;
    // Answers with these commands, record and all, produce no sink call.
    for (uint16_t cmd : {0, 1, 2, 87, 91, 94, 200, 245, 250, 315}) {
        Packet p = Answer(cmd, 1, 1, 100);
        DispatchTradePacket(p, r);
    }
    EXPECT_TRUE(r.calls.empty());
}

// Only 10 body bytes survive. The dispatcher must hand OnReport a full-size record, so reading the
// last field gives the padding zero, while the first field keeps the copied text.
TEST(TradeDispatch, ATruncatedReportIsPaddedNotOverRead) {
    Packet full = GetReportBufferFromCMD(201);
    std::memcpy(full.body(), "LXSim", 6);
    Packet cut(kHeadSize + 10);
    std::memcpy(cut.data(), full.data(), kHeadSize + 10);
    cut.head().PkgLen = 10;
    struct Check : TradePacketSink {
        void OnAnswer(const TLX_SocketPackageHead&, const void*, const CThostFtdcRspInfoField*,
                      bool) override {}
        void OnReport(const TLX_SocketPackageHead&, const void* record,
                      const CThostFtdcRspInfoField*) override {
            const auto* order = static_cast<const CThostFtdcOrderField*>(record);
            text = Raw(order->BrokerID);
            tail = order->ZCETotalTradedVolume;  // the last field, far past the 10 bytes
        }
        std::string text;
        int32_t tail = -1;
    } check;
    DispatchTradePacket(cut, check);
    EXPECT_EQ("LXSim", check.text);
    EXPECT_EQ(0, check.tail);
}

}  // namespace
}  // namespace cl::net
