/*
 * Builds the frameless login window and drives one login at a time from it. A stacked widget holds
 * the form page and the exit animation; the first show centres the window, loads the trade time
 * tables into the store and fills the saved login. Every text change runs ApplyChangeRule, which
 * shows the edits' clear and eye buttons and enables the login button. OnLoginClick checks the
 * input, builds a TLoginRequest and runs TLoginSequence in the background; status texts and the
 * result are posted back and dropped through a QPointer once the window is gone. running_ is
 * shared with the worker and blocks a second login while one runs.
 */
#include "ui/login_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include "chart/thread_handover.h"
#include "state/login_sequence.h"
#include "state/saved_login.h"
#include "state/trade_time_table.h"
#include "ui/client_env.h"
#include "ui/exit_animation.h"

namespace cl::ui {

namespace {

// kPanel fills the whole window in paintEvent; kAccent, darkened, draws its one-pixel border.
const QColor kPanel(0x1b, 0x20, 0x2c);
const QColor kBanner(0x0f, 0x4c, 0x81);
const QColor kAccent(0x2d, 0x8c, 0xf0);

// The edit icons, drawn rather than shipped as pictures.
QIcon ClearIcon() {
    // A grey disc with a white cross, drawn at 32 pixels and shown at 16 through the buttons' icon
    // size.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x88, 0x90, 0xa0));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(4, 4, 24, 24));
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11, 11), QPointF(21, 21));
    p.drawLine(QPointF(21, 11), QPointF(11, 21));
    return QIcon(pm);
}

// Open: both lids and a filled pupil. Closed: the lower lid with three lashes whose ends lean
// outward by (x-16)/4, so x=8 ends at 6, x=16 at 16 and x=24 at 26.
QIcon EyeIcon(bool open) {
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x60, 0x68, 0x78), 2.5));
    QPainterPath upper;
    upper.moveTo(3, 16);
    upper.quadTo(16, 2, 29, 16);
    QPainterPath lower;
    lower.moveTo(3, 16);
    lower.quadTo(16, 30, 29, 16);
    if (open) {
        p.drawPath(upper);
        p.drawPath(lower);
        p.setBrush(QColor(0x60, 0x68, 0x78));
        p.drawEllipse(QPointF(16, 16), 4.5, 4.5);
    } else {
        p.drawPath(lower);
        for (int x : {8, 16, 24}) p.drawLine(QPointF(x, 22), QPointF(x + (x - 16) / 4.0, 27));
    }
    return QIcon(pm);
}

// A flat button placed inside a line edit; it takes no focus, so Tab skips it and clicking it
// leaves the edit's focus where it was.
QToolButton* EditButton(QLineEdit* edit, const QIcon& icon) {
    auto* b = new QToolButton(edit);
    b->setIcon(icon);
    b->setIconSize(QSize(16, 16));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setAutoRaise(true);
    b->setStyleSheet(QStringLiteral("QToolButton{border:none;background:transparent;}"));
    return b;
}

}  // namespace

TFormlogin::TFormlogin(TClientEnv& env, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), env_(env) {
    // Closing destroys the window, which is why every deferred call back into it goes through a
    // QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("账户登录"));
    setFixedSize(648, 496);
    BuildControls();
}

TFormlogin::~TFormlogin() = default;

