// A headless trader for long load runs (tools/soak.sh): the real client core
// logs in to a running service, subscribes every instrument and then, until
// its time is up, places a resting buy and cancels it again, over and over
// (each cancel reported before the next order), while the quotes stream in;
// after --quiet-after seconds it stops ordering and only takes the quotes.
// Every --report seconds it prints one line of figures; at the end a last
// line and exit code 0, or 1 when the login failed or the run saw errors.
//
//   soak_client --trade H:P --md-sub H:P --md-query H:P [--account A]
//               [--seconds N] [--report S] [--order-ms M] [--quiet-after S]
//
// Line: "soak t=<s> rss_kb=<kB> threads=<n> backlog=<n> backlog_max=<n>
//   msg_latency_ms=<worst of the period> quotes=<messages> orders=<n>
//   cancels=<n> order_ms=<worst insert-to-report of the period>
//   errors=<n> lost=<links lost>"
// backlog: UI messages queued and not yet delivered; msg_latency: how late a
// probe message posted every 100 ms is delivered (what a window would feel).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/ctp_text.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/order_entry.h"
#include "state/trade_store.h"
#include "state/ui_messages.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using cl::net::Raw;

std::atomic<bool> stopRequested{false};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

struct ProcessFigures {
    long rssKb = 0;
    int threads = 0;
};

ProcessFigures ReadProcess() {
    ProcessFigures f;
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) f.rssKb = std::atol(line.c_str() + 6);
        if (line.rfind("Threads:", 0) == 0) f.threads = std::atoi(line.c_str() + 8);
    }
    return f;
}

struct Options {
    std::string trade, mdSub, mdQuery;
    std::string account = "soak1";
    int seconds = 600;
    int reportSeconds = 60;
    int orderMs = 200;
    int quietAfter = -1;  // seconds; -1: orders until the end
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (a == "--trade") {
            o.trade = v;
        } else if (a == "--md-sub") {
            o.mdSub = v;
        } else if (a == "--md-query") {
            o.mdQuery = v;
        } else if (a == "--account") {
            o.account = v;
        } else if (a == "--seconds") {
            o.seconds = std::atoi(v.c_str());
        } else if (a == "--report") {
            o.reportSeconds = std::max(1, std::atoi(v.c_str()));
        } else if (a == "--order-ms") {
            o.orderMs = std::max(10, std::atoi(v.c_str()));
        } else if (a == "--quiet-after") {
            o.quietAfter = std::max(0, std::atoi(v.c_str()));
        } else {
            return false;
        }
    }
    return !o.trade.empty() && !o.mdSub.empty() && !o.mdQuery.empty() && o.seconds > 0;
}

