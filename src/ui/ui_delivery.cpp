#include "ui/ui_delivery.h"

#include <utility>

#include "chart/thread_handover.h"

namespace cl::ui {

TQtMessageDelivery::TQtMessageDelivery(state::TTradeStore& store, Handler handler, QObject* parent)
    : QObject(parent), store_(store), handler_(std::move(handler)) {
    store_.SetUIDelivery([this](const state::TPostMessageRec& rec) { Queue(rec); });
    installed_ = true;
}

TQtMessageDelivery::~TQtMessageDelivery() {
    Remove();
}

void TQtMessageDelivery::Remove() {
    if (installed_) {
        store_.SetUIDelivery(nullptr);
        installed_ = false;
    }
    std::lock_guard lock(lock_);
    pending_.clear();
}

size_t TQtMessageDelivery::Backlog() const {
    std::lock_guard lock(lock_);
    return pending_.size();
}

void TQtMessageDelivery::Queue(const state::TPostMessageRec& rec) {
    bool schedule = false;
    {
        std::lock_guard lock(lock_);
        pending_.push_back(rec);
        schedule = !scheduled_;
        scheduled_ = true;
    }
    // The queued call dies with this object, so a drain never runs after it.
    if (schedule) chart::PostTo(this, [this] { Drain(); });
}

void TQtMessageDelivery::Drain() {
    // A local batch: a handler may open a modal dialog (whose event loop
    // drains again) or destroy this object.
    std::vector<state::TPostMessageRec> batch;
    {
        std::lock_guard lock(lock_);
        batch.swap(pending_);
        scheduled_ = false;
    }
    const std::weak_ptr<bool> alive = alive_;
    for (const auto& rec : batch) {
        if (alive.expired() || !installed_) break;  // removed: the rest is stale
        ++handled_;
        if (handler_) handler_(rec);
    }
}

}  // namespace cl::ui
