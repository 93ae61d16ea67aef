// The market-data session client: one session with a market-data front (the
// query front or the subscription front) over the shared session engine
// cl::net::TSocketClient, with the market-data command set. The engine does
// the connecting, greeting, framing, keep-alive and reconnecting; this class
// adds the quote header test, the request operations and the decoding of
// every received packet into one typed event.
//
// Threads:
//   - the engine's reader thread runs every event (answers, reports,
//     OnFrontConnected and OnFrontDisconnected(0x1001));
//   - the engine's timer thread may fire OnFrontDisconnected(0x2001) and
//     reconnect;
//   - any thread may call the request operations; a failed write fires
//     OnFrontDisconnected(0x1002) on that thread.
// Assign the events before DoStart and leave them alone while the session
// runs. Record and info pointers handed to an event point into the received
// packet and are valid only during the call; copy what you keep. Events must
// not block the reader for long: hand waiting work to another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "net/socket_client.h"
#include "quote/quote_command_table.h"

namespace cl::quote {

// An answer event: the packet's header, the record (null for an answer
// without records, or one too short to hold a whole record), the info block
// (null for subscribe answers, which carry none, and for a body shorter than
// the info), the request number and whether this call ends the answer.
template <class Record>
using TQuoteRspEvent =
    std::function<void(const TLX_SocketPackageHead& head, const Record* pRsp,
                       const CThostFtdcRspInfoField* pRspInfo, int32_t ReqID, bool bIsLast)>;
// A report event: the header and the whole record.
template <class Record>
using TQuoteRtnEvent = std::function<void(const TLX_SocketPackageHead& head, const Record& rsp)>;
// The trading-time-span answer: the text after the info, up to its zero byte
// or the end of the packet.
using TQuoteTimeSpansEvent =
    std::function<void(const TLX_SocketPackageHead& head, std::string_view TimeStr,
                       const CThostFtdcRspInfoField* pRspInfo, int32_t ReqID, bool bIsLast)>;
// The compact quote update: the record and the bytes that hold it (the packet
// body); pass both to RebuildDepthFromDiff so a Count larger than the packet
// is never read past.
using TQuoteDiffEvent = std::function<void(const TLX_SocketPackageHead& head,
                                           const TLX_Price_Diff_Rec& rsp, size_t recordBytes)>;

// Socket time-outs of a market-data session, used where the options leave
// them at -1.
inline constexpr int32_t kQuoteWriteTimeoutMs = 5000;
inline constexpr int32_t kQuoteReadTimeoutMs = 50000;

class TQuoteSocketClient {
  public:
    // options.headCheck is replaced by QuoteHeadCheck; read and write time-outs
    // left at -1 become kQuoteReadTimeoutMs and kQuoteWriteTimeoutMs.
    explicit TQuoteSocketClient(net::SessionOptions options = {});
    // Stops the session and waits for the engine's threads before the events
    // go away.
    ~TQuoteSocketClient();
    TQuoteSocketClient(const TQuoteSocketClient&) = delete;
    TQuoteSocketClient& operator=(const TQuoteSocketClient&) = delete;

    // Host list, start, stop and state: as the engine (cl::net::TSocketClient).
    void SetHost(const std::string& host, uint16_t port) { session_.SetHost(host, port); }
    void ClearHost() { session_.ClearHost(); }
    bool DoStart() { return session_.DoStart(); }
    void DoStop() { session_.DoStop(); }
    bool IsConnected() const { return session_.IsConnected(); }
    int32_t GetSessionID() const { return session_.GetSessionID(); }
    // State, last packet's age, reconnect count and front; any thread.
    net::SessionStatus Status() const { return session_.Status(); }
    bool SendBuf(const void* buf, size_t len) { return session_.SendBuf(buf, len); }
    // The engine, for its timer rules (tests drive OnTimerProc with a clock).
    net::TSocketClient& Session() { return session_; }

    // Requests: true when the whole packet was written; false without a
    // completed handshake (nothing is sent) or when the write failed. Any
    // thread. The login's 38 bytes after its record are sent as zeros.
#define CL_QUOTE_REQUEST_METHOD(cmd, op, record)               \
    bool Req##op(const record& req, int32_t nRequestID) {      \
        return SendRequest(cmd, &req, sizeof req, nRequestID); \
    }
    CL_QUOTE_REQUESTS(CL_QUOTE_REQUEST_METHOD)
#undef CL_QUOTE_REQUEST_METHOD
    bool ReqQryTimeSpan(int32_t nRequestID);

    // Subscribes or unsubscribes the first nCount ids (null and empty entries
    // skipped; subscribe sends at most 31 characters of an id). 0 when the
    // packet was written; -1 when no id was usable or the write failed.
    // Sent without the handshake test, like the front expects from a client
    // that is merely connected.
    int SubscribeMarketData(const char* const* ppInstrumentID, int nCount);
    int UnSubscribeMarketData(const char* const* ppInstrumentID, int nCount);

    // --- events (on the reader thread unless stated in the class comment) ---
    std::function<void()> OnFrontConnected;
    std::function<void(int32_t reason)> OnFrontDisconnected;
#define CL_QUOTE_ANSWER_EVENT(cmd, event, record, shape) TQuoteRspEvent<record> event;
    CL_QUOTE_ANSWERS(CL_QUOTE_ANSWER_EVENT)
#undef CL_QUOTE_ANSWER_EVENT
    TQuoteTimeSpansEvent OnRspQryTimeSpansEvent;
#define CL_QUOTE_REPORT_EVENT(cmd, event, record) TQuoteRtnEvent<record> event;
    CL_QUOTE_REPORTS(CL_QUOTE_REPORT_EVENT)
#undef CL_QUOTE_REPORT_EVENT
    TQuoteDiffEvent OnRtnDepthMarketData_Diff;

  private:
    bool SendRequest(uint16_t cmd, const void* record, size_t size, int32_t nRequestID);
    int SendSubscribeText(uint16_t cmd, const char* const* ids, int count);
    // Turns one packet (never the hello reply, which the engine handles) into
    // its event. Packets of other commands, the heart-beat included, only
    // counted as traffic by the engine.
    void DoReceivePackage(const net::Packet& packet);

    // Last member: destroyed first, so its threads end before the events.
    net::TSocketClient session_;
};

}  // namespace cl::quote
