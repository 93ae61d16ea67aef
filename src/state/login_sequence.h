// The whole login of a trader, without a window: market-data query login and
// trading sessions, subscription login, trade login, saved login, settlement
// confirmation, reference data (first login of the process only), rates,
// positions, orders, trades, funds and depth quotes. The login window runs it
// on a worker thread and only shows what it reports.
//
// Threads: Run blocks its caller (a worker, never the UI thread); onStatus and
// the returned failure text are for the caller to show on the UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "state/api_context.h"

namespace cl::state {

struct TLoginRequest {
    int serverIndex = 0;  // 0 domestic, any other value foreign
    std::string account;
    std::string password;
    bool remember = true;  // keep the account and password in "Logined.dat"
    // The entry to use instead of the built-in one of serverIndex (a service
    // on other addresses, such as a test's simulator).
    std::optional<TTradeServer> server;
};

class TLoginSequence {
  public:
    using StatusFn = std::function<void(const std::string& status)>;

    explicit TLoginSequence(TApiContext& context) : ctx_(context) {}

    // Runs every step, reporting each status text ("登录查询行情..." ...
    // "登录完成"). On failure the trade session is logged out (the quote
    // connections stay up so a new attempt skips them) and FailureText() holds
    // the message to show. LoginRunning is set for the duration and cleared
    // on every way out: an exception thrown by a step or by onStatus fails
    // the sequence (text: "登录失败:" and the exception's message) and never
    // leaves Run. Once the store says the program is closing, the sequence
    // stops at its next step ("登录失败:程序正在退出"): it never reports a
    // login that closing cut short as complete. The login tick is the
    // context's LoginTick().
    bool Run(const TLoginRequest& request, const StatusFn& onStatus);
    const std::string& FailureText() const { return failure_; }

  private:
    bool RunSteps(const TLoginRequest& request, const StatusFn& onStatus);
    bool Fail(const std::string& text) noexcept;
    std::string LogText();

    TApiContext& ctx_;
    std::string failure_;
};

}  // namespace cl::state
