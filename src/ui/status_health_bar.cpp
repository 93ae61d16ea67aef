/*
 * Turns each session's health record into a colour level and a label text, and keeps three
 * fixed-size labels in a row refreshed once a second from a source function. The constructor
 * builds the labels, starts the timer and calls Refresh at once. Refresh asks the source for the
 * trade, market-data query and subscription records in that order. For each one it picks a colour
 * from HealthLevel, sets the text from HealthText and puts the front's address in the tooltip.
 */
#include "ui/status_health_bar.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace cl::ui {

// States 0 and 1 decide the level alone, and 2 is up; any other value, -1 included, is down. An up
// session turns amber only past kStaleAfterMs: an age of 53001 ms is Stale, while 53000 ms is
// still Fresh.
THealthLevel HealthLevel(const state::TSessionHealth& h) {
    if (h.State == 0) return THealthLevel::Idle;
    if (h.State == 1) return THealthLevel::Stale;  // on its way up
    if (h.State != 2) return THealthLevel::Down;
    if (h.LastPacketAgeMs > kStaleAfterMs) return THealthLevel::Stale;
    return THealthLevel::Fresh;
}

// Up and down (-1) sessions show the packet age in whole seconds, truncated by integer division
// (2999 ms gives "2s"), or "--" when the age is negative. States 1 and 0 get a word, and any other
// state gets none. The reconnect count is added only when it is above zero.
QString HealthText(const QString& name, const state::TSessionHealth& h) {
    QString text = name + QStringLiteral(" ●");
    if (h.State == 2 || h.State == -1) {
        text += h.LastPacketAgeMs < 0 ? QStringLiteral(" --")
                                      : QStringLiteral(" %1s").arg(h.LastPacketAgeMs / 1000);
    } else if (h.State == 1) {
        text += QStringLiteral(" 连接中");
    } else if (h.State == 0) {
        text += QStringLiteral(" 未连接");
    }
    if (h.ReconnectCount > 0) text += QStringLiteral(" ↻%1").arg(h.ReconnectCount);
    return text;
}

TStatusHealthBar::TStatusHealthBar(Source source, QWidget* parent)
    : QWidget(parent), source_(std::move(source)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 6, 0);
    row->setSpacing(12);
    // The texts change every second. A label of fixed size does not ask the
    // layouts above it to run again for a new text; otherwise each tick of
    // the ages laid out and repainted the whole main window.
    for (auto& l : labels_) {
        l = new QLabel(this);
        const QFontMetrics fm(l->font());
        // The width fits a five-digit age and a four-digit reconnect count, plus two pixels.
        l->setFixedSize(fm.horizontalAdvance(QStringLiteral("交易 ● 99999s ↻9999")) + 2,
                        fm.height() + 2);
        row->addWidget(l);
    }
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, &TStatusHealthBar::Refresh);
    timer_->start(1000);
    // Fills the labels now rather than leaving them blank until the first tick.
    Refresh();
}

void TStatusHealthBar::Refresh() {
    static const QString names[] = {QStringLiteral("交易"), QStringLiteral("查询"),
                                    QStringLiteral("订阅")};
    static const state::TSessionKind kinds[] = {state::TSessionKind::Trade,
                                                state::TSessionKind::QuoteQuery,
                                                state::TSessionKind::QuoteSubscribe};
    for (size_t i = 0; i < labels_.size(); ++i) {
        // Without a source, each label is drawn from a default-constructed record.
        const state::TSessionHealth h = source_ ? source_(kinds[i]) : state::TSessionHealth{};
        // Grey stays for Idle, which the switch leaves unchanged.
        const char* colour = "#8a93a6";
        switch (HealthLevel(h)) {
            case THealthLevel::Fresh:
                colour = "#3ccf6e";
                break;
            case THealthLevel::Stale:
                colour = "#f5a623";
                break;
            case THealthLevel::Down:
                colour = "#ff4d4f";
                break;
            case THealthLevel::Idle:
                break;
        }
        labels_[i]->setText(HealthText(names[i], h));
        // A new style sheet polishes the label again: only when it changes.
        const QString style = QStringLiteral("color:%1;").arg(QLatin1String(colour));
        if (labels_[i]->styleSheet() != style) labels_[i]->setStyleSheet(style);
        // An empty address gives "无地址" rather than a name followed by nothing.
        labels_[i]->setToolTip(
            h.Address.empty()
                ? QStringLiteral("无地址")
                : QStringLiteral("%1: %2").arg(names[i], QString::fromStdString(h.Address)));
    }
}

}  // namespace cl::ui
