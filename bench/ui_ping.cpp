// How quickly a window's UI thread answers, measured from outside the
// program (tools/soak.sh --gui): every --every-ms the window gets the X11
// ping a window manager sends (_NET_WM_PING), which Qt answers from its main
// thread's event loop, so the time to the answer is how long an event waits
// there: what a click or a key would wait.
//
//   ui_ping --window ID [--every-ms M] [--report S] [--seconds N]
//
// Every --report seconds one line:
//   "ping t=<s> sent=<n> answered=<n> late=<n> p50_ms=<ms> p99_ms=<ms>
//    worst_ms=<ms>"
// over the pings of the period (late: unanswered after 5 s, counted once).
// Exit 0 at the end of --seconds (or SIGTERM), 1 when the window is gone,
// 2 on bad arguments or no display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> stopRequested{false};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

bool windowGone = false;
int OnXError(Display*, XErrorEvent* e) {
    if (e->error_code == BadWindow) windowGone = true;
    return 0;
}

struct Options {
    Window window = 0;
    int everyMs = 100;
    int reportSeconds = 60;
    int seconds = 0;  // 0: until SIGTERM
};

bool Parse(int argc, char** argv, Options& o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const char* v = argv[i + 1];
        if (a == "--window") {
            o.window = Window(std::strtoul(v, nullptr, 0));
        } else if (a == "--every-ms") {
            o.everyMs = std::max(10, std::atoi(v));
        } else if (a == "--report") {
            o.reportSeconds = std::max(1, std::atoi(v));
        } else if (a == "--seconds") {
            o.seconds = std::max(0, std::atoi(v));
        } else {
            return false;
        }
    }
    return argc % 2 == 1 && o.window != 0;
}

int64_t Percentile(std::vector<int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!Parse(argc, argv, opt)) {
        std::fprintf(stderr,
                     "usage: ui_ping --window ID [--every-ms M] [--report S] [--seconds N]\n");
        return 2;
    }
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    std::signal(SIGINT, [](int) { stopRequested = true; });
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "ui_ping: no display\n");
        return 2;
    }
    XSetErrorHandler(OnXError);
    const Window root = DefaultRootWindow(d);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    // Qt sends the answer to the root window, to whoever listens for the
    // root's own structure changes (or redirects its children: a window
    // manager, which a virtual screen does not have).
    XSelectInput(d, root, StructureNotifyMask);

    std::map<long, int64_t> waiting;  // ping number -> sent at
    std::vector<int64_t> delays;
    int64_t sent = 0, answered = 0, late = 0;
    long next = 1;
    const int64_t start = NowMs();
    int64_t nextPing = start, nextReport = start + opt.reportSeconds * 1000LL;
    auto report = [&] {
        std::printf(
            "ping t=%lld sent=%lld answered=%lld late=%lld p50_ms=%lld p99_ms=%lld "
            "worst_ms=%lld\n",
            (long long)((NowMs() - start) / 1000), (long long)sent, (long long)answered,
            (long long)late, (long long)Percentile(delays, 0.5),
            (long long)Percentile(delays, 0.99),
            (long long)(delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end())));
        std::fflush(stdout);
        delays.clear();
        sent = answered = late = 0;
    };
    while (!stopRequested && (opt.seconds == 0 || NowMs() - start < opt.seconds * 1000LL)) {
        const int64_t now = NowMs();
        if (now >= nextPing) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = opt.window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = long(ping);
            e.xclient.data.l[1] = next;  // the "timestamp": our ping number
            e.xclient.data.l[2] = long(opt.window);
            XSendEvent(d, opt.window, False, NoEventMask, &e);
            XSync(d, False);
            if (windowGone) {
                std::fprintf(stderr, "ui_ping: the window is gone\n");
                return 1;
            }
            waiting[next++] = now;
            ++sent;
            nextPing = now + opt.everyMs;
        }
        for (auto it = waiting.begin(); it != waiting.end();) {
            if (now - it->second > 5000) {
                ++late;
                it = waiting.erase(it);
            } else {
                ++it;
            }
        }
        while (XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != ClientMessage || e.xclient.message_type != protocols ||
                Atom(e.xclient.data.l[0]) != ping)
                continue;
            auto it = waiting.find(e.xclient.data.l[1]);
            if (it == waiting.end()) continue;
            delays.push_back(NowMs() - it->second);
            ++answered;
            waiting.erase(it);
        }
        if (now >= nextReport) {
            report();
            nextReport += opt.reportSeconds * 1000LL;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        const int64_t wait = std::max<int64_t>(1, std::min(nextPing, nextReport) - NowMs());
        poll(&p, 1, int(std::min<int64_t>(wait, 50)));
    }
    report();
    XCloseDisplay(d);
    return 0;
}
