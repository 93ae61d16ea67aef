/*
 * Builds the snapshot models behind the trading grids. Each Make function pairs a column list with
 * two lambdas. One reads the rows from the store, which is captured by reference, so the store
 * must outlive the model. The other maps a record and a column index to a TCellView. The switch
 * cases must follow the order of the column list, because the index is the column's position in
 * it. The cell lambdas hold a copy of the shared name cache, so every model asks the store at most
 * once per instrument id until the cache is cleared.
 */
#include "ui/grid_models.h"

#include <cstring>

#include "net/ctp_text.h"
#include "state/name_tables.h"
#include "state/order_entry.h"
#include "state/stop_loss_center.h"
#include "state/trade_store.h"
#include "ui/cell_delegate.h"
#include "ui/display_format.h"

namespace cl::ui {
namespace {

constexpr Qt::Alignment kLeft = Qt::AlignLeft;
constexpr Qt::Alignment kRight = Qt::AlignRight;

// The component name is read as Latin-1 and the header as UTF-8, because only the headers hold
// Chinese text.
TGridColumn Col(const char* name, const char* header, int width, bool hidden = false) {
    return {QString::fromLatin1(name), QString::fromUtf8(header), width, hidden};
}

template <size_t N>
QString Ascii(const char (&field)[N]) {
    // Ids and times are ASCII; CTP pads some ids (OrderSysID, TradeID) with blanks.
    return QString::fromLatin1(net::Raw(field)).trimmed();
}

// Free text such as the status message goes through net::ReadText instead of the Latin-1 path that
// Ascii uses for ids and times.
template <size_t N>
QString Text(const char (&field)[N]) {
    return QString::fromStdString(net::ReadText(field));
}

QString Name(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The defaults give black, left-aligned text with no glyph.
TCellView Cell(QString text, uint32_t colour = kBlack, Qt::Alignment align = kLeft) {
    return {std::move(text), colour, align, kGlyphNone};
}

// Buy and sell with their colours and sides.
TCellView Direction(char d, uint32_t buy, uint32_t sell) {
    // Only '0' counts as buy: it gets the buy colour and left alignment. Every other character
    // takes the sell colour and is right-aligned, so the two sides separate visually in the
    // column.
    const bool isBuy = d == '0';
    return Cell(Name(state::DirectionName(d)), isBuy ? buy : sell, isBuy ? kLeft : kRight);
}

TCellView Offset(char o, uint32_t open, uint32_t other) {
    // Only '0' counts as open and sits on the left. Every other offset flag takes the second
    // colour and is right-aligned.
    const bool isOpen = o == '0';
    return Cell(Name(state::OffsetName(o)), isOpen ? open : other, isOpen ? kLeft : kRight);
}

// Profits always show two decimals, and ColourByProfit picks between the two given colours by the
// value.
TCellView Profit(double v, uint32_t positive, uint32_t other) {
    return Cell(FixedText(v, 2), ColourByProfit(v, positive, other));
}

}  // namespace

// The key stops at the first NUL or at size, so an id that fills its whole array still gives a
// bounded string. The first lookup asks the store and caches the answer, even an empty one, until
// Clear. The returned reference stays valid across later inserts because unordered_map does not
// move its nodes; only Clear invalidates it.
const QString& TNameCache::Name(const char* id, size_t size) {
    const std::string key(id, ::strnlen(id, size));
    auto it = names_.find(key);
    if (it == names_.end())
        it = names_.emplace(key, QString::fromStdString(store_.InstrumentName(key))).first;
    return it->second;
}

TPositionModel* MakePositionModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names,
                                  TStopsSource stops) {
    std::vector<TGridColumn> cols = {
        Col("SC_PosCode", "合约", 80),
        Col("SC_Pos_CodeName", "名称", 100),
        Col("SC_PosDirect", "方向", 50),
        Col("SC_PosPosition", "持仓/今", 70),
        Col("SC_PosValid", "可平", 50),
        Col("SC_PosProfit", "持仓盈亏", 90),
        Col("SC_PosProfitTrade", "逐笔盈亏", 90),
        Col("SC_Pos_TP", "止盈", 70),
        Col("SC_PosAvg", "持仓均价", 90),
        Col("SC_Pos_SL", "止损", 70),
        Col("SC_PosMargin", "保证金", 90),
        Col("SC_Pos_Cry", "币种", 50, true),
        Col("GC_Pos_Close", "", 44),
    };
    // The lambda keeps its own shared_ptr to the names and owns the stops source, so it does not
    // depend on the builder's locals.
    auto cell = [names, stops = std::move(stops)](const state::TPositionRec& p,
                                                  int column) -> TCellView {
        switch (column) {
            case 0:
                return Cell(Ascii(p.Code));
            case 1:
                return Cell(names->Name(p.Code));
            case 2:
                return Direction(p.Direct, 0xFF8B0000, 0xFF006400);
            case 3:
                // Today's volume is appended only when it is above zero: Volume 5 with TVol 2
                // shows "5/2", and with TVol 0 it shows just "5".
                return Cell(p.TVol > 0 ? IntText(p.Volume) + u'/' + IntText(p.TVol)
                                       : IntText(p.Volume));
            case 4:
                return Cell(IntText(state::ClosableVolume(p)));
            case 5:
                return Profit(p.Profit, 0xFFFF0000, 0xFF008000);
            case 6:
                return Profit(p.ProfitByTrade, 0xFF8B0000, 0xFF006400);
            case 7:
            case 9: {
                // The centre is fetched on every paint, because the source may return null while
                // the stop-loss centre is absent. In that case, and when no price is set for this
                // code and direction, the cell shows kNoValueText.
                const state::TStopLossCenter* c = stops ? stops() : nullptr;
                double price = 0;
                const std::string_view code = net::Raw(p.Code);
                // Column 7 asks for the take-profit price and column 9 for the stop price; the two
                // prices get different colours below.
                const bool set = c && (column == 7 ? c->GetCodeTakePrice(code, p.Direct, price)
                                                   : c->GetCodeStopPrice(code, p.Direct, price));
                if (!set) return Cell(kNoValueText);
                return Cell(PlainText(price), column == 7 ? 0xFFDC3233 : 0xFF409F5F);
            }
            case 8:
                return Cell(TrimmedText(p.AvgPrice));
            case 10:
                return Cell(FixedText(p.UseMargin, 2));
            case 11:
                return Cell(Ascii(p.Currency));
            case 12:
                // The close glyph appears only while ClosableVolume is positive, so a row with
                // nothing closable gives no click target.
                return {{}, kBlack, kLeft, state::ClosableVolume(p) > 0 ? kGlyphClose : kGlyphNone};
            // Indices past the last column give an empty cell.
            default:
                return {};
        }
    };
    // The row source calls PositionRows on every refresh instead of holding a copy, so each
    // refresh takes a new snapshot.
    return new TPositionModel(
        std::move(cols), [&store] { return store.PositionRows(); }, std::move(cell));
}

namespace {

// The working orders' cancel glyph is drawn in every row, so the two empty
// rows after an order query show it too.
class TWorkingOrderModel final : public TOrderModel {
  public:
    using TOrderModel::TOrderModel;
    // Rows past the end of the list show only the cancel glyph, in the same column as the filled
    // rows.
    TCellView EmptyRowCell(int column) const override {
        if (column == kCancelColumn) return {{}, kBlack, kLeft, kGlyphCancel};
        return {};
    }
    // This must equal the position of GC_OrdY_Cancel in the column list, which is index 8; the
    // cell lambda uses the same constant so both stay aligned.
    static constexpr int kCancelColumn = 8;
};

}  // namespace

TOrderModel* MakeWorkingOrderModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names) {
    std::vector<TGridColumn> cols = {
        Col("SC_OrdY_Code", "合约", 80),      Col("SC_OrdY_Name", "名称", 100),
        Col("SC_OrdY_Direct", "方向", 50),    Col("SC_OrdY_Offset", "开平", 50),
        Col("SC_OrdY_Volume", "挂单量", 60),  Col("SC_OrdY_Traded", "已成", 50),
        Col("SC_OrdY_Price", "委托价格", 80), Col("SC_OrdY_Time", "委托时间", 80),
        Col("GC_OrdY_Cancel", "", 44),
    };
    auto cell = [names](const CThostFtdcOrderField& o, int column) -> TCellView {
        switch (column) {
            case 0:
                return Cell(Ascii(o.InstrumentID));
            case 1:
                return Cell(names->Name(o.InstrumentID));
            case 2:
                return Direction(o.Direction, 0xFFFF0000, 0xFF008000);
            case 3:
                return Offset(o.CombOffsetFlag[0], 0xFF800000, 0xFF008000);
            case 4:
                return Cell(IntText(o.VolumeTotalOriginal));
            case 5:
                return Cell(IntText(o.VolumeTraded));
            case 6:
                return Cell(PlainText(o.LimitPrice));
            case 7:
                return Cell(Ascii(o.InsertTime));
            case TWorkingOrderModel::kCancelColumn:
                // Every working-order row gets the cancel glyph, whatever its status.
                return {{}, kBlack, kLeft, kGlyphCancel};
            default:
                return {};
        }
    };
    return new TWorkingOrderModel(
        std::move(cols), [&store] { return store.WorkingOrderRows(); }, std::move(cell));
}

