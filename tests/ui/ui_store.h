// A store filled the way the login fills it, for the window tests that show
// a small market better than the simulator would: a few instruments with
// Chinese names, their quotes, and a program folder of their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "net/ctp_records.h"
#include "state/trade_store.h"

class QWidget;

namespace cl::ui::test {

struct TInstrumentSpec {
    const char* id;
    const char* name;  // UTF-8
    const char* product;
    const char* exchange;
    double tick;
    int32_t multiple;
};

// rb2410 螺纹钢2410 (SHFE, tick 1), rb2501, au2412 黄金2412 (tick 0.02), and
// SR501 白糖501 (CZCE, tick 1).
extern const TInstrumentSpec kInstruments[4];

// A depth record of `id` at `last` around a previous settlement `pre`.
CThostFtdcDepthMarketDataField Quote(std::string_view id, double last, double pre);

// A domestic store without a message thread, holding kInstruments (and
// `extra` more instruments "ex0001", ... of product "ex"), each quoted, with
// AppPath a fresh temporary folder removed with the object.
class TUiStore {
  public:
    explicit TUiStore(int extra = 0);
    ~TUiStore();
    TUiStore(const TUiStore&) = delete;
    TUiStore& operator=(const TUiStore&) = delete;

    state::TTradeStore store{false};
    const std::filesystem::path& Dir() const { return dir_; }
    // Replaces the stored quote of an instrument (price format kept).
    void SetQuote(const CThostFtdcDepthMarketDataField& q) { store.ReplaceQuote(q); }
    int32_t Index(std::string_view id) const { return store.FindInstrument(id); }

  private:
    std::filesystem::path dir_;
};

// Saves a widget's picture under /tmp/chengling-ui/<name>.png to look at.
void SavePicture(QWidget& w, const std::string& name);

}  // namespace cl::ui::test
