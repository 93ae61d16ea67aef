// Hands the store's posted messages to the Qt main thread.
//
// The store's message thread calls the installed function once per message;
// it queues the message here and, when the queue was empty, schedules one
// queued call that drains everything pending on the UI thread. A burst of
// quotes therefore costs one event-loop wake-up per batch, not per message,
// and the order of messages is kept.
//
// Threads: construct, Remove and destroy on the UI thread; the delivery
// function runs on the store's message thread; the handler runs on the UI
// thread. lock_ guards pending_ and scheduled_. Remove (and the destructor)
// uninstalls the function first, which waits until a delivery in progress has
// returned, so no message is queued afterwards; pending ones are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <QObject>

#include "state/trade_store.h"

namespace cl::ui {

class TQtMessageDelivery final : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(const state::TPostMessageRec&)>;

    // Installs the delivery on store; handler receives every message on the
    // thread of this object (the UI thread).
    TQtMessageDelivery(state::TTradeStore& store, Handler handler, QObject* parent = nullptr);
    ~TQtMessageDelivery() override;

    // Uninstalls the delivery and drops what has not been handled. Idempotent.
    void Remove();
    // Messages queued here and not yet handled (any thread).
    size_t Backlog() const;
    // Handles everything queued now (UI thread); the scheduled call does this.
    void Drain();
    // Messages handed to the handler so far (UI thread).
    uint64_t Handled() const { return handled_; }

  private:
    void Queue(const state::TPostMessageRec& rec);

    state::TTradeStore& store_;
    Handler handler_;
    bool installed_ = false;
    uint64_t handled_ = 0;

    mutable std::mutex lock_;
    std::vector<state::TPostMessageRec> pending_;                 // guarded by lock_
    bool scheduled_ = false;                                      // guarded by lock_
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // dies with this object
};

}  // namespace cl::ui