TOrderModel* MakeOrderModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names) {
    std::vector<TGridColumn> cols = {
        Col("SC_Orders_Name", "合约", 100),     Col("SC_Orders_Status", "状态", 60),
        Col("SC_Orders_Direct", "方向", 50),    Col("SC_Orders_Offset", "开平", 50),
        Col("SC_Orders_Volume", "数量", 50),    Col("SC_Orders_Traded", "已成", 50),
        Col("SC_Orders_Price", "委托价格", 80), Col("SC_Orders_Time", "委托时间", 80),
        Col("SC_Orders_SysID", "委托编号", 90), Col("SC_Orders_Msg", "信息", 160),
        Col("GC_Orders_Cancel", "", 44),
    };
    auto cell = [names](const CThostFtdcOrderField& o, int column) -> TCellView {
        switch (column) {
            case 0:
                return Cell(names->Name(o.InstrumentID));
            case 1: {
                const char s = o.OrderStatus;
                // Status '0' is crimson, '1' is magenta, and every other status is black.
                const uint32_t c = s == '0' ? 0xFFDC143C : s == '1' ? 0xFFFF00FF : kBlack;
                return Cell(Name(state::OrderStatusName(s)), c);
            }
            case 2:
                return Direction(o.Direction, 0xFFDC143C, 0xFF00FF00);
            case 3:
                return Offset(o.CombOffsetFlag[0], 0xFFFF69B4, 0xFF00FFFF);
            case 4:
                return Cell(IntText(o.VolumeTotalOriginal));
            case 5:
                return Cell(IntText(o.VolumeTraded));
            case 6:
                return Cell(PlainText(o.LimitPrice));
            case 7:
                return Cell(Ascii(o.InsertTime));
            case 8:
                return Cell(Ascii(o.OrderSysID));
            case 9:
                return Cell(Text(o.StatusMsg));
            case 10: {
                const char s = o.OrderStatus;
                // Only statuses '1', '3' and 'a' show the cancel glyph; all other statuses leave
                // the cell blank.
                const bool live = s == '1' || s == '3' || s == 'a';
                return {{}, kBlack, kLeft, live ? kGlyphCancel : kGlyphNone};
            }
            default:
                return {};
        }
    };
    return new TOrderModel(
        std::move(cols), [&store] { return store.OrderRows(); }, std::move(cell));
}

