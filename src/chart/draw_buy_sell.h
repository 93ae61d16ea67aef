// A small chart of the best bid and ask of one instrument, one point per
// depth update, for the floating order window.
//
// Threads: UI thread only.
#pragma once

#include <deque>
#include <string>

#include <QBrush>
#include <QWidget>

#include "chart/chart_records.h"

struct CThostFtdcDepthMarketDataField;

namespace cl::chart {

struct TBuySellPrice {
    double Buy = 0;   // best bid
    double Sell = 0;  // best ask
};

class TDrawBuySell : public QWidget {
    Q_OBJECT
  public:
    // Points kept before an update: one more arrives with it.
    static constexpr int kMaxPoints = 100;
    static constexpr double kMarginLeft = 2.5;
    static constexpr double kMarginTop = 20.5;
    static constexpr double kMarginRight = 45.5;
    static constexpr double kMarginBottom = 17.5;

    explicit TDrawBuySell(QWidget* AOwner = nullptr);

    // A record of another instrument starts that instrument with its best
    // prices as the first point (when both are prices); no record clears
    // the chart.
    void SetCode(const CThostFtdcDepthMarketDataField* Price);
    const std::string& Code() const { return FCode; }
    // Appends the record's best bid and ask for the instrument shown; the
    // oldest point goes first when more than 100 are held. Updates without
    // a bid and an ask are not drawn.
    void UpdateHQ(const std::string& sCode, const CThostFtdcDepthMarketDataField* Price);
    const std::deque<TBuySellPrice>& Points() const { return FPriceList; }

    void SetDot(int v);
    QString Caption() const { return FCaption; }
    void SetCaption(const QString& v);
    void SetBackColor(TAlphaColor v);
    void SetFontColor(TAlphaColor v);
    void SetFill(const QBrush& v);
    void SetSpaceValue(int v);

    // The drawing area and, after a paint, the range drawn.
    QRectF DrawRect() const;
    TBuySellPrice MinMaxPrice() const { return FMinMaxPrice; }
    double PriceToY(double p) const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void CalcRange(size_t first);

    QString FCaption;
    std::string FCode;
    int FDot = 0;
    QString FDotFmts = QStringLiteral("%0.0f");
    TAlphaColor FBackColor = 0xFF000000;
    TAlphaColor FBuyColor = 0xFFFF0000;
    TAlphaColor FSellColor = 0xFF00FFFF;
    TAlphaColor FFontColor = 0;
    std::deque<TBuySellPrice> FPriceList;
    TBuySellPrice FMinMaxPrice;
    bool FNeedRecalc = true;
    int FSpaceValue = 2;
    QBrush FFill{QColor::fromRgba(0xFFE0E0E0)};
};

}  // namespace cl::chart
