/*
 * Tests the fixed-size packet header and the builders that lay out packets around it. CheckValid,
 * CheckClient and CheckServer judge a header by command, the Last flag, body length and version.
 * The Build and Get functions produce hello, keep-alive, request, login, subscribe, answer and
 * report packets whose body sizes come from the command table. Answers seen here open with an
 * 88-byte info block followed by fixed-size records, 656 bytes each for command 31. The last test
 * reads command table rows directly.
 */
#include "net/package_head.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "net/command_table.h"
#include "net/ctp_records.h"
#include "net/ctp_text.h"

namespace cl::net {
namespace {

// SessionID, RequestID, RptID and every other field stay zero, so each test changes only the
// fields it names.
TLX_SocketPackageHead Head(uint16_t cmd, uint8_t last, int32_t pkgLen,
                           uint16_t version = kApiVersion) {
    TLX_SocketPackageHead h{};
    h.CMD = cmd;
    h.Last = last;
    h.PkgLen = pkgLen;
    h.ApiVersion = version;
    return h;
}

TEST(PackageHead, CheckValidTable) {
    struct Case {
        uint16_t cmd;
        uint8_t last;
        int32_t pkgLen;
        uint16_t version;
        bool valid;
    } cases[] = {
        {14, 255, 272, 6315, true},
        {14, 255, 271, 6315, false},  // request body must be exact
        {14, 1, 271, 6315, true},     // answers are taken at any length
        {14, 0, 0, 6315, true},
        {201, 1, 656, 6314, false},  // wrong version, whatever the command
        {1, 0, 0, 6314, false},
        {88, 255, 1, 6315, false},  // subscribe text needs more than one byte
        {88, 255, 2, 6315, true},
        {89, 255, 2, 6315, true},
        {4, 255, 266, 6315, true},  // login record plus resume tail
        {4, 255, 228, 6315, false},
        {29, 255, 208, 6315, true},  // padded self-close action
        {29, 255, 188, 6315, false},
        {1, 255, 0, 6315, true},
        {2, 255, 0, 6315, true},
        {2, 255, 1, 6315, false},
        {0, 255, 0, 6315, false},  // probe and 90 are never requests
        {90, 255, 0, 6315, false},
        {0, 0, 0, 6315, true},
        {91, 255, 5, 6315, true},
        {92, 255, 42, 6315, true},  // the assessment queries after the table
        {92, 255, 41, 6315, false},
        {93, 255, 42, 6315, true},
        {93, 1, 288, 6315, true},
        {94, 1, 0, 6315, false},
        {199, 1, 0, 6315, false},
        {200, 1, 0, 6315, true},
        {245, 1, 0, 6315, true},
        {315, 1, 0, 6315, true},
        {316, 1, 0, 6315, false},
        {31, 1, -1, 6315, false},
        {87, 255, 218, 6315, true},
        {84, 255, 864, 6315, true},
    };
    // With Last 255 (a request), PkgLen must equal the command's request size, as command 14
    // shows: 272 passes and 271 fails. Answers with Last 1 or 0 take any non-negative length.
    // Commands 0 and 90 are refused as requests but accepted with Last 0. Among answers, commands
    // 200 to 315 pass, while 94, 199 and 316 do not.
    for (const Case& c : cases) {
        EXPECT_EQ(c.valid, Head(c.cmd, c.last, c.pkgLen, c.version).CheckValid())
            << "CMD " << c.cmd << " Last " << int(c.last) << " PkgLen " << c.pkgLen;
    }
}

TEST(PackageHead, HelloReplyAcceptance) {
    struct Case {
        int32_t requestId;
        uint16_t cmd;
        int32_t pkgLen;
        bool accepted;
    } cases[] = {
        {-1, 1, 0, true}, {-111, 1, 0, true}, {-112, 1, 0, false}, {0, 1, 0, false},
        {5, 1, 0, false}, {-5, 2, 0, false},  {-5, 1, 4, false},
    };
    // A hello reply is accepted only when CMD is 1, the body is empty and RequestID lies between
    // -111 and -1. Zero, positive values, -112, another command or a four-byte body are all
    // refused.
    for (const Case& c : cases) {
        TLX_SocketPackageHead h = Head(c.cmd, 1, c.pkgLen);
        h.RequestID = c.requestId;
        EXPECT_EQ(c.accepted, h.CheckClient()) << c.requestId << " " << c.cmd;
    }
}

TEST(PackageHead, HelloAndReplyStayInTheirRanges) {
    std::set<int32_t> sessions, requests;
    for (int i = 0; i < 2000; ++i) {
        // Each BuildHello draws new numbers. SessionID falls in -110..-1 and RequestID is 101
        // times some k in 1..100. Each header is also checked with CheckServer.
        Packet hello = BuildHello();
        const TLX_SocketPackageHead h = hello.head();  // a copy: the packet's header is unaligned
        ASSERT_EQ(kHeadSize, hello.size());
        ASSERT_GE(h.SessionID, -110);
        ASSERT_LE(h.SessionID, -1);
        ASSERT_GE(h.RequestID, 101);
        ASSERT_LE(h.RequestID, 10100);
        ASSERT_EQ(0, h.RequestID % 101);
        ASSERT_EQ(1, h.CMD);
        ASSERT_EQ(0, h.Last);
        ASSERT_TRUE(h.CheckServer());
        sessions.insert(h.SessionID);
        requests.insert(h.RequestID);

        // BuildHelloReply copies the given session into SessionID and sets Last to 1. Passing
        // CheckClient shows its RequestID falls inside the range the client takes.
        Packet reply = BuildHelloReply(77);
        ASSERT_TRUE(reply.head().CheckClient());
        ASSERT_EQ(77, int32_t(reply.head().SessionID));
        ASSERT_EQ(1, reply.head().Last);
    }
    // Each field has about a hundred possible values, so more than 50 distinct values over 2000
    // draws shows they vary; a fixed value would give a set of one.
    EXPECT_GT(sessions.size(), 50u);
    EXPECT_GT(requests.size(), 50u);
}

TEST(PackageHead, KeepAliveAndProbe) {
    Packet beat = BuildKeepAlive(4321);
    // The keep-alive is a bare header, compared whole against these 21 bytes.
    const uint8_t expected[21] = {0xE1, 0x10, 0, 0, 0, 0, 0, 0, 2, 0, 0xAB,
                                  0x18, 0,    0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(21u, beat.size());
    EXPECT_EQ(0, std::memcmp(expected, beat.data(), 21));

    // The probe passes CheckValid even though CMD 0 is refused when sent as a request.
    Packet probe = GetServerCheckBuffer();
    EXPECT_EQ(-1, int32_t(probe.head().SessionID));
    EXPECT_EQ(-2, int32_t(probe.head().RequestID));
    EXPECT_EQ(0, uint16_t(probe.head().CMD));
    EXPECT_TRUE(probe.head().CheckValid());
}

TEST(PackageHead, RequestPacketsHaveTheirCommandSize) {
    CThostFtdcInputOrderField order{};
    WriteRaw(order.InstrumentID, "rb2505");
    // The argument order shows in the checks: 9 lands in RequestID and 4321 in SessionID. The body
    // length is the command's 272 bytes, Last is 255 and RptID stays zero.
    Packet p = BuildRequest(14, 9, 4321, &order, sizeof order);
    ASSERT_EQ(21u + 272u, p.size());
    EXPECT_EQ(272, int32_t(p.head().PkgLen));
    EXPECT_EQ(255, p.head().Last);
    EXPECT_EQ(9, int32_t(p.head().RequestID));
    EXPECT_EQ(4321, int32_t(p.head().SessionID));
    EXPECT_EQ(0, int32_t(p.head().RptID));
    EXPECT_TRUE(p.head().CheckValid());
    EXPECT_EQ(0, std::memcmp(p.body(), &order, sizeof order));

    // 188-byte record in a 208-byte body: the last 20 bytes stay zero.
    unsigned char action[188];
    std::memset(action, 0xEE, sizeof action);
    // The 188-byte record is copied to offsets 21..208 after the 21-byte header. The rest of
    // command 29's 208-byte body, offsets 209..228, is zero-padded.
    Packet sc = BuildRequest(29, 1, 1, action, sizeof action);
    ASSERT_EQ(229u, sc.size());
    for (size_t i = 209; i < 229; ++i) EXPECT_EQ(0, sc.data()[i]) << i;

    // An empty packet comes back for commands without a fixed request body: 90 is never a request,
    // and 88 carries text of variable length.
    EXPECT_TRUE(GetRequestBufferFromCMD(90, 1).empty());
    EXPECT_TRUE(GetRequestBufferFromCMD(88, 1).empty());
}

TEST(PackageHead, LoginRequestCarriesTheResumeTailAt249) {
    CThostFtdcReqUserLoginField login{};
    WriteRaw(login.UserID, "10001");
    TLX_LoginResumeTail tail{};
    tail.PubToptic = 0;
    tail.PriToptic = 2;
    tail.DialogRsp = {100, 1};
    tail.Private = {101, 15};
    tail.Public = {102, 57};
    tail.QueryRsp = {103, 3};
    tail.TradingDay = {104, 0};
    // The login record is 228 bytes and starts at offset 21, so the tail starts at 249. The tail
    // is 38 bytes: two 4-byte topics and five 6-byte flows. 228 + 38 gives the 266-byte body that
    // CheckValid wants for command 4.
    Packet p = BuildLoginRequest(3, 4321, &login, sizeof login, tail);
    ASSERT_EQ(287u, p.size());
    EXPECT_EQ(266, int32_t(p.head().PkgLen));
    EXPECT_TRUE(p.head().CheckValid());
    const uint8_t* t = p.data() + 249;
    int32_t pri;
    // memcpy is needed because the tail sits at an odd offset, and PriToptic follows the 4-byte
    // PubToptic.
    std::memcpy(&pri, t + 4, 4);
    EXPECT_EQ(2, pri);
    // Flows in order DialogRsp, Private, Public, QueryRsp, TradingDay: 6 bytes each.
    const uint16_t days[] = {100, 101, 102, 103, 104};
    const int32_t starts[] = {1, 15, 57, 3, 0};
    for (int i = 0; i < 5; ++i) {
        uint16_t day;
        int32_t start;
        // Each flow packs a 2-byte day and a 4-byte start with no padding, starting 8 bytes into
        // the tail.
        std::memcpy(&day, t + 8 + 6 * i, 2);
        std::memcpy(&start, t + 10 + 6 * i, 4);
        EXPECT_EQ(days[i], day);
        EXPECT_EQ(starts[i], start);
    }
}

TEST(PackageHead, SubscribeTextBodies) {
    const std::string longCode(40, 'x');
    const char* subscribe[] = {"rb2505", "", longCode.c_str(), nullptr};
    // For command 88, empty codes are skipped and a 40-character code is cut to 31, each code
    // followed by a comma. The body is that text plus a NUL, so PkgLen is expected.size() + 1.
    // Both SessionID and RequestID are zero.
    Packet sub = BuildSubscribeText(88, subscribe);
    const std::string expected = "rb2505," + std::string(31, 'x') + ",";
    ASSERT_EQ(21 + expected.size() + 1, sub.size());
    EXPECT_EQ(int32_t(expected.size() + 1), int32_t(sub.head().PkgLen));
    EXPECT_EQ(0, int32_t(sub.head().SessionID));
    EXPECT_EQ(0, int32_t(sub.head().RequestID));
    EXPECT_EQ(255, sub.head().Last);
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(sub.body())));
    EXPECT_TRUE(sub.head().CheckValid());

