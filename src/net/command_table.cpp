/*
 * Builds at compile time a table of each trade command's name, request body size, answer record
 * size and shape, and report kind and body size, filled from the command list macros and then
 * patched by hand for commands whose body is not exactly one record. Static assertions pin a few
 * derived sizes and check every callback in the callback list against the record and name of the
 * command feeding it, so a mismatch stops the build. TradeCommand then looks a number up in the
 * table.
 */
#include "net/command_table.h"

#include <array>
#include <string_view>
#include <type_traits>

#include "net/trade_commands.h"
#include "net/trader_spi.h"

namespace cl::net {
namespace {

using Table = std::array<CommandInfo, kMaxTradeCommand + 1>;

// Each list macro expands once per entry into assignments on that command's slot, and a later
// assignment overwrites an earlier one, so the hand patches must follow all three expansions.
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
    // Adds to the size the request list set, so it relies on running after CL_TRADE_REQUESTS.
    t[4].requestBody += kLoginResumeTailSize;
    t[29].requestBody = 208;  // 188-byte record, 20 zero bytes after it
    t[29].answerRecord = 208;
    // Commands 84 and 85 expect the transfer request record's size as their request body.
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

// Being constexpr, the table is filled during compilation, and an out-of-range slot in BuildTable
// is rejected there rather than at run time.
constexpr Table kTable = BuildTable();

// These assertions pin sizes built from several parts, so a change to a record, a tail or the
// response-info size shows up at compile time.
static_assert(kTable[4].requestBody == 266);
static_assert(kTable[14].requestBody == 272 && kTable[31].answerRecord == 656);
static_assert(kTable[203].reportBody == 88 + 272 && kTable[204].reportBody == 88 + 208);

// Each callback fed by a command must take the record that command carries and
// be named after it: a callback list out of step with the command lists would
// hand one record's bytes to another's reader.
template <uint16_t Cmd>
struct AnswerOf {
    using Record = void;
    // A command with no list entry keeps a void record, so Carries fails and any callback naming
    // it trips its assertion.
    static constexpr std::string_view name{};
};
template <uint16_t Cmd>
struct ReportOf {
    using Record = void;
    static constexpr std::string_view name{};
};
#define CL_ANSWER_OF(cmd, event, record, answerShape, ends) \
    template <>                                             \
    struct AnswerOf<cmd> {                                  \
        using Record = record;                              \
        static constexpr std::string_view name = #event;    \
    };
CL_TRADE_ANSWERS(CL_ANSWER_OF)
#undef CL_ANSWER_OF
#define CL_REPORT_OF(cmd, report, record, kind)           \
    template <>                                           \
    struct ReportOf<cmd> {                                \
        using Record = record;                            \
        static constexpr std::string_view name = #report; \
    };
CL_TRADE_REPORTS(CL_REPORT_OF)
#undef CL_REPORT_OF

constexpr bool NamedAfter(std::string_view callback, std::string_view prefix,
                          std::string_view event) {
    // The length check together with both ends means the callback is exactly the prefix followed
    // by the event: OnRspQryX has 9 characters, OnRsp 5 and QryX 4.
    return callback.size() == prefix.size() + event.size() && callback.starts_with(prefix) &&
           callback.ends_with(event);
}

// The one callback whose record is wider than the wire's: the order-action
// error report declares the full action record and is handed its 208-byte
// input record widened into a zero-filled one.
template <class Wire, class Declared>
constexpr bool Carries() {
    return std::is_same_v<Wire, Declared> ||
           (std::is_same_v<Wire, CThostFtdcInputOrderActionField> &&
            std::is_same_v<Declared, CThostFtdcOrderActionField>);
}

template <class Of, class Record>
constexpr bool Feeds(std::string_view callback, std::string_view prefix) {
    return Carries<typename Of::Record, Record>() && NamedAfter(callback, prefix, Of::name);
}

// Connection and error callbacks carry no command's record, so their check always passes.
#define CL_FEEDS_Conn(name, record, cmd) true
#define CL_FEEDS_Error(name, record, cmd) true
#define CL_FEEDS_Rsp(name, record, cmd) Feeds<AnswerOf<cmd>, record>(#name, "OnRsp")
#define CL_FEEDS_Rtn(name, record, cmd) Feeds<ReportOf<cmd>, record>(#name, "On")
#define CL_FEEDS_ErrRtn(name, record, cmd) Feeds<ReportOf<cmd>, record>(#name, "On")
// One static_assert per callback entry, picking the check by its shape; a shape without a
// CL_FEEDS_ macro fails to expand.
#define CL_CHECK_CALLBACK(name, shape, record, cmd)    \
    static_assert(CL_FEEDS_##shape(name, record, cmd), \
                  #name " does not match the record or name of command " #cmd);
CL_TRADER_SPI(CL_CHECK_CALLBACK)
#undef CL_CHECK_CALLBACK

}  // namespace

// Numbers above kMaxTradeCommand get a shared all-default entry, and numbers in range but named in
// no list get their slot's defaults.
const CommandInfo& TradeCommand(uint16_t cmd) {
    static const CommandInfo kUnknown{};
    return cmd <= kMaxTradeCommand ? kTable[cmd] : kUnknown;
}

}  // namespace cl::net
