/*
 * Runs the simulator's trade front: each packet from a client connection first passes the tap,
 * then HandleNow flushes the store's pending group where needed and dispatches through Handle to
 * hello, authentication, login, subscription or the account queries. Per-connection state lives in
 * Session records keyed by connection, and byUser_ indexes logged-in connections by user so the
 * engine's report events reach them. Logins and password changes may be slowed by the throttle and
 * checked on worker threads; the connection is paused meanwhile, and deferred_ marks that the tap
 * is told of the request later. Answers built by SendSingle, SendListPart and SendError go through
 * SendAnswer so the tap can hold or drop them, while replays of the report flows are paced by the
 * connection's output queue.
 */
#include "sim/trade_front.h"

#include <algorithm>
#include <cstring>

#include "net/command_table.h"
#include "net/ctp_text.h"
#include "net/trade_command_ids.h"
#include "quote/quote_packets.h"
#include "sim/accounting.h"
#include "sim/reference_records.h"
#include "sim/sim_log.h"

namespace cl::sim {
namespace {

// Copies the body into a zero-filled record, taking at most the record's size, so a short body
// leaves the trailing fields zero and extra bytes are ignored.
template <typename Record>
Record RequestRecord(const net::Packet& p) {
    Record r{};
    const size_t body = p.size() - net::kHeadSize;
    std::memcpy(&r, p.body(), std::min(sizeof r, body));
    return r;
}

}  // namespace

// Cuts GBK text into pieces of at most size bytes without splitting a two-byte character (a lead
// byte of 0x81 or above with a byte after it); every piece but the last is padded with spaces to
// exactly size. With size 4, "abc" followed by one two-byte character gives "abc " and then that
// character alone.
std::vector<std::string> SplitGbk(const std::string& gbk, size_t size) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = 0; i < gbk.size();) {
        const size_t len =
            (static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size()) ? 2 : 1;
        if (cur.size() + len > size) {
            while (cur.size() < size) cur.push_back(' ');
            out.push_back(std::move(cur));
            cur.clear();
        }
        cur.append(gbk, i, len);
        i += len;
    }
    if (!cur.empty()) out.push_back(std::move(cur));
    return out;
}

// Subscribe and unsubscribe requests carry a list of instrument ids, so they may reach 64 KiB;
// every other packet is capped at 1024 bytes, and commands numbered at or below the heartbeat's
// pass without the head's validity check.
bool TradeFrontHeadCheck(const TLX_SocketPackageHead& head) {
    if (head.CMD == net::cmd::kSubscribeMarketData || head.CMD == net::cmd::kUnSubscribeMarketData)
        return ClientPacketAllowed(head, 64 * 1024) && head.CheckValid();
    return ClientPacketAllowed(head, 1024) &&
           (head.CMD <= net::cmd::kHeartBeat || head.CheckValid());
}

// Sessions are numbered in blocks of 10000 per start: a block sequence of 7 gives 70001, 70002 and
// so on, and the modulo keeps the largest first number, 199999 * 10000 + 1, below the int32 limit.
TradeFront::TradeFront(EventLoop& loop, TradingEngine& engine, SimStore& store,
                       TradeFrontConfig config, FrontLimits limits, const net::Clock* clock)
    : loop_(loop),
      engine_(engine),
      store_(store),
      config_(std::move(config)),
      server_(loop, std::string("trade-") + EntryName(engine.GetEntry()), &TradeFrontHeadCheck,
              *this, limits, clock),
      clock_(clock ? clock : &net::SystemClock()) {
    // Session numbers never repeat across runs, so an order's front, session
    // and reference stay unique for the day even after a restart.
    nextSession_ = int32_t((store.NextSequence("session-block") % 200000) * 10000 + 1);
    // From here the engine reports its events to this front; the destructor detaches it before the
    // server shuts down.
    engine_.SetEvents(this);
    // Logins and password changes slowed by the throttle wait in delayed_ and are started from
    // this 50 ms timer once due, so one may start up to a timer period after its due time.
    delayTimer_ = loop_.AddTimer(50, [this] { StartDelayedLogins(); });
}

// The timer is cancelled and the engine detached before the server shuts down, so neither a
// delayed login nor an engine event reaches a front being torn down.
TradeFront::~TradeFront() {
    // Answers waiting for the group are sent while the front still exists.
    store_.FlushGroup();
    loop_.CancelTimer(delayTimer_);
    engine_.SetEvents(nullptr);
    server_.Shutdown();
}

size_t TradeFront::LoggedInSessions() const {
    size_t n = 0;
    for (const auto& [conn, s] : sessions_) n += s.user.empty() ? 0 : 1;
    return n;
}

