// The main window's answers to the messages the client state posts, the log
// timer and the connection bar.
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTimer>

#include "chart/draw_acc.h"
#include "chart/draw_acm.h"
#include "chart/draw_window.h"
#include "chart/thread_handover.h"
#include "state/custom_codes.h"
#include "state/depth_quote.h"
#include "state/order_calc.h"
#include "state/position_calc.h"
#include "state/query_data_thread.h"
#include "state/stop_loss_center.h"
#include "state/trade_time_table.h"
#include "state/ui_messages.h"
#include "ui/client_env.h"
#include "ui/float_order_window.h"
#include "ui/fund_strip.h"
#include "ui/main_window.h"
#include "ui/order_actions.h"
#include "ui/trading_grids.h"

namespace cl::ui {

namespace {

// The quote flag bits that OnQuote tests against a quote message's flags word with &, so several
// can arrive together; for example, flags 0x181 mean the last price, bid-1 and ask-1 all changed
// in one message.
constexpr int kFlagLast = 0x1;
constexpr int kFlagTick = 0x10;
constexpr int kFlagBid1 = 0x80;
constexpr int kFlagAsk1 = 0x100;

// Connection-bar prefixes, one per link. Each ends in the separator, so OnLinkLost can put one in
// front of another and RemoveFromConnectionBar can strip one out as a plain substring.
const QString kTradeLink = QStringLiteral("交易链接,");
const QString kQueryLink = QStringLiteral("查询链接,");
const QString kSubscribeLink = QStringLiteral("订阅链接,");

}  // namespace

// Sends each posted record to its handler by CMD and unpacks WParam and LParam the way that
// message uses them; commands not listed here are ignored.
void TfrmClient::HandleMessage(const state::TPostMessageRec& rec) {
    switch (rec.CMD) {
        case state::kMsgLoginComplete:
            OnLoginComplete(rec.WParam, rec.LParam);
            break;
        case state::kMsgQuoteChanged:
            // A quote message packs both the flag bits and the tick number into WParam, and puts
            // the instrument index in LParam; the two accessors split WParam apart.
            OnQuote(int(state::QuoteMessageFlags(rec.WParam)), int32_t(rec.LParam),
                    state::QuoteMessageTick(rec.WParam));
            break;
        case state::kMsgTradeLost:
            OnLinkLost(0);
            break;
        case state::kMsgTradeReconnected:
            OnTradeReconnected();
            break;
        case state::kMsgQuoteLinkLost:
            // For the quote-side links, a nonzero LParam means the query link (which 1) and zero
            // means the subscription link (which 2), the same numbering OnLinkLost and OnLinkBack
            // use.
            OnLinkLost(rec.LParam != 0 ? 1 : 2);
            break;
        case state::kMsgQuoteLoggedIn:
            OnLinkBack(rec.LParam != 0 ? 1 : 2, rec.WParam);
            break;
        case state::kMsgOrderRefused:
            // A refused order triggers a position-detail re-query only when LParam is positive,
            // and the query runs in the background instead of in this handler.
            if (rec.LParam > 0) {
                state::TApiContext& api = env_.api;
                chart::RunInBackground([&api] { api.QryPositionDetail(); });
            }
            break;
        case state::kMsgOrdersQueried: {
            // Orders are sorted and frozen amounts recalculated before the grid is told, so the
            // grid reloads from the already ordered list.
            state::SortOrders(env_.store, false);
            state::RecalcFrozen(env_.store);
            grids_->OnOrdersQueried();
            break;
        }
        case state::kMsgTradesQueried:
            grids_->OnTradesQueried();
            break;
        case state::kMsgDetailsQueried:
            // Positions are rebuilt from the freshly sorted details before the grid hears of it,
            // so the detail and position views agree.
            state::SortPositionDetails(env_.store);
            state::RebuildPositions(env_.store);
            grids_->OnPositionDetailsQueried();
            break;
        case state::kMsgFundsChanged:
            SetFundText(1);
            break;
        case state::kMsgOrderReport:
            OnOrderEvent(rec.WParam, rec.LParam);
            break;
        case state::kMsgTradeReport:
            OnTradeEvent(rec.WParam, rec.LParam);
            break;
        case state::kMsgInstrumentPicked:
            actions_->ClosePicker();
            // LParam -1 only closes the picker. Any other value selects WParam, with a negative
            // WParam clamped to index 0, and LParam 1 also turns the main tabs to page 1.
            if (rec.LParam == -1) break;
            ChangeSelCode(int32_t(std::max<intptr_t>(rec.WParam, 0)));
            if (rec.LParam == 1) TabControl_Main->setCurrentIndex(1);
            break;
        case state::kMsgFavouritesChanged:
            actions_->ClosePicker();
            ShowPriceTab(QStringLiteral("自选"));
            // AddACode skips indexes that are already active, so going through every favourite
            // only subscribes the new ones.
            for (const auto& c : env_.store.CustomCodes()) AddACode(c.Index);
            break;
        case state::kMsgPasswordAnswered:
            if (rec.WParam != 0) {
                // Any nonzero WParam counts as failure; the API's last error text is cut to its
                // first 81 characters before it is shown.
                env_.dialogs.ShowError(this,
                                       QStringLiteral("密码修改失败:") +
                                           QString::fromStdString(env_.api.LastError()).left(81));
            } else {
                ShowToast(QStringLiteral("密码修改成功!"), 0xFF00FF00u, 3);
            }
            break;
        default:
            break;
    }
}

// Stops the application unless the trade login status is 2 and some instruments were loaded.
// Otherwise it fills the account labels, builds or refreshes the price tabs, loads the grids,
// subscribes the active and dominant codes and selects the first favourite (or index 0 when there
// are none). It can run again after a later login: layout files are read only while setUp_ is
// false, and exchange tabs already present are left alone.
void TfrmClient::OnLoginComplete(intptr_t, intptr_t) {
    state::TTradeStore& store = env_.store;
    if (env_.api.TradeLoginStatus.load() != 2) {
        // The login window closed without a login: nothing to set up.
        Q_EMIT EndApplication();
        return;
    }
    if (store.InstrumentCount() == 0) {
        env_.dialogs.ShowError(this, QStringLiteral("合约查询失败,需要重启启动!"));
        Q_EMIT EndApplication();
        return;
    }
    const bool foreign = store.IsForeign();
    grids_->SetForeign(foreign);
    // Trading spans are read from the trade-time file only when the market data arrived without
    // any.
    if (store.WithMarket([](const state::TMarketData& m) { return m.TradeSpanTable.empty(); })) {
        store.SetTradeSpans(state::LoadTradeTimes(store.AppPath(), store.ServerIndex()));
    }
    const state::TLoginInfo info = env_.api.LoginInfo();
    Text_Account->setText(QStringLiteral("账  户：") + QString::fromStdString(info.InvestorID));
    Text_AccountName->setText(QStringLiteral("你好: ") + QString::fromStdString(info.InvestorName));

    // The stop-loss prices are the logged-in investor's own: a login as
    // another account must not watch the previous one's.
    if (stopLoss_) stopLoss_->FollowLogin();
    if (!setUp_) ReadLayoutFiles();
    store.FindDominantContracts();
    state::LoadFavourites(store);

    // Overwrites the list of an entry whose text matches, or appends both a new entry and a new
    // tab, returning true only in that case; entries and tabs are appended together so their
    // orders stay in step.
    auto addTab = [this](const QString& text, TActiveCodeList list) {
        for (auto& entry : FPriceCodes) {
            if (entry.first == text) {
                entry.second = std::move(list);
                return false;
            }
        }
        FPriceCodes.emplace_back(text, std::move(list));
        TabControl_Price->addTab(text);
        return true;
    };
    // The two shared lists are re-read every time; exchange tabs only once.
    addTab(QStringLiteral("主力"), store.DominantCodes());
    addTab(QStringLiteral("自选"), store.CustomCodes());
    // Groups instrument indexes by exchange by comparing each instrument's ExchangeID with the
    // exchange's, which is one pass over all instruments per exchange; an exchange with no
    // instruments still gets an empty list.
    const auto exchanges = store.WithMarket([](const state::TMarketData& m) {
        std::vector<std::pair<std::string, TActiveCodeList>> out;
        for (const auto& e : m.ExchangeList) {
            TActiveCodeList codes;
            for (size_t i = 0; i < m.InstrumentList.size(); ++i) {
                if (std::string_view(m.InstrumentList[i].ExchangeID) == e.ExchangeID) {
                    codes.push_back(
                        state::TActiveCode::Create(int32_t(i), m.InstrumentList[i].InstrumentID));
                }
            }
            out.emplace_back(e.ExchangeID, std::move(codes));
        }
        return out;
    });
    for (const auto& [id, codes] : exchanges) {
        const QString text = QString::fromStdString(id);
        const bool known = std::any_of(FPriceCodes.begin(), FPriceCodes.end(),
                                       [&](const auto& e) { return e.first == text; });
        // An exchange that already has a tab from an earlier login keeps its old list and is not
        // subscribed again.
        if (known) continue;
        FPriceCodes.emplace_back(text, codes);
        const int tab = TabControl_Price->addTab(text);
        TabControl_Price->setTabData(tab, QStringLiteral("Tab_Exc_") + text);
        SubscribeLater(codes);
    }
    // On the first login tab 0 is the dominant tab, because it was added first; ShowPriceTab then
    // either moves to it or re-reads its list.
    TabControl_Price->setCurrentIndex(0);
    ShowPriceTab(QStringLiteral("主力"));

    grids_->LoadAll();
    LoadActiveCode();
    SubACodeToMD();
    state::UpdateAllProfits(store, true);
    SetFundText(1);

    const auto favourites = store.CustomCodes();
    const int32_t first = favourites.empty() ? 0 : favourites.front().Index;
    CurrentCode.Index = -1;  // a second 1724 selects again
    ChangeSelCode(first);
    setUp_ = true;
    // A trade link that came back before this window was the main form was
    // told to the login window: log in again now (nothing when none did).
    OnTradeReconnected();
}

// A matching tab that is not current is switched to, and the refresh below then runs through the
// tab signal. When the matching tab is already current, or no tab matches, the matching entry's
// list is refreshed for the two shared tabs and BoardListChanged is emitted. A text with neither a
// tab nor an entry does nothing.
void TfrmClient::ShowPriceTab(const QString& tab) {
    for (int i = 0; i < TabControl_Price->count(); ++i) {
        if (TabControl_Price->tabText(i) == tab && TabControl_Price->currentIndex() != i) {
            TabControl_Price->setCurrentIndex(i);  // comes back here through currentChanged
            return;
        }
    }
    // The two shared lists change while the program runs; read them afresh.
    for (auto& [text, codes] : FPriceCodes) {
        if (text != tab) continue;
        if (tab == QStringLiteral("主力")) codes = env_.store.DominantCodes();
        if (tab == QStringLiteral("自选")) codes = env_.store.CustomCodes();
        Q_EMIT BoardListChanged(tab, codes);
        return;
    }
}

// Tab texts in tab-bar order, which is also FPriceCodes' order.
QStringList TfrmClient::PriceTabs() const {
    QStringList out;
    for (int i = 0; i < TabControl_Price->count(); ++i) out << TabControl_Price->tabText(i);
    return out;
}

// Returns the list stored in FPriceCodes itself, not a copy, or null when no entry has that text.
const TfrmClient::TActiveCodeList* TfrmClient::PriceCodes(const QString& tab) const {
    for (const auto& entry : FPriceCodes) {
        if (entry.first == tab) return &entry.second;
    }
    return nullptr;
}

// The list is taken by value and moved into the background task, so the caller may change its own
// list afterwards; the task subscribes nothing once the application is closing.
void TfrmClient::SubscribeLater(TActiveCodeList codes) {
    if (codes.empty()) return;
    state::TApiContext& api = env_.api;
    chart::RunInBackground([&api, codes = std::move(codes)] {
        if (!api.AppClosing()) api.SubscribeCodes(codes);
    });
}

// Linear search of FACodes by instrument index, returning the position in FACodes or -1.
int TfrmClient::IndexOfActive(int32_t index) const {
    for (size_t i = 0; i < FACodes.size(); ++i) {
        if (FACodes[i].Index == index) return int(i);
    }
    return -1;
}

// Ignores negative indexes, indexes already active and indexes with no instrument. Otherwise it
// subscribes the one code, passes its ID to the query thread when there is one, and appends it to
// FACodes.
void TfrmClient::AddACode(int32_t index) {
    if (index < 0 || IndexOfActive(index) >= 0) return;
    const auto inst = env_.store.InstrumentAt(index);
    if (!inst) return;
    const state::TActiveCode code = state::TActiveCode::Create(index, inst->InstrumentID);
    SubscribeLater({code});
    if (qryThread_) qryThread_->AddCode(inst->InstrumentID);
    FACodes.push_back(code);
}

void TfrmClient::LoadActiveCode() {
    for (const auto& c : env_.store.CustomCodes()) AddACode(c.Index);
    // Collects the instrument index of every position and every order; a negative lookup result is
    // dropped by AddACode's own check.
    const auto indexes = env_.store.WithAccountAndMarket(
        [](const state::TAccountData& a, const state::TMarketData& m) {
            std::vector<int32_t> out;
            for (const auto& p : a.PositionList) out.push_back(m.FindInstrument(p.Code));
            for (const auto& o : a.OrderList) out.push_back(m.FindInstrument(o.InstrumentID));
            return out;
        });
    for (int32_t i : indexes) AddACode(i);
}

// Sends the active codes and the dominant codes in one request; a code found in both lists appears
// twice in it.
void TfrmClient::SubACodeToMD() {
    TActiveCodeList codes = FACodes;
    const auto dominant = env_.store.DominantCodes();
    codes.insert(codes.end(), dominant.begin(), dominant.end());
    SubscribeLater(std::move(codes));
}

void TfrmClient::SetFundText(int kind) {
    Rect_SimpleFund->SetFundText(kind);
}

// For example, with trade tab 0 showing and position tab 1 showing, a single-instrument change
// redraws nothing while an account change still redraws the positions.
void TfrmClient::RepaintProfits(bool fromAccount) {
    // Only the grids on screen: the position grid on the trade page (for a
    // single instrument's change, only while its own tab shows), the detail
    // grid on the day's page with its tab.
    const bool tradePage = TabControl_Trade->currentIndex() == 0;
    const bool positions = tradePage && (fromAccount || TabControl_Pos->currentIndex() == 0);
    const bool details = fromAccount && TabControl_Trade->currentIndex() == 1 &&
                         TabControl_Datas->currentIndex() == 2;
    if (positions || details) grids_->OnProfitsChanged(positions, details);
}

// Gathers updates into frames. The first call starts a single-shot kFrameMs timer, later calls
// leave the running timer alone, and FlushFrame then applies every flag set in the meantime.
void TfrmClient::StartFrame() {
    if (!frameTimer_) {
        frameTimer_ = new QTimer(this);
        frameTimer_->setObjectName(QStringLiteral("frameTimer"));
        frameTimer_->setSingleShot(true);
        frameTimer_->setInterval(kFrameMs);
        connect(frameTimer_, &QTimer::timeout, this, [this] { FlushFrame(); });
    }
    if (!frameTimer_->isActive()) frameTimer_->start();
}

void TfrmClient::FlushFrame() {
    // Stopping the timer means a flush made while the timer is still pending is not followed by
    // another.
    if (frameTimer_) frameTimer_->stop();
    if (framePrice_) {
        // The flags are copied and cleared before the redraw, so flags set during ResetPriceText
        // start a fresh frame.
        const int flags = framePriceFlags_;
        framePrice_ = false;
        framePriceFlags_ = 0;
        // With no instrument selected, the gathered price flags are dropped.
        if (CurrentCode.Index >= 0) ResetPriceText(flags);
    }
    if (frameFunds_) {
        frameFunds_ = false;
        SetFundText(0);
    }
    if (frameProfitsAccount_ || frameProfitsLine_) {
        // The account's redraw covers the single instrument's.
        const bool fromAccount = frameProfitsAccount_;
        frameProfitsAccount_ = frameProfitsLine_ = false;
        RepaintProfits(fromAccount);
    }
}

// Allows at most one repaint per kFrameMs. An update request that comes sooner after the last one
// is swallowed, and a single-shot timer sends a new request when the frame is up; a request 15 ms
// after the last paint waits kFrameMs minus 15 ms. The first request, or one whose gap is
// negative, goes straight through.
bool TfrmClient::event(QEvent* e) {
    if (e->type() != QEvent::UpdateRequest) return QMainWindow::event(e);
    // frameClock_, when set, replaces the system clock as the time source.
    const int64_t now = (frameClock_ ? *frameClock_ : net::SystemClock()).NowMs();
    const int64_t since = now - lastPaintMs_;
    if (lastPaintMs_ >= 0 && since >= 0 && since < kFrameMs) {
        // Qt asks once and waits for the paint: ask again at the frame.
        if (!paintTimer_) {
            paintTimer_ = new QTimer(this);
            paintTimer_->setObjectName(QStringLiteral("paintTimer"));
            paintTimer_->setSingleShot(true);
            connect(paintTimer_, &QTimer::timeout, this, [this] {
                QEvent request(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(this, &request);
            });
        }
        if (!paintTimer_->isActive()) paintTimer_->start(int(kFrameMs - since));
        return true;
    }
    // lastPaintMs_ only advances for requests that pass through, including the one the timer sends
    // again.
    lastPaintMs_ = now;
    return QMainWindow::event(e);
}

// A negative index means an account-wide change: funds and account profits are marked for the next
// frame. Otherwise the board row, profits, price text, charts and accumulation are updated as the
// flag bits require.
void TfrmClient::OnQuote(int flags, int32_t index, uint32_t tickNumber) {
    if (index < 0) {
        frameFunds_ = true;
        frameProfitsAccount_ = true;
        StartFrame();
        return;
    }
    // The board row is told only while main page 0 is showing.
    if (TabControl_Main->currentIndex() == 0) Q_EMIT BoardRowChanged(index, flags);
    if (flags & kFlagLast) {
        // While stop-loss is running the last price goes to it instead, so no profit or fund
        // redraw is scheduled from here.
        if (stopLoss_ && stopLoss_->Running()) {
            stopLoss_->AddPrice(index);
        } else if (state::UpdateInstrumentProfit(env_.store, index) != 0) {
            frameFunds_ = true;
            frameProfitsLine_ = true;
            StartFrame();
        }
    }
    const bool newTick = (flags & kFlagTick) != 0;
    std::optional<state::TTickRec> tick;
    if (newTick) {
        // The posted tick is looked up by its number; a tick whose volume is zero or less counts
        // as no tick, so the charts and the accumulation skip it.
        tick = env_.store.GetPostedTick(index, tickNumber);
        if (tick && tick->Vol <= 0) tick.reset();
    }
    if (index == CurrentCode.Index) {
        framePrice_ = true;
        // The flags are ORed together so that every quote's bits within one frame reach
        // ResetPriceText.
        framePriceFlags_ |= flags;
        StartFrame();
        const std::string code = CurrentCode.Code;
        if (tick || (flags & (kFlagBid1 | kFlagAsk1))) {
            if (const auto quote = env_.store.GetQuote(index)) {
                if (tick) {
                    // The settlement price is updated before the tick is added, and only when it
                    // differs.
                    if (ChartAcm->SettlePrice() != quote->PreSettlementPrice) {
                        ChartAcm->SetSettlePrice(quote->PreSettlementPrice);
                    }
                    ChartAcm->UpdateRealTick(code, *tick);
                    ChartKLine->SetKLineTick(code, *tick);
                }
                if (flags & kFlagBid1) {
                    ChartKLine->SetBuySellFrameBuy(&*quote);
                    ChartAcm->SetBuySellFrameBuy(&*quote);
                }
                if (flags & kFlagAsk1) {
                    ChartKLine->SetBuySellFrameSell(&*quote);
                    ChartAcm->SetBuySellFrameSell(&*quote);
                }
            }
        }
    }
    // The accumulation chart gets every tick with volume for any instrument, not only the selected
    // one.
    if (tick) {
        const auto inst = env_.store.InstrumentAt(index);
        if (inst) ChartAcc->AddAcc(inst->InstrumentID, *tick, true);
    }
}

// Only a WParam of 0 is handled. LParam is a row in OrderList: that order's instrument becomes
// active, the grid is told the row, the fund text is refreshed and the query thread is asked to
// query.
void TfrmClient::OnOrderEvent(intptr_t wParam, intptr_t lParam) {
    if (wParam != 0) return;
    const auto code = env_.store.WithAccount([lParam](const state::TAccountData& a) {
        std::string id;
        // A row past the end leaves the ID empty.
        const size_t row = lParam < 0 ? 0 : size_t(lParam);
        if (row < a.OrderList.size()) id = a.OrderList[row].InstrumentID;
        return id;
    });
    AddACode(env_.store.FindInstrument(code));
    grids_->OnOrderEvent(int(lParam));
    SetFundText(0);
    if (qryThread_) qryThread_->SetQry(true);
}

// WParam is a row in TradeList. A row out of range skips the per-instrument work, but the trade
// grid is still refreshed, and LParam's sign sets the query thread's flag.
void TfrmClient::OnTradeEvent(intptr_t wParam, intptr_t lParam) {
    const auto code = env_.store.WithAccount([wParam](const state::TAccountData& a) {
        std::string id;
        if (wParam >= 0 && size_t(wParam) < a.TradeList.size())
            id = a.TradeList[size_t(wParam)].InstrumentID;
        return id;
    });
    if (!code.empty()) {
        const int32_t index = env_.store.FindInstrument(code);
        AddACode(index);
        SetFundText(1);
        // Position lines are redrawn only when the filled instrument is the selected one.
        if (index == CurrentCode.Index && index >= 0) DrawPositionLines();
        // The floating ticket's positions and the close button follow the fill.
        if (TfrmFloatOrder* f = actions_->FloatOrder()) f->OnTradeMessage(index);
        if (index == CurrentCode.Index) actions_->SetCloseBtnUI(std::nullopt);
    }
    grids_->OnTradeEvent();
    if (qryThread_) qryThread_->SetQry(lParam >= 0);
}

// The re-login runs in the background. On success it queries positions, orders, trades and the
// account, then confirms settlement when the confirmation query failed or the first eight
// characters of ConfirmDate and TradingDay differ. On failure it logs out both links. The result
// is posted back through a QPointer, so it is dropped if the window is gone.
void TfrmClient::OnTradeReconnected() {
    state::TApiContext& api = env_.api;
    // Taken once: a link back told both by 1139 and at the login's end is
    // logged in again once.
    if (!api.ReLoginDue.exchange(false)) return;
    QPointer<TfrmClient> self(this);
    chart::RunInBackground([self, &api] {
        const bool ok = api.TradeReLogin();
        if (ok) {
            api.QryPositionDetail();
            api.QryOrders();
            api.QryTrades();
            api.QryTradingAccount();
            const bool queried = api.QrySettlementConfirm();
            const state::TLoginInfo info = api.LoginInfo();
            if (!queried || info.ConfirmDate.substr(0, 8) != info.TradingDay.substr(0, 8)) {
                api.Store().AddLog("账单未确认，自动确认账单!", true);
                api.ConfirmSettlement();
            }
        } else {
            api.TradeLogout();
            api.QuoteLogout();
        }
        chart::PostTo(self, [self, ok] {
            if (!self) return;
            if (ok) {
                // On success the trade prefix leaves the bar, the active codes are loaded again,
                // frozen amounts are recalculated and the grids reload.
                self->RemoveFromConnectionBar(kTradeLink);
                self->LoadActiveCode();
                state::RecalcFrozen(self->env_.store);
                self->grids_->LoadAll();
            } else {
                self->env_.dialogs.ShowError(self, QStringLiteral("交易登录失败，需要重新登录!"));
                Q_EMIT self->NeedLogin();
            }
        });
    });
}

// which is 0 for trade, 1 for query and 2 for subscription. An empty bar gets the prefix plus the
// lost-link suffix, and any other text gets the prefix in front once, so losing the same link
// twice leaves the text unchanged.
void TfrmClient::OnLinkLost(int which) {
    const QString prefix = which == 0 ? kTradeLink : which == 1 ? kQueryLink : kSubscribeLink;
    QString text = Text_NetDisconnect->text();
    if (text.isEmpty()) {
        text = prefix + QStringLiteral("断开!");
    } else if (!text.contains(prefix)) {
        text = prefix + text;
    }
    Text_NetDisconnect->setText(text);
    ShowDisconnect(true);
}

// Removes every occurrence of the prefix. When four characters or fewer remain, as when only
// OnLinkLost's suffix is left, the text is cleared and the bar hidden.
void TfrmClient::RemoveFromConnectionBar(const QString& prefix) {
    QString text = Text_NetDisconnect->text();
    text.remove(prefix);
    if (text.size() <= 4) text.clear();
    Text_NetDisconnect->setText(text);
    ShowDisconnect(!text.isEmpty());
}

// which 1 clears the query prefix and anything else clears the subscription prefix; only a
// subscription link that returns with WParam 1 forces a full resubscription.
void TfrmClient::OnLinkBack(int which, intptr_t wParam) {
    RemoveFromConnectionBar(which == 1 ? kQueryLink : kSubscribeLink);
    if (which == 2 && wParam == 1) {
        // The subscription front forgot everything: subscribe again. The
        // list is copied here, on the UI thread, where it changes.
        env_.store.ClearSubscribed();
        SubACodeToMD();
    }
}

// Drains the store's log queue. While the log memo is hidden, lines about order, cancel or fill
// success or failure become toasts instead of memo lines. The last line taken, toast or not, is
// shown in the notify label.
void TfrmClient::OnLogTimer() {
    std::string line;
    QString last;
    bool took = false;
    const bool logHidden = Memo_Logs->isHidden();
    QStringList append;
    while (env_.store.TakeLog(line)) {
        took = true;
        const QString text = QString::fromStdString(line);
        last = text;
        const bool failure = text.startsWith(QStringLiteral("委托失败")) ||
                             text.startsWith(QStringLiteral("撤单失败"));
        const bool success = text.startsWith(QStringLiteral("成交:")) ||
                             text.startsWith(QStringLiteral("委托成功")) ||
                             text.startsWith(QStringLiteral("撤单成功"));
        if ((failure || success) && logHidden) {
            ShowToast(text, failure ? 0xFFFF69B4u : 0xFF00FF00u, 3);
            continue;
        }
        append << text;
    }
    if (!append.isEmpty()) {
        // The whole batch is appended at once. Past 1000 blocks the oldest are cut so that 500
        // remain; for example, 1003 blocks lose the first 503.
        Memo_Logs->appendPlainText(append.join(QLatin1Char('\n')));
        QTextDocument* doc = Memo_Logs->document();
        if (doc->blockCount() > 1000) {
            QTextCursor cut(doc);
            cut.movePosition(QTextCursor::Start);
            cut.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor,
                             doc->blockCount() - 500);
            cut.removeSelectedText();
        }
    }
    if (took && logHidden) {
        Text_Notify->setText(last);
        Text_Notify->show();
    }
}

}  // namespace cl::ui
