// The trade front's byte stream as the client receives it: cut into packets by
// the receive buffer (in reads of the sizes the input chooses) and dispatched
// to answer and report calls. Every record a call hands out is read whole;
// compact depth updates are rebuilt into depth quotes as the trader facade
// does.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz_support.h"
#include "net/command_table.h"
#include "net/package_head.h"
#include "net/receive_buffer_manager.h"
#include "net/trade_dispatch.h"
#include "quote/quote_records.h"

namespace {

using namespace cl;

class TouchingSink : public net::TradePacketSink {
  public:
    void OnAnswer(const TLX_SocketPackageHead& head, const void* record,
                  const CThostFtdcRspInfoField* info, bool) override {
        fuzz::Touch(record, size_t(net::TradeCommand(head.CMD).answerRecord));
        fuzz::Touch(info, sizeof *info);
    }
    void OnReport(const TLX_SocketPackageHead& head, const void* record,
                  const CThostFtdcRspInfoField* info) override {
        fuzz::Touch(info, sizeof *info);
        if (head.CMD == 244) {
            // What the trader facade does with it, its guard included.
            if (!record || size_t(head.PkgLen) < TLX_Price_Diff_Rec::kHeadSize) return;
            CThostFtdcDepthMarketDataField depth;
            quote::RebuildDepthFromDiff(*static_cast<const TLX_Price_Diff_Rec*>(record),
                                        size_t(head.PkgLen), depth);
            fuzz::Touch(&depth, sizeof depth);
            return;
        }
        // An error report hands the record after its info block.
        const int32_t body = net::TradeCommand(head.CMD).reportBody;
        fuzz::Touch(record, size_t(info ? body - net::kRspInfoSize : body));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    net::TReceiveBufferManager buffer(net::TradeHeadCheck);
    TouchingSink sink;
    net::Packet packet;
    // The first byte sets the read size (1..256 bytes), so packets arrive
    // split and joined the way TCP hands them over.
    const size_t step = size_t(in.Byte()) + 1;
    while (in.Left() > 0) {
        const std::vector<uint8_t> chunk = in.Bytes(step);
        buffer.SetBuf(chunk.data(), chunk.size());
        while (buffer.GetBuf(packet)) {
            // The hello reply is the session's own; what a handler throws
            // the reader logs and goes on, as here.
            if (packet.head().CMD == 1) continue;
            try {
                net::DispatchTradePacket(packet, sink);
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}
