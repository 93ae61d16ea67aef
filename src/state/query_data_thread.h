// The background query thread: refreshes funds (and positions) shortly after
// trades, once a burst of reports has settled, and fetches the margin and
// commission rates of instruments the trader looks at when the store lacks
// them.
//
// Threads and locks:
//   - SetQry and AddCode are called by the UI thread (any thread is safe);
//     lock_ guards the pending refresh and the id queue and is a leaf.
//   - The thread (Start .. Stop) runs one round every 500 ms while the trade
//     session is ready; the queries block it, never the caller of SetQry.
//   - Stop (and the destructor) wakes the thread at once and joins it; a
//     query already sent is waited for by the context. The owner stops the
//     thread before the context and the store go away.
// Exceptions never leave the thread: they are logged as "查询线程异常:" +
// message and the next round runs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "net/clock.h"
#include "state/api_context.h"

namespace cl::state {

// What one round did.
struct TQryRound {
    bool ready = false;       // the trade session was ready (else nothing ran)
    bool refreshed = false;   // funds were queried
    bool positions = false;   // position details were queried too
    std::string rateCode;     // the id whose missing rates were queried
    bool margin = false;      // its margin rate was queried
    bool commission = false;  // its commission rate was queried
};

class TThreadQryData {
  public:
    // clock counts the debounce and the pauses; null: the system clock.
    explicit TThreadQryData(TApiContext& ctx, const net::Clock* clock = nullptr);
    // Stops and joins the thread.
    ~TThreadQryData();
    TThreadQryData(const TThreadQryData&) = delete;
    TThreadQryData& operator=(const TThreadQryData&) = delete;

    // Starts the thread; nothing when it runs. Owner's thread.
    void Start();
    // Asks the thread to end, wakes it and joins it. Idempotent.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Asks for a refresh of the funds and, unless OnlyFund, the positions.
    // Requests pile up into one: a pending refresh of positions stays one
    // when a funds-only request follows. The refresh runs more than 1000 ms
    // after the last request and at least 2000 ms after the previous refresh.
    // Any thread.
    void SetQry(bool OnlyFund);
    // Queues an instrument id for its missing rates unless it is queued
    // already (an empty id is ignored). Any thread.
    void AddCode(std::string_view Code);

    // The pending refresh (nullopt when none): true when funds only. Any thread.
    std::optional<bool> PendingQry() const;
    // Queued ids, oldest first. Any thread.
    std::vector<std::string> PendingCodes() const;

    // One round without its pause: when the trade session is ready, the due
    // refresh, then the rates of the oldest queued id. An id the instrument
    // index does not know (yet) goes to the back of the queue and ends the
    // round. The thread's, or a test's while no thread runs.
    TQryRound RunRound();

  private:
    void Execute(std::stop_token stop);

    TApiContext& ctx_;
    TTradeStore& store_;
    const net::Clock& clock_;

    mutable std::mutex lock_;
    std::condition_variable_any wake_;    // only a stop wakes it early
    bool FNeedQry = false;                // guarded by lock_
    bool FOnlyFund = false;               // guarded by lock_
    int64_t FLastQryTick = 0;             // guarded by lock_: time of the last SetQry
    std::optional<int64_t> lastRefresh_;  // guarded by lock_: time of the previous refresh
    std::deque<std::string> FCodes;       // guarded by lock_

    std::jthread thread_;  // last: stopped before the members go
};

}  // namespace cl::state
