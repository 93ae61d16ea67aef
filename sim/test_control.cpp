/*
 * Lets tests intercept the simulator's traffic by entry, command and front. Answers can be held,
 * delayed, dropped, cut after a number of answers or torn; requests can be held; an entry can be
 * silenced; the next login can have its resume mode forced; handled requests are counted. The
 * fronts call TakeRequest, TakeMdRequest, TakeAnswer and OnRequestHandled on the loop thread. Test
 * threads set rules and wait under lock_ through changed_, which is notified whenever a held queue
 * or a counter changes. Held packets are copied with serials from one shared counter. They are
 * released on the loop thread, through RunOnLoop, a timer or a posted task, in arrival order.
 */
#include "sim/test_control.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "net/ctp_records.h"
#include "net/trade_command_ids.h"
#include "sim/simulator.h"

namespace cl::sim {

void TestControl::SetRule(Entry entry, uint16_t cmd, Rule rule) {
    std::lock_guard<std::mutex> g(lock_);
    // Replaces any earlier rule for the key, along with the connection and closing state a Cut or
    // Tear rule had gathered.
    rules_[KeyOf(entry, cmd)] = rule;
}

void TestControl::HoldAnswers(Entry entry, uint16_t cmd) {
    SetRule(entry, cmd, {Mode::Hold, 0});
}

void TestControl::DelayAnswers(Entry entry, uint16_t cmd, int32_t delayMs) {
    // A negative delay becomes 0, so the answer is still queued and sent by its timer, in order
    // with the others.
    SetRule(entry, cmd, {Mode::Delay, delayMs < 0 ? 0 : delayMs});
}

void TestControl::DropAnswers(Entry entry, uint16_t cmd) {
    SetRule(entry, cmd, {Mode::Drop, 0});
}

size_t TestControl::ReleaseAnswers(Entry entry, uint16_t cmd) {
    const Key key = KeyOf(entry, cmd);
    // The rule goes first, so an answer made while the held ones are being
    // sent cannot be held behind them.
    {
        std::lock_guard<std::mutex> g(lock_);
        rules_.erase(key);
    }
    // SIZE_MAX sends the whole queue; the count sent is returned. RunOnLoop waits for the loop, so
    // this must not be called from the loop thread.
    return sim_.RunOnLoop([&] { return SendHeld(key, SIZE_MAX); });
}

void TestControl::Reset() {
    // Keys are gathered under the lock, but the releases run without it, since HandleHeldRequests
    // and SendHeld take lock_ themselves. Rules and holds are cleared first, so nothing new is
    // held while the queues drain. Held requests are handled before held answers are sent.
    std::vector<Key> answers, requests;
    {
        std::lock_guard<std::mutex> g(lock_);
        rules_.clear();
        holdRequests_.clear();
        silent_.clear();
        forcedResume_.clear();
        for (const auto& [key, queue] : held_) answers.push_back(key);
        for (const auto& [key, queue] : heldRequests_) requests.push_back(key);
    }
    sim_.RunOnLoop([&] {
        for (const Key& k : requests) HandleHeldRequests(k);
        for (const Key& k : answers) SendHeld(k, SIZE_MAX);
    });
}

void TestControl::HoldRequests(Entry entry, uint16_t cmd) {
    // Without a front, requests are held on the trade front.
    HoldRequests(entry, Front::Trade, cmd);
}

void TestControl::HoldRequests(Entry entry, Front front, uint16_t cmd) {
    std::lock_guard<std::mutex> g(lock_);
    // Only the key's presence is checked; the value is never read.
    holdRequests_[KeyOf(entry, cmd, front)] = true;
}

size_t TestControl::ReleaseRequests(Entry entry, uint16_t cmd) {
    return ReleaseRequests(entry, Front::Trade, cmd);
}

size_t TestControl::ReleaseRequests(Entry entry, Front front, uint16_t cmd) {
    const Key key = KeyOf(entry, cmd, front);
    {
        std::lock_guard<std::mutex> g(lock_);
        holdRequests_.erase(key);
    }
    return sim_.RunOnLoop([&] { return HandleHeldRequests(key); });
}

size_t TestControl::ReleaseRequests(Entry entry, std::initializer_list<uint16_t> cmds) {
    {
        std::lock_guard<std::mutex> g(lock_);
        for (uint16_t cmd : cmds) holdRequests_.erase(KeyOf(entry, cmd));
    }
    // cmds is captured by reference, which holds because RunOnLoop waits. The result is the total
    // handled across all the commands.
    return sim_.RunOnLoop([&] {
        size_t handled = 0;
        for (uint16_t cmd : cmds) handled += HandleHeldRequests(KeyOf(entry, cmd));
        return handled;
    });
}

bool TestControl::WaitHeldRequests(Entry entry, uint16_t cmd, size_t n, int32_t timeoutMs) const {
    return WaitHeldRequests(entry, Front::Trade, cmd, n, timeoutMs);
}

bool TestControl::WaitHeldRequests(Entry entry, Front front, uint16_t cmd, size_t n,
                                   int32_t timeoutMs) const {
    std::unique_lock<std::mutex> g(lock_);
    const Key key = KeyOf(entry, cmd, front);
    // False on timeout. The predicate needs a queue to exist, and empty queues are erased, so even
    // n = 0 waits for at least one held request.
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = heldRequests_.find(key);
        return it != heldRequests_.end() && it->second.size() >= n;
    });
}

