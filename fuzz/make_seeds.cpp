// Writes the starting corpora of the fuzz programs: real conversations with
// the simulator (the requests a client sends and the bytes the fronts answer)
// and the small files of the program folder as the client writes them.
// Usage: make_seeds <corpus root>; each program's seeds go to a folder of
// its name.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "net/ctp_records.h"
#include "net/ctp_text.h"
#include "net/package_head.h"
#include "quote/quote_packets.h"
#include "quote/quote_records.h"
#include "sim/sim_log.h"
#include "sim/simulator.h"
#include "state/custom_codes.h"
#include "state/saved_login.h"
#include "ui/layout_files.h"

namespace {

using namespace cl;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Seeds stay small: longer conversations are cut (a cut stream is still a
// stream a front may send).
constexpr size_t kMaxSeed = 16 * 1024;

// The corpus root from the first argument; every seed is written beneath it, so it is set before
// any seed is made.
fs::path g_root;
// Instruments listed today (their ids follow the calendar).
std::string g_main, g_second, g_third;

// Writes program/name under the root: the selector byte `first`, then at most kMaxSeed bytes of b,
// so a 20 KiB stream keeps only its first 16 KiB. An existing file of that name is overwritten.
void Seed(const std::string& program, const std::string& name, uint8_t first, const Bytes& b) {
    fs::create_directories(g_root / program);
    std::ofstream out(g_root / program / name, std::ios::binary | std::ios::trunc);
    out.put(char(first));
    out.write(reinterpret_cast<const char*>(b.data()),
              std::streamsize(b.size() < kMaxSeed ? b.size() : kMaxSeed));
}

// Copies the packet's whole bytes, head included, from data() for size().
void Append(Bytes& to, const net::Packet& p) {
    to.insert(to.end(), p.data(), p.data() + p.size());
}

// Packs one fixed-size record as a request with command cmd and request id id, passing the
// record's raw bytes and sizeof.
template <typename Record>
void AppendRequest(Bytes& to, uint16_t cmd, int32_t id, const Record& r) {
    Append(to, net::BuildRequest(cmd, id, 0, &r, sizeof r));
}

// Sends `request` to 127.0.0.1:port and returns what the front sent until it
// stayed silent for quietMs (or closed).
Bytes Converse(uint16_t port, const Bytes& request, int quietMs) {
    Bytes got;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A front that refuses the connection yields an empty stream, so the seeds made from it hold
    // only their selector byte.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return got;
    }
    size_t sent = 0;
    // send may accept only part of the request; the loop resumes at the unsent offset and stops on
    // an error or zero. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    uint8_t buf[65536];
    // Reads until poll sees no data for quietMs, or recv reports close or failure; a front that
    // keeps sending keeps the loop going.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, quietMs) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.insert(got.end(), buf, buf + n);
    }
    ::close(fd);
    return got;
}

// The first answer record of `cmd` in a received stream, when there is one.
template <typename Record>
bool FirstRecord(const Bytes& stream, uint16_t cmd, Record& out) {
    size_t at = 0;
    // Walks whole packets, each kHeadSize bytes of head plus PkgLen bytes of body, with a negative
    // PkgLen counted as 0. A packet running past the end stops the walk, so a cut stream yields
    // only its complete packets.
    while (at + net::kHeadSize <= stream.size()) {
        TLX_SocketPackageHead h;
        // memcpy into a local head, since a head may start at any offset in the byte vector.
        std::memcpy(&h, stream.data() + at, sizeof h);
        const size_t len = net::kHeadSize + size_t(h.PkgLen < 0 ? 0 : h.PkgLen);
        if (at + len > stream.size()) break;
        // The record is read 88 bytes into the body, so the body must hold 88 bytes plus the
        // record; a 400-byte record needs a body of at least 488. Only the first such packet of
        // cmd is returned.
        if (h.CMD == cmd && size_t(h.PkgLen) >= 88 + sizeof out) {
            std::memcpy(&out, stream.data() + at + net::kHeadSize + 88, sizeof out);
            return true;
        }
        at += len;
    }
    return false;
}