// Removes the connection from its user's set in byUser_, and the user's entry once that set is
// empty, so report fan-out never looks up a closed connection.
void TradeFront::OnDisconnected(ConnId conn) {
    auto it = sessions_.find(conn);
    if (it == sessions_.end()) return;
    if (!it->second.user.empty()) {
        auto u = byUser_.find(it->second.user);
        if (u != byUser_.end()) {
            u->second.erase(conn);
            if (u->second.empty()) byUser_.erase(u);
        }
    }
    sessions_.erase(it);
}

void TradeFront::OnConnected(ConnId conn, const std::string& peer) {
    // Keeps the peer text up to its last colon, so "host:4321" becomes "host"; a peer with no
    // colon is kept whole. The throttle keys failed attempts on this value.
    sessions_[conn].address = peer.substr(0, peer.rfind(':'));
}

void TradeFront::OnPacket(ConnId conn, const net::Packet& p) {
    // A tap that takes the request keeps it unhandled; it comes back later through HandleHeld.
    if (tap_ && tap_->TakeRequest(engine_.GetEntry(), conn, p)) return;
    HandleNow(conn, p);
}

// Returns false, handling nothing, when the connection closed while its request was held.
bool TradeFront::HandleHeld(ConnId conn, const net::Packet& request) {
    if (!server_.IsOpen(conn)) return false;
    HandleNow(conn, request);
    return true;
}

template <typename F>
void TradeFront::Guarded(ConnId conn, const net::Packet& p, F&& work) {
    // A busy store is answered with kErrBusy and the connection stays open for a retry; any other
    // exception is logged and closes the connection.
    try {
        work();
    } catch (const StoreBusy& e) {
        LogRepeated(LogLevel::Warn, server_.Name(), "request refused: database busy",
                    {{"cmd", std::to_string(p.head().CMD)}, {"error", e.what()}});
        auto it = sessions_.find(conn);
        if (it != sessions_.end() && server_.IsOpen(conn)) SendError(conn, it->second, p, kErrBusy);
    } catch (const std::exception& e) {
        Log(LogLevel::Error, server_.Name(), "request failed",
            {{"conn", std::to_string(conn)},
             {"cmd", std::to_string(p.head().CMD)},
             {"error", e.what()}});
        server_.Close(conn, "internal error");
    }
}

void TradeFront::HandleNow(ConnId conn, const net::Packet& p) {
    Session& s = sessions_[conn];
    const uint16_t cmd = p.head().CMD;
    // Orders and cancels share one commit; anything else may read or tell
    // of their work, so it waits until that work is on disk.
    if (cmd != net::cmd::kOrderInsert && cmd != net::cmd::kOrderAction &&
        cmd != net::cmd::kHeartBeat)
        store_.FlushGroup();
    else if (cmd != net::cmd::kHeartBeat)
        loop_.StayAwake();  // a trading client sends its next order on the reports
    // Handlers that finish later (a paused login, an answer after the group commit) set deferred_;
    // it is cleared before and after so one request's flag never carries into the next.
    deferred_ = false;
    Guarded(conn, p, [&] { Handle(conn, s, p); });
    // A login finishes later; it tells the tap then.
    if (tap_ && !deferred_) tap_->OnRequestHandled(engine_.GetEntry(), cmd);
    deferred_ = false;
}

void TradeFront::AnswerAfterGroup(ConnId conn, const net::Packet& p,
                                  std::optional<TradeError> refusal, const void* record,
                                  size_t size) {
    deferred_ = true;
    const auto* bytes = static_cast<const uint8_t*>(record);
    // The request and record bytes are copied into the callback because the caller's packet and
    // record are gone by the group's end. A failed commit answers kErrBusy and a refusal answers
    // with the record; a success sends nothing from here. The tap is told even when the connection
    // has closed, so its request counts still advance.
    store_.OnGroupEnd(
        [this, conn, refusal, raw = std::vector<uint8_t>(p.data(), p.data() + p.size()),
         body = std::vector<uint8_t>(bytes, bytes + size)](std::exception_ptr failure) {
            const net::Packet request(raw.data(), raw.size());
            auto it = sessions_.find(conn);
            if (it != sessions_.end() && server_.IsOpen(conn)) {
                if (failure)
                    SendError(conn, it->second, request, kErrBusy);
                else if (refusal)
                    SendSingle(conn, it->second, request, body.data(), body.size(), refusal->id,
                               refusal->text);
            }
            if (tap_) tap_->OnRequestHandled(engine_.GetEntry(), request.head().CMD);
        });
}

