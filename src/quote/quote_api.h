// The two market-data connections the client keeps, as blocking task-shaped
// objects over the quote session client:
//   - TQueryQuote answers history questions one at a time (K-lines,
//     time-sharing points, ticks, instruments, products, exchanges, trading
//     sessions);
//   - TLongQuote subscribes instruments and feeds every live quote into the
//     client's state.
// Both log in with a fixed market-data account and log in again by themselves
// after every reconnect of the session.
//
// Threads: TryLogin, the queries and the subscriptions block the calling
// thread (never the UI thread). Handlers run on the session's reader thread;
// the automatic login after a reconnect runs on a worker of the object so the
// reader never waits on a send. queryLock_ lets one query run at a time per
// TQueryQuote. The destructor stops the session and the worker first.
//
// Every login and query carries a request number of its own, which the front
// echoes: only the answer to the request being waited for ends the wait, and
// only its records go into that request's result. A late answer of a query
// that timed out can therefore neither end the next query's wait nor mix its
// records into the next result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quote/quote_records.h"
#include "quote/quote_socket_client.h"
#include "quote/quote_store_sink.h"

namespace cl::quote {

// Result codes of login, queries and subscriptions.
inline constexpr int32_t kQuoteOk = 0;
inline constexpr int32_t kQuoteRefused = 1;  // login: the front answered with an error
inline constexpr int32_t kQuoteNotConnected = -1;
inline constexpr int32_t kQuoteTimeout = -2;  // login without an answer; empty code
inline constexpr int32_t kQuoteNotLoggedIn = -3;
inline constexpr int32_t kQuoteQueryTimeout = -4;

struct QuoteApiOptions {
    net::SessionOptions session;
    int32_t loginWaitMs = 0;  // 0: the class's own (3 s query, 5 s subscription)
    int32_t queryWaitMs = 10'000;
};

// What both connections share: the session, the login and its handlers.
class TQuoteConnection {
  public:
    TQuoteConnection(const TQuoteConnection&) = delete;
    TQuoteConnection& operator=(const TQuoteConnection&) = delete;

    void SetHost(const std::string& host, uint16_t port);
    // "host:port"; text without a non-zero port changes nothing.
    void SetHost(const std::string& hostUrl);
    // 0 logged in; 1 refused (the front's text is the last login error); -1 no
    // host or no connection; -2 no answer in time (or the program closing
    // meanwhile). 0 at once when logged in.
    int32_t TryLogin(const std::string& acc, const std::string& pass);

    bool Connected() const { return FConnected.load(); }
    bool Logined() const { return FLogined.load(); }
    TQuoteSocketClient& Session() { return FApi; }
    // The session's state for a status display; any thread.
    net::SessionStatus SessionStatus() const { return FApi.Status(); }

  protected:
    TQuoteConnection(IQuoteStoreSink& store, QuoteApiOptions options, bool subscription);
    virtual ~TQuoteConnection();
    // Stops the session and the login worker; the derived destructor calls it
    // before its own members go.
    void Shutdown();
    // A fresh request number (1 and up, never 0, wrapping before overflow).
    int32_t NewRequestId();
    // Marks that the answer to requestId is awaited (sets FQrying).
    void BeginWait(int32_t requestId);
    // Waits until the awaited answer ended or waitMs pass; true when it ended.
    // Ends at once, false, when the store says the program is closing.
    bool WaitAnswer(int32_t waitMs);
    // Ends the wait when requestId is the awaited request; any other number
    // (a late answer of an earlier request) changes nothing.
    void EndAnswer(int32_t requestId);
    // Ends whatever wait there is (the waiting side gives up or fails).
    void CancelWait();

    IQuoteStoreSink& store_;
    const QuoteApiOptions options_;
    const bool subscription_;
    TQuoteSocketClient FApi;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FLogined{false};
    std::atomic<bool> FQrying{false};
    std::mutex loginLock_;  // guards FLoginUser
    CThostFtdcReqUserLoginField FLoginUser{};
    std::string FHost;
    uint16_t FPort = 0;