// Two trade conversations on separate connections: one only asks g_main's depth, whose prices then
// set the order prices; the other logs in, queries, places and cancels orders, subscribes and
// changes the password.
void TradeSeeds(sim::Simulator& s) {
    const uint16_t port = s.TradePort(sim::Entry::Domestic);
    const std::string user = "seed";
    Bytes login;
    // The login prefix (hello, authenticate, login with resume tail, settlement confirm); each
    // later stream starts with a copy of it because Converse opens a new connection every time.
    Append(login, net::BuildHello());
    CThostFtdcReqAuthenticateField auth{};
    net::WriteRaw(auth.BrokerID, "LXSim");
    net::WriteRaw(auth.UserID, user);
    net::WriteRaw(auth.AuthCode, s.Config().tradeFront.authCode);
    net::WriteRaw(auth.AppID, "LX_Client_Test");
    AppendRequest(login, 3, 1, auth);
    CThostFtdcReqUserLoginField lr{};
    net::WriteRaw(lr.BrokerID, "LXSim");
    net::WriteRaw(lr.UserID, user);
    net::WriteRaw(lr.Password, "pw123");
    TLX_LoginResumeTail tail{};
    tail.PriToptic = 0;  // replay everything
    tail.PubToptic = 0;
    Append(login, net::BuildLoginRequest(2, 0, &lr, sizeof lr, tail));
    CThostFtdcSettlementInfoConfirmField confirm{};
    net::WriteRaw(confirm.BrokerID, "LXSim");
    net::WriteRaw(confirm.InvestorID, user);
    AppendRequest(login, 19, 3, confirm);

    // The instrument's price first, so the orders below trade.
    Bytes ask = login;
    CThostFtdcQryDepthMarketDataField qd{};
    net::WriteRaw(qd.InstrumentID, g_main);
    AppendRequest(ask, 42, 4, qd);
    CThostFtdcDepthMarketDataField depth{};
    // The return value is ignored: with no depth record in the answer, depth stays zeroed and the
    // orders below carry price 0.
    FirstRecord(Converse(port, ask, 400), 42, depth);

    Bytes work = login;
    CThostFtdcQrySettlementInfoField qs{};
    AppendRequest(work, 43, 5, qs);
    CThostFtdcQryTradingAccountField qa{};
    AppendRequest(work, 34, 6, qa);
    CThostFtdcQryInstrumentField qi{};
    net::WriteRaw(qi.InstrumentID, g_main);
    AppendRequest(work, 41, 7, qi);
    AppendRequest(work, 42, 8, qd);
    CThostFtdcQryInstrumentMarginRateField qm{};
    net::WriteRaw(qm.InstrumentID, g_main);
    AppendRequest(work, 37, 9, qm);
    CThostFtdcQryInstrumentCommissionRateField qc{};
    net::WriteRaw(qc.InstrumentID, g_main);
    AppendRequest(work, 38, 10, qc);
    // Ids 1 to 10 go to the login and queries; orders start at 20 and each order's OrderRef equals
    // its request id, so the four orders get refs 20 to 23.
    int32_t id = 20;
    // Buy open at the ask, sell open at the bid, buy open at the lower limit price, then a sell
    // with offset flag '3' at the bid.
    for (const auto& [direction, offset, price] :
         {std::tuple{'0', '0', depth.AskPrice1}, std::tuple{'1', '0', depth.BidPrice1},
          std::tuple{'0', '0', depth.LowerLimitPrice}, std::tuple{'1', '3', depth.BidPrice1}}) {
        CThostFtdcInputOrderField o{};
        net::WriteRaw(o.BrokerID, "LXSim");
        net::WriteRaw(o.InvestorID, user);
        net::WriteRaw(o.InstrumentID, g_main);
        net::WriteRaw(o.UserID, user);
        net::WriteRaw(o.OrderRef, std::to_string(id));
        o.OrderPriceType = '2';
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = price;
        o.VolumeTotalOriginal = 1;
        o.TimeCondition = '3';
        o.VolumeCondition = '1';
        o.MinVolume = 1;
        o.ContingentCondition = '1';
        o.ForceCloseReason = '0';
        o.RequestID = id;
        AppendRequest(work, 14, id++, o);
    }
    CThostFtdcInputOrderActionField cancel{};
    net::WriteRaw(cancel.BrokerID, "LXSim");
    net::WriteRaw(cancel.InvestorID, user);
    net::WriteRaw(cancel.InstrumentID, g_main);
    // Ref 22 names the third order above, the buy at the lower limit price.
    net::WriteRaw(cancel.OrderRef, "22");
    cancel.ActionFlag = '0';
    AppendRequest(work, 17, id++, cancel);
    CThostFtdcQryOrderField qo{};
    AppendRequest(work, 31, id++, qo);
    CThostFtdcQryTradeField qt{};
    AppendRequest(work, 32, id++, qt);
    CThostFtdcQryInvestorPositionField qp{};
    AppendRequest(work, 33, id++, qp);
    CThostFtdcQryInvestorPositionDetailField qpd{};
    AppendRequest(work, 45, id++, qpd);
    // Pointers into the globals' buffers, valid while g_main and g_second are left unchanged.
    const char* codes[] = {g_main.c_str(), g_second.c_str()};
    Append(work, net::BuildSubscribeText(88, codes));
    CThostFtdcUserPasswordUpdateField pw{};
    net::WriteRaw(pw.BrokerID, "LXSim");
    net::WriteRaw(pw.UserID, user);
    net::WriteRaw(pw.OldPassword, "pw123");
    net::WriteRaw(pw.NewPassword, "pw123");
    AppendRequest(work, 6, id++, pw);
    // The logout is appended only to the copy made for trade_logout, so the session replayed below
    // keeps its login open.
    CThostFtdcUserLogoutField out{};
    net::WriteRaw(out.BrokerID, "LXSim");
    net::WriteRaw(out.UserID, user);

    Seed("sim_requests_fuzz", "trade_login", 0, login);
    Seed("sim_requests_fuzz", "trade_session", 0, work);
    // The same stream is seeded under selector bytes 0, 4 and 0x80, which the receiving program
    // reads as its first input byte.
    Seed("sim_requests_fuzz", "trade_session_moving", 4, work);
    Bytes bye = work;
    AppendRequest(bye, 5, id++, out);
    Seed("sim_requests_fuzz", "trade_logout", 0x80, bye);

    // Replays the whole session without logout and keeps reading until 1.5 s of silence; the
    // answers are seeded once under 255 and once under 6.
    const Bytes answers = Converse(port, work, 1500);
    Seed("trade_framing_fuzz", "session_whole", 255, answers);
    Seed("trade_framing_fuzz", "session_torn", 6, answers);
    Seed("trade_framing_fuzz", "login_answers", 255, Converse(port, login, 400));
}

