// Per-command facts of the market-data protocol, looked up by command code,
// and the header acceptance tests of its two sides.
//
// Built once from the lists in quote_commands.h plus the commands whose bodies
// are not a single record. Immutable; safe to read from any thread.
#pragma once

#include <cstdint>

#include "net/command_table.h"
#include "net/package_head.h"
#include "quote/quote_commands.h"

namespace cl::quote {

enum class QuoteAnswerShape : uint8_t {
    None,
    Single,     // info + one record; the event always reports last
    List,       // info + n records, possibly over several packets
    Subscribe,  // one instrument record, no info
    Text,       // info + zero-terminated text (trading-time spans)
};

inline constexpr uint16_t kMaxQuoteCommand = 103;

struct QuoteCommandInfo {
    const char* name = "";  // operation, event or report name; "" for unused codes
    // Request body bytes; net::kNoRequestBody when the client never sends the
    // command, net::kTextRequestBody for the subscribe texts.
    int32_t requestBody = net::kNoRequestBody;
    QuoteAnswerShape shape = QuoteAnswerShape::None;
    int32_t answerRecord = 0;  // bytes of one answer record
    bool report = false;       // pushed by the front without a request
    int32_t reportBody = 0;    // body bytes of a report; for 102 the fixed head only
};

// Facts of one market-data command; unused codes give an all-default entry.
const QuoteCommandInfo& QuoteCommand(uint16_t cmd);

// The client's acceptance test of a received header: PkgLen not negative,
// ApiVersion 6315 and CMD below 18 or in 100..103. Lengths of answers and
// reports are not checked against the table: a short body is handled by the
// dispatcher, never read past. For cl::net::SessionOptions::headCheck.
bool QuoteHeadCheck(const TLX_SocketPackageHead& head);

// The front's acceptance test: QuoteHeadCheck, and a request (Last 255) must
// carry exactly its command's body (hello and heart-beat none, subscribe texts
// more than one byte, the time-span query 4 bytes); a request for a command
// the client never sends (0, 17, the reports) is refused.
bool QuoteFrontHeadCheck(const TLX_SocketPackageHead& head);

// Compile-time link from a command code to its records, for typed builders.
template <uint16_t Cmd>
struct QuoteRequestOf;  // ::type, the request record
template <uint16_t Cmd>
struct QuoteAnswerOf;  // ::type, the answer record; ::shape

#define CL_QUOTE_REQUEST_TRAIT(cmd, op, record) \
    template <>                                 \
    struct QuoteRequestOf<cmd> {                \
        using type = record;                    \
    };
CL_QUOTE_REQUESTS(CL_QUOTE_REQUEST_TRAIT)
#undef CL_QUOTE_REQUEST_TRAIT

#define CL_QUOTE_ANSWER_TRAIT(cmd, event, record, answerShape)                   \
    template <>                                                                  \
    struct QuoteAnswerOf<cmd> {                                                  \
        using type = record;                                                     \
        static constexpr QuoteAnswerShape shape = QuoteAnswerShape::answerShape; \
    };
CL_QUOTE_ANSWERS(CL_QUOTE_ANSWER_TRAIT)
#undef CL_QUOTE_ANSWER_TRAIT

}  // namespace cl::quote