void TFormlogin::BuildControls() {
    stack_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(stack_);

    auto* content = new QWidget(stack_);
    content->setObjectName(QStringLiteral("LoginContent"));
    content->setStyleSheet(QStringLiteral(
        "#LoginContent{background:transparent;}"
        "QLabel{color:#d8dde8;font-size:14px;}"
        "QLineEdit{background:#262c3a;color:#f0f2f6;border:1px solid #3a4254;border-radius:4px;"
        "  padding:0 8px;font-size:15px;min-height:38px;}"
        "QLineEdit:focus{border-color:#2d8cf0;}"
        "QComboBox{background:#262c3a;color:#f0f2f6;border:1px solid #3a4254;border-radius:4px;"
        "  padding:0 8px;font-size:14px;min-height:34px;}"
        "QComboBox QAbstractItemView{background:#262c3a;color:#f0f2f6;"
        "  selection-background-color:#2d8cf0;}"
        "QCheckBox{color:#b8bfcc;font-size:13px;}"
        "QPushButton#btnLogin{background:#2d8cf0;color:white;border:none;border-radius:4px;"
        "  font-size:17px;min-height:42px;}"
        "QPushButton#btnLogin:disabled{background:#3a4a66;color:#aab4c6;}"
        "QPushButton#btnLogin:hover:enabled{background:#4a9ff5;}"));
    // The form page is widget 0 of the stack; CloseAnimated grabs it for the exit animation added
    // next.
    stack_->addWidget(content);
    exit_ = new TExitAnimation(stack_);
    stack_->addWidget(exit_);

    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // Left: the banner with the product's name.
    auto* banner = new QWidget(content);
    banner->setObjectName(QStringLiteral("Banner"));
    banner->setFixedWidth(236);
    banner->setStyleSheet(QStringLiteral(
        "#Banner{background:qlineargradient(x1:0,y1:0,x2:0,y2:1,stop:0 #0f4c81,stop:1 #12263f);}"));
    auto* bannerCol = new QVBoxLayout(banner);
    bannerCol->setContentsMargins(24, 40, 24, 32);
    auto* logo = new QLabel(QStringLiteral("澄岭"), banner);
    logo->setStyleSheet(QStringLiteral("color:white;font-size:44px;font-weight:bold;"));
    auto* product = new QLabel(QStringLiteral("澄岭模拟"), banner);
    product->setStyleSheet(QStringLiteral("color:#cfe3f7;font-size:20px;"));
    auto* slogan = new QLabel(QStringLiteral("期货模拟交易终端"), banner);
    slogan->setStyleSheet(QStringLiteral("color:#8fb6dc;font-size:14px;"));
    bannerCol->addWidget(logo);
    bannerCol->addWidget(product);
    bannerCol->addSpacing(8);
    bannerCol->addWidget(slogan);
    bannerCol->addStretch(1);
    row->addWidget(banner);

    // Right: title, close button and the password-login page.
    auto* right = new QWidget(content);
    auto* col = new QVBoxLayout(right);
    col->setContentsMargins(40, 12, 12, 28);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    Circle_Close = new QToolButton(right);
    Circle_Close->setText(QStringLiteral("X"));
    Circle_Close->setFixedSize(28, 28);
    Circle_Close->setCursor(Qt::PointingHandCursor);
    Circle_Close->setFocusPolicy(Qt::NoFocus);
    Circle_Close->setStyleSheet(QStringLiteral(
        "QToolButton{background:#3a4254;color:#d8dde8;border-radius:14px;font-weight:bold;}"
        "QToolButton:hover{background:#e5484d;color:white;}"));
    connect(Circle_Close, &QToolButton::clicked, this, &TFormlogin::CloseAnimated);
    top->addWidget(Circle_Close);
    col->addLayout(top);

    auto* title = new QLabel(QStringLiteral("模拟考核登录"), right);
    title->setObjectName(QStringLiteral("Title"));
    title->setStyleSheet(QStringLiteral("color:white;font-size:24px;font-weight:bold;"));
    title->setAlignment(Qt::AlignHCenter);
    col->addSpacing(4);
    col->addWidget(title);
    col->addSpacing(14);

    TabControl_1 = new QTabWidget(right);
    TabControl_1->setStyleSheet(QStringLiteral("QTabWidget::pane{border:none;}"));
    auto* page = new QWidget;
    TabControl_1->addTab(page, QStringLiteral("密码登录"));
    // A single page, so the tab bar is hidden and only its pane shows.
    TabControl_1->tabBar()->hide();
    col->addWidget(TabControl_1, 1);

    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(0, 0, 28, 0);
    form->setSpacing(12);

    cbServer_Type = new QComboBox(page);
    cbServer_Type->addItems({QStringLiteral("内盘模拟登录"), QStringLiteral("外盘模拟登录")});
    cbServer_Type->setEditable(false);
    // The filter below keeps key presses from changing the server type.
    cbServer_Type->installEventFilter(this);
    form->addWidget(cbServer_Type);

    edtUser = new QLineEdit(page);
    edtUser->setPlaceholderText(QStringLiteral("输入帐号/手机号"));
    edtUser->setMaxLength(20);
    form->addWidget(edtUser);
    Img_User = EditButton(edtUser, ClearIcon());

    edtPass = new QLineEdit(page);
    edtPass->setPlaceholderText(QStringLiteral("请输入登录密码"));
    edtPass->setEchoMode(QLineEdit::Password);
    edtPass->setMaxLength(20);
    form->addWidget(edtPass);
    Img_Eye = EditButton(edtPass, EyeIcon(false));
    Img_Pass = EditButton(edtPass, ClearIcon());
    // The filter below shows the password only while the eye button is held down.
    Img_Eye->installEventFilter(this);

    for (QLineEdit* e : {edtUser, edtPass}) {
        auto* inner = new QHBoxLayout(e);
        inner->setContentsMargins(0, 0, 6, 0);
        inner->setSpacing(2);
        inner->addStretch(1);
        // The right text margin keeps typed text clear of the buttons: 48 pixels for the
        // password's two buttons, 26 for the account's one; the stretch pushes the buttons to the
        // right edge.
        e->setTextMargins(0, 0, e == edtPass ? 48 : 26, 0);
    }
    // The edit's layout is the QHBoxLayout created in the loop above.
    static_cast<QHBoxLayout*>(edtUser->layout())->addWidget(Img_User);
    static_cast<QHBoxLayout*>(edtPass->layout())->addWidget(Img_Eye);
    static_cast<QHBoxLayout*>(edtPass->layout())->addWidget(Img_Pass);

    auto* options = new QHBoxLayout;
    cbRemenberUser = new QCheckBox(QStringLiteral("记住账号"), page);
    cbRemenberUser->setChecked(true);
    Text_zhaohuimima = new QLabel(QStringLiteral("忘记密码？"), page);
    Text_zhaohuimima->setStyleSheet(QStringLiteral("color:#5aa9f5;font-size:13px;"));
    Text_zhaohuimima->setCursor(Qt::PointingHandCursor);
    Text_zhaohuimima->installEventFilter(this);
    options->addWidget(cbRemenberUser);
    options->addStretch(1);
    options->addWidget(Text_zhaohuimima);
    form->addLayout(options);

    btnLogin = new QPushButton(QStringLiteral("登录"), page);
    btnLogin->setObjectName(QStringLiteral("btnLogin"));
    btnLogin->setCursor(Qt::PointingHandCursor);
    form->addSpacing(6);
    form->addWidget(btnLogin);
    form->addStretch(1);
    row->addWidget(right, 1);

    connect(edtUser, &QLineEdit::textChanged, this, [this] { ApplyChangeRule(); });
    connect(edtPass, &QLineEdit::textChanged, this, [this] { ApplyChangeRule(); });
    connect(edtUser, &QLineEdit::returnPressed, this, [this] { edtPass->setFocus(); });
    connect(edtPass, &QLineEdit::returnPressed, this, [this] {
        // Enter does nothing while a login runs.
        if (!running_->load()) OnLoginClick();
    });
    connect(Img_User, &QToolButton::clicked, this, [this] {
        edtUser->clear();
        Img_User->hide();
    });
    // Clearing emits textChanged, and ApplyChangeRule then hides this button too; the eye is
    // hidden here directly.
    connect(Img_Pass, &QToolButton::clicked, this, [this] {
        edtPass->clear();
        Img_Eye->hide();
    });
    connect(cbServer_Type, &QComboBox::currentIndexChanged, this, [this](int index) {
        // loading_ is set while LoadSavedLogin selects the combo entry, so that selection does not
        // call LoadSavedLogin again through OnServerChanged.
        if (!loading_) OnServerChanged(index);
    });
    connect(btnLogin, &QPushButton::clicked, this, &TFormlogin::OnLoginClick);
}

