// The packet header shared by the trade and market-data protocols, the packet
// buffer it lives in, and the builders of both sides of the wire.
//
// Every packet is a 21-byte packed header followed by PkgLen body bytes. The
// header is read and written in place at the start of the packet's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct CThostFtdcRspInfoField;

namespace cl::net {

inline constexpr uint16_t kApiVersion = 6315;
inline constexpr uint8_t kLastRequest = 255;
inline constexpr size_t kHeadSize = 21;
// Largest body a receiver accepts; a longer one marks a broken or hostile peer.
inline constexpr int32_t kMaxPkgLen = 64 * 1024 * 1024;

}  // namespace cl::net

#pragma pack(push, 1)
// Trading-day and report position of one report flow (6 bytes on the wire and
// in the flow position files).
struct TLX_TopTicMem {
    uint16_t Day;   // days since 1970-01-01
    int32_t Start;  // highest RptID received that day; 0 = none
};

// The 38 bytes that follow the login record in a login request: how the front
// shall resume the two report flows, and where each flow stands.
struct TLX_LoginResumeTail {
    int32_t PubToptic;
    int32_t PriToptic;
    TLX_TopTicMem DialogRsp;
    TLX_TopTicMem Private;
    TLX_TopTicMem Public;
    TLX_TopTicMem QueryRsp;
    TLX_TopTicMem TradingDay;
};

struct TLX_SocketPackageHead {
    int32_t SessionID;
    int32_t RequestID;
    uint16_t CMD;
    uint16_t ApiVersion;
    uint8_t Last;    // 255 request; 1 last packet of an answer; 0 more follow
    int32_t PkgLen;  // body bytes after the header
    int32_t RptID;   // report sequence number within its flow

    // --- client side ---

    // Header acceptance of the trade framing: version, command range and, for
    // requests, the exact body size of the command.
    bool CheckValid() const;
    // Start of the body, or null when the body is empty.
    uint8_t* GetReadData();
    const uint8_t* GetReadData() const;
    // The answer's CThostFtdcRspInfoField (the body start), or null.
    CThostFtdcRspInfoField* GetRspInfo();
    const CThostFtdcRspInfoField* GetRspInfo() const;
    // First answer record (body + 88), or null when nothing follows the info.
    uint8_t* GetRspData();
    const uint8_t* GetRspData() const;
    int32_t GetRspDataLen() const { return PkgLen - 88; }
    // Fills this header as the client hello (random negative session, request
    // number a multiple of 101).
    void SetCheckServer();
    // Accepts the front's hello reply.
    bool CheckClient() const;
    // Fills this header as a keep-alive; the caller sets SessionID.
    void SetHeartReq();

    // --- front side ---

    // Fills this header as the hello reply carrying the assigned session.
    void SetCheckClient(int32_t session);
    // Accepts a client hello.
    bool CheckServer() const;
};
#pragma pack(pop)

static_assert(sizeof(TLX_SocketPackageHead) == 21);
static_assert(offsetof(TLX_SocketPackageHead, CMD) == 8);
static_assert(offsetof(TLX_SocketPackageHead, Last) == 12);
static_assert(offsetof(TLX_SocketPackageHead, PkgLen) == 13);
static_assert(offsetof(TLX_SocketPackageHead, RptID) == 17);
static_assert(sizeof(TLX_TopTicMem) == 6);
static_assert(sizeof(TLX_LoginResumeTail) == 38);

namespace cl::net {

// One whole packet: header and body in one zeroed allocation. The storage is
// offset so that the body starts on an 8-byte boundary, which lets answer
// records be read in place through properly aligned pointers.
class Packet {
  public:
    Packet() = default;
    explicit Packet(size_t size);
    Packet(const uint8_t* bytes, size_t size);

    Packet(Packet&&) noexcept = default;
    Packet& operator=(Packet&&) noexcept = default;

    // Replaces the contents with a copy of size bytes, keeping the storage
    // when it is large enough.
    void Assign(const uint8_t* bytes, size_t size);

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    uint8_t* data() { return base(); }
    const uint8_t* data() const { return base(); }
    std::span<const uint8_t> bytes() const { return {data(), size_}; }
    TLX_SocketPackageHead& head() { return *reinterpret_cast<TLX_SocketPackageHead*>(data()); }
    const TLX_SocketPackageHead& head() const {
        return *reinterpret_cast<const TLX_SocketPackageHead*>(data());
    }
    uint8_t* body() { return data() + kHeadSize; }
    const uint8_t* body() const { return data() + kHeadSize; }

  private:
    static constexpr size_t kSkew = 3;  // 3 + 21 = 24, a multiple of 8
    uint8_t* base() const { return reinterpret_cast<uint8_t*>(storage_.get()) + kSkew; }

    std::unique_ptr<uint64_t[]> storage_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// A zeroed request packet of the command's full size: CMD, RequestID,
// ApiVersion, PkgLen and Last 255 set, SessionID 0. Empty for commands that
// have no fixed request size.
Packet GetRequestBufferFromCMD(uint16_t cmd, int32_t requestId);

// A request carrying one record: the packet of GetRequestBufferFromCMD with the
// session set and min(recordSize, body) bytes of the record copied in.
Packet BuildRequest(uint16_t cmd, int32_t requestId, int32_t session, const void* record,
                    size_t recordSize);

// The login request (CMD 4): the login record followed by the resume tail.
Packet BuildLoginRequest(int32_t requestId, int32_t session, const void* loginRecord,
                         size_t recordSize, const TLX_LoginResumeTail& tail);

// The 21-byte client hello and keep-alive packets.
Packet BuildHello();
Packet BuildKeepAlive(int32_t session);

// The text body of the market-data subscribe (88) and unsubscribe (89)
// commands: each code followed by ",", then a zero byte. For 88 a code gives at
// most its first 31 characters and empty codes are skipped; for 89 codes are
// taken whole and only null entries are skipped. Empty when there is nothing
// to send.
Packet BuildSubscribeText(uint16_t cmd, std::span<const char* const> codes);

// --- front side ---

// An answer of `count` records of the command: 21 + 88 + count x record bytes
// (a subscribe answer is always 21 + 31), CMD, ApiVersion, PkgLen set, Last 1.
Packet GetResponseBufferFromCMD(uint16_t cmd, int32_t count);
// A report of the command's body size (extraBody more for the variable
// compact depth update), Last 1.
Packet GetReportBufferFromCMD(uint16_t cmd, int32_t extraBody = 0);
// The answer to `request` (its CMD and RequestID) whose info carries errorId
// and at most 80 bytes of errorMsg; it carries `count` zeroed records when
// errorId is 0 and none otherwise.
Packet GetErrBuf(const TLX_SocketPackageHead& request, int32_t errorId, std::string_view errorMsg,
                 int32_t count);
// The 21-byte hello reply and probe packets of a front.
Packet BuildHelloReply(int32_t session);
Packet GetServerCheckBuffer();

}  // namespace cl::net
