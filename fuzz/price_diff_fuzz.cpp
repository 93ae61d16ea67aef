// Compact quote updates: a depth quote and an update record from the input.
// Applying and rebuilding never read past the record's bytes, and an update
// made from two quotes turns the first into the second on every field the
// update format carries.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "net/ctp_records.h"
#include "quote/quote_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cl;
    constexpr size_t kDepth = sizeof(CThostFtdcDepthMarketDataField);
    fuzz::Input in(data, size);
    CThostFtdcDepthMarketDataField before{};
    const std::vector<uint8_t> quoteBytes = in.Bytes(kDepth);
    if (!quoteBytes.empty()) std::memcpy(&before, quoteBytes.data(), quoteBytes.size());

    // The rest is the update as it sits in a packet body, copied to a heap
    // block of exactly its size (aligned as malloc aligns), so reading one
    // byte too far is caught.
    const std::vector<uint8_t> rest = in.Rest();
    if (!rest.empty()) {  // shorter than the head too: nothing may be read then
        auto* exact = static_cast<uint8_t*>(std::malloc(rest.size()));
        std::memcpy(exact, rest.data(), rest.size());
        const auto& rec = *reinterpret_cast<const TLX_Price_Diff_Rec*>(exact);
        CThostFtdcDepthMarketDataField applied = before;
        quote::ApplyPriceDiff(applied, rec, rest.size());
        CThostFtdcDepthMarketDataField rebuilt;
        quote::RebuildDepthFromDiff(rec, rest.size(), rebuilt);
        fuzz::Touch(&applied, sizeof applied);
        fuzz::Touch(&rebuilt, sizeof rebuilt);

        // Round trip: the differences between `before` and `applied`, applied
        // to `before`, give `applied` again on every mapped field.
        TLX_Price_Diff_Entry entries[quote::kPriceDiffMaxIndex + 1];
        const int32_t n = quote::DiffDepth(before, applied, entries);
        CThostFtdcDepthMarketDataField again = before;
        quote::ApplyPriceDiff(again, std::span<const TLX_Price_Diff_Entry>(entries, size_t(n)));
        for (uint16_t i = 0; i <= quote::kPriceDiffMaxIndex; ++i) {
            const quote::PriceDiffFieldInfo* f = quote::PriceDiffField(i);
            const size_t width = f->isDouble ? sizeof(double) : sizeof(int32_t);
            if (std::memcmp(reinterpret_cast<const uint8_t*>(&again) + f->offset,
                            reinterpret_cast<const uint8_t*>(&applied) + f->offset, width) != 0)
                std::abort();
        }
        std::free(exact);
    }
    return 0;
}
