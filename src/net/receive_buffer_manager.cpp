/*
 * SetBuf first compacts away bytes already taken, then appends. GetBuf reads the header at the
 * consumed offset, tests it and hands out one whole packet. Every step runs under the one mutex.
 */
#include "net/receive_buffer_manager.h"

#include <cstring>

namespace cl::net {

bool TradeHeadCheck(const TLX_SocketPackageHead& head) {
    return head.CheckValid();
}

TReceiveBufferManager::TReceiveBufferManager(HeadCheck check) : check_(check) {}

void TReceiveBufferManager::SetBuf(const uint8_t* buf, size_t len) {
    std::lock_guard<std::mutex> guard(lock_);
    if (consumed_ > 0) {
        FBuffers.erase(FBuffers.begin(), FBuffers.begin() + ptrdiff_t(consumed_));
        consumed_ = 0;
    }
    FBuffers.insert(FBuffers.end(), buf, buf + len);
}

bool TReceiveBufferManager::GetBuf(Packet& out) {
    std::lock_guard<std::mutex> guard(lock_);
    const size_t available = FBuffers.size() - consumed_;
    if (available < kHeadSize) return false;
    const uint8_t* start = FBuffers.data() + consumed_;
    TLX_SocketPackageHead head;
    // Copied into a local header rather than read in place through the byte pointer, whose
    // position in the buffer is arbitrary.
    std::memcpy(&head, start, kHeadSize);
    if (!check_(head) || head.PkgLen > kMaxPkgLen) {
        FBuffers.clear();
        consumed_ = 0;
        return false;
    }
    // With PkgLen 20, a packet spans kHeadSize + 20 bytes; if fewer are available, nothing is
    // consumed and the call waits for the next append.
    const size_t total = kHeadSize + size_t(head.PkgLen);
    if (available < total) return false;
    out.Assign(start, total);
    consumed_ += total;
    // Resetting once everything is consumed lets the next SetBuf skip its erase.
    if (consumed_ == FBuffers.size()) {
        FBuffers.clear();
        consumed_ = 0;
    }
    return true;
}

void TReceiveBufferManager::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    FBuffers.clear();
    consumed_ = 0;
}

size_t TReceiveBufferManager::Pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return FBuffers.size() - consumed_;
}

}  // namespace cl::net
