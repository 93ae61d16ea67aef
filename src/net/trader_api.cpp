/*
 * Implements the trader facade around one owned session client. Session events go to the
 * registered callback tables, and each table is copied under spiLock_ per event. Incoming packets
 * pass through DispatchTradePacket back into OnAnswer and OnReport, which handle a few commands
 * themselves and forward the rest through X-macro switches. Requests go through SendRequest, where
 * gated ones hold FOnQrying until the last answer of a command whose table entry ends the query.
 * Report flow positions live in FData under topicLock_; login answers and reports update them, and
 * they are written to per-flow files at login, by a flusher thread every 5 s and at destruction.
 */
#include "net/trader_api.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "net/command_table.h"
#include "net/ctp_text.h"
#include "net/file_replace.h"
#include "net/program_folder.h"
#include "net/trade_command_ids.h"
#include "quote/quote_records.h"

namespace cl::net {
namespace {

namespace fs = std::filesystem;

// Indexed by Flow, so the order must match the enum: DialogRsp, Private, Public, QueryRsp,
// TradingDay.
constexpr const char* kTopicFileNames[] = {"DialogRsp.con", "Private.con", "Public.con",
                                           "QueryRsp.con", "TradingDay.con"};
// Bits in FData_Changed. Only the private and public flows are flushed periodically; the other
// flows are written directly when a login answer changes them.
constexpr uint8_t kPrivateChanged = 1;
constexpr uint8_t kPublicChanged = 2;

// Uses the error_code overload, so a missing path or a failed check gives false instead of
// throwing.
bool FolderExists(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Positions are stamped in the order they are learned, across every facade.
std::atomic<uint64_t> learnedCounter{0};

// The flow files of one folder may be written by two facades at once: the one
// a new login made and the one it replaced, which another thread still held
// and which flushes once more as it goes. The book remembers the stamp of the
// position each file holds; a writer whose position was learned earlier leaves
// the file as it is, so the position learned last stays, whichever writer is
// slower. One writer at a time in the process (the files are a few bytes).
struct FlowFileBook {
    std::mutex lock;
    std::unordered_map<std::string, uint64_t> onDisk;  // path -> stamp
};
// Every facade in the process shares this one book, so a stamp comparison covers all writers of a
// path.
FlowFileBook& Book() {
    // Never destroyed: a facade may still flush while statics are torn down.
    static FlowFileBook* book = new FlowFileBook;
    return *book;
}

// The error report of a cancel carries the request record; its receivers
// expect the action record, whose first 100 bytes (BrokerID .. VolumeChange)
// have the same layout. The rest is carried over field by field.
CThostFtdcOrderActionField WidenOrderAction(const CThostFtdcInputOrderActionField& in) {
    // Both records put VolumeChange at offset 96, so copying 100 bytes covers the shared prefix up
    // to and including it.
    static_assert(offsetof(CThostFtdcOrderActionField, VolumeChange) == 96 &&
                  offsetof(CThostFtdcInputOrderActionField, VolumeChange) == 96);
    // Value-initialized, so action fields with no counterpart in the request record stay zero.
    CThostFtdcOrderActionField out{};
    std::memcpy(&out, &in, 100);
    std::memcpy(out.UserID, in.UserID, sizeof out.UserID);
    std::memcpy(out.InstrumentID, in.InstrumentID, sizeof out.InstrumentID);
    std::memcpy(out.InvestUnitID, in.InvestUnitID, sizeof out.InvestUnitID);
    std::memcpy(out.IPAddress, in.IPAddress, sizeof out.IPAddress);
    std::memcpy(out.MacAddress, in.MacAddress, sizeof out.MacAddress);
    return out;
}

template <class Record>
Record* Mutable(const void* p) {
    // Callback signatures take non-const pointers. The record is cast, not copied, so a callback
    // gets a pointer into the packet or into dispatch scratch that is valid only during the call.
    return const_cast<Record*>(static_cast<const Record*>(p));
}

}  // namespace

// An empty path falls back to the program folder, and a trailing slash is added so file names can
// be appended ("/data/flow" becomes "/data/flow/").
TLXApiClass::TLXApiClass(const std::string& pszFlowPath, SessionOptions session)
    : FSckClient(session), FFlowPath(pszFlowPath.empty() ? ProgramFolder() : pszFlowPath) {
    if (FFlowPath.empty() || FFlowPath.back() != '/') FFlowPath += '/';
    FSckClient.OnFrontConnected = [this] {
        // The callback runs on a copy of the table, so spiLock_ is not held while user code runs.
        const auto cb = Callbacks();
        if (cb.OnFrontConnected) cb.OnFrontConnected(FTag);
    };
    FSckClient.OnFrontDisconnected = [this](int32_t reason) {
        const auto cb = Callbacks();
        if (cb.OnFrontDisconnected) cb.OnFrontDisconnected(FTag, reason);
    };
    FSckClient.OnPackage = [this](const Packet& p) {
        // Passes the session's OnLog through, so a trade report is logged before it is forwarded.
        DispatchTradePacket(p, *this, FSckClient.OnLog);
    };
}

TLXApiClass::~TLXApiClass() {
    // Clears FInited before anything else, so the flusher loop ends. The callback tables are
    // emptied next, so events that arrive while stopping find no callback.
    FInited = false;
    {
        std::lock_guard<std::mutex> g(spiLock_);
        FCallback = {};
        FMDCallBack = {};
    }
    {
        std::lock_guard<std::mutex> g(joinLock_);
        // Releases every thread blocked in Join.
        destroying_ = true;
    }
    joinSignal_.notify_all();
    if (flusher_.joinable()) {
        flusher_.request_stop();
        flusher_.join();  // its last pass writes the final positions
    }
    // The session stops only after the flusher has finished its final pass.
    FSckClient.DoStop();
}

void TLXApiClass::Init() {
    // Only the first call does any work; later calls return at once.
    if (FInited.exchange(true)) return;
    std::error_code ec;
    // A failure here is ignored, and the FolderExists checks below decide whether files are used
    // at all.
    fs::create_directories(FFlowPath, ec);
    for (Flow f : {kPublic, kPrivate, kDialogRsp, kQueryRsp, kTradingDay}) LoadTopicFile(f);
    FSckClient.DoStart();
    // Without a folder there is no flusher, and the positions live only in memory.
    if (FolderExists(FFlowPath)) {
        flusher_ = std::jthread([this](std::stop_token stop) { TopicFlushThread(stop); });
    }
}

int32_t TLXApiClass::Join() {
    std::unique_lock<std::mutex> g(joinLock_);
    joinSignal_.wait(g, [this] { return destroying_; });
    return 0;
}

void TLXApiClass::RegisterFront(const std::string& pszFrontAddress) {
    std::string host;
    uint16_t port = 0;
    // An address that does not parse leaves the previous host in place.
    if (ParseFrontAddress(pszFrontAddress, host, port)) FSckClient.SetHost(host, port);
}

void TLXApiClass::RegisterSpi(const TStruct_TraderSpi* pSpi) {
    std::lock_guard<std::mutex> g(spiLock_);
    // A null pointer clears every trader callback.
    FCallback = pSpi ? *pSpi : TStruct_TraderSpi{};
}

void TLXApiClass::RegisterMDSpi(const TStruct_MDSpi* pSpi) {
    std::lock_guard<std::mutex> g(spiLock_);
    // A null pointer clears the market-data table and the trader table together.
    if (!pSpi) {
        FMDCallBack = {};
        FCallback = {};
        return;
    }
    FMDCallBack = *pSpi;
    // Only the connection and login callbacks are shared with the trader table; every other trader
    // callback is left as it was.
    FCallback.OnFrontConnected = pSpi->OnFrontConnected;
    FCallback.OnFrontDisconnected = pSpi->OnFrontDisconnected;
    FCallback.OnRspUserLogin = pSpi->OnRspUserLogin;
    FCallback.OnRspUserLogout = pSpi->OnRspUserLogout;
}

TStruct_TraderSpi TLXApiClass::Callbacks() const {
    std::lock_guard<std::mutex> g(spiLock_);
    // Returned by value, so a callback may call RegisterSpi without deadlocking on spiLock_, which
    // is not recursive.
    return FCallback;
}

TStruct_MDSpi TLXApiClass::MDCallbacks() const {
    std::lock_guard<std::mutex> g(spiLock_);
    return FMDCallBack;
}

// --- requests ---

#define CL_DEFINE_REQUEST(cmd, op, record, gate)                                         \
    int32_t TLXApiClass::Req##op(const record* pRecord, int32_t nRequestID) {            \
        return SendRequest(cmd, RequestGate::gate, pRecord, sizeof(record), nRequestID); \
    }
// Defines one Req method for each entry of CL_TRADE_REQUESTS. Each method forwards its record size
// and gate kind to SendRequest.
CL_TRADE_REQUESTS(CL_DEFINE_REQUEST)
#undef CL_DEFINE_REQUEST

int32_t TLXApiClass::SendRequest(uint16_t cmd, RequestGate gate, const void* record, size_t size,
                                 int32_t requestId) {
    if (!record) return -1;
    std::lock_guard<std::mutex> g(FEvt);
    if (!FSckClient.IsConnected()) return -1;
    // The exchange both sets the gate and reports whether it was already set, so two gated
    // requests cannot both pass. Other gate kinds leave it alone.
    if (gate == RequestGate::Gated && FOnQrying.exchange(true)) return -2;
    Packet packet;
    if (cmd == net::cmd::kUserLogin) {
        TLX_LoginResumeTail tail{};
        // A login carries the chosen resume types and the saved positions of all five flows, so
        // the front can resume each flow where it stopped.
        tail.PubToptic = PubToptic;
        tail.PriToptic = PriToptic;
        {
            // topicLock_ is taken under FEvt, so the five positions are read as one consistent
            // snapshot.
            std::lock_guard<std::mutex> t(topicLock_);
            tail.DialogRsp = FData[kDialogRsp];
            tail.Private = FData[kPrivate];
            tail.Public = FData[kPublic];
            tail.QueryRsp = FData[kQueryRsp];
            tail.TradingDay = FData[kTradingDay];
        }
        packet = BuildLoginRequest(requestId, FSckClient.GetSessionID(), record, size, tail);
    } else {
        packet = BuildRequest(cmd, requestId, FSckClient.GetSessionID(), record, size);
    }
    if (!FSckClient.SendBuf(packet)) {
        // On a failed send, both Gated and NotGatedClearOnFail requests clear the gate.
        if (gate == RequestGate::Gated || gate == RequestGate::NotGatedClearOnFail) {
            FOnQrying = false;
        }
        return -1;
    }
    return 0;
}

int32_t TLXApiClass::MD_SubscribeMarketData(const char* const* ppInstrumentID, int32_t nCount) {
    // These calls take neither FEvt nor the gate. An empty packet from BuildSubscribeText counts
    // as -1.
    if (!ppInstrumentID || nCount <= 0) return -1;
    const Packet p = BuildSubscribeText(88, {ppInstrumentID, size_t(nCount)});
    return !p.empty() && FSckClient.SendBuf(p) ? 0 : -1;
}

int32_t TLXApiClass::MD_UnSubscribeMarketData(const char* const* ppInstrumentID, int32_t nCount) {
    if (!ppInstrumentID || nCount <= 0) return -1;
    const Packet p = BuildSubscribeText(89, {ppInstrumentID, size_t(nCount)});
    return !p.empty() && FSckClient.SendBuf(p) ? 0 : -1;
}

// --- answers and reports ---

void TLXApiClass::OnAnswer(const TLX_SocketPackageHead& head, const void* record,
                           const CThostFtdcRspInfoField* info, bool isLast) {
    uint16_t cmd = head.CMD;
    // Every login variant answers as a login.
    if (cmd >= net::cmd::kUserLoginWithCaptcha && cmd <= net::cmd::kUserLoginWithOTP)
        cmd = net::cmd::kUserLogin;
    if (cmd == net::cmd::kQryTradeTimeSpan) return;  // trading-time answers are not forwarded
    if (cmd == net::cmd::kSubscribeMarketData || cmd == net::cmd::kUnSubscribeMarketData) {
        // Subscribe answers go to the market-data table, always with null response info.
        const auto md = MDCallbacks();
        auto* f =
            cmd == net::cmd::kSubscribeMarketData ? md.OnRspSubMarketData : md.OnRspUnSubMarketData;
        if (f)
            f(FTag, Mutable<CThostFtdcSpecificInstrumentField>(record), nullptr, head.RequestID,
              isLast);
        return;
    }
    // Runs before forwarding, so the new trading day's positions are set and saved before the
    // user's OnRspUserLogin runs.
    if (cmd == net::cmd::kUserLogin) DoRspUserLogin(record, info);
    // The gate reopens after the last call even when the callback throws:
    // otherwise one failing handler would refuse every later query.
    struct EndQuery {
        std::atomic<bool>& gate;
        bool release;
        ~EndQuery() {
            if (release) gate = false;
        }
    } endQuery{FOnQrying, isLast && TradeCommand(cmd).endsQuery};
    ForwardAnswer(cmd, record, info, head.RequestID, isLast);
}

void TLXApiClass::ForwardAnswer(uint16_t cmd, const void* record,
                                const CThostFtdcRspInfoField* info, int32_t requestId,
                                bool isLast) {
    const auto cb = Callbacks();
    auto* rsp = const_cast<CThostFtdcRspInfoField*>(info);
    // Only entries of shape Rsp become cases; every other shape expands to nothing, so unknown
    // commands hit default.
    switch (cmd) {
#define CL_SPI_CASE_Conn(Name, Record, Cmd)
#define CL_SPI_CASE_Error(Name, Record, Cmd)
#define CL_SPI_CASE_Rtn(Name, Record, Cmd)
#define CL_SPI_CASE_ErrRtn(Name, Record, Cmd)
#define CL_SPI_CASE_Rsp(Name, Record, Cmd)                                           \
    case Cmd:                                                                        \
        if (cb.Name) cb.Name(FTag, Mutable<Record>(record), rsp, requestId, isLast); \
        break;
#define CL_SPI_CASE(Name, Shape, Record, Cmd) CL_SPI_CASE_##Shape(Name, Record, Cmd)
        CL_TRADER_SPI(CL_SPI_CASE)
#undef CL_SPI_CASE_Rsp
        default:
            break;
    }
}

void TLXApiClass::OnReport(const TLX_SocketPackageHead& head, const void* record,
                           const CThostFtdcRspInfoField* info) {
    switch (head.CMD) {
        case net::cmd::kRtnOrder:
        case net::cmd::kRtnTrade:
            // Order and trade reports advance the private position, then fall through to
            // ForwardReport below.
            TrackReport(kPrivate, kPrivateChanged, head.RptID);
            break;
        case net::cmd::kRtnInstrumentStatus:
            TrackReport(kPublic, kPublicChanged, head.RptID);
            break;
        case net::cmd::kRtnDepthMarketData: {
            const auto md = MDCallbacks();
            if (md.OnRtnDepthMarketData && record) {
                // The callback gets its own copy instead of a pointer into the packet.
                CThostFtdcDepthMarketDataField copy;
                std::memcpy(&copy, record, sizeof copy);
                md.OnRtnDepthMarketData(FTag, &copy);
            }
            return;
        }
        case net::cmd::kRtnDepthMarketDataDiff: {
            const auto md = MDCallbacks();
            if (!md.OnRtnDepthMarketData || !record ||
                size_t(head.PkgLen) < TLX_Price_Diff_Rec::kHeadSize) {
                return;
            }
            const auto& diff = *static_cast<const TLX_Price_Diff_Rec*>(record);
            // Zero-initialized, so fields the rebuild does not set stay zero.
            CThostFtdcDepthMarketDataField depth{};
            quote::RebuildDepthFromDiff(diff, size_t(head.PkgLen), depth);
            // Copied after the rebuild, so the instrument, time and milliseconds come straight
            // from the compact record.
            std::memcpy(depth.InstrumentID, diff.InstrumentID, sizeof depth.InstrumentID);
            std::memcpy(depth.UpdateTime, diff.UpdateTime, sizeof depth.UpdateTime);
            depth.UpdateMillisec = diff.UpdateMSec;
            md.OnRtnDepthMarketData(FTag, &depth);
            return;
        }
        case net::cmd::kErrRtnOrderAction: {
            const auto cb = Callbacks();
            if (!cb.OnErrRtnOrderAction) return;
            CThostFtdcOrderActionField wide{};
            if (record)
                wide =
                    WidenOrderAction(*static_cast<const CThostFtdcInputOrderActionField*>(record));
            // When there is no record, the callback gets null instead of a zeroed action.
            cb.OnErrRtnOrderAction(FTag, record ? &wide : nullptr,
                                   const_cast<CThostFtdcRspInfoField*>(info));
            return;
        }
        default:
            break;
    }
    ForwardReport(head.CMD, record, info);
}

void TLXApiClass::ForwardReport(uint16_t cmd, const void* record,
                                const CThostFtdcRspInfoField* info) {
    const auto cb = Callbacks();
    auto* rsp = const_cast<CThostFtdcRspInfoField*>(info);
    (void)rsp;
    // The Rsp shape is redefined to nothing and Rtn and ErrRtn are defined here, so this switch
    // holds only report cases. Every helper macro is removed after the switch.
    switch (cmd) {
#undef CL_SPI_CASE_Rtn
#undef CL_SPI_CASE_ErrRtn
#define CL_SPI_CASE_Rsp(Name, Record, Cmd)
#define CL_SPI_CASE_Rtn(Name, Record, Cmd)                   \
    case Cmd:                                                \
        if (cb.Name) cb.Name(FTag, Mutable<Record>(record)); \
        break;
#define CL_SPI_CASE_ErrRtn(Name, Record, Cmd)                     \
    case Cmd:                                                     \
        if (cb.Name) cb.Name(FTag, Mutable<Record>(record), rsp); \
        break;
        CL_TRADER_SPI(CL_SPI_CASE)
        default:
            break;
    }
#undef CL_SPI_CASE
#undef CL_SPI_CASE_Conn
#undef CL_SPI_CASE_Error
#undef CL_SPI_CASE_Rsp
#undef CL_SPI_CASE_Rtn
#undef CL_SPI_CASE_ErrRtn
}

// --- flow positions ---

void TLXApiClass::DoRspUserLogin(const void* record, const CThostFtdcRspInfoField* info) {
    // Only a successful login that carries a record changes positions.
    if (!info || info->ErrorID != 0 || !record) return;
    const auto* login = static_cast<const CThostFtdcRspUserLoginField*>(record);
    const uint16_t day = uint16_t(TradingDayToDayNumber(login->TradingDay));
    std::vector<Flow> changed{kTradingDay};
    {
        std::lock_guard<std::mutex> g(topicLock_);
        FData[kTradingDay].Day = day;
        // A flow saved for a different trading day restarts at {day, 0}. For example, a private
        // position kept from an earlier day becomes {new day, 0} and its file is rewritten. The
        // trading-day flow is always rewritten.
        for (Flow f : {kDialogRsp, kPrivate, kPublic, kQueryRsp}) {
            if (FData[f].Day != day) {
                FData[f] = {day, 0};
                changed.push_back(f);
            }
        }
        // New stamps make these positions win over any older write by another facade.
        for (Flow f : changed) learned_[f] = ++learnedCounter;
    }
    // Taken after topicLock_ is released, which keeps the order of topicFileLock_ before
    // topicLock_, since SaveTopicFile takes topicLock_ itself.
    std::lock_guard<std::mutex> writing(topicFileLock_);
    for (Flow f : changed) SaveTopicFile(f);
}

void TLXApiClass::TrackReport(Flow flow, uint8_t mask, int32_t rptId) {
    std::lock_guard<std::mutex> g(topicLock_);
    // Positions only move forward: a repeated or older RptID changes nothing and marks nothing.
    if (rptId > FData[flow].Start) {
        FData[flow].Start = rptId;
        learned_[flow] = ++learnedCounter;
        FData_Changed |= mask;
    }
}

TLX_TopTicMem TLXApiClass::PrivatePosition() const {
    std::lock_guard<std::mutex> g(topicLock_);
    return FData[kPrivate];
}

TLX_TopTicMem TLXApiClass::PublicPosition() const {
    std::lock_guard<std::mutex> g(topicLock_);
    return FData[kPublic];
}

TLX_TopTicMem TLXApiClass::TradingDayPosition() const {
    std::lock_guard<std::mutex> g(topicLock_);
    return FData[kTradingDay];
}

void TLXApiClass::LoadTopicFile(Flow flow) {
    {
        std::lock_guard<std::mutex> g(topicLock_);
        // Starts at zero with stamp 0, which is what stays when there is no folder, the file has
        // the wrong size or the read fails.
        FData[flow] = {0, 0};
        learned_[flow] = 0;
    }
    if (!FolderExists(FFlowPath)) return;
    const std::string path = FFlowPath + kTopicFileNames[flow];
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        // A missing file is created holding the zero position.
        std::lock_guard<std::mutex> writing(topicFileLock_);
        SaveTopicFile(flow);
        return;
    }
    // A file of any other size is someone else's: leave it and start at zero.
    if (fs::file_size(path, ec) != sizeof(TLX_TopTicMem) || ec) return;
    std::ifstream in(path, std::ios::binary);
    TLX_TopTicMem value{};
    if (in.read(reinterpret_cast<char*>(&value), sizeof value)) {
        std::lock_guard<std::mutex> g(topicLock_);
        FData[flow] = value;
    }
}