bool TradeFront::SendAnswer(ConnId conn, uint16_t cmd, const net::Packet& answer) {
    // A taken answer counts as sent: the tap holds, delays or drops it, and the caller goes on as
    // if the send succeeded.
    if (tap_ && tap_->TakeAnswer(engine_.GetEntry(), conn, cmd, answer)) return true;
    return server_.Send(conn, answer);
}

void TradeFront::SendSingle(ConnId conn, const Session& s, const net::Packet& req,
                            const void* record, size_t size, int32_t errorId,
                            const char* errorText) {
    // The answer has one record slot: its body starts with the response info, and the record
    // follows, cut to the room left when it is larger.
    net::Packet p = net::GetResponseBufferFromCMD(req.head().CMD, 1);
    p.head().SessionID = s.sessionId;
    p.head().RequestID = req.head().RequestID;
    auto* info = p.head().GetRspInfo();
    info->ErrorID = errorId;
    net::WriteText(info->ErrorMsg, errorText ? errorText : (errorId == 0 ? "正确" : ""));
    const size_t room = p.size() - net::kHeadSize - size_t(net::kRspInfoSize);
    if (record) std::memcpy(p.body() + net::kRspInfoSize, record, std::min(size, room));
    SendAnswer(conn, req.head().CMD, p);
}

void TradeFront::SendList(ConnId conn, const Session& s, const net::Packet& req,
                          const void* records, size_t count, size_t size) {
    SendListPart(conn, s, req, records, count, size, true);
}

std::optional<size_t> TradeFront::SendListPart(ConnId conn, const Session& s,
                                               const net::Packet& req, const void* records,
                                               size_t count, size_t size, bool final,
                                               size_t maxPackets) {
    const uint16_t cmd = req.head().CMD;
    // At least one record per packet, even when the configured limit is zero or negative.
    const size_t per = size_t(std::max(config_.maxRecordsPerPacket, 1));
    size_t sent = 0;
    // A final call sends every record, an empty list as one packet; a non-final call sends only
    // while more than one packet's worth remains, leaving the tail for the final call, and
    // maxPackets caps either. With 10 per packet and 25 records, final sends 10, 10 and 5 (Last on
    // the third); non-final sends 10 and 10 and returns 20.
    for (size_t packets = 0;
         packets < maxPackets && (final ? (sent == 0 || sent < count) : count - sent > per);
         ++packets) {
        const size_t n = std::min(per, count - sent);
        net::Packet p = net::GetResponseBufferFromCMD(cmd, int32_t(n));
        p.head().SessionID = s.sessionId;
        p.head().RequestID = req.head().RequestID;
        p.head().Last = final && sent + n >= count ? 1 : 0;
        if (n)
            std::memcpy(p.body() + net::kRspInfoSize,
                        static_cast<const uint8_t*>(records) + sent * size, n * size);
        net::WriteText(p.head().GetRspInfo()->ErrorMsg, "正确");
        // A failed send ends the list; nullopt tells the caller it stopped part-way.
        if (!SendAnswer(conn, cmd, p)) return std::nullopt;
        sent += n;
        if (n == 0) break;  // the one packet of an empty list
    }
    return sent;
}

void TradeFront::SendError(ConnId conn, const Session& s, const net::Packet& req,
                           const TradeError& e) {
    const net::CommandInfo& info = net::TradeCommand(req.head().CMD);
    if (info.shape == net::AnswerShape::Single) {
        // Single answers carry the request back, so the client can tell what
        // was refused.
        SendSingle(conn, s, req, req.body(), req.size() - net::kHeadSize, e.id, e.text);
        return;
    }
    net::Packet p = net::GetErrBuf(req.head(), e.id, e.text, 0);  // converts to GBK itself
    p.head().SessionID = s.sessionId;
    SendAnswer(conn, req.head().CMD, p);
}

void TradeFront::Handle(ConnId conn, Session& s, const net::Packet& p) {
    const uint16_t cmd = p.head().CMD;
    // Hello is the only command accepted before the greeting; anything else first closes the
    // connection.
    if (cmd == net::cmd::kHello) return OnHello(conn, s, p);
    if (!s.greeted) {
        server_.Close(conn, "request before hello");
        return;
    }
    switch (cmd) {
        case net::cmd::kProbe:
        case net::cmd::kReserved:
            return;  // probe, reserved
        case net::cmd::kHeartBeat:
            // The keep-alive goes straight to the server, not through SendAnswer, so no answer
            // rule of the tap applies to it.
            server_.Send(conn, net::BuildKeepAlive(s.sessionId));
            return;
        case net::cmd::kAuthenticate:
            return OnAuthenticate(conn, s, p);
        case net::cmd::kUserLogin:
            return OnLogin(conn, s, p);
        case net::cmd::kSubscribeMarketData:
        case net::cmd::kUnSubscribeMarketData:
            if (s.user.empty()) return SendError(conn, s, p, kErrNotLoggedIn);
            return OnSubscribe(conn, s, p);
        default:
            break;
    }
    // Commands whose answer shape in the command table is None are logged and dropped rather than
    // reaching the account queries.
    if (net::TradeCommand(cmd).shape == net::AnswerShape::None) {
        LogRepeated(LogLevel::Warn, server_.Name(), "request without an answer ignored",
                    {{"conn", std::to_string(conn)}, {"cmd", std::to_string(cmd)}});
        return;
    }
    if (s.user.empty()) return SendError(conn, s, p, kErrNotLoggedIn);
    // A logged-in session whose account no longer exists is answered as not logged in too.
    Account* a = engine_.Find(s.user);
    if (!a) return SendError(conn, s, p, kErrNotLoggedIn);
    OnQuery(conn, s, *a, p);
}

