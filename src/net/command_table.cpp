#include "net/command_table.h"

#include <array>

#include "net/trade_commands.h"

namespace cl::net {
namespace {

using Table = std::array<CommandInfo, kMaxTradeCommand + 1>;

constexpr Table BuildTable() {
    Table t{};
#define CL_REQUEST(cmd, op, record, gateKind)     \
    t[cmd].name = #op;                            \
    t[cmd].requestBody = int32_t(sizeof(record)); \
    t[cmd].gate = RequestGate::gateKind;
    CL_TRADE_REQUESTS(CL_REQUEST)
#undef CL_REQUEST

#define CL_ANSWER(cmd, event, record, answerShape, ends) \
    t[cmd].shape = AnswerShape::answerShape;             \
    t[cmd].answerRecord = int32_t(sizeof(record));       \
    t[cmd].endsQuery = ends;
    CL_TRADE_ANSWERS(CL_ANSWER)
#undef CL_ANSWER

#define CL_REPORT(cmd, report, record, kind) \
    t[cmd].name = #report;                   \
    t[cmd].reportKind = ReportKind::kind;    \
    t[cmd].reportBody =                      \
        int32_t(sizeof(record)) + (ReportKind::kind == ReportKind::ErrReport ? kRspInfoSize : 0);
    CL_TRADE_REPORTS(CL_REPORT)
#undef CL_REPORT

    // Bodies that are not exactly one record.
    t[1].name = "hello";
    t[1].requestBody = 0;
    t[2].name = "keep-alive";
    t[2].requestBody = 0;
    t[4].requestBody += kLoginResumeTailSize;
    t[29].requestBody = 208;  // 188-byte record, 20 zero bytes after it
    t[29].answerRecord = 208;
    for (uint16_t cmd : {84, 85}) {  // the bank starts these; the size still checks
        t[cmd].name = cmd == 84 ? "FromBankToFutureByBank" : "FromFutureToBankByBank";
        t[cmd].requestBody = int32_t(sizeof(CThostFtdcReqTransferField));
    }
    t[87].requestBody = 218;
    t[88].name = "SubscribeMarketData";
    t[88].requestBody = kTextRequestBody;
    t[89].name = "UnSubscribeMarketData";
    t[89].requestBody = kTextRequestBody;
    t[90].name = "QryTradeTimeSpan";
    t[244].name = "RtnDepthMarketData_Diff";
    t[244].reportKind = ReportKind::Report;
    t[244].reportBody = kDepthDiffHeadSize;
    return t;
}

constexpr Table kTable = BuildTable();

static_assert(kTable[4].requestBody == 266);
static_assert(kTable[14].requestBody == 272 && kTable[31].answerRecord == 656);
static_assert(kTable[203].reportBody == 88 + 272 && kTable[204].reportBody == 88 + 208);

}  // namespace

const CommandInfo& TradeCommand(uint16_t cmd) {
    static const CommandInfo kUnknown{};
    return cmd <= kMaxTradeCommand ? kTable[cmd] : kUnknown;
}

}  // namespace cl::net
