/*
 * Implements header validation and the handshake fills, the zeroed, 8-byte-aligned Packet buffer,
 * and the builders that size packets from the command table. Request builders take the body size
 * from TradeCommand and set Last 255; answer and report builders set Last 1. The hello exchange
 * pairs SetCheckServer with CheckServer and SetCheckClient with CheckClient: each fill yields
 * session and request numbers inside the ranges its matching check accepts.
 */
#include "net/package_head.h"

#include <chrono>
#include <cstring>
#include <random>

#include "net/command_table.h"
#include "net/ctp_records.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"

namespace cl::net {
namespace {

// Reseeded from the clock on every use, as the hello is built once per
// connection attempt; the random device adds entropy between attempts made in
// the same clock tick.
int32_t RandomBelow(int32_t bound) {
    thread_local std::random_device device;
    std::minstd_rand gen(static_cast<uint32_t>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ device()));
    // The distribution spans 0 to bound - 1, so bound must be at least 1; the callers pass 110 and
    // 100.
    return std::uniform_int_distribution<int32_t>(0, bound - 1)(gen);
}

void FillHead(TLX_SocketPackageHead& h, int32_t session, int32_t request, uint16_t cmd,
              uint8_t last, int32_t pkgLen) {
    h.SessionID = session;
    h.RequestID = request;
    h.CMD = cmd;
    h.ApiVersion = kApiVersion;
    h.Last = last;
    h.PkgLen = pkgLen;
    h.RptID = 0;
}

Packet HeadOnly(int32_t session, int32_t request, uint16_t cmd, uint8_t last) {
    Packet p(kHeadSize);
    FillHead(p.head(), session, request, cmd, last, 0);
    return p;
}

}  // namespace
}  // namespace cl::net

using namespace cl::net;

bool TLX_SocketPackageHead::CheckValid() const {
    // A negative PkgLen is refused before any size test. The command must be at most
    // kLastAnswerCommand or lie in 200..kMaxTradeCommand.
    if (PkgLen < 0 || ApiVersion != kApiVersion) return false;
    if (!(CMD <= kLastAnswerCommand || (CMD >= 200 && CMD <= kMaxTradeCommand))) return false;
    // Only a request (Last 255) of a table command other than the reserved code must match the
    // table's body size; answers, reports and commands from 200 up pass on range alone. A
    // text-body request passes with PkgLen 2 but not with 1.
    if (Last == kLastRequest && CMD <= kLastAnswerCommand && CMD != cl::net::cmd::kReserved) {
        const int32_t expected = TradeCommand(CMD).requestBody;
        if (expected == kNoRequestBody) return false;
        if (expected == kTextRequestBody) return PkgLen > 1;
        return PkgLen == expected;
    }
    return true;
}

uint8_t* TLX_SocketPackageHead::GetReadData() {
    // The body is found by offsetting from this, so the result is meaningful only when the header
    // sits at the start of its packet's bytes, as Packet::head() gives it.
    return PkgLen > 0 ? reinterpret_cast<uint8_t*>(this) + kHeadSize : nullptr;
}
const uint8_t* TLX_SocketPackageHead::GetReadData() const {
    return PkgLen > 0 ? reinterpret_cast<const uint8_t*>(this) + kHeadSize : nullptr;
}
CThostFtdcRspInfoField* TLX_SocketPackageHead::GetRspInfo() {
    return reinterpret_cast<CThostFtdcRspInfoField*>(GetReadData());
}
const CThostFtdcRspInfoField* TLX_SocketPackageHead::GetRspInfo() const {
    return reinterpret_cast<const CThostFtdcRspInfoField*>(GetReadData());
}
uint8_t* TLX_SocketPackageHead::GetRspData() {
    // For an answer carrying only its info, PkgLen 88 gives a length of 0 and a null result;
    // PkgLen 88 + n x record points 88 bytes into the body.
    return GetRspDataLen() > 0 ? reinterpret_cast<uint8_t*>(this) + kHeadSize + kRspInfoSize
                               : nullptr;
}
const uint8_t* TLX_SocketPackageHead::GetRspData() const {
    return GetRspDataLen() > 0 ? reinterpret_cast<const uint8_t*>(this) + kHeadSize + kRspInfoSize
                               : nullptr;
}

void TLX_SocketPackageHead::SetCheckServer() {
    // Session -1..-110 and request 101..10100 in steps of 101, the ranges CheckServer accepts;
    // Last 0.
    FillHead(*this, -(RandomBelow(110) + 1), (RandomBelow(100) + 1) * 101, 1, 0, 0);
}

bool TLX_SocketPackageHead::CheckClient() const {
    return RequestID < 0 && RequestID >= -111 && CMD == cl::net::cmd::kHello &&
           ApiVersion == kApiVersion && PkgLen == 0;
}

void TLX_SocketPackageHead::SetHeartReq() {
    FillHead(*this, SessionID, 0, 2, 0, 0);
}

void TLX_SocketPackageHead::SetCheckClient(int32_t session) {
    // Request -1..-110 lies inside the -111..-1 that CheckClient accepts; Last 1.
    FillHead(*this, session, -(RandomBelow(110) + 1), 1, 1, 0);
}

bool TLX_SocketPackageHead::CheckServer() const {
    return CMD == cl::net::cmd::kHello && ApiVersion == kApiVersion && PkgLen == 0 && Last == 0 &&
           SessionID >= -110 && SessionID <= -1 && RequestID >= 101 && RequestID <= 10100 &&
           RequestID % 101 == 0;
}

