/*
 * Builds, at compile time, one entry of command facts for each code 0..103 from the command lists
 * plus hand-set entries for bodies that are not one record, and checks received headers against
 * it. The two head checks share the range test, and the front's check adds the request-body rule
 * from the table.
 */
#include "quote/quote_command_table.h"

#include <array>

namespace cl::quote {
namespace {

using Table = std::array<QuoteCommandInfo, kMaxQuoteCommand + 1>;

constexpr Table BuildTable() {
    Table t{};
// Order matters: requests set the name first, answers set it only where it is still empty (so code
// 4 keeps "UserLogin"), and reports and the hand-set lines below overwrite it.
#define CL_REQUEST(cmd, op, record) \
    t[cmd].name = #op;              \
    t[cmd].requestBody = int32_t(sizeof(record));
    CL_QUOTE_REQUESTS(CL_REQUEST)
#undef CL_REQUEST

#define CL_ANSWER(cmd, event, record, answerShape) \
    if (t[cmd].name[0] == 0) t[cmd].name = #event; \
    t[cmd].shape = QuoteAnswerShape::answerShape;  \
    t[cmd].answerRecord = int32_t(sizeof(record));
    CL_QUOTE_ANSWERS(CL_ANSWER)
#undef CL_ANSWER

#define CL_REPORT(cmd, event, record) \
    t[cmd].name = #event;             \
    t[cmd].report = true;             \
    t[cmd].reportBody = int32_t(sizeof(record));
    CL_QUOTE_REPORTS(CL_REPORT)
#undef CL_REPORT

    // Bodies that are not exactly one record.
    t[kCmdHello].name = "hello";
    t[kCmdHello].requestBody = 0;
    t[kCmdHeartBeat].name = "heart-beat";
    t[kCmdHeartBeat].requestBody = 0;
    t[kCmdAuthenticate].name = "Authenticate";
    t[kCmdAuthenticate].requestBody = int32_t(sizeof(CThostFtdcReqAuthenticateField));
    // Added to the record size set by the request list, so the login body is the record followed
    // by the tail.
    t[kCmdUserLogin].requestBody += net::kLoginResumeTailSize;  // left zero by the quote client
    t[kCmdSubscribeMarketData].name = "SubscribeMarketData";
    t[kCmdSubscribeMarketData].requestBody = net::kTextRequestBody;
    t[kCmdUnSubscribeMarketData].name = "UnSubscribeMarketData";
    t[kCmdUnSubscribeMarketData].requestBody = net::kTextRequestBody;
    t[kCmdQryTimeSpans].name = "QryTimeSpan";
    t[kCmdQryTimeSpans].requestBody = kTimeSpanRequestBody;
    // The Text shape with answerRecord left at 0 marks an answer that is info plus text rather
    // than records.
    t[kCmdQryTimeSpans].shape = QuoteAnswerShape::Text;
    t[kCmdRtnDepthMarketDataDiff].name = "OnRtnDepthMarketData_Diff";
    t[kCmdRtnDepthMarketDataDiff].report = true;
    // Only the fixed head, because the number of entries after it varies.
    t[kCmdRtnDepthMarketDataDiff].reportBody = int32_t(TLX_Price_Diff_Rec::kHeadSize);
    return t;
}

constexpr Table kTable = BuildTable();

// These pin sizes the protocol fixes, so a change in a record's layout fails the build here.
static_assert(kTable[kCmdUserLogin].requestBody == 266);
static_assert(kTable[kCmdQryKLine].requestBody == 56 && kTable[kCmdQryKLine].answerRecord == 72);
static_assert(kTable[kCmdQryInstrument].requestBody == 102);
static_assert(kTable[kCmdQryExchange].answerRecord == 71 &&
              kTable[kCmdQryProduct].answerRecord == 144 &&
              kTable[kCmdQryInstrument].answerRecord == 296 &&
              kTable[kCmdQryDepthMarketData].answerRecord == 408 &&
              kTable[kCmdQryPriceTicks].answerRecord == 48 &&
              kTable[kCmdQryAcmRec].answerRecord == 32);
static_assert(kTable[kCmdSubscribeMarketData].answerRecord == 31);
static_assert(kTable[kCmdRtnDepthMarketData].reportBody == 408);

bool CommandInRange(uint16_t cmd) {
    return cmd < 18 || (cmd >= 100 && cmd <= 103);
}

}  // namespace

const QuoteCommandInfo& QuoteCommand(uint16_t cmd) {
    static const QuoteCommandInfo kUnknown{};
    // Codes above 103 get the default entry: empty name, no request body, shape None.
    return cmd <= kMaxQuoteCommand ? kTable[cmd] : kUnknown;
}

bool QuoteHeadCheck(const TLX_SocketPackageHead& head) {
    return head.PkgLen >= 0 && head.ApiVersion == net::kApiVersion && CommandInRange(head.CMD);
}

bool QuoteFrontHeadCheck(const TLX_SocketPackageHead& head) {
    if (!QuoteHeadCheck(head)) return false;
    // Packets not marked as requests get no length check here.
    if (head.Last != net::kLastRequest) return true;
    const int32_t expected = QuoteCommand(head.CMD).requestBody;
    if (expected == net::kNoRequestBody) return false;
    if (expected == net::kTextRequestBody) return head.PkgLen > 1;
    // Otherwise the length must match exactly: hello and heart-beat need PkgLen 0, and the
    // time-span query needs 4.
    return head.PkgLen == expected;
}

}  // namespace cl::quote
