// The stop-loss centre: the trader's local stop-loss and take-profit prices
// per instrument and side, watched on a thread of their own. When the last
// price crosses a price the centre closes the whole position line with limit
// orders at the price limit and turns that side off. The settings survive
// restarts in the investor's "<InvestorID>_StopLossInfo.json" in AppPath;
// the centre follows the logged-in investor: after a login as another
// account it drops the previous investor's prices (they stay in their file)
// and takes the new investor's file (FollowLogin).
//
// Threads and locks:
//   - The setters, getters and AddPrice are called by the UI thread (any
//     thread is safe). FCritical guards FStopLossList and FPriceList and is
//     a leaf: nothing that locks the store or the context runs under it.
//   - The centre's thread (Start .. Stop) takes changed instruments from the
//     queue, marks their positions and checks them. It sends and cancels
//     through the context, whose lock serialises it with every other request.
//   - saveLock_ keeps file writes in the order of the changes they record and
//     guards fileName_; it is taken before FCritical, never while FCritical
//     is held.
//   - Stop (and the destructor) wakes the thread at once and joins it. A
//     request already sent to the trade front is waited for by the context,
//     not cut short. The owner stops the centre before the context and the
//     store it uses go away.
// Exceptions never leave the thread: a round that throws is logged as
// "止损线程异常:" + message and the thread goes on.
#pragma once

#include <atomic>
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
#include "net/ctp_records.h"
#include "state/api_context.h"
#include "state/store_records.h"

namespace cl::state {

// The settings of one instrument.
struct TStopLossPrice {
    char Code[31];      // instrument id
    int32_t Buy;        // 1 while the long side is watched, 0 otherwise
    double BuyLoss;     // stop-loss price of the long position (0 = none)
    double BuyProfit;   // take-profit price of the long position (0 = none)
    int32_t Sell;       // 1 while the short side is watched
    double SellLoss;    // stop-loss price of the short position
    double SellProfit;  // take-profit price of the short position
};

// The file of an investor's settings in appPath; empty when the investor id
// cannot name a file there (empty, or holding a path separator, "." or "..").
std::string StopLossFileName(const std::string& appPath, std::string_view investorId);

// The working orders a close of `line` must cancel first: orders on the
// line's instrument that open in the line's direction or close in the
// opposite one, in a working status ('1' or '3'). Pure.
std::vector<CThostFtdcOrderField> OrdersToCancel(const TPositionRec& line,
                                                 const std::deque<CThostFtdcOrderField>& working);

// The limit orders that close all of `line` at `limitPrice`, opposite to the
// line, hedge '1': one close ('1') for the whole volume where the exchange
// keeps no separate today's positions (PositionDateType '2'); otherwise a
// close-today ('3') for min(Volume, TVol) when TVol is above 0 and a close
// ('1') for the rest. Ids from the instrument and the login. Pure.
std::vector<CThostFtdcOrderField> CloseOrders(const CThostFtdcInstrumentField& instrument,
                                              const TPositionRec& line, double limitPrice,
                                              const TLoginInfo& login);

struct StopLossOptions {
    // Counts the 500 ms pauses and the 1000 ms wait for a changed price;
    // null: the system clock.
    const net::Clock* clock = nullptr;
    // Whose file; empty: the logged-in investor's, followed across logins.
    std::string investorId;
};

class TStopLossCenter {
  public:
    // Reads nothing yet; Start loads the file.
    explicit TStopLossCenter(TApiContext& ctx, StopLossOptions options = {});
    // Stops and joins the thread.
    ~TStopLossCenter();
    TStopLossCenter(const TStopLossCenter&) = delete;
    TStopLossCenter& operator=(const TStopLossCenter&) = delete;

    // Loads the file (before the thread exists, so no setter called after
    // Start is overwritten by the load), then starts the thread. Nothing
    // when it already runs. Owner's thread.
    void Start();
    // Asks the thread to end, wakes it and joins it. Idempotent. Owner's
    // thread, never the centre's own.
    void Stop();
    bool Running() const { return thread_.joinable(); }

    // Queues the instrument index unless it is queued already and wakes the
    // thread. Any thread.
    void AddPrice(int32_t idx);