void TradeFront::OnHello(ConnId conn, Session& s, const net::Packet& p) {
    // A hello that fails the server check closes the connection; a repeated hello keeps the
    // session number the first one got and is simply answered again.
    if (!p.head().CheckServer()) {
        server_.Close(conn, "invalid hello");
        return;
    }
    if (!s.greeted) {
        s.greeted = true;
        s.sessionId = nextSession_++;
        server_.MarkGreeted(conn);
    }
    server_.Send(conn, net::BuildHelloReply(s.sessionId));
}

void TradeFront::OnAuthenticate(ConnId conn, Session& s, const net::Packet& p) {
    const auto req = RequestRecord<CThostFtdcReqAuthenticateField>(p);
    CThostFtdcRspAuthenticateField rsp{};
    std::memcpy(rsp.BrokerID, req.BrokerID, sizeof rsp.BrokerID);
    std::memcpy(rsp.UserID, req.UserID, sizeof rsp.UserID);
    std::memcpy(rsp.UserProductInfo, req.UserProductInfo, sizeof rsp.UserProductInfo);
    std::memcpy(rsp.AppID, req.AppID, sizeof rsp.AppID);
    rsp.AppType = '1';
    // Authentication passes only when broker, app id and auth code all equal the configured ones;
    // the answer echoes the request's fields either way.
    const bool ok = net::Raw(req.BrokerID) == config_.brokerId &&
                    net::Raw(req.AppID) == config_.appId &&
                    net::Raw(req.AuthCode) == config_.authCode;
    // Set on every attempt, so a failed one after a success leaves the connection unauthenticated.
    s.authenticated = ok;
    if (!ok) {
        Log(LogLevel::Info, server_.Name(), "authentication refused",
            {{"user", std::string(net::Raw(req.UserID))},
             {"app", std::string(net::Raw(req.AppID))}});
        return SendSingle(conn, s, p, &rsp, sizeof rsp, kErrAuthFailed.id, kErrAuthFailed.text);
    }
    SendSingle(conn, s, p, &rsp, sizeof rsp);
}

void TradeFront::Logout(ConnId conn, Session& s) {
    // Leaves the connection greeted but with no user, no subscriptions and no replay in progress;
    // AcceptLogin calls it first so a second login on one connection starts clean.
    if (s.user.empty()) return;
    auto u = byUser_.find(s.user);
    if (u != byUser_.end()) {
        u->second.erase(conn);
        if (u->second.empty()) byUser_.erase(u);
    }
    s.user.clear();
    server_.MarkLoggedIn(conn, false);
    s.quotes.clear();
    s.privateCursor.reset();
    s.publicCursor.reset();
}

void TradeFront::OnLogin(ConnId conn, Session& s, const net::Packet& p) {
    const auto req = RequestRecord<CThostFtdcReqUserLoginField>(p);
    std::optional<TradeError> refusal;
    // These refusals pass false to RefuseLogin, so they do not count as failed guesses with the
    // throttle.
    if (config_.requireAuthentication && !s.authenticated)
        refusal = kErrNotAuthenticated;
    else if (net::Raw(req.BrokerID) != config_.brokerId)
        refusal = kErrBrokerNotFound;
    if (refusal) return RefuseLogin(conn, s, p, *refusal, false);

    const std::string user(net::Raw(req.UserID));
    const int64_t now = clock_->NowMs();
    const int64_t delay = throttle_.DelayMs(user, s.address, now);
    if (delay > 0) {
        LogRepeated(LogLevel::Warn, server_.Name(), "login slowed down after failed attempts",
                    {{"user", user}, {"peer", s.address}, {"delay_ms", std::to_string(delay)}});
        // The request is parked with its due time and the connection paused so later requests keep
        // their order behind it.
        server_.Pause(conn);
        deferred_ = true;
        delayed_.push_back({conn, net::Packet(p.data(), p.size()), now + delay});
        return;
    }
    CheckPassword(conn, s, p);
}