    const char* unsubscribe[] = {"a", "", nullptr, longCode.c_str()};
    Packet unsub = BuildSubscribeText(89, unsubscribe);
    // Command 89 differs: an empty code stays as an empty field and the long code is sent whole.
    // In both commands a null entry adds nothing.
    EXPECT_EQ("a,," + longCode + ",", std::string(reinterpret_cast<const char*>(unsub.body())));

    const char* nothing[] = {"", nullptr};
    // A list that yields no code gives an empty packet, not a packet with an empty body.
    EXPECT_TRUE(BuildSubscribeText(88, nothing).empty());
    EXPECT_TRUE(BuildSubscribeText(89, std::span<const char* const>{}).empty());
}

TEST(PackageHead, AnswerRecordCount) {
    struct Case {
        int32_t pkgLen;
        int32_t records;
        bool hasData;
    } cases[] = {{0, 0, false},
                 {88, 0, false},
                 {88 + 2 * 656, 2, true},
                 {88 + 700, 1, true},
                 {50, 0, false}};
    // GetRspDataLen is PkgLen minus the 88-byte info block. It can be negative, hence the clamp,
    // and dividing by 656 floors, so 88 + 700 gives one record. GetRspData is non-null only when
    // bytes follow the info block. GetRspInfo is non-null for any positive length, even 50.
    for (const Case& c : cases) {
        Packet p(kHeadSize + size_t(c.pkgLen));
        p.head() = Head(31, 1, c.pkgLen);
        EXPECT_EQ(c.records, std::max(0, p.head().GetRspDataLen() / 656)) << c.pkgLen;
        EXPECT_EQ(c.hasData, p.head().GetRspData() != nullptr) << c.pkgLen;
        EXPECT_EQ(c.pkgLen > 0, p.head().GetRspInfo() != nullptr) << c.pkgLen;
    }
}

TEST(PackageHead, FrontSideBuilders) {
    // A list answer gets the info block plus count records and Last 1. 88 + 3 × 656 gives a body
    // of 2056.
    Packet list = GetResponseBufferFromCMD(31, 3);
    EXPECT_EQ(21u + 88u + 3u * 656u, list.size());
    EXPECT_EQ(1, list.head().Last);
    EXPECT_EQ(88 + 3 * 656, int32_t(list.head().PkgLen));
    EXPECT_TRUE(list.head().CheckValid());

    EXPECT_EQ(21u + 31u, GetResponseBufferFromCMD(88, 1).size());
    EXPECT_EQ(21u + 88u + 208u, GetResponseBufferFromCMD(29, 1).size());
    // Report sizes depend on the command: 203 and 204 carry an info block before their record, 201
    // carries only its 656-byte record, and 244 takes its trailing length as an argument.
    EXPECT_EQ(21u + 88u + 272u, GetReportBufferFromCMD(203).size());
    EXPECT_EQ(21u + 88u + 208u, GetReportBufferFromCMD(204).size());
    EXPECT_EQ(21u + 656u, GetReportBufferFromCMD(201).size());
    EXPECT_EQ(21u + 46u + 30u, GetReportBufferFromCMD(244, 30).size());

    TLX_SocketPackageHead request = Head(31, 255, 120);
    request.RequestID = 42;
    const std::string longText(100, 'e');
    // GetErrBuf copies CMD and RequestID from the request. A nonzero error id drops the records,
    // so the count 5 is ignored. The 100-character text is cut to 80.
    Packet err = GetErrBuf(request, 3, longText, 5);
    ASSERT_EQ(21u + 88u, err.size());  // an error answer carries no records
    EXPECT_EQ(31, uint16_t(err.head().CMD));
    EXPECT_EQ(42, int32_t(err.head().RequestID));
    EXPECT_EQ(3, err.head().GetRspInfo()->ErrorID);
    EXPECT_EQ(std::string(80, 'e'), ReadText(err.head().GetRspInfo()->ErrorMsg));

    // With error id 0 the record count is used: two 656-byte records follow the info block.
    Packet ok = GetErrBuf(request, 0, "", 2);
    EXPECT_EQ(21u + 88u + 2u * 656u, ok.size());
    EXPECT_EQ(0, ok.head().GetRspInfo()->ErrorID);
}

TEST(PackageHead, PacketBodyIsEightByteAligned) {
    // The body is 8-byte aligned whatever the size, even though it follows the 21-byte header, so
    // the header itself is unaligned. The last byte being zero shows that new packets start
    // zero-filled.
    for (size_t size : {21u, 22u, 400u, 4096u}) {
        Packet p(size);
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p.body()) % 8) << size;
        EXPECT_EQ(0, p.data()[size - 1]);
    }
}