// True means the control consumed the request, and the front must not handle it. A silenced entry
// swallows every request. changed_ is notified only on the hold path.
bool TestControl::TakeRequest(Entry entry, ConnId conn, const net::Packet& request) {
    const Key key = KeyOf(entry, request.head().CMD);
    {
        std::unique_lock<std::mutex> g(lock_);
        if (auto s = silent_.find(int(entry)); s != silent_.end() && s->second) return true;
        // The forced mode is one-shot, taken by the first login that is long enough to hold the
        // login record plus the resume tail. Shorter logins leave it waiting.
        if (auto r = forcedResume_.find(int(entry));
            r != forcedResume_.end() && request.head().CMD == net::cmd::kUserLogin &&
            request.size() >= net::kHeadSize + sizeof(CThostFtdcReqUserLoginField) +
                                  sizeof(TLX_LoginResumeTail)) {
            const int32_t mode = r->second;
            forcedResume_.erase(r);
            // The lock is dropped before the copy is handled, because handling runs front code
            // that can call back into this control, and lock_ is not recursive.
            g.unlock();
            net::Packet changed(request.data(), request.size());
            uint8_t* tail = changed.body() + sizeof(CThostFtdcReqUserLoginField);
            // The mode is written into the copy's tail, so the packet the client sent is left
            // untouched.
            std::memcpy(tail + offsetof(TLX_LoginResumeTail, PriToptic), &mode, sizeof mode);
            sim_.Trade(entry).HandleHeld(conn, changed);
            return true;
        }
        if (!HoldIfAsked(key, conn, request)) return false;
    }
    changed_.notify_all();
    return true;
}

bool TestControl::TakeMdRequest(Entry entry, Front front, ConnId conn, const net::Packet& request) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Market-data requests honour only holds; silence and forced resume apply to the trade
        // front alone.
        if (!HoldIfAsked(KeyOf(entry, request.head().CMD, front), conn, request)) return false;
    }
    changed_.notify_all();
    return true;
}

// The caller holds lock_. Serials come from the same counter as held answers.
bool TestControl::HoldIfAsked(const Key& key, ConnId conn, const net::Packet& request) {
    if (!holdRequests_.count(key)) return false;
    heldRequests_[key].push_back(
        {conn, ++nextSerial_, net::Packet(request.data(), request.size())});
    return true;
}

size_t TestControl::HandleHeldRequests(Key key) {
    std::deque<Held> out;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = heldRequests_.find(key);
        if (it == heldRequests_.end()) return 0;
        // The whole queue is moved out under the lock, and the packets are handled without it. The
        // hold was removed before this call, so new requests for the key go through normally
        // instead of joining this batch.
        out = std::move(it->second);
        heldRequests_.erase(it);
    }
    const Entry entry = EntryOf(key);
    size_t handled = 0;
    for (const Held& h : out) {
        bool done = false;
        switch (std::get<1>(key)) {
            case Front::Trade:
                done = sim_.Trade(entry).HandleHeld(h.conn, h.packet);
                break;
            case Front::MdQuery:
                done = sim_.MdQuery(entry).HandleHeld(h.conn, h.packet);
                break;
            case Front::MdSubscribe:
                done = sim_.MdSubscribe(entry).HandleHeld(h.conn, h.packet);
                break;
        }
        // Only requests the front reports as done are counted.
        handled += done ? 1 : 0;
    }
    return handled;
}