void TradeFront::StartDelayedLogins() {
    if (delayed_.empty()) return;
    const int64_t now = clock_->NowMs();
    std::vector<DelayedLogin> due;
    // Due entries are moved out of delayed_; the rest stay for a later tick.
    std::erase_if(delayed_, [&](DelayedLogin& d) {
        if (d.dueMs > now) return false;
        due.push_back(std::move(d));
        return true;
    });
    for (const DelayedLogin& d : due) {
        auto it = sessions_.find(d.conn);
        // A connection that closed while waiting is skipped.
        if (it == sessions_.end() || !server_.IsOpen(d.conn)) continue;
        deferred_ = false;
        Guarded(d.conn, d.request, [&] {
            // Besides logins, delayed_ holds password changes parked by OnPasswordChange; those
            // need the session still logged in to an existing account.
            if (d.request.head().CMD == net::cmd::kUserLogin)
                return CheckPassword(d.conn, it->second, d.request);
            Account* a = it->second.user.empty() ? nullptr : engine_.Find(it->second.user);
            if (!a) return SendError(d.conn, it->second, d.request, kErrNotLoggedIn);
            StartPasswordChange(d.conn, it->second, *a, d.request);
        });
        if (!deferred_) {
            // Finished here (refused at once, or checked on the loop).
            server_.Resume(d.conn);
            if (tap_) tap_->OnRequestHandled(engine_.GetEntry(), d.request.head().CMD);
        }
        deferred_ = false;
    }
}

void TradeFront::CheckPassword(ConnId conn, Session& s, const net::Packet& p) {
    const auto req = RequestRecord<CThostFtdcReqUserLoginField>(p);
    const std::string user(net::Raw(req.UserID));
    const std::string password(net::Raw(req.Password));
    TradeError why = kErrInvalidLogin;
    std::optional<LoginTicket> ticket = engine_.BeginLogin(user, password, why);
    // A refusal from BeginLogin counts as a failed attempt with the throttle.
    if (!ticket) return RefuseLogin(conn, s, p, why, true);
    const int32_t iterations = engine_.HashIterations();
    // Without a worker pool the hash is checked on the loop and the login answered at once.
    if (!workers_) {
        const LoginCheck check = TradingEngine::CheckLogin(*ticket, password, iterations);
        TradeError refusal = kErrInvalidLogin;
        Account* a = engine_.FinishLogin(*ticket, check, refusal);
        if (!a) return RefuseLogin(conn, s, p, refusal, true);
        return AcceptLogin(conn, s, p, *a);
    }
    // The connection's next requests wait for this answer.
    server_.Pause(conn);
    deferred_ = true;
    // The worker touches nothing of the front: it may be gone when the
    // check ends, which `alive` tells on the loop.
    workers_->Submit([this, loop = &loop_, alive = std::weak_ptr<char>(alive_), conn,
                      request = std::make_shared<net::Packet>(p.data(), p.size()),
                      t = std::move(*ticket), address = s.address, password, iterations] {
        LoginCheck check = TradingEngine::CheckLogin(t, password, iterations);
        loop->Post([this, alive, conn, request, t, address, check = std::move(check)] {
            if (!alive.expired()) FinishLogin(conn, *request, t, address, check);
        });
    });
}

void TradeFront::OnPasswordChange(ConnId conn, Session& s, Account& a, const net::Packet& p) {
    const auto r = RequestRecord<CThostFtdcUserPasswordUpdateField>(p);
    // A client may only change the password of the user it is logged in as.
    if (net::Raw(r.UserID) != a.user) return SendError(conn, s, p, kErrOtherPassword);
    const int64_t now = clock_->NowMs();
    // Password changes are slowed by the same throttle as logins and parked the same way.
    if (throttle_.DelayMs(a.user, s.address, now) > 0) {
        server_.Pause(conn);
        deferred_ = true;
        delayed_.push_back({conn, net::Packet(p.data(), p.size()),
                            now + throttle_.DelayMs(a.user, s.address, now)});
        return;
    }
    StartPasswordChange(conn, s, a, p);
}