TEST(CommandTable, RequestAndAnswerFacts) {
    // TradeCommand returns a row for any number: command 1000 gives a row with an empty name
    // instead of failing.
    EXPECT_EQ(266, TradeCommand(4).requestBody);
    EXPECT_EQ(RequestGate::NotGatedClearOnFail, TradeCommand(4).gate);
    EXPECT_EQ(RequestGate::Gated, TradeCommand(31).gate);
    EXPECT_EQ(AnswerShape::List, TradeCommand(31).shape);
    EXPECT_EQ(AnswerShape::Single, TradeCommand(14).shape);
    EXPECT_EQ(AnswerShape::Subscribe, TradeCommand(88).shape);
    EXPECT_EQ(AnswerShape::List, TradeCommand(90).shape);
    EXPECT_EQ(RequestGate::None, TradeCommand(90).gate);
    EXPECT_EQ(400, TradeCommand(61).answerRecord);
    EXPECT_EQ(ReportKind::ErrReport, TradeCommand(204).reportKind);
    EXPECT_STREQ("RtnTrade", TradeCommand(202).name);
    EXPECT_EQ(ReportKind::None, TradeCommand(245).reportKind);
    EXPECT_STREQ("", TradeCommand(1000).name);

    int gated = 0, notGated = 0;
    // The loop counts every row from 0 to kMaxTradeCommand, so adding a command or changing its
    // gate changes these totals. Both NotGated kinds count toward notGated.
    for (uint16_t cmd = 0; cmd <= kMaxTradeCommand; ++cmd) {
        gated += TradeCommand(cmd).gate == RequestGate::Gated;
        notGated += TradeCommand(cmd).gate == RequestGate::NotGated ||
                    TradeCommand(cmd).gate == RequestGate::NotGatedClearOnFail;
    }
    EXPECT_EQ(63, gated);  // the table's 61 and the two assessment queries
    EXPECT_EQ(21, notGated);
    EXPECT_EQ(AnswerShape::List, TradeCommand(cmd::kQryAssessmentDay).shape);
    EXPECT_EQ(104, TradeCommand(cmd::kQryAssessmentDay).answerRecord);
    EXPECT_EQ(200, TradeCommand(cmd::kQryAssessment).answerRecord);
    EXPECT_EQ(42, TradeCommand(cmd::kQryAssessment).requestBody);
}

}  // namespace
}  // namespace cl::net