void TFormlogin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show does the setup; later shows (for example after a minimise) keep what the
    // edits hold.
    if (shownOnce_) return;
    shownOnce_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    // The trade time tables are in the store before any login can start.
    env_.store.SetTradeSpans(state::LoadTradeTimesAll(env_.store.AppPath()));
    TabControl_1->setCurrentIndex(0);
    Img_User->hide();
    Img_Pass->hide();
    Img_Eye->hide();
    // Stays disabled until LoadSavedLogin runs ApplyChangeRule with the saved texts.
    btnLogin->setEnabled(false);
    LoadSavedLogin(true);
}

void TFormlogin::LoadSavedLogin(bool focusLater) {
    int serverIndex = env_.store.ServerIndex();
    // The saved login is read for the stored index as it is; only afterwards does a negative index
    // become 0, so an index of -1 reads with -1 and then selects the first entry.
    const state::TSavedLogin saved = state::ReadSavedLogin(env_.store.AppPath(), serverIndex);
    if (serverIndex < 0) serverIndex = 0;
    env_.store.SetServerIndex(serverIndex);
    loading_ = true;
    // Any index other than 0 selects the second entry: a stored 2 shows entry 1 while the store
    // keeps 2.
    cbServer_Type->setCurrentIndex(serverIndex == 0 ? 0 : 1);
    edtUser->setText(QString::fromStdString(saved.account));
    edtPass->setText(QString::fromStdString(saved.password));
    // Cleared before ApplyChangeRule, which returns at once while loading_ is set.
    loading_ = false;
    ApplyChangeRule();
    // With no saved account the account edit gets the focus, otherwise the password edit.
    QLineEdit* target = saved.account.empty() ? edtUser : edtPass;
    if (focusLater) {
        // Half a second after showing, so the window manager has given the
        // window the focus first.
        QTimer::singleShot(500, this, [target] { target->setFocus(); });
    } else {
        target->setFocus();
    }
}

