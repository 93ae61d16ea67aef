// The trader API the rest of the client programs against.
//
// A caller registers fronts and a callback table, chooses how the private and
// public report flows resume, calls Init, sends requests (Req... methods that
// return at once) and receives every answer and report through the callbacks.
// Only one query-type request is in flight at a time (the gate). Five small
// files in the flow folder remember how far each report flow was received, so
// that the next login tells the front where to resume. Two facades may share
// the folder for a while (a new login's and the one it replaced, still held
// by another thread): each file keeps the position learned last, whichever
// facade writes later.
//
// Threads: request methods may be called from any thread; one lock serializes
// them. Callbacks run on the session's reader thread (OnFrontDisconnected on
// whichever thread saw the failure) and may call request methods. A flusher
// thread writes changed flow positions every 5 s; the destructor stops it and
// the session before returning, so no callback or file write follows it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "net/command_table.h"
#include "net/front_address.h"
#include "net/socket_client.h"
#include "net/trade_commands.h"
#include "net/trade_dispatch.h"
#include "net/trader_spi.h"

namespace cl::net {

class TLXApiClass : private TradePacketSink {
  public:
    // pszFlowPath: folder of the flow position files; empty means the folder
    // of the running program. session: options of the owned session client
    // (tests inject a clock here).
    explicit TLXApiClass(const std::string& pszFlowPath, SessionOptions session = {});
    ~TLXApiClass() override;
    TLXApiClass(const TLXApiClass&) = delete;
    TLXApiClass& operator=(const TLXApiClass&) = delete;

    // Where the facade reports what it cannot do by itself (a flow position
    // file that cannot be written). Set before Init; called on the flusher
    // or reader thread, once per flow each time its saves start failing.
    void SetOnLog(std::function<void(const std::string&)> sink) { onLog_ = std::move(sink); }
    // Once: creates the flow folder, loads the flow positions, connects (the
    // result is not reported: the callbacks tell) and starts the flusher.
    void Init();
    // Blocks until the object is being destroyed; returns 0.
    int32_t Join();
    static const char* GetApiVersion() { return "6.3.15"; }

    // "tcp://host:port"; an address without a host or a non-zero port is ignored.
    void RegisterFront(const std::string& pszFrontAddress);
    void RegisterSpi(const TStruct_TraderSpi* pSpi);
    void RegisterMDSpi(const TStruct_MDSpi* pSpi);
    void RegisterFensUserInfo(const void*) {}
    void RegisterNameServer(const std::string&) {}
    int32_t RegisterUserSystemInfo(const void*) { return -6; }
    int32_t SubmitUserSystemInfo(const void*) { return -6; }
    // Take effect at the next login.
    void SubscribePrivateTopic(THOST_TE_RESUME_TYPE nResumeType) { PriToptic = nResumeType; }
    void SubscribePublicTopic(THOST_TE_RESUME_TYPE nResumeType) { PubToptic = nResumeType; }

    // Request methods: 0 sent; -1 not connected, no record or the send
    // failed; -2 refused because a query is in flight (gated methods only).
#define CL_DECLARE_REQUEST(cmd, op, record, gate) \
    int32_t Req##op(const record* pRecord, int32_t nRequestID);
    CL_TRADE_REQUESTS(CL_DECLARE_REQUEST)
#undef CL_DECLARE_REQUEST

    // Market-data subscribe and unsubscribe by text body; no lock, no gate.
    // 0 sent, -1 otherwise (also when there is nothing to send).
    int32_t MD_SubscribeMarketData(const char* const* ppInstrumentID, int32_t nCount);
    int32_t MD_UnSubscribeMarketData(const char* const* ppInstrumentID, int32_t nCount);

    int32_t Tag() const {
        return FTag;
    }
    void SetTag(int32_t tag) {
        FTag = tag;
    }
    const std::string& FlowPath() const {
        return FFlowPath;
    }
    bool IsConnected() const {
        return FSckClient.IsConnected();
    }
    // The session's state for a status display; any thread.
    SessionStatus Status() const {
        return FSckClient.Status();
    }
    bool QueryInFlight() const {
        return FOnQrying.load();
    }
    // Current flow positions, for callers that show or test them.
    TLX_TopTicMem PrivatePosition() const;
    TLX_TopTicMem PublicPosition() const;
    TLX_TopTicMem TradingDayPosition() const;
    // Writes the changed private and public positions now.
    void FlushTopicFiles();

  private:
    enum Flow { kDialogRsp, kPrivate, kPublic, kQueryRsp, kTradingDay, kFlowCount };

    int32_t SendRequest(uint16_t cmd, RequestGate gate, const void* record, size_t size,
                        int32_t requestId);
    void OnAnswer(const TLX_SocketPackageHead& head, const void* record,
                  const CThostFtdcRspInfoField* info, bool isLast) override;
    void OnReport(const TLX_SocketPackageHead& head, const void* record,
                  const CThostFtdcRspInfoField* info) override;
    void ForwardAnswer(uint16_t cmd, const void* record, const CThostFtdcRspInfoField* info,
                       int32_t requestId, bool isLast);
    void ForwardReport(uint16_t cmd, const void* record, const CThostFtdcRspInfoField* info);
    void DoRspUserLogin(const void* record, const CThostFtdcRspInfoField* info);
    void TrackReport(Flow flow, uint8_t mask, int32_t rptId);
    void LoadTopicFile(Flow flow);
    // Caller holds topicFileLock_.
    bool SaveTopicFile(Flow flow);
    void TopicFlushThread(std::stop_token stop);
    TStruct_TraderSpi Callbacks() const;
    TStruct_MDSpi MDCallbacks() const;

    TSocketClient FSckClient;
    mutable std::mutex spiLock_;  // guards FCallback and FMDCallBack
    TStruct_TraderSpi FCallback{};
    TStruct_MDSpi FMDCallBack{};
    std::mutex FEvt;  // serializes the request methods
    std::mutex joinLock_;
    std::condition_variable joinSignal_;
    bool destroying_ = false;  // guarded by joinLock_
    std::atomic<int32_t> FTag{0};
    std::atomic<bool> FOnQrying{false};
    std::atomic<bool> FInited{false};
    std::string FFlowPath;
    std::atomic<THOST_TE_RESUME_TYPE> PubToptic{THOST_TERT_NONE};
    std::atomic<THOST_TE_RESUME_TYPE> PriToptic{THOST_TERT_NONE};
    // The reader thread (a login answer) and the flush thread both write flow
    // files: one writer at a time, each reading the position it writes under
    // this lock, so the newest position is always the one that lands last.
    // Another facade of the same folder may write too (see SaveTopicFile).
    std::mutex topicFileLock_;      // taken before topicLock_
    mutable std::mutex topicLock_;  // guards the positions and FData_Changed
    TLX_TopTicMem FData[kFlowCount]{};
    // When each position was learned, in one order across every facade of
    // the process (0: read from the file, not learned here).
    uint64_t learned_[kFlowCount]{};  // guarded by topicLock_
    bool saveFailing_[kFlowCount]{};  // guarded by topicFileLock_
    std::function<void(const std::string&)> onLog_;
    uint8_t FData_Changed = 0;
    std::mutex flushWake_;
    std::condition_variable_any flushSignal_;
    std::jthread flusher_;
};

}  // namespace cl::net