void TradeFront::StartPasswordChange(ConnId conn, Session& s, Account& a, const net::Packet& p) {
    const auto r = RequestRecord<CThostFtdcUserPasswordUpdateField>(p);
    const std::string oldPassword(net::Raw(r.OldPassword)), newPassword(net::Raw(r.NewPassword));
    const int32_t iterations = engine_.HashIterations();
    if (!workers_) {
        TradeError why = kErrOldPassword;
        std::optional<PasswordHash> fresh = TradingEngine::CheckPasswordChange(
            a.password, oldPassword, newPassword, iterations, why);
        return FinishPasswordChange(conn, p, a.user, s.address, a.password, std::move(fresh), why);
    }
    server_.Pause(conn);
    deferred_ = true;
    workers_->Submit([this, loop = &loop_, alive = std::weak_ptr<char>(alive_), conn,
                      request = std::make_shared<net::Packet>(p.data(), p.size()), user = a.user,
                      address = s.address, checked = a.password, oldPassword, newPassword,
                      iterations] {
        TradeError why = kErrOldPassword;
        std::optional<PasswordHash> fresh =
            TradingEngine::CheckPasswordChange(checked, oldPassword, newPassword, iterations, why);
        loop->Post([this, alive, conn, request, user, address, checked, fresh, why] {
            if (alive.expired()) return;
            FinishPasswordChange(conn, *request, user, address, checked, fresh, why);
            // The connection is resumed and the tap told even when FinishPasswordChange returned
            // early for a closed connection.
            server_.Resume(conn);
            if (tap_) tap_->OnRequestHandled(engine_.GetEntry(), request->head().CMD);
        });
    });
}

void TradeFront::FinishPasswordChange(ConnId conn, const net::Packet& p, const std::string& user,
                                      const std::string& address, const PasswordHash& checked,
                                      std::optional<PasswordHash> fresh, const TradeError& why) {
    // Only a wrong old password counts as a failed guess; a refused new password does not, and
    // success clears the user's failures. This runs before the connection check, so hanging up
    // does not avoid it.
    if (fresh)
        throttle_.Succeeded(user);
    else if (why.id == kErrOldPassword.id)
        throttle_.Failed(user, address, clock_->NowMs());
    auto it = sessions_.find(conn);
    if (it == sessions_.end() || !server_.IsOpen(conn)) return;
    Guarded(conn, p, [&] {
        Session& s = it->second;
        auto r = RequestRecord<CThostFtdcUserPasswordUpdateField>(p);
        // The session must still be logged in as the same user; a logout or a login as another
        // user meanwhile is answered as not logged in.
        Account* a = s.user == user ? engine_.Find(user) : nullptr;
        if (!a) return SendError(conn, s, p, kErrNotLoggedIn);
        // Every answer echoes the request's record.
        if (!fresh) return SendSingle(conn, s, p, &r, sizeof r, why.id, why.text);
        // Changed by someone else meanwhile: the old password checked is stale.
        if (!engine_.SetPassword(*a, checked, std::move(*fresh)))
            return SendSingle(conn, s, p, &r, sizeof r, kErrOldPassword.id, kErrOldPassword.text);
        SendSingle(conn, s, p, &r, sizeof r);
    });
}

void TradeFront::FinishLogin(ConnId conn, const net::Packet& p, const LoginTicket& ticket,
                             const std::string& address, const LoginCheck& check) {
    auto it = sessions_.find(conn);
    if (it == sessions_.end() || !server_.IsOpen(conn)) {
        // Hanging up before the answer does not make a guess free.
        if (!check.matched) throttle_.Failed(ticket.user, address, clock_->NowMs());
        return;
    }
    Guarded(conn, p, [&] {
        TradeError why = kErrInvalidLogin;
        Account* a = engine_.FinishLogin(ticket, check, why);
        if (!a) return RefuseLogin(conn, it->second, p, why, true);
        AcceptLogin(conn, it->second, p, *a);
    });
    // The connection paused in CheckPassword is resumed only now, so its next requests follow the
    // login answer.
    server_.Resume(conn);
    if (tap_) tap_->OnRequestHandled(engine_.GetEntry(), p.head().CMD);
}

void TradeFront::RefuseLogin(ConnId conn, Session& s, const net::Packet& p, const TradeError& why,
                             bool failure) {
    const auto req = RequestRecord<CThostFtdcReqUserLoginField>(p);
    const std::string user(net::Raw(req.UserID));
    CThostFtdcRspUserLoginField rsp{};
    std::memcpy(rsp.BrokerID, req.BrokerID, sizeof rsp.BrokerID);
    std::memcpy(rsp.UserID, req.UserID, sizeof rsp.UserID);
    const int64_t now = clock_->NowMs();
    // Once attempts are being slowed down, one line says so; not one per guess.
    if (failure && throttle_.DelayMs(user, s.address, now) > 0)
        LogRepeated(LogLevel::Info, server_.Name(), "login refused (slowed down)",
                    {{"user", user}, {"peer", s.address}, {"error", why.text}});
    else
        Log(LogLevel::Info, server_.Name(), "login refused",
            {{"user", user}, {"peer", s.address}, {"error", why.text}});
    // Counted after the choice of log line, so the refusal that first triggers slowing is logged
    // as a plain refusal.
    if (failure) throttle_.Failed(user, s.address, now);
    SendSingle(conn, s, p, &rsp, sizeof rsp, why.id, why.text);
}

