/*
 * Tests TReceiveBufferManager, which gathers stream bytes passed to SetBuf and returns whole
 * packets from GetBuf. GetBuf returns false until a full header and its PkgLen body are buffered,
 * and it releases packets in arrival order. A header that fails validation discards everything
 * buffered, including any valid packets behind it, and the next SetBuf starts a new stream.
 * Pending reports how many bytes are kept, and Clear drops a partial packet.
 */
#include "net/receive_buffer_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace cl::net {
namespace {

// Every body byte is set to the low byte of rptId, so a packet cut at the wrong place would fail
// the byte comparison. The header is then copied over the first bytes.
std::vector<uint8_t> Report(uint16_t cmd, int32_t rptId, size_t body) {
    TLX_SocketPackageHead h{};
    h.CMD = cmd;
    h.ApiVersion = kApiVersion;
    h.Last = 1;
    h.PkgLen = int32_t(body);
    h.RptID = rptId;
    std::vector<uint8_t> bytes(kHeadSize + body, uint8_t(rptId));
    std::memcpy(bytes.data(), &h, kHeadSize);
    return bytes;
}

TEST(ReceiveBufferManager, WaitsForAWholeHeaderAndBody) {
    TReceiveBufferManager buffer;
    Packet p;
    const auto reply = BuildHelloReply(5);
    // Twenty bytes is one short of a header, so nothing comes out but all 20 bytes are kept. The
    // 21st byte completes the bodiless hello reply.
    buffer.SetBuf(reply.data(), 20);
    EXPECT_FALSE(buffer.GetBuf(p));
    EXPECT_EQ(20u, buffer.Pending());
    buffer.SetBuf(reply.data() + 20, 1);
    ASSERT_TRUE(buffer.GetBuf(p));
    EXPECT_EQ(5, int32_t(p.head().SessionID));
    EXPECT_EQ(0u, buffer.Pending());

    const auto order = Report(201, 3, 656);
    // Three hundred bytes hold the header and only part of the 656-byte body.
    buffer.SetBuf(order.data(), 300);
    EXPECT_FALSE(buffer.GetBuf(p));
    buffer.SetBuf(order.data() + 300, order.size() - 300);
    ASSERT_TRUE(buffer.GetBuf(p));
    EXPECT_EQ(order.size(), p.size());
    EXPECT_EQ(0, std::memcmp(order.data(), p.data(), order.size()));
}

TEST(ReceiveBufferManager, PacketsLeaveInArrivalOrder) {
    TReceiveBufferManager buffer;
    std::vector<uint8_t> stream;
    for (int id = 1; id <= 3; ++id) {
        auto r = Report(202, id, 336);
        stream.insert(stream.end(), r.begin(), r.end());
    }
    const auto partial = Report(202, 4, 336);
    stream.insert(stream.end(), partial.begin(), partial.begin() + 100);
    // Three whole reports are followed by the first 100 bytes of a fourth. Those bytes wait in the
    // buffer until the rest of the fourth report arrives.
    buffer.SetBuf(stream.data(), stream.size());
    Packet p;
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(buffer.GetBuf(p));
        EXPECT_EQ(id, int32_t(p.head().RptID));
    }
    EXPECT_FALSE(buffer.GetBuf(p));
    buffer.SetBuf(partial.data() + 100, partial.size() - 100);
    ASSERT_TRUE(buffer.GetBuf(p));
    EXPECT_EQ(4, int32_t(p.head().RptID));
}

TEST(ReceiveBufferManager, BadHeaderDropsEverythingBuffered) {
    struct Case {
        const char* what;
        uint16_t version;
        int32_t pkgLen;
        uint16_t cmd;
    } cases[] = {
        {"old version", 6314, 0, 201},
        {"negative length", kApiVersion, -5, 201},
        {"unknown command", kApiVersion, 0, 150},
        {"body over 64 MiB", kApiVersion, kMaxPkgLen + 1, 31},
    };
    // In each case the first header is spoiled, and a valid packet follows in the same SetBuf.
    // Both are lost, because once a header fails there is no boundary left to resume from.
    for (const Case& c : cases) {
        TReceiveBufferManager buffer;
        auto bytes = Report(c.cmd, 1, 0);
        TLX_SocketPackageHead h;
        std::memcpy(&h, bytes.data(), kHeadSize);
        h.ApiVersion = c.version;
        h.PkgLen = c.pkgLen;
        std::memcpy(bytes.data(), &h, kHeadSize);
        const auto good = Report(201, 2, 656);
        bytes.insert(bytes.end(), good.begin(), good.end());
        buffer.SetBuf(bytes.data(), bytes.size());
        Packet p;
        EXPECT_FALSE(buffer.GetBuf(p)) << c.what;
        EXPECT_EQ(0u, buffer.Pending()) << c.what;
        // The stream starts afresh with the next bytes.
        buffer.SetBuf(good.data(), good.size());
        EXPECT_TRUE(buffer.GetBuf(p)) << c.what;
    }
}

TEST(ReceiveBufferManager, ExactlyMaxBodyIsAcceptedAndAwaited) {
    TReceiveBufferManager buffer;
    auto head = Report(31, 1, 0);
    TLX_SocketPackageHead h;
    std::memcpy(&h, head.data(), kHeadSize);
    // The bound is inclusive: a body of exactly kMaxPkgLen keeps the header waiting rather than
    // discarding it.
    h.PkgLen = kMaxPkgLen;
    std::memcpy(head.data(), &h, kHeadSize);
    buffer.SetBuf(head.data(), head.size());
    Packet p;
    EXPECT_FALSE(buffer.GetBuf(p));
    EXPECT_EQ(kHeadSize, buffer.Pending());  // kept, waiting for the body
}

TEST(ReceiveBufferManager, ClearForgetsAPartialPacket) {
    TReceiveBufferManager buffer;
    const auto order = Report(201, 3, 656);
    // Without the Clear, the next report's bytes would be read as the rest of the 656-byte body
    // begun here.
    buffer.SetBuf(order.data(), 100);
    buffer.Clear();
    const auto next = Report(202, 9, 336);
    buffer.SetBuf(next.data(), next.size());
    Packet p;
    ASSERT_TRUE(buffer.GetBuf(p));
    EXPECT_EQ(9, int32_t(p.head().RptID));
}

}  // namespace
}  // namespace cl::net
