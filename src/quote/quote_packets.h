// Builders and readers of market-data packets, for both ends of the wire: the
// client's requests and subscribe texts, and the answers and reports a
// market-data front sends (used by the simulator and by tests).
//
// Every builder returns a whole zero-initialised packet (header + body) ready
// to send. All functions are reentrant.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/package_head.h"
#include "quote/quote_command_table.h"

namespace cl::quote {

// --- client side ---

// A request of the command's full size (header + body of the command table,
// zeroed) with SessionID, RequestID, Last 255 and PkgLen set and at most the
// body's size of `record` copied in (so the login's 38 tail bytes stay zero).
// Empty for a command the client cannot send with a record.
net::Packet BuildQuoteRequest(uint16_t cmd, int32_t requestId, int32_t session, const void* record,
                              size_t recordSize);

template <uint16_t Cmd>
net::Packet BuildQuoteRequest(const typename QuoteRequestOf<Cmd>::type& record, int32_t requestId,
                              int32_t session) {
    return BuildQuoteRequest(Cmd, requestId, session, &record, sizeof record);
}

// The trading-time-span query: 4 zero body bytes.
net::Packet BuildTimeSpanRequest(int32_t requestId, int32_t session);

// The subscribe (14) or unsubscribe (15) request: for every non-null entry
// pointing at a non-empty id, the id and a ","; then one zero byte. Subscribe
// takes at most the first 31 characters of an id, unsubscribe the whole id.
// SessionID and RequestID 0, Last 255. Empty when no id is usable.
net::Packet BuildQuoteSubscribeText(uint16_t cmd, std::span<const char* const> ids);

// --- front side ---

// An answer to `cmd` carrying `count` records of the command's answer size
// read from `records` (null: zeroed records). Single and List answers: info
// (errorId, at most 80 bytes of errorMsg as GBK) then the records. Subscribe
// answers: the first record alone, no info. Last is 1 when `last`, else 0.
// Empty for a command without record answers.
net::Packet BuildQuoteAnswer(uint16_t cmd, int32_t requestId, const void* records, int32_t count,
                             bool last, int32_t errorId = 0, std::string_view errorMsg = {});

template <uint16_t Cmd>
net::Packet BuildQuoteAnswer(int32_t requestId,
                             std::span<const typename QuoteAnswerOf<Cmd>::type> records,
                             bool last = true, int32_t errorId = 0,
                             std::string_view errorMsg = {}) {
    return BuildQuoteAnswer(Cmd, requestId, records.data(), int32_t(records.size()), last, errorId,
                            errorMsg);
}

// A list answer cut into packets of at most perPacket records (at least 1):
// every packet but the last has Last 0; no records gives one empty answer.
std::vector<net::Packet> BuildQuoteAnswerPackets(uint16_t cmd, int32_t requestId,
                                                 const void* records, int32_t count,
                                                 int32_t perPacket);

template <uint16_t Cmd>
std::vector<net::Packet> BuildQuoteAnswerPackets(
    int32_t requestId, std::span<const typename QuoteAnswerOf<Cmd>::type> records,
    int32_t perPacket) {
    return BuildQuoteAnswerPackets(Cmd, requestId, records.data(), int32_t(records.size()),
                                   perPacket);
}

// The error answer to `request` (its CMD and RequestID): info only, Last 1.
// For the subscribe commands, which carry no info, a zeroed instrument.
net::Packet BuildQuoteErrorAnswer(const TLX_SocketPackageHead& request, int32_t errorId,
                                  std::string_view errorMsg);

// The subscribe (14) or unsubscribe (15) confirmation of one instrument id.
net::Packet BuildSubscribeAnswer(uint16_t cmd, int32_t requestId, std::string_view instrumentId,
                                 bool last = true);

// The trading-time-span answer: info, the text, one zero byte; Last 1.
net::Packet BuildTimeSpansAnswer(int32_t requestId, std::string_view text, int32_t errorId = 0,
                                 std::string_view errorMsg = {});

// Report 101: one full depth quote.
net::Packet BuildDepthReport(const CThostFtdcDepthMarketDataField& quote);

// Report 102: the compact update of `instrumentId` with the given entries.
net::Packet BuildDiffReport(std::string_view instrumentId, std::string_view updateTime,
                            uint16_t updateMSec, std::span<const TLX_Price_Diff_Entry> entries);
// Report 102 carrying every mapped field that changed from `before` to
// `after`, with the id, time and milliseconds of `after`. Empty when no mapped
// field changed.
net::Packet BuildDiffReport(const CThostFtdcDepthMarketDataField& before,
                            const CThostFtdcDepthMarketDataField& after);

// The ids of a subscribe or unsubscribe request, in order (the text between
// commas; an empty id between two commas is kept as ""). Text after the last
// comma and anything after the zero byte are ignored.
std::vector<std::string> ParseSubscribeText(const net::Packet& request);

// Copies the request record of a received request; false when the packet is
// not that command or its body is shorter than the record.
template <uint16_t Cmd>
bool ReadQuoteRequest(const net::Packet& request, typename QuoteRequestOf<Cmd>::type& out) {
    if (request.size() < net::kHeadSize + sizeof out || request.head().CMD != Cmd) return false;
    std::memcpy(&out, request.body(), sizeof out);
    return true;
}

}  // namespace cl::quote
