// The main window under a storm of quotes: every change reaches the tick list
// as it comes, while the price texts are redrawn once per frame and the
// window paints at most once per frame.
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>

#include <mutex>
#include <vector>

#include "chart/draw_acc.h"
#include "client_fixture.h"
#include "net/clock.h"
#include "ui/main_window.h"
#include "ui/price_detail.h"
#include "ui/ui_delivery.h"

namespace cl::ui::test {
namespace {

class PaintCounter : public QObject {
  public:
    explicit PaintCounter(QWidget* w) { w->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++count;
        return false;
    }
};

class MainWindowFrameTest : public ClientFixture {
  protected:
    ~MainWindowFrameTest() override { delete window.data(); }

    void OpenLoggedIn() {
        ASSERT_TRUE(Login(Account(), "pw")) << failure;
        window = new TfrmClient(*env);
        window->show();
        store->PostUIMessage(window, state::kMsgLoginComplete, 1, 1);
        ASSERT_TRUE(WaitFor([&] { return window->SetUp(); }));
    }

    QPointer<TfrmClient> window;
};

TEST_F(MainWindowFrameTest, StormOfTicksKeepsEveryTickAndRedrawsThePriceTextsOnce) {
    OpenLoggedIn();
    const state::TActiveCode shown = window->SelectedCode();
    ASSERT_GE(shown.Index, 0);
    ASSERT_TRUE(WaitFor([&] { return store->IsSubscribed(shown.Code); }));
    ASSERT_TRUE(WaitFor([&] {
        return store->MessageThread().Pending() == 0 && window->Delivery()->Backlog() == 0;
    }));
    QCoreApplication::processEvents();
    window->FlushFrame();

    // From here the messages are handed over by hand, all in one turn of the
    // event loop, as one drained batch of a storm is.
    window->Delivery()->Remove();
    std::mutex lock;
    std::vector<state::TPostMessageRec> posted;
    store->SetUIDelivery([&](const state::TPostMessageRec& m) {
        std::lock_guard g(lock);
        posted.push_back(m);
    });
    const auto inst = store->InstrumentAt(shown.Index);
    auto quote = store->GetQuote(shown.Index);
    ASSERT_TRUE(inst && quote);
    const double base = quote->LastPrice > 0 ? quote->LastPrice : quote->PreSettlementPrice;
    constexpr int kTicks = 30;
    for (int i = 0; i < kTicks; ++i) {
        quote->Volume += i + 1;  // tick i trades i + 1 lots
        quote->LastPrice = base + (i % 3 + 1) * inst->PriceTick;
        ASSERT_EQ(shown.Index, store->UpdateDepthQuote(&*quote).index);
    }
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard g(lock);
        return posted.size() >= size_t(kTicks);
    }));
    std::vector<state::TPostMessageRec> batch;
    {
        std::lock_guard g(lock);
        batch = posted;
    }

    QSignalSpy prices(window.data(), &TfrmClient::PriceChanged);
    const QString before = window->PriceDetail->Text_Detail_New->text();
    for (const auto& m : batch) window->HandleMessage(m);
    // Every tick is in the tick list at once, in order.
    const auto ticks = window->TickList()->Ticks();
    ASSERT_GE(ticks.size(), size_t(kTicks));
    for (int i = 0; i < kTicks; ++i)
        EXPECT_EQ(i + 1, ticks[ticks.size() - kTicks + size_t(i)].Vol) << i;
    // The texts wait for the frame, which redraws them once with the flags
    // of every change.
    EXPECT_EQ(0, prices.count());
    EXPECT_EQ(before, window->PriceDetail->Text_Detail_New->text());
    window->FlushFrame();
    ASSERT_EQ(1, prices.count());
    EXPECT_EQ(shown.Index, prices.at(0).at(0).toInt());
    EXPECT_EQ(0x11, prices.at(0).at(1).toInt() & 0x11);  // last price and tick
    EXPECT_NE(before, window->PriceDetail->Text_Detail_New->text());
    window->FlushFrame();
    EXPECT_EQ(1, prices.count()) << "nothing is left for the next frame";
    store->SetUIDelivery(nullptr);
}

TEST_F(MainWindowFrameTest, WindowPaintsAtMostOncePerFrame) {
    net::ManualClock clock;
    window = new TfrmClient(*env);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    window->SetFrameClock(&clock);
    QLabel* label = window->Text_Account;
    PaintCounter paints(label);
    auto repaint = [&] {
        label->update();
        QEvent request(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window.data(), &request);
    };
    repaint();
    EXPECT_EQ(1, paints.count);
    clock.Advance(TfrmClient::kFrameMs - 1);
    repaint();
    EXPECT_EQ(1, paints.count) << "a second paint in the same frame waits";
    clock.Advance(1);
    ASSERT_TRUE(WaitFor([&] { return paints.count == 2; }, 5000));
}

}  // namespace
}  // namespace cl::ui::test