// A UI message number no window uses: the probe of the message latency.
constexpr uint16_t kProbeMessage = 0x7F01;

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!Parse(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: soak_client --trade H:P --md-sub H:P --md-query H:P [--account A] "
                     "[--seconds N] [--report S] [--order-ms M] [--quiet-after S]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    std::signal(SIGINT, [](int) { stopRequested = true; });

    const fs::path dir = fs::temp_directory_path() / ("cl_soak_client_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);

    cl::state::TTradeStore store;
    store.SetAppPath(dir.string() + "/");
    int dummyWindow = 0;
    store.SetMainForm(&dummyWindow);

    std::atomic<int64_t> quoteMessages{0}, linksLost{0}, worstLatencyMs{0};
    store.SetUIDelivery([&](const cl::state::TPostMessageRec& m) {
        if (m.CMD == kProbeMessage) {
            const int64_t late = NowMs() - int64_t(m.WParam);
            int64_t worst = worstLatencyMs.load();
            while (late > worst && !worstLatencyMs.compare_exchange_weak(worst, late)) {
            }
        } else if (m.CMD == cl::state::kMsgQuoteChanged) {
            ++quoteMessages;
        } else if (m.CMD == cl::state::kMsgTradeLost || m.CMD == cl::state::kMsgQuoteLinkLost) {
            ++linksLost;
        }
    });

    auto api = std::make_unique<cl::state::TApiContext>(store);
    auto entry = std::make_unique<cl::state::TOrderEntry>(*api);
    cl::state::TTradeServer server = cl::state::TradeServerList()[0];
    server.Host = opt.trade;
    server.MDHost = opt.mdSub;
    server.MDQryHost = opt.mdQuery;
    cl::state::TLoginRequest login;
    login.account = opt.account;
    login.password = "pw";
    login.server = server;
    cl::state::TLoginSequence sequence(*api);
    if (!sequence.Run(login, nullptr)) {
        std::fprintf(stderr, "soak_client: login failed: %s\n", sequence.FailureText().c_str());
        return 1;
    }

    // Subscribe every instrument, and pick the one the orders go to.
    std::vector<cl::state::TActiveCode> codes;
    std::string target;
    for (int32_t i = 0; i < store.InstrumentCount(); ++i) {
        auto inst = store.InstrumentAt(i);
        if (!inst) continue;
        const std::string id(Raw(inst->InstrumentID));
        codes.push_back(cl::state::TActiveCode::Create(i, id));
        auto q = store.GetQuote(i);
        if (target.empty() && q && q->LowerLimitPrice > 0 && q->BidPrice1 > q->LowerLimitPrice &&
            store.IsTradingNow(i))
            target = id;
    }
    const int32_t subscribed = api->SubscribeCodes(codes);
    std::printf("soak start instruments=%zu subscribe_rc=%d target=%s\n", codes.size(), subscribed,
                target.c_str());
    std::fflush(stdout);

    int64_t orders = 0, cancels = 0, errors = 0, worstOrderMs = 0;
    int64_t backlogMax = 0;
    const int64_t start = NowMs();
    int64_t nextReport = start + opt.reportSeconds * 1000LL;
    int64_t nextOrder = start;
    int64_t nextProbe = start;
    auto report = [&](bool last) {
        const ProcessFigures p = ReadProcess();
        const int64_t backlog = int64_t(store.MessageThread().Pending());
        std::printf(
            "soak%s t=%lld rss_kb=%ld threads=%d backlog=%lld backlog_max=%lld "
            "msg_latency_ms=%lld quotes=%lld orders=%lld cancels=%lld order_ms=%lld errors=%lld "
            "lost=%lld\n",
            last ? "-end" : "", (long long)((NowMs() - start) / 1000), p.rssKb, p.threads,
            (long long)backlog, (long long)backlogMax, (long long)worstLatencyMs.exchange(0),
            (long long)quoteMessages.load(), (long long)orders, (long long)cancels,
            (long long)worstOrderMs, (long long)errors, (long long)linksLost.load());
        std::fflush(stdout);
        backlogMax = 0;
        worstOrderMs = 0;
    };

    while (!stopRequested && NowMs() - start < opt.seconds * 1000LL) {
        const int64_t now = NowMs();
        backlogMax = std::max(backlogMax, int64_t(store.MessageThread().Pending()));
        if (now >= nextProbe) {
            store.PostToMainForm(kProbeMessage, intptr_t(now), 0);
            nextProbe = now + 100;
        }
        const bool quiet = opt.quietAfter >= 0 && now - start >= opt.quietAfter * 1000LL;
        if (now >= nextOrder && !target.empty() && !quiet) {
            nextOrder = now + opt.orderMs;
            // A buy at the lower limit rests, through the order entry the
            // windows use; it is cancelled once the service has it, and the
            // next one waits until the cancel is reported.
            const auto q = store.GetQuote(store.FindInstrument(target));
            std::string message;
            const int64_t sent = NowMs();
            if (!q || !entry->CommitOrder(target, 1, '0', '0', q->LowerLimitPrice, message)) {
                ++errors;
                std::fprintf(stderr, "soak_client: order refused: %s\n", message.c_str());
                continue;
            }
            ++orders;
            auto working = [&] {
                return store.WithAccount([](const cl::state::TAccountData& a) {
                    std::vector<CThostFtdcOrderField> out;
                    for (const auto& o : a.WorkingOrderList)
                        if (o.OrderSysID[0]) out.push_back(o);
                    return out;
                });
            };
            std::vector<CThostFtdcOrderField> resting;
            while (!stopRequested && NowMs() - sent < 5000 && (resting = working()).empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (resting.empty()) {
                ++errors;
                std::fprintf(stderr, "soak_client: order not reported working within 5 s\n");
                continue;
            }
            worstOrderMs = std::max(worstOrderMs, NowMs() - sent);
            for (const auto& o : resting) {
                std::string err;
                if (api->CancelOrderReq(o, err)) {
                    ++cancels;
                } else {
                    ++errors;
                    std::fprintf(stderr, "soak_client: cancel refused: %s\n", err.c_str());
                }
            }
            const int64_t cancelled = NowMs();
            while (!stopRequested && NowMs() - cancelled < 5000 && !working().empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!working().empty()) {
                ++errors;
                std::fprintf(stderr, "soak_client: cancel not reported within 5 s\n");
            }
        }
        // The window empties the log queue every 500 ms; a trader without
        // one must too, or the queue counts as growth.
        for (std::string line; store.TakeLog(line);) {
        }
        if (now >= nextReport) {
            report(false);
            nextReport += opt.reportSeconds * 1000LL;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    report(true);
    const size_t working = store.WithAccount(
        [](const cl::state::TAccountData& a) { return a.WorkingOrderList.size(); });
    entry.reset();
    api->TradeLogout();
    api->QuoteLogout();
    api->QuoteQueryLogout();
    store.SetUIDelivery(nullptr);
    api.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
    return errors == 0 && working == 0 ? 0 : 1;
}
