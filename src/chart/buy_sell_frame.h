// The quick order panel a chart carries in its top-left corner: a buy and a
// sell button showing the best prices, a lot count and the automatic
// open/close switch. It places nothing itself; a click is handed to the
// owner's handler, which applies the order rules.
#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class QCheckBox;
class QSpinBox;

namespace cl::chart {

// BS 0 buy, 1 sell; Value the lot count; AutoOC the automatic open/close
// switch.
using TBuySellClickEvent = std::function<void(int BS, int Value, bool AutoOC)>;

// One of the two order buttons: a coloured block with its caption at the top
// and the price text below. The outline turns white while hovered.
class TQuickOrderButton : public QWidget {
    Q_OBJECT
  public:
    TQuickOrderButton(const QString& caption, QRgb fill, Qt::Alignment captionAlign,
                      QWidget* parent);

    QString PriceText() const { return FPriceText; }
    void SetPriceText(const QString& text);
    bool Hovered() const { return FHovered; }

  Q_SIGNALS:
    void clicked();

  protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    QString FCaption;
    QString FPriceText;
    QRgb FFill;
    Qt::Alignment FCaptionAlign;
    bool FHovered = false;
    bool FDown = false;
};

// 148 x 64. UI thread only.
class TBuySellFrame : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 148;
    static constexpr int kHeight = 64;
    static constexpr QRgb kAutoOnColor = 0xFF008000;
    static constexpr QRgb kAutoOffColor = 0xFF808080;

    explicit TBuySellFrame(QWidget* parent = nullptr);

    // Sets the buy (BS 0) or sell (BS 1) button's price text; other BS values
    // are ignored.
    void UpdateValue(int BS, const QString& S);

    // The handler a button click calls; none set means a click does nothing.
    void SetOnBuySellClick(TBuySellClickEvent handler) { FOnBuySellClick = std::move(handler); }

    QString BuyPriceText() const;
    QString SellPriceText() const;
    int Amount() const;
    bool AutoOC() const;
    QRgb StripColor() const { return FStripColor; }

    TQuickOrderButton* btnBuy = nullptr;
    TQuickOrderButton* btnSell = nullptr;
    QSpinBox* edtAmount = nullptr;
    QCheckBox* CB_AutoOC = nullptr;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void Click(int BS);

    TBuySellClickEvent FOnBuySellClick;
    QRgb FStripColor = kAutoOnColor;
};

}  // namespace cl::chart
