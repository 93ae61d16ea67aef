/*
 * Turns one trade packet into calls on the sink. The command's table entry decides the route:
 * commands in the answer range go out by answer shape, and every other command goes out by report
 * kind. Each listed case returns after its calls. Every record pointer, the response info
 * included, comes from SafeRecord, so it either points into the packet or at a zero-filled copy of
 * full size.
 */
#include "net/trade_dispatch.h"

#include <cstring>
#include <vector>

#include "net/command_table.h"
#include "net/trade_command_ids.h"

namespace cl::net {
namespace {

// A record of `size` bytes at `p` when the packet holds at least that much
// from p on; otherwise a zero-filled copy of what it holds.
class SafeRecord {
  public:
    // Returns p when the packet holds size bytes from p on. Otherwise it copies the bytes that are
    // there into scratch, rounded up to whole 8-byte words (a 20-byte record takes 3 words), and
    // returns that copy, which the next Get on the same object may replace.
    const void* Get(const Packet& packet, const uint8_t* p, size_t size) {
        if (!p) return nullptr;
        const size_t available = size_t(packet.data() + packet.size() - p);
        if (available >= size) return p;
        scratch_.assign((size + 7) / 8, 0);
        std::memcpy(scratch_.data(), p, available);
        return scratch_.data();
    }

  private:
    std::vector<uint64_t> scratch_;
};

}  // namespace

void DispatchTradePacket(const Packet& packet, TradePacketSink& sink,
                         const std::function<void(const std::string&)>& log) {
    const TLX_SocketPackageHead& head = packet.head();
    const CommandInfo& info = TradeCommand(head.CMD);
    // There are two scratch owners because the response info must stay valid while record is
    // refilled for each entry of a list.
    SafeRecord record, rspInfo;
    const auto* rsp = static_cast<const CThostFtdcRspInfoField*>(
        rspInfo.Get(packet, head.GetReadData(), sizeof(CThostFtdcRspInfoField)));

    if (head.CMD >= net::cmd::kAuthenticate && head.CMD <= kLastAnswerCommand) {
        switch (info.shape) {
            // A single answer is always the last call for its request.
            case AnswerShape::Single:
                sink.OnAnswer(head,
                              record.Get(packet, head.GetRspData(), size_t(info.answerRecord)), rsp,
                              true);
                return;
            // A subscribe body has no response info, so its record starts at the read data and the
            // sink gets null info.
            case AnswerShape::Subscribe:
                sink.OnAnswer(head,
                              record.Get(packet, head.GetReadData(), size_t(info.answerRecord)),
                              nullptr, head.Last == 1);
                return;
            case AnswerShape::List: {
                const int32_t s = info.answerRecord;
                // Counts the records that follow the response info. With 3*s bytes, n = 3: the
                // calls run with n at 2, 1 and 0, only the third is flagged last, and p advances
                // twice. With n = 0 there is still one call, flagged last when head.Last is 1.
                int32_t n = (head.PkgLen - kRspInfoSize) / s;
                const uint8_t* p = head.GetRspData();
                const bool last = head.Last == 1;
                do {
                    --n;
                    sink.OnAnswer(head, record.Get(packet, p, size_t(s)), rsp, last && n <= 0);
                    if (n > 0) p += s;
                } while (n > 0);
                return;
            }
            case AnswerShape::None:
                return;
        }
    }

    switch (info.reportKind) {
        case ReportKind::Report: {
            if (head.CMD == net::cmd::kRtnTrade && log) log("OnRtnTrade Call");
            // The compact update's length varies; its receiver reads PkgLen.
            const size_t size =
                head.CMD == net::cmd::kRtnDepthMarketDataDiff ? 0 : size_t(info.reportBody);
            sink.OnReport(head, record.Get(packet, head.GetReadData(), size), nullptr);
            return;
        }
        // An error report puts its response info first, so the record is the body that follows it.
        case ReportKind::ErrReport:
            sink.OnReport(
                head, record.Get(packet, head.GetRspData(), size_t(info.reportBody - kRspInfoSize)),
                rsp);
            return;
        case ReportKind::None:
            return;
    }
}

}  // namespace cl::net