size_t TestControl::HeldAnswers(Entry entry, uint16_t cmd) const {
    std::lock_guard<std::mutex> g(lock_);
    auto it = held_.find(KeyOf(entry, cmd));
    // A key that never held anything reads as 0.
    return it == held_.end() ? 0 : it->second.size();
}

bool TestControl::WaitHeld(Entry entry, uint16_t cmd, size_t n, int32_t timeoutMs) const {
    std::unique_lock<std::mutex> g(lock_);
    const Key key = KeyOf(entry, cmd);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = held_.find(key);
        return it != held_.end() && it->second.size() >= n;
    });
}

uint64_t TestControl::Requests(Entry entry, uint16_t cmd) const {
    std::lock_guard<std::mutex> g(lock_);
    // Counted by OnRequestHandled; a command that was never handled reads as 0.
    auto it = requests_.find(KeyOf(entry, cmd));
    return it == requests_.end() ? 0 : it->second;
}

bool TestControl::WaitRequests(Entry entry, uint16_t cmd, uint64_t n, int32_t timeoutMs) const {
    std::unique_lock<std::mutex> g(lock_);
    const Key key = KeyOf(entry, cmd);
    return changed_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        auto it = requests_.find(key);
        return it != requests_.end() && it->second >= n;
    });
}

bool TestControl::SetPrice(Entry entry, const std::string& instrument, double price, bool pin) {
    return sim_.RunOnLoop([&] {
        TradingEngine& engine = sim_.Engine(entry);
        const int32_t idx = engine.Catalog().FindInstrument(instrument);
        // An unknown instrument, or a move the market refuses, returns false and publishes
        // nothing.
        if (idx < 0) return false;
        const size_t i = size_t(idx);
        if (!sim_.Market(entry).MoveTo(i, price, engine.Clock().NowUnixMs(), pin)) return false;
        // The same fan-out as a pump, limited to the one instrument, after which the engine is
        // told the price moved.
        const std::vector<size_t> changed{i};
        sim_.MdSubscribe(entry).OnMarketChanges(changed);
        sim_.Trade(entry).OnMarketChanges(changed);
        engine.OnPriceMoved(i);
        return true;
    });
}

size_t TestControl::DropConnections(Entry entry) {
    return sim_.RunOnLoop([&] {
        TradeFront& front = sim_.Trade(entry);
        // Counted before the close; only trade-front connections are dropped.
        const size_t n = front.Server().ConnectionCount();
        front.CloseAll("dropped by the test control");
        return n;
    });
}

void TestControl::CutAfterAnswers(Entry entry, uint16_t cmd, size_t answers) {
    Rule r;
    r.mode = Mode::Cut;
    // Example: with answers = 2, the first connection to answer gets two answers through; at its
    // third answer it is closed and that answer is swallowed.
    r.answers = answers;
    SetRule(entry, cmd, r);
}

void TestControl::TearNextAnswer(Entry entry, uint16_t cmd) {
    // The next answer goes out at half its length, and then the connection is closed.
    SetRule(entry, cmd, {Mode::Tear, 0});
}

void TestControl::ForcePrivateResume(Entry entry, int32_t mode) {
    std::lock_guard<std::mutex> g(lock_);
    // Held until one login consumes it; setting it again replaces the mode.
    forcedResume_[int(entry)] = mode;
}

void TestControl::SetSilent(Entry entry, bool silent) {
    std::lock_guard<std::mutex> g(lock_);
    silent_[int(entry)] = silent;
}

void TestControl::CloseSoon(Entry entry, Key key, ConnId conn, const char* reason) {
    // Posted instead of done inline, so the close happens outside the front's current send. The
    // rule is erased only after the close, so answers in between are swallowed through the closing
    // flag.
    loop_.Post([this, entry, key, conn, reason] {
        sim_.Trade(entry).Server().Close(conn, reason);
        std::lock_guard<std::mutex> g(lock_);
        rules_.erase(key);
    });
}

void TestControl::StopMarketData(Entry entry) {
    sim_.RunOnLoop([&] {
        sim_.MdQuery(entry).Shutdown();
        sim_.MdSubscribe(entry).Shutdown();
    });
}