    // Sets both prices of one side ('0' long, any other short): the side is
    // watched when either price is above 0; an entry with neither side
    // watched is removed. Saves the file, also when nothing changed. False,
    // changing and saving nothing, for an empty id, one longer than 30
    // bytes, or a price that is not a finite number. Any thread.
    bool SetCodeStopLoss(std::string_view Code, char dir, double slPrice, double tpPrice);
    // The same with only the stop-loss (SetCodeStopPrice) or take-profit
    // (SetCodeTakePrice) price changed; the side is watched when it or the
    // stored other price is above 0.
    bool SetCodeStopPrice(std::string_view Code, char dir, double Price);
    bool SetCodeTakePrice(std::string_view Code, char dir, double Price);
    // For dir '0' with the long side watched, or '1' with the short side
    // watched: Price = the stop-loss (take-profit) price and true when it is
    // above 0. Otherwise false and Price untouched. Any thread.
    bool GetCodeStopPrice(std::string_view Code, char dir, double& Price) const;
    bool GetCodeTakePrice(std::string_view Code, char dir, double& Price) const;
    // Number of entries. Any thread.
    int32_t GetCount() const;
    // A copy of the instrument's entry, or of all entries. Any thread.
    std::optional<TStopLossPrice> Entry(std::string_view Code) const;
    std::vector<TStopLossPrice> Entries() const;
    // Indexes waiting for the thread, oldest first. Any thread.
    std::vector<int32_t> PendingPrices() const;
    // The settings file; empty when there is none (see StopLossFileName).
    // Any thread.
    std::string FileName() const;

    // When a trade login happened since the centre last looked (the
    // context's LoginTick moved) and it names another investor, switches to
    // that investor's file and loads it; the previous investor's prices are
    // dropped from memory (their file keeps them). Nothing with a fixed
    // investorId. Start, RunRound and every setter call it first; the main
    // window calls it when a login completes. Any thread, no lock held.
    void FollowLogin();

    // Replaces the list with the file's entries. A missing file gives an
    // empty list; an unreadable one too, after its text has been kept as
    // FileName() + ".bad" and the reason logged. Text in the 8-bit code page
    // is read as well as UTF-8. Any thread.
    void DoLoadStopLossInfo();
    // Writes all entries to a temporary file renamed over FileName(). A
    // failure is logged and leaves the old file. Any thread but under no lock
    // of the caller's.
    void DoSaveStopLossInfo();

    // One round of the thread without its waits: when the trade session is
    // ready, takes the oldest queued index, marks the instrument's positions
    // (posting 1125 with WParam 0 and LParam -1 when the funds changed) and
    // checks it. Returns whether an index was taken. The centre's thread, or
    // a test's while no thread runs.
    bool RunRound();
    // Checks one instrument against its entry: a side whose position line is
    // gone is turned off, with a log line saying so; a crossed price is logged, turns its side off
    // and closes the line. Nothing unless the trade session is ready, the instrument is trading
    // now, has an entry and a valid last price.
    void CheckCode(int32_t idx);
    // Closes a position line (a copy): cancels the working orders that hold
    // its volume first, then sends the close orders at the price limit.
    void ClosePosition(int32_t idx, const TPositionRec& line);

  private:
    void Execute(std::stop_token stop);
    // Applies `change` to the instrument's entry (or a zero one) under the
    // lock, keeps or removes it, then saves.
    template <class Change>
    bool ChangeEntry(std::string_view Code, Change&& change);
    // A real-time sleep for the trade front's answers that a stop cuts short.
    void SleepMs(int64_t ms);
    void Log(const std::string& text);
    // DoLoadStopLossInfo with saveLock_ held.
    void LoadLocked();

    TApiContext& ctx_;
    TTradeStore& store_;
    const net::Clock& clock_;
    const bool pinned_;     // a fixed investorId: never follows a login
    std::string fileName_;  // guarded by saveLock_
    std::atomic<int64_t> followedTick_;

    mutable std::mutex FCritical;
    std::condition_variable_any FEvt;           // a price was queued, or stop
    std::vector<TStopLossPrice> FStopLossList;  // guarded by FCritical
    std::deque<int32_t> FPriceList;             // guarded by FCritical
    mutable std::mutex saveLock_;               // before FCritical

    // The running thread's stop: its waits and SleepMs end when it is asked.
    // Replaced only by Start, before the thread exists.
    std::stop_source stop_;
    std::jthread thread_;  // last: stopped before the members go
};

}  // namespace cl::state
