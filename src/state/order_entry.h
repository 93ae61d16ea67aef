// The rules that turn a trader's action into orders: the three-key panel,
// the standard panel, closing from the close button, the position grid or a
// chart, and cancelling a working order. The windows only collect what the
// user typed, show the confirmation or the error this class returns, and
// hand the ticket back on Yes; they hold no trading rule of their own.
//
// Each action is two steps. Prepare* checks the input in its fixed order and
// returns a ticket: either an error (a message box; nothing is sent) or the
// confirmation text together with every value the orders will carry,
// captured now, so the order that is sent is the order that was shown.
// Execute sends what a confirmed ticket describes and returns the toasts to
// show.
//
// Threads: Prepare* read the store only (any thread, no waiting). Execute
// sends through the connection context and may refresh a quote first, which
// waits for an answer: call it on a worker, never on the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::state {

class TApiContext;
class TTradeStore;

enum class TOrderPath : uint8_t {
    None,           // an error ticket
    ButtonOpen,     // three-key buy or sell
    Normal,         // standard panel
    ThreeKeyClose,  // three-key close button
    GridClose,      // close column of the position grid
    ChartOrder,     // buy or sell requested by a chart
    Cancel,         // cancel glyph of the working-order grid
};

// A checked action, ready for its confirmation.
struct TOrderTicket {
    TOrderPath Path = TOrderPath::None;
    std::string Error;    // non-empty: show it in a message box, send nothing
    std::string Confirm;  // the confirmation text (UTF-8, "\r\n" line breaks)
    bool DefaultYes = true;

    // Captured when the ticket was made.
    std::string InstrumentID;
    char Direction = '0';
    char Offset = '0';
    double Price = 0;
    int32_t Volume = 0;
    bool AutoOpenClose = false;  // chart orders
    // The close button's and the grid's position line, and for a chart order
    // with automatic open/close the opposite line (Volume 0 when none).
    TPositionRec Position{};
    bool CloseTodayFirst = false;  // the line keeps today's volume apart
    CThostFtdcOrderField Order{};  // the order to cancel

    bool Ok() const { return Error.empty() && Path != TOrderPath::None; }
};

// What a confirmed ticket did.
struct TOrderOutcome {
    std::string Error;                // a message box (nothing was sent)
    std::vector<std::string> Toasts;  // results, in the order they happened
    int32_t OrdersSent = 0;           // orders and cancel requests handed on
};

// How the three-key close button and the standard panel's close preset look
// for a position line.
struct TCloseButtonState {
    bool Enabled = false;
    uint32_t Fill = 0xFFFFF5EE;
    std::string Caption = "平  仓";
    std::string Hint;  // "今:2 昨:3" / "可平:5" / ""
    int32_t Tag = 0;   // 0 the close sells (a long), 1 it buys (a short)
    int32_t ThreeKeyVolume = 0;
    // The standard panel preset (valid when Enabled).
    char NormalDirection = '1';
    char NormalOffset = '1';
    int32_t NormalVolume = 0;
    double NormalPrice = 0;
    std::optional<TPositionRec> Position;
};

// Closable volumes of a line: all, today's and older.
int32_t ClosableVolume(const TPositionRec& p);
int32_t ClosableToday(const TPositionRec& p);
int32_t ClosableOlder(const TPositionRec& p);

class TOrderEntry {
  public:
    explicit TOrderEntry(TApiContext& api);

    // Three-key buy-open (sell false) or sell-open. priceKind as in
    // price_kinds.h; overTicks the over-price in ticks.
    TOrderTicket PrepareButtonOrder(const TActiveCode& code, bool sell, int32_t volume,
                                    int32_t priceKind, int32_t overTicks) const;
    // Standard panel: direction '0'/'1', offset '0', '1' or '3'.
    TOrderTicket PrepareNormalOrder(const TActiveCode& code, char direction, char offset,
                                    int32_t volume, double price) const;
    // Three-key close: buttonTag as TCloseButtonState::Tag, caption the
    // button's caption as shown ("平  多", "平今优先", ...).
    TOrderTicket PrepareThreeKeyClose(const TActiveCode& code, int32_t buttonTag, int32_t volume,
                                      int32_t priceKind, int32_t overTicks,
                                      const std::string& caption) const;
    // Close column of the position grid, for the row's line.
    TOrderTicket PrepareGridClose(const TPositionRec& row) const;
    // A chart's buy or sell request.
    TOrderTicket PrepareChartOrder(const TActiveCode& code, bool sell, int32_t volume,
                                   bool autoOpenClose) const;
    // Cancel glyph of the working-order grid (default button No).
    TOrderTicket PrepareCancel(const CThostFtdcOrderField& order) const;

    // Sends what a confirmed ticket describes (a worker thread).
    TOrderOutcome Execute(const TOrderTicket& ticket);

    // The close button for a line; with no line, the first line of the
    // selected instrument (none: the disabled button).
    TCloseButtonState CloseButtonState(const TActiveCode& code,
                                       const std::optional<TPositionRec>& row) const;

    // One order to the trade front: true when it was handed on; message gets
    // the reason otherwise. A negative price with no last price refreshes the
    // quote first; a price of 0 or less takes the ask (buy) or bid (sell).
    bool CommitOrder(const std::string& id, int32_t volume, char direction, char offset,
                     double price, std::string& message);
    // Closes up to `volume` of a line (0 or less: all closable), today's lots
    // first where the exchange keeps them apart; volume is reduced by what
    // was closed. Toasts are appended.
    bool ClosePos(const TPositionRec& pos, double price, int32_t& volume,
                  std::vector<std::string>& toasts);

  private:
    std::optional<TPositionRec> FindLine(const std::string& id, char direct) const;
    std::optional<CThostFtdcDepthMarketDataField> Quote(const std::string& id) const;
    bool Domestic() const;
    std::string Confirmation(const std::string& id, char direction, const std::string& what,
                             double price, int32_t volume) const;

    // CommitOrder and ClosePos, counting the orders handed on in sent.
    bool Commit(const std::string& id, int32_t volume, char direction, char offset, double price,
                std::string& message, int32_t& sent);
    bool Close(const TPositionRec& pos, double price, int32_t& volume,
               std::vector<std::string>& toasts, int32_t& sent);

    TApiContext& api_;
    TTradeStore& store_;
};

}  // namespace cl::state