void TradeFront::AcceptLogin(ConnId conn, Session& s, const net::Packet& p, Account& a) {
    const auto req = RequestRecord<CThostFtdcReqUserLoginField>(p);
    TLX_LoginResumeTail tail{};
    // The resume modes and positions follow the login record in the request body.
    std::memcpy(&tail, p.body() + sizeof(CThostFtdcReqUserLoginField), sizeof tail);
    CThostFtdcRspUserLoginField rsp{};
    std::memcpy(rsp.BrokerID, req.BrokerID, sizeof rsp.BrokerID);
    std::memcpy(rsp.UserID, req.UserID, sizeof rsp.UserID);
    throttle_.Succeeded(a.user);
    // A connection already logged in drops its previous user, subscriptions and replay first.
    Logout(conn, s);
    s.user = a.user;
    s.privateMode = tail.PriToptic;
    s.publicMode = tail.PubToptic;
    byUser_[s.user].insert(conn);
    server_.MarkLoggedIn(conn, true);

    net::WriteRaw(rsp.TradingDay, DateText(engine_.TradingDay()));
    net::WriteRaw(rsp.LoginTime, engine_.NowTimeText());
    net::WriteText(rsp.SystemName, config_.systemName);
    rsp.FrontID = config_.frontId;
    rsp.SessionID = s.sessionId;
    net::WriteRaw(rsp.MaxOrderRef, std::to_string(a.funds.maxOrderRef));
    // Each exchange time in the answer is the login time.
    for (char* f : {rsp.SHFETime, rsp.DCETime, rsp.CZCETime, rsp.FFEXTime, rsp.INETime})
        std::memcpy(f, rsp.LoginTime, sizeof rsp.LoginTime);
    Log(LogLevel::Info, server_.Name(), "login",
        {{"user", s.user},
         {"session", std::to_string(s.sessionId)},
         {"private", std::to_string(tail.PriToptic)},
         {"public", std::to_string(tail.PubToptic)}});
    // The cursors are set before the answer is sent and the replay starts only after it, so the
    // client gets the login answer before any replayed report.
    s.privateCursor = ReplayStart(tail.PriToptic, tail.Private);
    s.publicCursor = ReplayStart(tail.PubToptic, tail.Public);
    SendSingle(conn, s, p, &rsp, sizeof rsp);
    ContinueReplay(conn);
}

std::optional<size_t> TradeFront::ReplayStart(int32_t mode, const TLX_TopTicMem& position) const {
    // Restart replays the flow from its first report, Resume from the client's position, and any
    // other mode replays nothing (nullopt), so only live reports follow. A Start of 42 resumes at
    // index 42, the report with RptID 43.
    if (mode == kResumeRestart) return 0;
    if (mode != kResumeResume) return std::nullopt;
    // A position of another trading day says nothing about today's flow.
    if (int32_t(position.Day) != DayNumber(engine_.TradingDay()) || position.Start < 0) return 0;
    return size_t(position.Start);  // RptID n is the flow's index n - 1
}

void TradeFront::OnDrained(ConnId conn) {
    // A replay and a day list wait on the same drain notification, so each drained event tries
    // both.
    ContinueReplay(conn);
    ContinueDayList(conn);
}

void TradeFront::ContinueReplay(ConnId conn) {
    for (;;) {
        // The session is looked up again on every pass because a send may close the connection and
        // erase it.
        auto it = sessions_.find(conn);
        if (it == sessions_.end()) return;
        Session& s = it->second;
        // The private flow is replayed to its end before the public one starts.
        std::optional<size_t>& cursor = s.privateCursor ? s.privateCursor : s.publicCursor;
        if (!cursor) return;
        // Well inside the output limit, so a replay never meets it.
        const size_t window = std::min(kReplayWindow, server_.Limits().maxOutputBytes / 4);
        if (server_.QueuedBytes(conn) >= window) {
            server_.NotifyWhenDrained(conn);
            return;
        }
        // An account that no longer exists has nothing delivered, so its replay ends at once.
        const Account* a = s.privateCursor ? engine_.Find(s.user) : nullptr;
        // Reports of a group not yet committed are not handed out yet: the
        // replay stops short of them, and they follow live.
        const size_t delivered =
            s.privateCursor ? (a ? engine_.DeliveredPrivate(*a) : 0) : engine_.DeliveredPublic();
        if (*cursor >= delivered) {
            cursor.reset();  // caught up: live reports go out as they come
            continue;
        }
        if (!s.privateCursor) {
            // The public flow is kept in memory and sent one report per pass, so the queue is
            // checked before each.
            const net::Packet& next = engine_.PublicFlow()[(*cursor)++];
            if (!server_.Send(conn, next)) return;  // closed, and `s` with it
            continue;
        }
        // The private flow is read back from the store a page at a time.
        const size_t room = window - server_.QueuedBytes(conn);
        const std::vector<net::Packet> page = engine_.PrivateReports(*a, *cursor, delivered, room);
        if (page.empty()) {
            cursor.reset();  // the store has no more of it: nothing is left to send
            continue;
        }
        for (const net::Packet& next : page) {
            *cursor = size_t(next.head().RptID);
            if (!server_.Send(conn, next)) return;  // closed, and `s` with it
        }
    }
}

