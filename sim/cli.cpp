/*
 * Handles the command line. ParseCommandLine reads options and bare words into CliOptions and its
 * SimulatorConfig, checking values and each command's argument count so that RunAccountCommand can
 * index its arguments directly. RunAccountCommand opens the store for one entry and runs an
 * account command or the assessment report, returning 2 for bad input and 1 for failures or
 * exceptions. ServingSummary describes a running Simulator and takes each front's port from it
 * rather than from the configuration.
 */
#include "sim/cli.h"

#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>

#include "sim/assessment.h"
#include "sim/assessment_text.h"
#include "sim/password_hash.h"
#include "sim/sim_log.h"
#include "sim/sim_store.h"

namespace cl::sim {
namespace {

// The last colon splits host from port, so a host may itself contain colons. An empty host is
// refused, while an empty port reads as 0. "off" disables the front and leaves its host and port
// as they were.
bool ParseAddress(const std::string& text, FrontAddress& out) {
    if (text == "off") {
        out.enabled = false;
        return true;
    }
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    char* end = nullptr;
    // strtol must consume everything after the colon, so "h:80x" fails; the accepted range
    // 0..65535 fits uint16_t.
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    if (*end != 0 || port < 0 || port > 65535) return false;
    out.host = text.substr(0, colon);
    out.port = uint16_t(port);
    out.enabled = true;
    return true;
}

// The whole text must parse, and an empty string is refused even though strtod would return 0 for
// it.
bool ParseNumber(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0;
}

// A trading day written yyyymmdd, of a real calendar date.
bool ParseDay(const std::string& text, int32_t& out) {
    // Exactly eight digits are required, so stoi can neither throw nor overflow.
    if (text.size() != 8 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const int32_t day = std::stoi(text);
    const int32_t y = day / 10000, m = day / 100 % 100, d = day % 100;
    if (y < 1970 || m < 1 || m > 12 || d < 1) return false;
    // February is listed with 29 days, and the leap test then removes the 29th in other years:
    // 20240229 and 20000229 pass, while 20230229 and 19000229 fail.
    static const int32_t kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return false;
    out = day;
    return true;
}

}  // namespace

const char* UsageText() {
    return R"(Usage: chengling-sim [options]
       chengling-sim account <command> [arguments] [--db PATH] [--entry domestic|foreign]
       chengling-sim report USER [--from DAY] [--to DAY] [--csv] [--db PATH] [--entry ...]

Serves the simulated futures service: for the domestic (内) and the foreign (外)
entry a trade front, a market-data subscription front and a market-data query
front. Stop it with Ctrl+C (SIGINT) or SIGTERM.

Serving options:
  --db PATH                  SQLite database (default: chengling-sim.db)
  --seed N                   seed of the market's random walk (default 20240601)
  --tick-rate R              quote changes per instrument per second (default 2)
  --quote-rate N             quote changes per second across an entry's instruments
                             (sets the rate per instrument; for load tests)
  --sessions always|real     trade around the clock (default) or in exchange hours
  --roll-time HH:MM          domestic trading-day roll, Beijing time (default 17:00)
  --foreign-roll-time HH:MM  foreign trading-day roll (default 05:30)
  --initial-balance X        funds of an account opened by its first login (default 1000000)
  --closed                   no open registration: only accounts made with `account add`
  --bind HOST                listen on HOST for every front (ports as below)
  --domestic-trade HOST:PORT     default 127.0.0.1:41205
  --foreign-trade HOST:PORT      default 127.0.0.2:41205
  --domestic-md-sub HOST:PORT    default 127.0.0.3:4450
  --domestic-md-query HOST:PORT  default 127.0.0.3:4451
  --foreign-md-sub HOST:PORT     default 127.0.0.3:4460
  --foreign-md-query HOST:PORT   default 127.0.0.3:4461
                             (PORT 0 picks a free port; "off" disables a front)
  --broker-id ID, --app-id ID, --auth-code CODE
                             what authentication and login expect
                             (defaults LXSim, LX_Client_Test, 8052739164025817)
  --log-level debug|info|warn|error   (default info; log lines go to stderr)
  --help, --version

Account commands:
  account add USER PASSWORD [--name NAME] [--balance X]
  account passwd USER NEW_PASSWORD
  account rename USER NAME
  account remove USER
  account list

Assessment report (settled days, and today as the service last wrote it):
  report USER [--from YYYYMMDD] [--to YYYYMMDD] [--csv] [--entry domestic|foreign]
)";
}

bool ParseCommandLine(const std::vector<std::string>& argv, CliOptions& o, std::string& error) {
    SimulatorConfig& c = o.config;
    std::string bind;
    size_t i = 0;
    // Takes the next argument as the option's value by advancing the shared index i. At the end of
    // argv it sets the error and fails.
    auto value = [&](const std::string& name, std::string& out) {
        if (i + 1 >= argv.size()) {
            error = name + " needs a value";
            return false;
        }
        out = argv[++i];
        return true;
    };
    std::string name;
    // Options may come before or after the command words. Each option takes effect as it is read,
    // so a repeated option keeps its last value.
    for (; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        std::string v;
        double d = 0;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "--closed") {
            // --closed turns off the engine's open registration.
            c.engine.openRegistration = false;
        } else if (a == "--db") {
            if (!value(a, c.databasePath)) return false;
        } else if (a == "--seed") {
            if (!value(a, v) || v.empty() ||
                v.find_first_not_of("0123456789") != std::string::npos) {
                error = "--seed needs a whole number";
                return false;
            }
            c.market.seed = std::stoull(v);
        } else if (a == "--tick-rate") {
            // The tick rate must lie in (0, 10000] and the quote rate in (0, 1e7].
            if (!value(a, v) || !ParseNumber(v, d) || d <= 0 || d > 10000) {
                error = "--tick-rate needs a number above 0 (changes per second)";
                return false;
            }
            c.market.ticksPerSecond = d;
        } else if (a == "--quote-rate") {
            if (!value(a, v) || !ParseNumber(v, d) || d <= 0 || d > 1e7) {
                error = "--quote-rate needs a number above 0 (changes per second)";
                return false;
            }
            c.quoteRate = d;
        } else if (a == "--sessions") {
            if (!value(a, v)) return false;
            if (v == "always")
                c.sessions = SessionMode::AlwaysOpen;
            else if (v == "real")
                c.sessions = SessionMode::Real;
            else {
                error = "--sessions is always or real";
                return false;
            }
        } else if (a == "--roll-time" || a == "--foreign-roll-time") {
            if (!value(a, v)) return false;
            const int32_t s = ParseTimeOfDay(v);
            // A result outside 0..kSecondsPerDay−1 means the text was not a usable time of day.
            if (s < 0 || s >= kSecondsPerDay) {
                error = a + " needs a time HH:MM";
                return false;
            }
            (a == "--roll-time" ? c.domesticRollSecond : c.foreignRollSecond) = s;
        } else if (a == "--initial-balance" || a == "--balance") {
            if (!value(a, v) || !ParseNumber(v, d) || d < 0) {
                error = a + " needs an amount";
                return false;
            }
            if (a == "--balance")
                o.balance = d;
            else
                c.engine.initialBalance = d;
        } else if (a == "--bind") {
            if (!value(a, bind)) return false;
        } else if (a == "--domestic-trade" || a == "--foreign-trade" || a == "--domestic-md-sub" ||
                   a == "--domestic-md-query" || a == "--foreign-md-sub" ||
                   a == "--foreign-md-query") {
            if (!value(a, v)) return false;
            // The option name picks both entry and front: a --domestic prefix selects domestic and
            // anything else foreign, and the suffix trade or sub selects that front, with the
            // query front otherwise.
            EntryConfig& e = a.rfind("--domestic", 0) == 0 ? c.domestic : c.foreign;
            FrontAddress& f = a.ends_with("trade") ? e.trade
                              : a.ends_with("sub") ? e.mdSubscribe
                                                   : e.mdQuery;
            if (!ParseAddress(v, f)) {
                error = a + " needs HOST:PORT or off";
                return false;
            }
        } else if (a == "--broker-id") {
            if (!value(a, c.tradeFront.brokerId)) return false;
            // The engine is given the same broker id as the trade front.
            c.engine.brokerId = c.tradeFront.brokerId;
        } else if (a == "--app-id") {
            if (!value(a, c.tradeFront.appId)) return false;
        } else if (a == "--auth-code") {
            if (!value(a, c.tradeFront.authCode)) return false;
        } else if (a == "--log-level") {
            if (!value(a, v)) return false;
            if (v == "debug")
                o.logLevel = LogLevel::Debug;
            else if (v == "info")
                o.logLevel = LogLevel::Info;
            else if (v == "warn")
                o.logLevel = LogLevel::Warn;
            else if (v == "error")
                o.logLevel = LogLevel::Error;
            else {
                error = "--log-level is debug, info, warn or error";
                return false;
            }
        } else if (a == "--entry") {
            if (!value(a, v)) return false;
            if (v == "domestic")
                o.entry = Entry::Domestic;
            else if (v == "foreign")
                o.entry = Entry::Foreign;
            else {
                error = "--entry is domestic or foreign";
                return false;
            }
        } else if (a == "--name") {
            if (!value(a, name)) return false;
        } else if (a == "--from" || a == "--to") {
            if (!value(a, v) || !ParseDay(v, a == "--from" ? o.fromDay : o.toDay)) {
                error = a + " needs a trading day YYYYMMDD";
                return false;
            }
        } else if (a == "--csv") {
            o.csv = true;
        } else if (a.rfind("--", 0) == 0) {
            error = "unknown option " + a;
            return false;
        } else if (o.command.empty() && (a == "account" || a == "report")) {
            o.command = a;
        } else if (o.command == "account" && o.args.empty()) {
            o.args.push_back(a);
        } else if (!o.command.empty()) {
            o.args.push_back(a);
        } else {
            error = "unexpected argument " + a;
            return false;
        }
    }
    // Applied after the loop, so --bind overrides every front's host whatever the order of
    // options, including hosts given per front; ports stay as given. With both trade ports at the
    // default 41205, the foreign trade front moves to 41206.
    if (!bind.empty()) {
        for (EntryConfig* e : {&c.domestic, &c.foreign})
            for (FrontAddress* f : {&e->trade, &e->mdSubscribe, &e->mdQuery}) f->host = bind;
        // One host cannot hold both trade fronts on one port.
        if (c.foreign.trade.port == c.domestic.trade.port && c.foreign.trade.port != 0)
            c.foreign.trade.port += 1;
    }
    if (o.command == "report") {
        if (o.args.size() != 1) {
            error = "report takes one argument: the account";
            return false;
        }
        // A bound of 0 is open, so the order of the two days is checked only when both are given.
        if (o.fromDay > 0 && o.toDay > 0 && o.fromDay > o.toDay) {
            error = "--from is after --to";
            return false;
        }
    }
    if (o.command == "account") {
        if (o.args.empty()) {
            error = "account needs a command: add, passwd, rename, remove or list";
            return false;
        }
        // The subcommand replaces "account" in o.command, so RunAccountCommand dispatches on add,
        // passwd and the rest; "report" is left as it is.
        o.command = o.args.front();
        o.args.erase(o.args.begin());
        // --name is carried as a marked argument so that the count below can skip it;
        // RunAccountCommand strips the prefix again.
        if (!name.empty()) o.args.push_back("--name=" + name);
        static const std::pair<const char*, size_t> kArity[] = {
            {"add", 2}, {"passwd", 2}, {"rename", 2}, {"remove", 1}, {"list", 0}};
        bool known = false;
        for (const auto& [cmd, n] : kArity) {
            if (o.command != cmd) continue;
            known = true;
            size_t positional = 0;
            // Example: "account add bob secret --name Bob" leaves the args bob, secret and
            // --name=Bob, which is two positional arguments, as add requires.
            for (const auto& arg : o.args) positional += arg.rfind("--name=", 0) == 0 ? 0 : 1;
            if (positional != n) {
                error = "account " + o.command + " takes " + std::to_string(n) + " argument(s)";
                return false;
            }
        }
        // A subcommand missing from the table fails here; one in the table fails above only when
        // its argument count is wrong.
        if (!known) {
            error = "unknown account command " + o.command;
            return false;
        }
    }
    return true;
}

