// The status bar's view of the three sessions (trade, market-data query,
// market-data subscription): each one's state, the age of its last packet
// and how often it came back after a loss, coloured green while fresh, amber
// when the front has not answered the keep-alive a silence sends (or is still
// connecting), red while down; the tooltip names the front's address. The connection bar
// (shown only while a link is down) stays as it is; this is the always-on
// summary traders ask for.
//
// Threads: UI thread. The source is read once a second; it must not wait
// (TApiContext::SessionHealth reads atomics and a short-held lock).
#pragma once

#include <array>
#include <functional>

#include <QString>
#include <QWidget>

#include "state/session_health.h"

class QLabel;
class QTimer;

namespace cl::ui {

enum class THealthLevel { Idle, Fresh, Stale, Down };

// Past this age of the last packet a session that is up shows amber. A
// front may rightly say nothing between answers (the query front between
// history loads, the quote stream outside trading hours) until the client's
// keep-alive after 50 s of silence; an answer to it is due within moments.
// Only a front silent past that point is a warning (the link is dropped at
// 60 s).
inline constexpr int64_t kStaleAfterMs = 53000;

// How a session looks. Pure.
THealthLevel HealthLevel(const state::TSessionHealth& h);
// "交易 ● 3s ↻1": name, age in seconds (or "--"), reconnects when any. Pure.
QString HealthText(const QString& name, const state::TSessionHealth& h);

class TStatusHealthBar final : public QWidget {
    Q_OBJECT
  public:
    using Source = std::function<state::TSessionHealth(state::TSessionKind)>;
    explicit TStatusHealthBar(Source source, QWidget* parent = nullptr);

    // Reads the source and repaints the three labels; the 1 s timer calls it.
    void Refresh();
    QLabel* Label(state::TSessionKind kind) const { return labels_[size_t(kind)]; }

  private:
    Source source_;
    std::array<QLabel*, 3> labels_{};
    QTimer* timer_ = nullptr;
};

}  // namespace cl::ui
