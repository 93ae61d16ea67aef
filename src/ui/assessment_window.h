// The assessment window: how the account did over a range of trading days,
// as the service works it out. The balance curve on top (one candle a day
// from the opening to the closing equity, the closing line through them and
// the running peak dashed above), the drawdown from that peak shaded beneath
// it, and the figures beside both. Every number comes from the answer; the
// window only draws it.
//
// Threads: UI thread. The query runs on the global thread pool with the
// query button disabled; its answer comes back as a queued call and is
// dropped when a newer query has started or the window has gone. The owner
// of the connection context waits for the pool before freeing it.
#pragma once

#include <vector>

#include <QWidget>

#include "chart/target_window.h"
#include "state/api_context.h"

class QCheckBox;
class QDateEdit;
class QLabel;
class QPushButton;
class QToolButton;

namespace cl::chart {
class TDrawBase;
}

namespace cl::ui {

class TfrmAssessment : public QWidget, public chart::ITargetWindow {
    Q_OBJECT
  public:
    explicit TfrmAssessment(state::TApiContext& ctx, QWidget* parent = nullptr);

    // Queries the range the controls choose ("全部": every day up to today).
    void Query();
    // Shows an assessment (what a query's answer does); public for tests.
    void ShowAssessment(const state::TAssessment& a);
    bool Busy() const { return busy_; }
    // The figure shown for a name of FigureNames(), "" for an unknown one.
    QString FigureText(const QString& name) const;
    static QStringList FigureNames();

    QDateEdit* DateFrom = nullptr;
    QDateEdit* DateTo = nullptr;
    QCheckBox* CheckAll = nullptr;  // "全部"
    QPushButton* ButtonQuery = nullptr;
    QLabel* LabelStatus = nullptr;
    chart::TDrawBase* ChartBalance = nullptr;
    chart::TDrawBase* ChartDrawdown = nullptr;
    QToolButton* Layout_MainBack = nullptr;

    // --- ITargetWindow
    int GetDot() const override { return 2; }
    int GetMainTargetValueCount() const override { return int(days_.size()); }
    QString GetMainTime(int Idx) const override;
    std::string CurrentCode() const override { return {}; }
    void SetToBig() override;
    void SetToSmall() override;
    void SetTargetCurrentCol(int Col, int BaseIndex) override;
    void SetActiveIndex(int) override {}
    void SetHintPoint(QPointF P, int Idx) override;
    void SetShowHint(bool Value, int Idx) override;
    bool GetVisible() const override { return isVisible(); }

  Q_SIGNALS:
    // A query's answer is shown.
    void Answered();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    chart::TDrawBase* Pane(int idx) const { return idx == 0 ? ChartBalance : ChartDrawdown; }

    state::TApiContext& ctx_;
    std::vector<CThostFtdcAssessmentDayField> days_;
    std::vector<QLabel*> values_;  // beside FigureNames()
    int query_ = 0;                // number of the newest query
    bool busy_ = false;
};

}  // namespace cl::ui
