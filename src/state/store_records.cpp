#include "state/store_records.h"

#include <algorithm>
#include <cctype>

#include "net/ctp_text.h"

namespace cl::state {

TActiveCode TActiveCode::Create(int32_t idx, std::string_view C) {
    TActiveCode a{};
    a.Index = idx;
    cl::net::WriteRaw(a.Code, C);
    return a;
}

const char* TTickRec::GetTickDirectName() const {
    // One table of tick names in the program: the quote records own it.
    TLX_Price_Tick t{};
    t.TickDirect = TickDirect;
    return t.GetTickDirectName();
}

int32_t TProdcutTradeSpans::IndexOf(std::string_view P) const {
    if (P.empty()) return -1;
    std::string upper(P);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    for (size_t i = 0; i < products.size(); ++i) {
        if (products[i] == upper) return int32_t(i);
    }
    return -1;
}

int32_t TProdcutTradeSpans::CheckTime(double t) const {
    // Compared on the time of day at millisecond resolution, so a full
    // date-time works and float noise in the fractions cannot move a boundary.
    const int32_t ms = cl::quote::MillisecondOfDay(t);
    for (size_t i = 0; i < spans.size(); ++i) {
        const int32_t open = cl::quote::MillisecondOfDay(spans[i].open);
        const int32_t close = cl::quote::MillisecondOfDay(spans[i].close);
        const bool inside = close >= open ? (ms >= open && ms < close) : (ms >= open || ms < close);
        if (inside) return int32_t(i);
    }
    return -1;
}

}  // namespace cl::state