  private:
    void OnConnected();
    void OnDisconnected();
    void OnLogin(const CThostFtdcRspInfoField* info, int32_t requestId, bool isLast);
    void SendLogin();

    std::atomic<int32_t> lastRequestId_{0};
    std::atomic<int32_t> loginRequestId_{0};  // the number the (re)login is sent with
    std::mutex waitLock_;                     // guards awaited_ with FQrying's changes
    int32_t awaited_ = 0;                     // the request FQrying waits for
    std::condition_variable answered_;
    std::mutex workerLock_;
    std::thread loginWorker_;
};

class TQueryQuote : public TQuoteConnection {
  public:
    explicit TQueryQuote(IQuoteStoreSink& store, QuoteApiOptions options = {});
    ~TQueryQuote() override;

    // One query each: 0 answered completely; 1 the answer came without its
    // error block; -1 not connected or not sent; -3 not logged in; -4 no
    // complete answer in time.
    int32_t TryQryKline(std::string_view code, int32_t period, int32_t count, int32_t day,
                        int32_t time);
    int32_t TryQryAcm(std::string_view code, int32_t day);
    int32_t TryQryTicks(std::string_view code, int32_t count);
    // The same queries with their result in one step: out gets exactly what
    // this request's answer carried (emptied first), whatever other queries
    // run before or after on other threads. Use these where two tasks may
    // query at once (chart loads); the Get... readers below return what the
    // last query of this object collected, which may be another task's.
    int32_t TryQryKline(std::string_view code, int32_t period, int32_t count, int32_t day,
                        int32_t time, std::vector<TLX_KLineRec>& out);
    int32_t TryQryAcm(std::string_view code, int32_t day, std::vector<TLX_AcmRec>& out);
    int32_t TryQryTicks(std::string_view code, int32_t count, std::vector<TLX_Price_Tick>& out);
    int32_t TryQryCodes(std::string_view exchange);
    int32_t TryQryProducts();
    int32_t TryQryExchanges();
    int32_t TryQryTimeSpan();

    // What the last query collected, in received order; emptied with clear.
    std::vector<TLX_KLineRec> GetKline(bool clear);
    std::vector<TLX_AcmRec> GetAcm(bool clear);
    std::vector<TLX_Price_Tick> GetTicks(bool clear);

  private:
    // Runs one query: a fresh request number, prepare(id) under the list lock
    // (clear the list the answer fills), send(id), wait; collect() under the
    // list lock before the next query may start.
    template <class Prepare, class Send, class Collect>
    int32_t RunQuery(Prepare&& prepare, Send&& send, Collect&& collect);
    template <class Send>
    int32_t RunQuery(Send&& send);
    // Whether a record of the answer to requestId belongs in the lists.
    bool ForCurrentQuery(int32_t requestId) const { return requestId == currentQuery_.load(); }

    std::mutex queryLock_;  // one query at a time
    std::atomic<int32_t> currentQuery_{0};
    // The running query's answer came without its error block.
    std::atomic<bool> answerMalformed_{false};
    std::mutex listLock_;  // guards the three lists
    std::vector<TLX_KLineRec> FKLines;
    std::vector<TLX_AcmRec> FAcms;
    std::vector<TLX_Price_Tick> FTicks;
};

class TLongQuote : public TQuoteConnection {
  public:
    explicit TLongQuote(IQuoteStoreSink& store, QuoteApiOptions options = {});
    ~TLongQuote() override;

    // -1 not connected or not logged in (list form: also nothing to send);
    // -2 empty code; 0 nothing to do or sent; otherwise the send's result.
    int32_t TrySubCode(std::string_view code);
    int32_t TrySubCode(const std::vector<std::string>& codes);
    int32_t TryUnSubCode(std::string_view code);
    int32_t TryUnSubCode(const std::vector<std::string>& codes);
};

}  // namespace cl::quote
