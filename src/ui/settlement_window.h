// The settlement statement window: the previous trading day's statement or
// the one of a chosen date, shown as text. Created once by the main window,
// kept hidden between uses.
//
// Threads: UI thread. A query runs on the global thread pool with both
// buttons disabled; its answer comes back as a queued call and is dropped
// when a newer query has started or the window has gone. The owner of the
// connection context waits for the pool before freeing it.
#pragma once

#include <functional>

#include <QWidget>

class QDateEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace cl::state {
class TApiContext;
}

namespace cl::ui {

class TfrmSettlment : public QWidget {
    Q_OBJECT
  public:
    // now: the local date-time (days since 1899-12-30) that picks the date
    // offered by default; tests inject it.
    TfrmSettlment(state::TApiContext& ctx, std::function<double()> now = {},
                  QWidget* parent = nullptr);

    // "查询上日": the previous trading day's statement.
    void QueryPreviousDay();
    // "指定查询": the statement of the date in DateEdit1.
    void QueryChosenDay();
    bool Busy() const { return busy_; }
    int MemoFontSize() const;

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button1 = nullptr;  // "查询上日"
    QPushButton* Button2 = nullptr;  // "指定查询"
    QDateEdit* DateEdit1 = nullptr;
    QToolButton* Layout_MainBack = nullptr;

  Q_SIGNALS:
    // A query's text is in the memo.
    void Answered();

  protected:
    // Ctrl++ / Ctrl+- and Ctrl+wheel zoom the statement (6 to 16 points);
    // Escape and the back key hide the window.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void Query(const std::string& day);
    void Zoom(int step);

    state::TApiContext& ctx_;
    int query_ = 0;  // number of the newest query; older answers are dropped
    bool busy_ = false;
};

}  // namespace cl::ui
