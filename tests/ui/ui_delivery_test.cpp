// The Qt delivery of posted messages: on the UI thread, in order, batched,
// and nothing once it is removed.
#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "state/trade_store.h"
#include "ui/ui_delivery.h"

namespace cl::ui::test {
namespace {

TEST(QtMessageDelivery, DeliversInOrderOnTheUiThreadUntilRemoved) {
    state::TTradeStore store;
    int target = 0;
    std::vector<intptr_t> got;
    bool offThread = false;
    TQtMessageDelivery delivery(store, [&](const state::TPostMessageRec& m) {
        offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        got.push_back(m.LParam);
    });
    std::thread poster([&] {
        for (int i = 0; i < 5000; ++i) store.PostUIMessage(&target, 1125, 1, i);
    });
    poster.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return got.size() == 5000; }, 10000));
    EXPECT_FALSE(offThread);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(intptr_t(i), got[i]);
    EXPECT_EQ(0u, delivery.Backlog());

    delivery.Remove();
    store.PostUIMessage(&target, 1125, 1, -1);
    // The message thread takes it and has nowhere to hand it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.MessageThread().Pending() == 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(5000u, got.size());
    store.MessageThread().Stop();
}

TEST(QtMessageDelivery, HandlerThatRemovesTheDeliveryDropsTheRest) {
    state::TTradeStore store;
    int target = 0;
    int handled = 0;
    std::unique_ptr<TQtMessageDelivery> delivery;
    delivery = std::make_unique<TQtMessageDelivery>(store, [&](const state::TPostMessageRec&) {
        ++handled;
        delivery->Remove();
    });
    // Queued before the UI thread runs: they arrive in one batch.
    for (int i = 0; i < 3; ++i) store.PostUIMessage(&target, 1125, 0, i);
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled > 0; }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(1, handled);
    delivery.reset();
    store.MessageThread().Stop();
}

}  // namespace
}  // namespace cl::ui::test