bool TLXApiClass::SaveTopicFile(Flow flow) {
    if (!FolderExists(FFlowPath)) return false;
    TLX_TopTicMem value;
    uint64_t learned;
    {
        std::lock_guard<std::mutex> g(topicLock_);
        // Value and stamp are read together, so the stamp always belongs to the position being
        // written.
        value = FData[flow];
        learned = learned_[flow];
    }
    const std::string path = FFlowPath + kTopicFileNames[flow];
    FlowFileBook& book = Book();
    std::lock_guard<std::mutex> writing(book.lock);
    // A path not yet written in this process is inserted with stamp 0.
    uint64_t& onDisk = book.onDisk[path];
    std::error_code ec;
    // Skips the write when another facade wrote a position learned later. For example, if this
    // facade learned stamp 7 and another wrote stamp 9, this file is left as it is. Equal stamps
    // still write, and a deleted file is written again.
    if (learned < onDisk && fs::exists(path, ec)) {
        // Another facade's later position is there already.
        saveFailing_[flow] = false;
        return true;
    }
    // A complete copy or nothing: a full disk keeps the position saved before.
    std::string error;
    if (ReplaceFileContents(
            path, std::string_view(reinterpret_cast<const char*>(&value), sizeof value), &error)) {
        // The book's stamp moves only when the write succeeded.
        onDisk = learned;
        saveFailing_[flow] = false;
        return true;
    }
    // The last position saved stays on disk; the next login may then ask for
    // reports already received, which the store recognises. Told once per
    // run of failures, not every pass.
    if (!saveFailing_[flow] && onLog_) onLog_("流水文件保存失败:" + path + " " + error);
    saveFailing_[flow] = true;
    return false;
}