void TradeFront::OnPrivateReport(const std::string& user, const net::Packet& report) {
    auto it = byUser_.find(user);
    if (it == byUser_.end()) return;
    // The connections are copied first because a send may close one and change the user's set.
    const std::vector<ConnId> conns(it->second.begin(), it->second.end());
    for (ConnId c : conns) {
        auto s = sessions_.find(c);
        // Sessions still replaying are skipped; their replay reads the flow up to what is
        // delivered instead.
        if (s != sessions_.end() && s->second.privateMode != kResumeNone &&
            !s->second.privateCursor)
            server_.Send(c, report);
    }
}

void TradeFront::OnPublicReport(const net::Packet& report) {
    std::vector<ConnId> conns;
    for (const auto& [c, s] : sessions_)
        if (!s.user.empty() && s.publicMode != kResumeNone && !s.publicCursor) conns.push_back(c);
    for (ConnId c : conns) server_.Send(c, report);
}

void TradeFront::OnDayRolled(int32_t newDay) {
    // A session belongs to one trading day; clients log in again for the next.
    CloseAll("trading day rolled to " + std::to_string(newDay));
}

void TradeFront::CloseAll(std::string_view reason) {
    std::vector<ConnId> conns;
    // Collected first because a close may erase the session while sessions_ is being walked.
    for (const auto& [c, s] : sessions_) conns.push_back(c);
    for (ConnId c : conns) server_.Close(c, reason);
}

void TradeFront::OnSubscribe(ConnId conn, Session& s, const net::Packet& p) {
    const bool subscribe = p.head().CMD == net::cmd::kSubscribeMarketData;
    MarketGenerator& market = engine_.Market();
    // Each id gets its own answer echoing it, even an unknown instrument, which is then just not
    // subscribed; these answers go straight to the server, not through the tap.
    for (const std::string& id : quote::ParseSubscribeText(p)) {
        if (id.empty()) continue;
        const int32_t idx = engine_.Catalog().FindInstrument(id);
        net::Packet answer = net::GetResponseBufferFromCMD(p.head().CMD, 1);
        answer.head().SessionID = s.sessionId;
        net::WriteRaw(
            reinterpret_cast<CThostFtdcSpecificInstrumentField*>(answer.body())->InstrumentID, id);
        if (!server_.Send(conn, answer)) return;  // closed: `s` is gone
        if (idx < 0) continue;
        if (!subscribe) {
            s.quotes.erase(size_t(idx));
            continue;
        }
        // A new subscription gets the full current quote once; subscribing again to the same
        // instrument sends no second snapshot.
        if (!s.quotes.insert(size_t(idx)).second) continue;
        net::Packet full = net::GetReportBufferFromCMD(net::cmd::kRtnDepthMarketData);
        std::memcpy(full.body(), &market.Published(size_t(idx)),
                    sizeof(CThostFtdcDepthMarketDataField));
        server_.Send(conn, full);
    }
}

void TradeFront::OnMarketChanges(const std::vector<size_t>& changed) {
    bool any = false;
    // Nothing is built when no session has any subscription.
    for (const auto& [c, s] : sessions_) any = any || !s.quotes.empty();
    if (!any) return;
    MarketGenerator& market = engine_.Market();
    for (size_t i : changed) {
        net::Packet diff = quote::BuildDiffReport(market.PreviousPublished(i), market.Published(i));
        if (diff.empty()) continue;
        // The same compact record as the market-data front's.
        diff.head().CMD = net::cmd::kRtnDepthMarketDataDiff;
        // A send may close a connection that stopped reading: collect first.
        std::vector<ConnId> conns;
        for (const auto& [c, s] : sessions_)
            if (s.quotes.count(i)) conns.push_back(c);
        for (ConnId c : conns) server_.Send(c, diff);
    }
}

}  // namespace cl::sim