namespace cl::net {

Packet::Packet(size_t size)
    : storage_(new uint64_t[(size + kSkew + 7) / 8]()), size_(size), capacity_(size) {}

void Packet::Assign(const uint8_t* bytes, size_t size) {
    if (size > capacity_) {
        // A grown buffer is not zeroed, but the copy below fills all size bytes of it.
        storage_.reset(new uint64_t[(size + kSkew + 7) / 8]);
        capacity_ = size;
    }
    size_ = size;
    if (size) std::memcpy(data(), bytes, size);
}

Packet::Packet(const uint8_t* bytes, size_t size) : Packet(size) {
    if (size) std::memcpy(data(), bytes, size);
}

Packet GetRequestBufferFromCMD(uint16_t cmd, int32_t requestId) {
    const int32_t body = TradeCommand(cmd).requestBody;
    // Both kNoRequestBody and kTextRequestBody are negative, so either one gives an empty packet.
    if (body < 0) return {};
    Packet p(kHeadSize + size_t(body));
    FillHead(p.head(), 0, requestId, cmd, kLastRequest, body);
    return p;
}

Packet BuildRequest(uint16_t cmd, int32_t requestId, int32_t session, const void* record,
                    size_t recordSize) {
    Packet p = GetRequestBufferFromCMD(cmd, requestId);
    if (p.empty()) return p;
    p.head().SessionID = session;
    // Copies no more than the body, cutting an oversized record and leaving the rest of a short
    // one zero; the empty check above keeps p.size() - kHeadSize from wrapping.
    std::memcpy(p.body(), record, std::min(recordSize, p.size() - kHeadSize));
    return p;
}

Packet BuildLoginRequest(int32_t requestId, int32_t session, const void* loginRecord,
                         size_t recordSize, const TLX_LoginResumeTail& tail) {
    Packet p = BuildRequest(4, requestId, session, loginRecord,
                            std::min(recordSize, sizeof(CThostFtdcReqUserLoginField)));
    std::memcpy(p.body() + sizeof(CThostFtdcReqUserLoginField), &tail, sizeof tail);
    return p;
}

Packet BuildHello() {
    Packet p(kHeadSize);
    p.head().SetCheckServer();
    return p;
}

Packet BuildKeepAlive(int32_t session) {
    Packet p(kHeadSize);
    p.head().SessionID = session;
    // SetHeartReq refills the header from its own SessionID, so the session must be stored first.
    p.head().SetHeartReq();
    return p;
}

Packet BuildSubscribeText(uint16_t cmd, std::span<const char* const> codes) {
    std::string text;
    for (const char* code : codes) {
        if (!code) continue;
        std::string_view c(code);
        // For subscribe, codes are cut to 31 characters and empty ones skipped. For example,
        // {"rb2410", nullptr, "ag2412"} gives "rb2410,ag2412," plus a zero byte, PkgLen 15.
        if (cmd == net::cmd::kSubscribeMarketData) {
            if (c.empty()) continue;
            c = c.substr(0, 31);
        }
        text.append(c);
        text.push_back(',');
    }
    if (text.empty()) return {};
    // The extra byte is the terminator, which stays zero from the Packet constructor.
    Packet p(kHeadSize + text.size() + 1);
    FillHead(p.head(), 0, 0, cmd, kLastRequest, int32_t(text.size() + 1));
    std::memcpy(p.body(), text.data(), text.size());
    return p;
}

Packet GetResponseBufferFromCMD(uint16_t cmd, int32_t count) {
    const CommandInfo& info = TradeCommand(cmd);
    // A subscribe answer is one fixed record with no info block. Other answers are 88 info bytes
    // plus count records, with a negative count taken as 0; count 3 with a 100-byte record gives a
    // body of 388.
    size_t body =
        info.shape == AnswerShape::Subscribe
            ? size_t(info.answerRecord)
            : size_t(kRspInfoSize) + size_t(std::max(count, 0)) * size_t(info.answerRecord);
    Packet p(kHeadSize + body);
    FillHead(p.head(), 0, 0, cmd, 1, int32_t(body));
    return p;
}

Packet GetReportBufferFromCMD(uint16_t cmd, int32_t extraBody) {
    const int32_t body = TradeCommand(cmd).reportBody + std::max(extraBody, 0);
    Packet p(kHeadSize + size_t(body));
    FillHead(p.head(), 0, 0, cmd, 1, body);
    return p;
}

Packet GetErrBuf(const TLX_SocketPackageHead& request, int32_t errorId, std::string_view errorMsg,
                 int32_t count) {
    // A nonzero errorId gets no records. The PkgLen test below skips the info for bodies shorter
    // than 88 bytes, such as the 31-byte subscribe answer.
    Packet p = GetResponseBufferFromCMD(request.CMD, errorId == 0 ? count : 0);
    p.head().RequestID = request.RequestID;
    if (p.head().PkgLen >= kRspInfoSize) {
        auto* info = p.head().GetRspInfo();
        info->ErrorID = errorId;
        WriteText(info->ErrorMsg, errorMsg);  // char[81]: at most 80 bytes of text
    }
    return p;
}

Packet BuildHelloReply(int32_t session) {
    Packet p(kHeadSize);
    p.head().SetCheckClient(session);
    return p;
}

Packet GetServerCheckBuffer() {
    return HeadOnly(-1, -2, 0, 0);
}

}  // namespace cl::net
