/*
 * Shows settlement statements in a window that hides rather than closes, so it can be reused. Each
 * query disables both buttons and runs on a background thread, then posts its text back to the UI
 * thread. The query number lets only the latest answer reach the window, and a guarded pointer
 * drops answers that arrive after the window is destroyed. Ctrl with the wheel, "+", "=" or "-"
 * zooms the statement font between 6 and 10 steps apart, from point size 6 to 16.
 */
#include "ui/settlement_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "chart/thread_handover.h"
#include "state/api_context.h"
#include "state/input_checks.h"

namespace cl::ui {

namespace {

constexpr int kMinFont = 6;
constexpr int kMaxFont = 16;

// Returns the local time as days since 1899-12-30 plus the fraction of the day, so noon on
// 1899-12-31 gives 1.5.
double LocalNow() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate origin(1899, 12, 30);
    return origin.daysTo(now.date()) + now.time().msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

TfrmSettlment::TfrmSettlment(state::TApiContext& ctx, std::function<double()> now, QWidget* parent)
    : QWidget(parent, Qt::Window), ctx_(ctx) {
    setWindowTitle(QStringLiteral("结算单查询"));
    resize(335, 552);
    Layout_MainBack = new QToolButton(this);
    Layout_MainBack->setText(QStringLiteral("‹"));
    Layout_MainBack->setAutoRaise(true);
    auto* title = new QLabel(QStringLiteral("结算单查询"), this);
    title->setAlignment(Qt::AlignCenter);
    auto* top = new QHBoxLayout;
    top->addWidget(Layout_MainBack);
    top->addWidget(title, 1);

    Button1 = new QPushButton(QStringLiteral("查询上日"), this);
    Button2 = new QPushButton(QStringLiteral("指定查询"), this);
    DateEdit1 = new QDateEdit(this);
    DateEdit1->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    DateEdit1->setCalendarPopup(true);
    // An empty now function falls back to the local clock; the yyyyMMdd day it returns seeds the
    // date picker.
    const std::string day = state::DefaultStatementDay(now ? now() : LocalNow());
    DateEdit1->setDate(QDate::fromString(QString::fromStdString(day), QStringLiteral("yyyyMMdd")));
    auto* row = new QHBoxLayout;
    row->addWidget(Button1);
    row->addWidget(Button2);
    row->addWidget(DateEdit1, 1);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Statements are laid out in columns of fixed width.
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPointSize(10);
    Memo1->setFont(font);
    // Wheel events reach the viewport, not the text edit itself, so the filter sits on the
    // viewport.
    Memo1->viewport()->installEventFilter(this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(row);
    layout->addWidget(Memo1, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { QueryPreviousDay(); });
    connect(Button2, &QPushButton::clicked, this, [this] { QueryChosenDay(); });
    connect(Layout_MainBack, &QToolButton::clicked, this, &QWidget::hide);
}

int TfrmSettlment::MemoFontSize() const {
    return Memo1->font().pointSize();
}

void TfrmSettlment::QueryPreviousDay() {
    Query({});
}

void TfrmSettlment::QueryChosenDay() {
    Query(DateEdit1->date().toString(QStringLiteral("yyyyMMdd")).toStdString());
}

void TfrmSettlment::Query(const std::string& day) {
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    busy_ = true;
    // Each query takes a new number; a slower earlier answer finds it stale and is dropped.
    const int number = ++query_;
    QPointer<TfrmSettlment> self(this);
    state::TApiContext* ctx = &ctx_;
    // Only the context pointer, the day copy and the number cross threads; the window is reached
    // later through the guarded pointer alone.
    chart::RunInBackground([self, ctx, day, number] {
        ctx->QrySettlementInfo(day);
        const QString text = QString::fromStdString(ctx->SettlementText());
        // Posting to the application object runs the update on the UI thread.
        chart::PostTo(QCoreApplication::instance(), [self, text, number] {
            if (!self || number != self->query_) return;
            // An empty answer shows "没有数据" instead of a blank page.
            self->Memo1->setPlainText(text.isEmpty() ? QStringLiteral("没有数据") : text);
            self->Button1->setEnabled(true);
            self->Button2->setEnabled(true);
            self->busy_ = false;
            Q_EMIT self->Answered();
        });
    });
}

void TfrmSettlment::Zoom(int step) {
    QFont font = Memo1->font();
    // At size 16 a step of +1 clamps to 16, equals the current size and returns without setting
    // the font.
    const int size = std::clamp(font.pointSize() + step, kMinFont, kMaxFont);
    if (size == font.pointSize()) return;
    font.setPointSize(size);
    Memo1->setFont(font);
}

void TfrmSettlment::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Ctrl with "=" also zooms in, so no Shift is needed on keyboards where "+" shares that key.
    if (ctrl && (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)) {
        Zoom(+1);
    } else if (ctrl && event->key() == Qt::Key_Minus) {
        Zoom(-1);
    } else if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        hide();
    } else {
        QWidget::keyPressEvent(event);
    }
}

bool TfrmSettlment::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo1->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int delta = wheel->angleDelta().y();
            // A wheel event with no vertical movement is still consumed but leaves the size
            // unchanged.
            if (delta != 0) Zoom(delta > 0 ? +1 : -1);
            // Consuming Ctrl+wheel keeps the text from scrolling while zooming; without Ctrl the
            // event scrolls as usual.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmSettlment::closeEvent(QCloseEvent* event) {
    // Kept for the next use: closing only hides it.
    event->ignore();
    hide();
}

}  // namespace cl::ui
