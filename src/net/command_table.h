// Per-command facts of the trade protocol, looked up by command code.
//
// Built once from the lists in trade_commands.h plus the few commands whose
// bodies are not a single record (login with its resume tail, the padded
// self-close action, the text bodies of subscribe). Immutable; safe to read
// from any thread.
#pragma once

#include <cstdint>

#include "net/trade_command_ids.h"

namespace cl::net {

enum class RequestGate : uint8_t { None, Gated, NotGated, NotGatedClearOnFail };
enum class AnswerShape : uint8_t { None, Single, List, Subscribe };
enum class ReportKind : uint8_t { None, Report, ErrReport };

// Request body sizes that are not a byte count.
inline constexpr int32_t kNoRequestBody = -1;    // a request of this command is never valid
inline constexpr int32_t kTextRequestBody = -2;  // text body, more than one byte

inline constexpr uint16_t kMaxTradeCommand = 315;
// The last answer command: our own queries come after the table's (91 stays
// reserved).
inline constexpr uint16_t kLastAnswerCommand = cmd::kQryAssessment;
inline constexpr int32_t kRspInfoSize = 88;
inline constexpr int32_t kLoginResumeTailSize = 38;
inline constexpr int32_t kDepthDiffHeadSize = 46;

struct CommandInfo {
    const char* name = "";  // operation or report name, "" for unused codes
    int32_t requestBody = kNoRequestBody;
    RequestGate gate = RequestGate::None;  // None: the client has no request method
    AnswerShape shape = AnswerShape::None;
    int32_t answerRecord = 0;  // bytes one answer record occupies
    bool endsQuery = false;    // the answer's last call reopens the query gate
    ReportKind reportKind = ReportKind::None;
    int32_t reportBody = 0;  // body bytes of a report; for 244 the fixed head only
};

// Facts of one trade command; codes without a meaning give an all-default entry.
const CommandInfo& TradeCommand(uint16_t cmd);

}  // namespace cl::net