void TLXApiClass::FlushTopicFiles() {
    // Held for the whole flush: when a flush returns, what was changed before
    // it began is on disk, even if another thread's flush took the marks.
    std::lock_guard<std::mutex> writing(topicFileLock_);
    uint8_t changed;
    {
        std::lock_guard<std::mutex> g(topicLock_);
        // The marks are taken and cleared under topicLock_, and the saves run outside it.
        changed = FData_Changed;
        FData_Changed = 0;
    }
    // A flow whose file could not be written stays marked for the next pass.
    uint8_t failed = 0;
    if ((changed & kPrivateChanged) && !SaveTopicFile(kPrivate)) failed |= kPrivateChanged;
    if ((changed & kPublicChanged) && !SaveTopicFile(kPublic)) failed |= kPublicChanged;
    if (failed) {
        std::lock_guard<std::mutex> g(topicLock_);
        // For example, with changed = 3, if the private save succeeds and the public save fails,
        // only bit 2 is set again.
        FData_Changed |= failed;
    }
}

void TLXApiClass::TopicFlushThread(std::stop_token stop) {
    while (FInited && !stop.stop_requested()) {
        FlushTopicFiles();
        std::unique_lock<std::mutex> g(flushWake_);
        // The predicate is never true, so the wait ends after 5 s or as soon as a stop is
        // requested.
        flushSignal_.wait_for(g, stop, std::chrono::seconds(5), [] { return false; });
    }
    // A final pass after the loop writes positions that changed since the last pass.
    FlushTopicFiles();
}

}  // namespace cl::net