bool TestControl::StartMarketData(Entry entry) {
    return sim_.RunOnLoop([&] {
        bool ok = true;
        // Both servers relisten on the host and port they had. The call comes before "&& ok", so
        // the second is tried even after the first fails; the result is true only when both
        // listen.
        for (FrontServer* s : {&sim_.MdQuery(entry).Server(), &sim_.MdSubscribe(entry).Server()}) {
            ok = s->Listen(s->Host(), s->Port(), nullptr) && ok;
        }
        return ok;
    });
}

int32_t TestControl::RollDay(Entry entry) {
    return sim_.RunOnLoop([&] {
        TradingEngine& engine = sim_.Engine(entry);
        engine.RollDay();
        sim_.MdSubscribe(entry).OnNewTradingDay();
        // Returns the new trading day, after subscribers have been told of the roll.
        return engine.TradingDay();
    });
}

void TestControl::OnRequestHandled(Entry entry, uint16_t cmd) {
    {
        std::lock_guard<std::mutex> g(lock_);
        ++requests_[KeyOf(entry, cmd)];
    }
    // Waiters in WaitRequests check the new count.
    changed_.notify_all();
}

// True means the answer was consumed (dropped, queued or cut), and the front must not send it.
bool TestControl::TakeAnswer(Entry entry, ConnId conn, uint16_t cmd, const net::Packet& answer) {
    const Key key = KeyOf(entry, cmd);
    uint64_t serial = 0;
    int32_t delayMs = -1;
    {
        std::unique_lock<std::mutex> g(lock_);
        if (auto s = silent_.find(int(entry)); s != silent_.end() && s->second) return true;
        auto rule = rules_.find(key);
        if (rule == rules_.end()) return false;
        if (rule->second.mode == Mode::Drop) return true;
        if (rule->second.mode == Mode::Cut || rule->second.mode == Mode::Tear) {
            Rule& r = rule->second;
            // A Cut or Tear rule binds to the first connection that answers, and other clients are
            // left alone. Once closing is set, every later answer on that connection is swallowed
            // until CloseSoon removes the rule.
            if (r.conn == 0) r.conn = conn;
            if (r.conn != conn) return false;  // another client's answer
            if (r.closing) return true;
            if (r.mode == Mode::Cut && r.answers > 0) {
                --r.answers;
                return false;  // goes out as usual
            }
            r.closing = true;
            const bool tear = r.mode == Mode::Tear;
            g.unlock();
            if (tear) sim_.Trade(entry).Server().Send(conn, answer.data(), answer.size() / 2);
            CloseSoon(entry, key, conn,
                      tear ? "torn by the test control" : "cut short by the test control");
            return true;
        }
        // Hold and Delay both queue the answer; only Delay also arms a timer below.
        serial = ++nextSerial_;
        held_[key].push_back({conn, serial, net::Packet(answer.data(), answer.size())});
        if (rule->second.mode == Mode::Delay) delayMs = rule->second.delayMs;
    }
    changed_.notify_all();
    if (delayMs >= 0) {
        // One one-shot timer per answer: it sends its answer and whatever is
        // still held before it, so answers never overtake each other. An
        // answer released early is no longer there when its timer fires.
        auto id = std::make_shared<int>(0);
        *id = loop_.AddTimer(delayMs, [this, key, id, serial] {
            loop_.CancelTimer(*id);
            size_t count = 0;
            {
                std::lock_guard<std::mutex> g(lock_);
                auto it = held_.find(key);
                if (it == held_.end()) return;
                for (const Held& h : it->second) {
                    if (h.serial > serial) break;
                    ++count;
                }
            }
            if (count) SendHeld(key, count);
        });
    }
    return true;
}

size_t TestControl::SendHeld(Key key, size_t count) {
    std::deque<Held> out;
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = held_.find(key);
        if (it == held_.end()) return 0;
        auto& queue = it->second;
        // The count is capped at the queue's size, and an emptied queue is erased, so the waits
        // above see a missing key once nothing is held.
        const size_t n = std::min(count, queue.size());
        out.assign(std::make_move_iterator(queue.begin()),
                   std::make_move_iterator(queue.begin() + std::ptrdiff_t(n)));
        queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(n));
        if (queue.empty()) held_.erase(it);
    }
    changed_.notify_all();
    TradeFront& front = sim_.Trade(EntryOf(key));
    // Packets are sent on the trade front after the lock is released, in queue order; the number
    // sent is returned.
    for (const Held& h : out) front.SendHeld(h.conn, h.packet);
    return out.size();
}

}  // namespace cl::sim