// Quote seeds: a query conversation, a subscription conversation whose answers are appended after
// the query answers, and one compact update built from the query's depth record.
void QuoteSeeds(sim::Simulator& s) {
    Bytes login;
    Append(login, net::BuildHello());
    CThostFtdcReqUserLoginField lr{};
    net::WriteRaw(lr.UserID, s.Config().mdFront.user);
    net::WriteRaw(lr.Password, s.Config().mdFront.password);
    Append(login, quote::BuildQuoteRequest<4>(lr, 1, 0));

    Bytes query = login;
    Append(query, quote::BuildTimeSpanRequest(2, 0));
    CThostFtdcQryExchangeField qe{};
    Append(query, quote::BuildQuoteRequest<7>(qe, 3, 0));
    CThostFtdcQryProductField qp{};
    net::WriteRaw(qp.ProductID, "cu");
    Append(query, quote::BuildQuoteRequest<8>(qp, 4, 0));
    CThostFtdcQryInstrumentField qi{};
    net::WriteRaw(qi.InstrumentID, g_main);
    Append(query, quote::BuildQuoteRequest<9>(qi, 5, 0));
    CThostFtdcQryDepthMarketDataField qd{};
    net::WriteRaw(qd.InstrumentID, g_main);
    Append(query, quote::BuildQuoteRequest<10>(qd, 6, 0));
    TReq_QryPriceAndTick q{};
    net::WriteRaw(q.InstrumentID, g_main);
    // One request record is reused: count 12 for the first request, then one-minute and day
    // periods, then period and count cleared for the last.
    q.Count = 12;
    Append(query, quote::BuildQuoteRequest<11>(q, 7, 0));
    q.Period = LP_1MinLine;
    Append(query, quote::BuildQuoteRequest<12>(q, 8, 0));
    q.Period = LP_DayLine;
    Append(query, quote::BuildQuoteRequest<12>(q, 9, 0));
    q.Period = 0;
    q.Count = 0;
    Append(query, quote::BuildQuoteRequest<13>(q, 10, 0));
    Seed("sim_requests_fuzz", "md_query", 2, query);
    const Bytes queryAnswers = Converse(s.MdQueryPort(sim::Entry::Domestic), query, 600);
    Seed("quote_framing_fuzz", "query_whole", 0x7F, queryAnswers);
    Seed("quote_framing_fuzz", "query_torn", 0x06, queryAnswers);

    Bytes live = login;
    const char* codes[] = {g_main.c_str(), g_second.c_str(), g_third.c_str()};
    Append(live, quote::BuildQuoteSubscribeText(14, codes));
    // The dropping request goes only into the md_subscribe seed; the live conversation sent below
    // subscribes three instruments and drops none.
    const char* drop[] = {g_second.c_str()};
    Bytes liveAndDrop = live;
    Append(liveAndDrop, quote::BuildQuoteSubscribeText(15, drop));
    Seed("sim_requests_fuzz", "md_subscribe", 3, liveAndDrop);
    // The subscription front's stream after the query front's instruments,
    // so the quotes land on instruments the store knows.
    Bytes both = queryAnswers;
    const Bytes liveAnswers = Converse(s.MdSubscribePort(sim::Entry::Domestic), live, 1500);
    both.insert(both.end(), liveAnswers.begin(), liveAnswers.end());
    Seed("quote_framing_fuzz", "live_whole", 0xFF, both);
    Seed("quote_framing_fuzz", "live_torn", 0x8A, both);

    // One compact update as the front makes it, after the depth record.
    CThostFtdcDepthMarketDataField before{}, after{};
    // When the query answers hold no depth record (command 10), price_diff_fuzz gets no seed at
    // all.
    if (FirstRecord(queryAnswers, 10, before)) {
        // The copy changes last price, volume, bid price, ask volume and update time, so the diff
        // carries several fields at once.
        after = before;
        after.LastPrice += 10;
        after.Volume += 3;
        after.BidPrice1 -= 10;
        after.AskVolume1 = 7;
        net::WriteRaw(after.UpdateTime, "10:00:01");
        const net::Packet diff = quote::BuildDiffReport(before, after);
        // The seed is the whole before record followed by the diff packet from its body to its
        // end, without its head.
        Bytes b(reinterpret_cast<const uint8_t*>(&before),
                reinterpret_cast<const uint8_t*>(&before) + sizeof before);
        b.insert(b.end(), diff.body(), diff.data() + diff.size());
        fs::create_directories(g_root / "price_diff_fuzz");
        // Written directly: no selector byte and no cut at kMaxSeed, unlike the files Seed makes.
        std::ofstream(g_root / "price_diff_fuzz" / "one_update", std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
}

// Reads a whole file as bytes; a file that cannot be opened gives an empty vector.
Bytes FileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The files as the client writes them, each behind the byte that picks it.
void FileSeeds(const fs::path& source) {
    // The client's own writers fill a hidden work folder under the root; each file is copied into
    // a seed behind its selector byte and the folder is removed at the end.
    const fs::path work = g_root / ".files";
    fs::create_directories(work);
    const std::string folder = work.string() + "/";
    state::WriteSavedLogin(folder, 1, "trader01", "密码pw");
    Seed("data_files_fuzz", "saved_login", 0, FileBytes(work / state::kSavedLoginFile));
    state::SaveCustomCodes(folder, 0, {g_main, g_second, g_third});
    Seed("data_files_fuzz", "custom_codes", 1, FileBytes(work / "CustomCode.dat"));
    // The trade-time table is read from the source folder given as the second argument, not
    // written here.
    Seed("data_files_fuzz", "trade_times", 2, FileBytes(source / "sim/data/TradeTimeList.Json"));
    // The stop-loss seed is inline JSON rather than a writer's output; its second entry has a
    // fractional SellLoss.
    const std::string stops =
        R"([{"Code":"cu2504","Buy":1,"BuyLoss":3500,"BuyProfit":3600,"Sell":0,"SellLoss":0,"SellProfit":0},)"
        R"({"Code":"rb2505","Buy":0,"BuyLoss":0,"BuyProfit":0,"Sell":1,"SellLoss":4100.5,"SellProfit":0}])";
    Seed("data_files_fuzz", "stop_loss", 3, Bytes(stops.begin(), stops.end()));
    ui::TMainLayout layout;
    ui::WriteMainConfig(folder, layout);
    Seed("data_files_fuzz", "main_config", 4, FileBytes(work / "MainConfig.cfg"));
    // One grid with a non-ASCII column name and a fractional width, so the seed holds both UTF-8
    // text and a decimal number.
    ui::WriteGridWidths(folder, {{"GridPosition", {{"合约", 80}, {"持仓", 55.5}}}});
    Seed("data_files_fuzz", "grid_widths", 5, FileBytes(work / "GridWidths.cfg"));
    fs::remove_all(work);
}

}  // namespace

int main(int argc, char** argv) {
    // Both arguments are required: the corpus root and the source folder holding sim/data.
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_seeds <corpus root> <source folder>\n");
        return 2;
    }
    g_root = argv[1];
    fs::create_directories(g_root);
    sim::SetLogLevel(sim::LogLevel::Error);
    sim::SimulatorConfig config;
    // The simulator's database lives under the corpus root and is removed, with its -wal and -shm
    // files, once the simulator stops.
    config.databasePath = (g_root / ".seed-sim.db").string();
    for (sim::EntryConfig* e : {&config.domestic, &config.foreign}) {
        // Port 0 for every front of both entries, so the system picks free ports; the seeds ask
        // the simulator which port each front got.
        e->trade = {"127.0.0.1", 0, true};
        e->mdSubscribe = {"127.0.0.1", 0, true};
        e->mdQuery = {"127.0.0.1", 0, true};
    }
    sim::Simulator simulator(config);
    std::string error;
    if (!simulator.Start(&error)) {
        std::fprintf(stderr, "make_seeds: the simulator did not start: %s\n", error.c_str());
        return 1;
    }
    // Runs on the simulator's loop; the first ids starting with cu, rb and SR become g_main,
    // g_second and g_third. An id with no match stays empty and its requests then carry an empty
    // instrument.
    simulator.RunOnLoop([&] {
        for (const auto& i : simulator.Engine(sim::Entry::Domestic).Catalog().Instruments()) {
            if (g_main.empty() && i.id.rfind("cu", 0) == 0) g_main = i.id;
            if (g_second.empty() && i.id.rfind("rb", 0) == 0) g_second = i.id;
            if (g_third.empty() && i.id.rfind("SR", 0) == 0) g_third = i.id;
        }
    });
    // Both seed sets read the instrument globals set above; FileSeeds needs only those globals and
    // the source folder, so it runs after the simulator stops.
    TradeSeeds(simulator);
    QuoteSeeds(simulator);
    simulator.Stop();
    for (const char* suffix : {"", "-wal", "-shm"})
        fs::remove(g_root / (std::string(".seed-sim.db") + suffix));
    FileSeeds(argv[2]);
    return 0;
}
