// The market-data fronts' byte streams as the client receives them: cut into
// packets by the receive buffer with the market-data header test, decoded by
// the quote session client and handled by the query and subscription facades
// into a real client store (instruments, depth quotes rebuilt from compact
// updates, trading-time JSON, history records).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "fuzz_support.h"
#include "net/package_head.h"
#include "net/receive_buffer_manager.h"
#include "quote/quote_api.h"
#include "quote/quote_command_table.h"
#include "state/api_context.h"
#include "state/trade_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cl;
    fuzz::Input in(data, size);
    // A fresh store per input, so one input never depends on the last; no
    // message thread, so posted messages are dropped.
    state::TTradeStore store(false);
    state::TApiContext ctx(store);
    quote::TQueryQuote query(ctx);
    quote::TLongQuote live(ctx);
    net::TReceiveBufferManager buffer(quote::QuoteHeadCheck);
    net::Packet packet;
    // First byte: the read size (bit 7 picks the subscription connection,
    // the rest 1..128 bytes).
    const uint8_t first = in.Byte();
    auto& session = (first & 0x80) ? live.Session().Session() : query.Session().Session();
    const size_t step = size_t(first & 0x7F) + 1;
    while (in.Left() > 0) {
        const std::vector<uint8_t> chunk = in.Bytes(step);
        buffer.SetBuf(chunk.data(), chunk.size());
        while (buffer.GetBuf(packet)) {
            // The hello reply is the session's own; what a handler throws
            // the reader logs and goes on, as here.
            if (packet.head().CMD == 1) continue;
            try {
                session.OnPackage(packet);
            } catch (const std::exception&) {
            }
        }
    }
    fuzz::Touch(&first, 1);
    return 0;
}
