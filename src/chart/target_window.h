// The pane's view of the window that owns it: shared settings it reads and
// the operations that keep the other panes in step with it.
#pragma once

#include <string>

#include <QPointF>
#include <QString>

namespace cl::chart {

// Implemented by the K-line window. Every call comes from a pane on the UI
// thread; the window applies what a pane reports to its other panes, never
// back to the reporting one (BaseIndex / Idx name it).
class ITargetWindow {
  public:
    virtual ~ITargetWindow() = default;

    // Price decimals of the instrument shown.
    virtual int GetDot() const = 0;
    // Number of bars of the main pane.
    virtual int GetMainTargetValueCount() const = 0;
    // Time-axis text of main-pane bar Idx: "yyyymmdd\r\nhh:mm:ss" when the bar
    // starts a trading day (or is the first), else "hh:mm:ss"; empty for an
    // index outside the bars.
    virtual QString GetMainTime(int Idx) const = 0;
    // The instrument shown.
    virtual std::string CurrentCode() const = 0;
    // Zoom every pane one step in / out.
    virtual void SetToBig() = 0;
    virtual void SetToSmall() = 0;
    // Scroll every pane but BaseIndex to Col bars back from the newest.
    virtual void SetTargetCurrentCol(int Col, int BaseIndex) = 0;
    virtual void SetActiveIndex(int Idx) = 0;
    // Mirror the crosshair point / mode of pane Idx in the other panes.
    virtual void SetHintPoint(QPointF P, int Idx) = 0;
    virtual void SetShowHint(bool Value, int Idx) = 0;
    // Whether the window is shown; panes paint nothing before it is.
    virtual bool GetVisible() const = 0;
};

}  // namespace cl::chart
