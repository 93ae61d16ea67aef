// The information box of the charts: the bar under the crosshair (time,
// open, high, low, close, change, volume) in the K-line window, or the
// minute point under it (time, price, average, volume, open interest,
// change) in the time-sharing chart.
#pragma once

#include <QString>
#include <QWidget>

namespace cl::chart {

enum TFrameType { ftKLine, ftAcm };

// UI thread only. The box can be dragged sideways with the left button.
class TFrameKLine : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 66;
    static constexpr int kKLineHeight = 236;
    static constexpr int kAcmHeight = 204;
    static constexpr QRgb kUpColor = 0xFFFF0000;
    static constexpr QRgb kDownColor = 0xFF008000;

    explicit TFrameKLine(QWidget* parent = nullptr);

    // Shows the rectangle of the mode, sizes the box to it and resets the
    // texts to their defaults (DefaultText).
    void Inited(TFrameType iType);
    TFrameType FrameType() const { return FType; }
    void DefaultText();

    void UpdateKLineText(const QString& kDay, const QString& kTime, const QString& kOpen,
                         const QString& kHigh, const QString& kLow, const QString& kClose,
                         const QString& kUpDown, const QString& kAcc);
    void UpdateAcmText(const QString& aTime, const QString& aPrice, const QString& aAvg,
                       const QString& aAcc, const QString& aHold, const QString& aUpDown);

    // Colour of a change text: down colour when it starts with "-".
    static QRgb UpDownColor(const QString& text) {
        return text.startsWith('-') ? kDownColor : kUpColor;
    }

    // Bar mode texts.
    QString TextDate, TextTime, TextOpen, TextHigh, TextLow, TextClose, TextUpDown, TextAcc;
    // Time-sharing mode texts.
    QString TextTime_Acm, TextPrice, TextAvg, TextAcc_Acm, TextHold_Acm, TextUpDown_Acm;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

  private:
    TFrameType FType = ftKLine;
    bool FDragging = false;
    double FDragX = 0;
};

}  // namespace cl::chart
