/*
 * Turns outgoing requests into packets and received market-data packets into typed events, over
 * the engine session. The constructor fills in the quote header test and default time-outs, then
 * routes the engine's connect, disconnect and packet callbacks to the public events.
 * DoReceivePackage picks a handler by command: DispatchAnswer handles the three answer shapes, and
 * DispatchReport handles whole-record reports. Requests go through the packet builders and are
 * written only when the builder returns a non-empty packet.
 */
#include "quote/quote_socket_client.h"

#include <cstring>

#include "quote/quote_packets.h"

namespace cl::quote {
namespace {

constexpr size_t kInfoSize = size_t(net::kRspInfoSize);

// A packet shorter than the header gives 0 instead of an unsigned wrap-around.
size_t BodySize(const net::Packet& packet) {
    return packet.size() > net::kHeadSize ? packet.size() - net::kHeadSize : 0;
}

// Records are read in place: the packet's body starts on an 8-byte boundary
// and every record size is a multiple of its alignment, so each pointer is
// properly aligned. Nothing past the packet is ever handed out: a body too
// short for a record gives a null record (and too short for the info, a null
// info).
template <class Record>
void DispatchAnswer(const net::Packet& packet, QuoteAnswerShape shape,
                    const TQuoteRspEvent<Record>& event) {
    if (!event) return;
    const TLX_SocketPackageHead& head = packet.head();
    const size_t body = BodySize(packet);
    const uint8_t* data = packet.body();
    const bool lastPacket = head.Last == 1;
    if (shape == QuoteAnswerShape::Subscribe) {
        const Record* rec =
            body >= sizeof(Record) ? reinterpret_cast<const Record*>(data) : nullptr;
        event(head, rec, nullptr, head.RequestID, lastPacket);
        return;
    }
    const auto* info =
        body >= kInfoSize ? reinterpret_cast<const CThostFtdcRspInfoField*>(data) : nullptr;
    // Counts only the whole records after the info and ignores a trailing part; for example, an
    // info plus 2.5 records' worth of bytes gives n = 2.
    const size_t n = body > kInfoSize ? (body - kInfoSize) / sizeof(Record) : 0;
    const auto* first = reinterpret_cast<const Record*>(data + kInfoSize);
    if (shape == QuoteAnswerShape::Single) {
        // A Single answer ends with this call whatever the header's Last says, and only its first
        // record is passed.
        event(head, n ? first : nullptr, info, head.RequestID, true);
        return;
    }
    // A list answer without records still makes one call, so the caller sees the info and the Last
    // flag.
    if (n == 0) {
        event(head, nullptr, info, head.RequestID, lastPacket);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        // Only the final record of a packet marked Last ends the answer; every earlier record, and
        // every record of a packet with Last 0, gets false.
        event(head, first + i, info, head.RequestID, lastPacket && i + 1 == n);
    }
}

template <class Record>
void DispatchReport(const net::Packet& packet, const TQuoteRtnEvent<Record>& event) {
    // A report too short for its record is dropped without an event.
    if (event && BodySize(packet) >= sizeof(Record)) {
        event(packet.head(), *reinterpret_cast<const Record*>(packet.body()));
    }
}

}  // namespace

TQuoteSocketClient::TQuoteSocketClient(net::SessionOptions options)
    : session_([&options] {
          // The options are adjusted on this copy before the engine is built, so the engine starts
          // with the quote header test and the default time-outs.
          options.headCheck = QuoteHeadCheck;
          // A front that stops reading turns a send into a write failure after
          // 5 s instead of a send that holds the socket lock for ever.
          if (options.writeTimeoutMs < 0) options.writeTimeoutMs = kQuoteWriteTimeoutMs;
          if (options.readTimeoutMs < 0) options.readTimeoutMs = kQuoteReadTimeoutMs;
          return options;
      }()) {
    // The forwarders read the public events each time a callback fires, so they pick up events
    // assigned after construction.
    session_.OnFrontConnected = [this] {
        if (OnFrontConnected) OnFrontConnected();
    };
    session_.OnFrontDisconnected = [this](int32_t reason) {
        if (OnFrontDisconnected) OnFrontDisconnected(reason);
    };
    session_.OnPackage = [this](const net::Packet& packet) { DoReceivePackage(packet); };
}

TQuoteSocketClient::~TQuoteSocketClient() {
    session_.DoStop();
}

bool TQuoteSocketClient::SendRequest(uint16_t cmd, const void* record, size_t size,
                                     int32_t nRequestID) {
    if (!IsConnected()) return false;
    const net::Packet packet = BuildQuoteRequest(cmd, nRequestID, GetSessionID(), record, size);
    // An empty packet, from a command the builder does not support, returns false without touching
    // the socket.
    return !packet.empty() && session_.SendBuf(packet);
}

bool TQuoteSocketClient::ReqQryTimeSpan(int32_t nRequestID) {
    // No record bytes are copied, so whatever body the builder makes for this command stays zero.
    return SendRequest(kCmdQryTimeSpans, nullptr, 0, nRequestID);
}

int TQuoteSocketClient::SendSubscribeText(uint16_t cmd, const char* const* ids, int count) {
    // Rejects a null array or a non-positive count before building; unlike SendRequest, it does
    // not test IsConnected.
    if (!ids || count <= 0) return -1;
    const net::Packet packet = BuildQuoteSubscribeText(cmd, std::span(ids, size_t(count)));
    if (packet.empty()) return -1;
    return session_.SendBuf(packet) ? 0 : -1;
}

int TQuoteSocketClient::SubscribeMarketData(const char* const* ppInstrumentID, int nCount) {
    return SendSubscribeText(kCmdSubscribeMarketData, ppInstrumentID, nCount);
}

int TQuoteSocketClient::UnSubscribeMarketData(const char* const* ppInstrumentID, int nCount) {
    return SendSubscribeText(kCmdUnSubscribeMarketData, ppInstrumentID, nCount);
}

void TQuoteSocketClient::DoReceivePackage(const net::Packet& packet) {
    const TLX_SocketPackageHead& head = packet.head();
    // The answer and report cases come from the command-table lists, each naming its record type
    // and event; the time-span and compact-update commands need their own layouts.
    switch (head.CMD) {
#define CL_ANSWER_CASE(cmd, event, record, shape)                       \
    case cmd:                                                           \
        DispatchAnswer<record>(packet, QuoteAnswerShape::shape, event); \
        return;
        CL_QUOTE_ANSWERS(CL_ANSWER_CASE)
#undef CL_ANSWER_CASE
#define CL_REPORT_CASE(cmd, event, record)     \
    case cmd:                                  \
        DispatchReport<record>(packet, event); \
        return;
        CL_QUOTE_REPORTS(CL_REPORT_CASE)
#undef CL_REPORT_CASE
        case kCmdQryTimeSpans: {
            if (!OnRspQryTimeSpansEvent) return;
            const size_t body = BodySize(packet);
            const auto* info = body >= kInfoSize
                                   ? reinterpret_cast<const CThostFtdcRspInfoField*>(packet.body())
                                   : nullptr;
            std::string_view text;
            if (body > kInfoSize) {
                const auto* start = reinterpret_cast<const char*>(packet.body()) + kInfoSize;
                // strnlen is bounded by the body, so text missing its zero byte ends at the end of
                // the packet.
                text = std::string_view(start, strnlen(start, body - kInfoSize));
            }
            OnRspQryTimeSpansEvent(head, text, info, head.RequestID, true);
            return;
        }
        case kCmdRtnDepthMarketDataDiff: {
            const size_t body = BodySize(packet);
            // Only the 46-byte head is required here; passing body lets the receiver bound the
            // entries through Entries or RebuildDepthFromDiff.
            if (OnRtnDepthMarketData_Diff && body >= TLX_Price_Diff_Rec::kHeadSize) {
                OnRtnDepthMarketData_Diff(
                    head, *reinterpret_cast<const TLX_Price_Diff_Rec*>(packet.body()), body);
            }
            return;
        }
        default:
            return;
    }
}

}  // namespace cl::quote