TTradeModel* MakeTradeModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names) {
    std::vector<TGridColumn> cols = {
        Col("SC_Trades_Name", "合约", 100),       Col("SC_Trades_Direct", "方向", 50),
        Col("SC_Trades_Offset", "开平", 50),      Col("SC_Trades_Volume", "数量", 50),
        Col("SC_Trades_Price", "成交价格", 80),   Col("SC_Trades_Time", "成交时间", 80),
        Col("SC_Trades_TradeID", "成交编号", 90), Col("SC_Trades_SysID", "委托编号", 90),
    };
    auto cell = [names](const CThostFtdcTradeField& t, int column) -> TCellView {
        switch (column) {
            case 0:
                return Cell(names->Name(t.InstrumentID));
            case 1:
                return Direction(t.Direction, 0xFFDC143C, 0xFF00FF00);
            case 2:
                // Trades carry a single OffsetFlag character, while the order grids read the first
                // character of CombOffsetFlag.
                return Offset(t.OffsetFlag, 0xFFFF69B4, 0xFF00FFFF);
            case 3:
                return Cell(IntText(t.Volume));
            case 4:
                return Cell(PlainText(t.Price));
            case 5:
                return Cell(Ascii(t.TradeTime));
            case 6:
                return Cell(Ascii(t.TradeID));
            case 7:
                return Cell(Ascii(t.OrderSysID));
            default:
                return {};
        }
    };
    return new TTradeModel(
        std::move(cols), [&store] { return store.TradeRows(); }, std::move(cell));
}

TPosDetailModel* MakePosDetailModel(state::TTradeStore& store, std::shared_ptr<TNameCache> names) {
    std::vector<TGridColumn> cols = {
        Col("SC_PosD_Code", "合约", 160),
        Col("SC_PosD_Direct", "方向", 50),
        Col("SC_PosD_Volume", "数量", 50),
        Col("SC_PosD_OpenDate", "开仓日期", 80),
        Col("SC_PosD_OpenPrice", "开仓价", 80),
        Col("SC_PosD_Margin", "保证金", 90),
        Col("SC_PosD_ProfitTrade", "逐笔盈亏", 90, true),
        Col("SC_PosD_Profit", "盯市盈亏", 90),
        Col("SC_PosD_Cry", "币种", 50, true),
    };
    auto cell = [names](const CThostFtdcInvestorPositionDetailField& d, int column) -> TCellView {
        switch (column) {
            case 0:
                // The id and the name share one cell, joined by a space.
                return Cell(Ascii(d.InstrumentID) + u' ' + names->Name(d.InstrumentID));
            case 1:
                return Direction(d.Direction, 0xFFFF0000, 0xFF008000);
            case 2:
                return Cell(IntText(d.Volume));
            case 3:
                return Cell(Ascii(d.OpenDate));
            case 4:
                return Cell(TrimmedText(d.OpenPrice));
            case 5:
                return Cell(FixedText(d.Margin, 2));
            case 6:
                // This column is hidden by default but still fills its cells, so showing the
                // column needs no other change.
                return Profit(d.PositionProfitByTrade, 0xFFFF0000, 0xFF008000);
            case 7:
                return Profit(d.PositionProfitByDate, 0xFFFF0000, 0xFF008000);
            case 8:
                return Cell(Ascii(d.InvestUnitID));
            default:
                return {};
        }
    };
    // Like the other builders, this returns a new raw model whose rows come from the store's
    // PositionDetailRows on each refresh.
    return new TPosDetailModel(
        std::move(cols), [&store] { return store.PositionDetailRows(); }, std::move(cell));
}

}  // namespace cl::ui
