// Every numbered message the windows switch on, with what its two parameters
// carry, in one list. Core code posts them through TTradeStore::PostUIMessage;
// the UI's delivery function hands each to the window that handles it.
//
// CL_UI_MESSAGES(X) calls X(name, number, wParam, lParam, meaning) once per
// message; the texts say what WParam and LParam carry and are also what
// UiMessageInfo returns, so a log line can name a message.
#pragma once

#include <cstddef>
#include <cstdint>

// clang-format off
#define CL_UI_MESSAGES(X)                                                                         \
    X(kMsgFloatTrade, 1034, "instrument index of the trade", "0",                                 \
      "to the floating order window: a trade happened; it reloads the positions when the index "  \
      "is its instrument")                                                                        \
    X(kMsgQuoteChanged, 1125, "change flags (kQuote...), with kQuoteTick the tick's number in "   \
      "the high 32 bits (QuoteMessageWParam); 0 for funds only",                                  \
      "instrument index; -1 for funds only",                                                      \
      "a quote changed, or (WParam 0, LParam -1) the marked funds changed")                       \
    X(kMsgTradeLost, 1126, "disconnect reason (0x1001 read, 0x1002 write, 0x2001 time-out)", "0", \
      "the trade connection was lost after having been up")                                       \
    X(kMsgOrderRefused, 1127, "0", "non-zero when the refusal concerns the closable volume",      \
      "an order insert was refused")                                                              \
    X(kMsgOrdersQueried, 1128, "0", "-1", "the order query finished")                             \
    X(kMsgTradesQueried, 1129, "0", "0", "the trade query finished")                              \
    X(kMsgPositionsQueried, 1130, "0", "0", "the position query finished")                        \
    X(kMsgDetailsQueried, 1131, "0", "0", "the position-detail query finished")                   \
    X(kMsgFundsChanged, 1132, "0", "0",                                                           \
      "the trading account changed (account answer or bank transfer report)")                     \
    X(kMsgOrderReport, 1135, "0 ordinary order, 1 condition order",                               \
      "the order's former row in its list; -1 new (new orders are listed first)",                 \
      "an order report was filed")                                                                \
    X(kMsgTradeReport, 1136, "row of the new trade in the trade list (0: newest first)",          \
      "instrument index the trade was applied to; below 0 unknown or without rates",              \
      "a trade report was applied")                                                               \
    X(kMsgTradeReconnected, 1139, "0", "1",                                                       \
      "the trade front reconnected while logged in; the main window logs in again")               \
    X(kMsgBanksQueried, 1140, "0", "0", "the contract-bank query finished")                       \
    X(kMsgInstrumentPicked, 1141, "instrument index",                                             \
      "-1 close the picker only; 0 select; 1 select and show the chart page",                     \
      "the instrument picker chose an instrument")                                                \
    X(kMsgFavouritesChanged, 1142, "0", "0", "the favourites list was changed in the picker")     \
    X(kMsgPasswordAnswered, 1143, "ErrorID; 0 success, 1 when unknown", "0",                      \
      "the password change was answered")                                                         \
    X(kMsgForeignStatus, 1624, "0", "0",                                                          \
      "foreign server: an instrument-status report without instrument id arrived")               \
    X(kMsgQuoteLinkLost, 1625, "0", "1 query link, 0 subscription link",                          \
      "a market-data link was lost")                                                              \
    X(kMsgQuoteLoggedIn, 1626, "1", "1 query link, 0 subscription link",                          \
      "a market-data link logged in (again)")                                                     \
    X(kMsgLoginComplete, 1724, "1 after a successful login; 0 when the login window closed",      \
      "the same as WParam", "the login sequence ended; the main window finishes its set-up")
// clang-format on

namespace cl::state {

#define CL_UI_MESSAGE_CONSTANT(name, number, wParam, lParam, meaning) \
    inline constexpr uint16_t name = number;
CL_UI_MESSAGES(CL_UI_MESSAGE_CONSTANT)
#undef CL_UI_MESSAGE_CONSTANT

struct TUiMessageInfo {
    uint16_t Number;
    const char* Name;  // the constant's name, e.g. "kMsgTradeLost"
    const char* WParam;
    const char* LParam;
    const char* Meaning;
};

inline constexpr TUiMessageInfo kUiMessages[] = {
#define CL_UI_MESSAGE_INFO(name, number, wParam, lParam, meaning) \
    {number, #name, wParam, lParam, meaning},
    CL_UI_MESSAGES(CL_UI_MESSAGE_INFO)
#undef CL_UI_MESSAGE_INFO
};

// The entry of a message number, or null for a number nobody posts.
constexpr const TUiMessageInfo* UiMessageInfo(uint16_t number) {
    for (const TUiMessageInfo& m : kUiMessages) {
        if (m.Number == number) return &m;
    }
    return nullptr;
}

namespace detail {
constexpr bool UiMessageNumbersUnique() {
    constexpr size_t n = sizeof kUiMessages / sizeof kUiMessages[0];
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            if (kUiMessages[i].Number == kUiMessages[j].Number) return false;
        }
    }
    return true;
}
}  // namespace detail
// A window switches on the number: two messages sharing one would be handled
// as each other.
static_assert(detail::UiMessageNumbersUnique(), "two UI messages share a number");

}  // namespace cl::state
