// Cuts the received byte stream into whole packets.
//
// Bytes are appended as they arrive and packets leave in arrival order. A
// header that fails the protocol's acceptance test, or announces a body over
// kMaxPkgLen, drops everything buffered: there is no resynchronisation on a
// stream once it is known to be broken.
//
// Consumed bytes are skipped with an offset and the buffer is compacted once
// per append, so cutting a read that holds thousands of packets costs one pass
// over the bytes rather than a move per packet.
//
// Thread-safe: every operation holds the manager's own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "net/package_head.h"

namespace cl::net {

// The header acceptance test of one protocol (trade or market data).
using HeadCheck = bool (*)(const TLX_SocketPackageHead& head);
bool TradeHeadCheck(const TLX_SocketPackageHead& head);

class TReceiveBufferManager {
  public:
    // The front-side record of a connection; the client leaves it empty.
    struct TClientConnectionInfo {
        int32_t FrontID = 0;
        char IP[16] = {};
        int32_t Port = 0;
        char Account[13] = {};
        bool IsLogined = false;
        bool IsAuthed = false;
        uint32_t LastHeartTime = 0;
    };

    explicit TReceiveBufferManager(HeadCheck check = TradeHeadCheck);

    // Appends len bytes.
    void SetBuf(const uint8_t* buf, size_t len);
    // Takes out the oldest complete packet into out (reusing its storage when
    // large enough). False when no complete packet is buffered, or when the
    // buffered header was bad and the buffer was emptied.
    bool GetBuf(Packet& out);
    // Drops every buffered byte.
    void Clear();
    // Bytes buffered and not yet taken out.
    size_t Pending() const;

    TClientConnectionInfo FInfo;

  private:
    HeadCheck check_;
    mutable std::mutex lock_;
    std::vector<uint8_t> FBuffers;
    size_t consumed_ = 0;  // bytes at the front of FBuffers already taken out
};

}  // namespace cl::net