void TFormlogin::OnServerChanged(int index) {
    // The combo reports -1 when it has no current entry; the stored index is then left as it is.
    if (index < 0) return;
    env_.store.SetServerIndex(index);
    LoadSavedLogin(false);
}

void TFormlogin::ApplyChangeRule() {
    if (loading_) return;
    const bool user = !edtUser->text().isEmpty();
    const bool pass = !edtPass->text().isEmpty();
    Img_User->setVisible(user);
    Img_Eye->setVisible(pass);
    Img_Pass->setVisible(pass);
    // Enabled only with both texts filled and no login running.
    btnLogin->setEnabled(user && pass && !running_->load());
}

bool TFormlogin::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cbServer_Type && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Only the list chooses the type; Tab still moves on.
        return key != Qt::Key_Tab && key != Qt::Key_Backtab;
    }
    if (watched == Img_Eye) {
        switch (event->type()) {
            // Pressing shows the password in plain text; the press is consumed.
            case QEvent::MouseButtonPress:
                edtPass->setEchoMode(QLineEdit::Normal);
                Img_Eye->setIcon(EyeIcon(true));
                return true;
            case QEvent::MouseButtonRelease:
            case QEvent::Leave:
                edtPass->setEchoMode(QLineEdit::Password);
                Img_Eye->setIcon(EyeIcon(false));
                // The release is consumed; Leave is passed on, so the button still gets its hover
                // change while the password is hidden again.
                return event->type() == QEvent::MouseButtonRelease;
            default:
                break;
        }
    }
    if (watched == Text_zhaohuimima && event->type() == QEvent::MouseButtonRelease) {
        // A message only: no password reset is offered.
        env_.dialogs.ShowMessage(this, QStringLiteral("密码重置未加入,请移步至网站处理!"));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormlogin::mousePressEvent(QMouseEvent* event) {
    // Borderless: the background, logo and title move the window.
    if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
    QWidget::mousePressEvent(event);
}

void TFormlogin::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kPanel);
    p.setPen(QPen(kAccent.darker(160), 1));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TFormlogin::SetCaption(const QString& caption) {
    btnLogin->setText(caption);
    // Emitted for every caption, including the status texts posted from the worker.
    Q_EMIT CaptionShown(caption);
}