int RunAccountCommand(const CliOptions& o, std::ostream& out, std::ostream& err) {
    try {
        SimStore store(o.config.databasePath);
        // The Entry value serves as the store's integer entry key.
        const int32_t entry = int32_t(o.entry);
        const char* where = EntryName(o.entry);
        std::vector<std::string> pos;
        std::string name;
        // Separates the marked name from the positional arguments; substr(7) drops the seven
        // characters of "--name=".
        for (const auto& a : o.args) {
            if (a.rfind("--name=", 0) == 0)
                name = a.substr(7);
            else
                pos.push_back(a);
        }
        auto validUser = [&](const std::string& u) {
            // An account id has 1 to 12 ASCII letters, digits or underscores, and a password has 1
            // to 40 bytes. A failure prints the rule, and the caller returns 2.
            const bool ok =
                !u.empty() && u.size() <= 12 &&
                u.find_first_not_of(
                    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_") ==
                    std::string::npos;
            if (!ok) err << "an account id is 1 to 12 letters, digits or _\n";
            return ok;
        };
        auto validPassword = [&](const std::string& p) {
            const bool ok = !p.empty() && p.size() <= 40;
            if (!ok) err << "a password is 1 to 40 characters\n";
            return ok;
        };
        // list needs no user, so it runs before pos[0] is read. A balance brought forward is shown
        // only for an account whose funds load.
        if (o.command == "list") {
            const auto accounts = store.ListAccounts(entry);
            out << accounts.size() << " " << where << " account(s)\n";
            for (const auto& a : accounts) {
                const auto f = store.LoadFunds(entry, a.user);
                out << "  " << std::left << std::setw(13) << a.user << std::setw(20) << a.name
                    << " opened " << a.created;
                if (f)
                    out << "  balance b/f " << std::fixed << std::setprecision(2) << f->preBalance;
                out << "\n";
            }
            return 0;
        }
        // Every other command has passed the argument-count checks in ParseCommandLine, so pos[0]
        // exists.
        const std::string& user = pos[0];
        if (!validUser(user)) return 2;
        if (o.command == "report") {
            if (!store.LoadAccount(entry, user)) {
                err << "no " << where << " account " << user << "\n";
                return 1;
            }
            // Rows are loaded only up to toDay. Assess and the report then restrict to the
            // requested range, while earlier rows still feed the round trips.
            const std::vector<DailyRow> days = store.LoadDailyRows(entry, user, o.toDay);
            out << AssessmentReport(user, days, Assess(days, o.fromDay, o.toDay), o.csv);
            return 0;
        }
        if (o.command == "add") {
            if (!validPassword(pos[1])) return 2;
            StoredAccount a;
            a.user = user;
            a.name = name.empty() ? user : name;
            // Only the hash, made with the engine's iteration count, is stored; the creation stamp
            // is the Beijing date and time.
            a.password = HashPassword(pos[1], o.config.engine.hashIterations);
            const BeijingTime t = ToBeijing(SystemWallClock().NowUnixMs());
            a.created = DateText(t.date) + " " + TimeText(t.secondOfDay);
            // The account and its opening funds are written in one transaction; an account that
            // already exists returns before Commit.
            SimStore::Transaction tx(store);
            if (!store.InsertAccount(entry, a)) {
                err << where << " account " << user << " exists already\n";
                return 1;
            }
            StoredFunds f;  // trading day 0: the service opens its first day
            // A --balance above 0 is used; otherwise the engine's initial balance is.
            f.preBalance = o.balance > 0 ? o.balance : o.config.engine.initialBalance;
            store.SaveFunds(entry, user, f);
            tx.Commit();
            out << "added " << where << " account " << user << " with " << std::fixed
                << std::setprecision(2) << f.preBalance << "\n";
            return 0;
        }
        // passwd, rename and remove require the account to exist; rename accepts the new name
        // without checks.
        if (!store.LoadAccount(entry, user)) {
            err << "no " << where << " account " << user << "\n";
            return 1;
        }
        if (o.command == "passwd") {
            if (!validPassword(pos[1])) return 2;
            store.UpdatePassword(entry, user, HashPassword(pos[1], o.config.engine.hashIterations));
            out << "password of " << where << " account " << user << " changed\n";
        } else if (o.command == "rename") {
            store.UpdateName(entry, user, pos[1]);
            out << where << " account " << user << " is now called " << pos[1] << "\n";
        } else if (o.command == "remove") {
            store.DeleteAccount(entry, user);
            out << "removed " << where << " account " << user << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

std::string ServingSummary(const Simulator& sim) {
    const SimulatorConfig& c = sim.Config();
    std::ostringstream s;
    s << "chengling-sim serving (database " << c.databasePath << ", seed " << c.market.seed << ", "
      << (c.sessions == SessionMode::AlwaysOpen ? "open around the clock" : "exchange hours")
      << ", " << (c.engine.openRegistration ? "open registration" : "known accounts only") << ")\n";
    // Index k also serves as the Entry value, 0 for domestic and 1 for foreign, matching the order
    // of titles and entries.
    const char* titles[2] = {"(内)模拟考核 domestic", "(外)模拟考核 foreign"};
    const EntryConfig* entries[2] = {&c.domestic, &c.foreign};
    for (int k = 0; k < 2; ++k) {
        const EntryConfig& e = *entries[k];
        // A disabled entry is left out of the summary, and a disabled front prints as "off".
        if (!e.enabled) continue;
        auto addr = [](const FrontAddress& f, uint16_t port) {
            return f.enabled ? f.host + ":" + std::to_string(port) : std::string("off");
        };
        // The ports come from the running Simulator rather than from the configuration.
        s << "  " << titles[k] << ": trade " << addr(e.trade, sim.TradePort(Entry(k)))
          << "  md-subscribe " << addr(e.mdSubscribe, sim.MdSubscribePort(Entry(k)))
          << "  md-query " << addr(e.mdQuery, sim.MdQueryPort(Entry(k))) << "\n";
    }
    s << "  broker " << c.tradeFront.brokerId << ", app " << c.tradeFront.appId << ", auth code "
      << c.tradeFront.authCode << ", market-data account " << c.mdFront.user << "\n";
    return s.str();
}

}  // namespace cl::sim