void TFormlogin::OnLoginClick() {
    if (running_->load()) return;
    if (QWidget* focused = QApplication::focusWidget(); focused && isAncestorOf(focused)) {
        focused->clearFocus();
    }
    // Set before the checks below, so the lock password is whatever was typed at the last click,
    // even one that the checks then refuse.
    env_.lockPassword = edtPass->text().toStdString();
    if (cbServer_Type->currentIndex() < 0) {
        env_.dialogs.ShowError(this, QStringLiteral("选择登录内外盘类型!"));
        return;
    }
    if (edtUser->text().isEmpty() || edtPass->text().isEmpty()) {
        env_.dialogs.ShowError(this, QStringLiteral("账户/密码不能为空!"));
        return;
    }
    btnLogin->setEnabled(false);
    SetCaption(QStringLiteral("正在登录 . . ."));

    state::TLoginRequest request;
    request.serverIndex = cbServer_Type->currentIndex();
    request.account = edtUser->text().toStdString();
    request.password = edtPass->text().toStdString();
    request.remember = cbRemenberUser->isChecked();
    // The server settings for the chosen index come from the environment.
    request.server = env_.ServerFor(request.serverIndex);

    // Set before the task starts, so Enter, a repeated click and ApplyChangeRule all see the login
    // as running.
    running_->store(true);
    QPointer<TFormlogin> self(this);
    state::TApiContext& api = env_.api;
    // A copy of the shared pointer keeps the flag alive for the worker even when the window is
    // destroyed mid-login; the request is captured by value.
    auto running = running_;
    chart::RunInBackground([self, &api, running, request] {
        state::TLoginSequence sequence(api);
        // The callback runs on the worker; each status text is posted to the UI thread and dropped
        // if the window is gone by then.
        const bool ok = sequence.Run(request, [self](const std::string& status) {
            const QString text = QString::fromStdString(status);
            chart::PostTo(self, [self, text] {
                if (self) self->SetCaption(text);
            });
        });
        const QString failure = QString::fromStdString(sequence.FailureText());
        // Cleared on the worker before the result is posted, so LoginFinished's ApplyChangeRule
        // sees no running login and can enable the button again.
        running->store(false);
        chart::PostTo(self, [self, ok, failure] {
            if (self) self->LoginFinished(ok, failure);
        });
    });
}

void TFormlogin::LoginFinished(bool ok, const QString& failure) {
    if (ok) {
        Q_EMIT LoggedIn();
        return;
    }
    // left(200) is empty only when failure is empty, so an empty failure shows the default text
    // and any other is shown whole.
    env_.dialogs.ShowError(this,
                           failure.left(200).isEmpty() ? QStringLiteral("登录失败") : failure);
    // Restores the idle caption after the step captions.
    SetCaption(QStringLiteral("登 录"));
    ApplyChangeRule();
}

void TFormlogin::CloseAnimated() {
    // A second click during the animation is ignored.
    if (exit_->Playing()) return;
    // The form is captured before the stack switches away from it.
    const QPixmap shot = stack_->widget(0)->grab();
    stack_->setCurrentWidget(exit_);
    QPointer<TFormlogin> self(this);
    exit_->Play(shot, [self] {
        // close() then deletes the window, as WA_DeleteOnClose is set.
        if (self) self->close();
    });
}

void TFormlogin::closeEvent(QCloseEvent* event) {
    // After a successful login the owner calls Unregister before closing, so only a close by the
    // trader emits this.
    if (registered_) Q_EMIT ClosedByUser();
    QWidget::closeEvent(event);
}

}  // namespace cl::ui
