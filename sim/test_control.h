// The simulator's test control: what a test needs to make the service behave
// badly on cue, without sleeping for it.
//
//   - hold, delay or drop the answers to one trade command of one entry (the
//     request itself is handled at once, so the state it answers with is the
//     state at the moment it arrived; reports are never held);
//   - hold the requests of one command unhandled, on the trade front or on
//     either market-data front (the answer is then made from the state at
//     their release: what happened meanwhile, such as a fill, is in it);
//   - count the trade requests each entry has handled and wait for a count;
//   - break every trade connection of an entry, or one connection just after
//     the first answers of a command (a list answer cut short), or in the
//     middle of an answer (half a packet, then the close);
//   - choose how the next login resumes the private flow;
//   - make an entry's trade front go silent: it stops answering anything,
//     keep-alives included, as a front whose host hangs looks to a client;
//   - stop and start again an entry's market-data fronts (listeners and
//     connections), on the same ports;
//   - move an instrument's price (and pin it there), which fills the resting
//     orders it crosses and publishes the quote to subscribers;
//   - roll the trading day now.
//
// A rule applies per entry and command number (14 order insert, 33 position
// query, 34 funds query, 37 position details, ...) until it is cleared;
// "answers" are the packets the front sends in reply to that command, one or
// several per request (list answers), kept in the order they were made.
//
// Threads: every public operation may be called from any thread except the
// simulator's loop thread (those that touch the service wait for the loop to
// run them), and only while the simulator runs. The tap callbacks run on the
// loop thread. lock_ guards the rules, the held answers and the counters.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>

#include "sim/event_loop.h"
#include "sim/trade_front.h"

namespace cl::sim {

class Simulator;

// The fronts of an entry, for rules on requests.
enum class Front { Trade, MdQuery, MdSubscribe };

class TestControl : public TradeFrontTap {
  public:
    TestControl(Simulator& sim, EventLoop& loop) : sim_(sim), loop_(loop) {}
    TestControl(const TestControl&) = delete;
    TestControl& operator=(const TestControl&) = delete;

    // --- answers ---

    // Answers to cmd are kept from now on until ReleaseAnswers or Reset.
    void HoldAnswers(Entry entry, uint16_t cmd);
    // Answers to cmd go out delayMs after they were made (in order).
    void DelayAnswers(Entry entry, uint16_t cmd, int32_t delayMs);
    // Answers to cmd are thrown away.
    void DropAnswers(Entry entry, uint16_t cmd);
    // Answers to cmd go out normally again; the ones held or delayed so far
    // are sent now, in order (to connections still open). Returns how many.
    size_t ReleaseAnswers(Entry entry, uint16_t cmd);
    // Every rule cleared (answers, requests, silence, forced resume),
    // everything held handled or sent.
    void Reset();
    // Answer packets of cmd held (or waiting out their delay) right now.
    size_t HeldAnswers(Entry entry, uint16_t cmd) const;
    // Waits until at least n answers of cmd are held; false after timeoutMs.
    bool WaitHeld(Entry entry, uint16_t cmd, size_t n, int32_t timeoutMs = 5000) const;

    // --- requests ---

    // Requests of cmd wait unhandled from now on until ReleaseRequests or
    // Reset (they are not counted by Requests until handled).
    void HoldRequests(Entry entry, uint16_t cmd);
    // Handles the held requests of cmd now, in order, and lets the next ones
    // through. Returns how many were handled.
    size_t ReleaseRequests(Entry entry, uint16_t cmd);
    // The same for several commands at once, in one pass of the loop (one
    // command's requests after the other's).
    size_t ReleaseRequests(Entry entry, std::initializer_list<uint16_t> cmds);
    // Waits until at least n requests of cmd are held; false after timeoutMs.
    bool WaitHeldRequests(Entry entry, uint16_t cmd, size_t n, int32_t timeoutMs = 5000) const;
    // The same three on a market-data front (cmd from the market-data command
    // set; the hello and the login may be held too). Reset releases them with
    // the rest.
    void HoldRequests(Entry entry, Front front, uint16_t cmd);
    size_t ReleaseRequests(Entry entry, Front front, uint16_t cmd);
    bool WaitHeldRequests(Entry entry, Front front, uint16_t cmd, size_t n,
                          int32_t timeoutMs = 5000) const;

    // Requests of cmd the entry's trade front has handled since the start.
    uint64_t Requests(Entry entry, uint16_t cmd) const;
    // Waits until the count of cmd reaches n (the request has then been fully
    // handled: an order is in the engine); false after timeoutMs.
    bool WaitRequests(Entry entry, uint16_t cmd, uint64_t n, int32_t timeoutMs = 5000) const;

    // Closes every trade connection of the entry now, as a broken link looks
    // to the clients (they reconnect and log in again). Returns how many.
    size_t DropConnections(Entry entry);

    // The next request of cmd is answered with its first `answers` packets,
    // then the connection is closed (the rest of the answer never goes out).
    // One-shot: the rule ends with the close.
    void CutAfterAnswers(Entry entry, uint16_t cmd, size_t answers);
    // The next answer packet of cmd goes out half-written, then the connection
    // is closed. One-shot.
    void TearNextAnswer(Entry entry, uint16_t cmd);
    // While silent, the entry's trade front throws away every packet it
    // receives (hello, keep-alive, requests) unhandled and so sends nothing
    // in reply; reports of other connections still go out.
    void SetSilent(Entry entry, bool silent);

    // The next login to the entry resumes the account's private flow as mode
    // says (kResumeRestart: the whole day again, kResumeResume: after the
    // position the client sent, kResumeQuick: only what is new), whatever
    // the client asked for, as a front that lost track of its clients may.
    // One-shot.
    void ForcePrivateResume(Entry entry, int32_t mode);

    // Closes the entry's market-data query and subscription listeners and
    // every connection on them (the clients see the link broken and cannot
    // connect) ...
    void StopMarketData(Entry entry);
    // ... and listens again on the same addresses. False when a port could not
    // be bound again.
    bool StartMarketData(Entry entry);

    // --- market and day ---

    // Moves the instrument to price (on its tick grid, within the day's
    // limits): a one-lot trade at the price, a book with its best bid one tick
    // below and best ask one tick above, resting orders that cross it filled
    // (a buy limit fills once the price is a tick below it), the quote
    // published on both market-data paths. With pin the random walk leaves it
    // there until the next move without pin. False for an unknown instrument
    // or a price the day does not allow.
    bool SetPrice(Entry entry, const std::string& instrument, double price, bool pin = true);
    // Settles the trading day and opens the next one now (trade sessions are
    // closed, as at the real roll). Returns the new trading day.
    int32_t RollDay(Entry entry);

    // TradeFrontTap (loop thread)
    bool TakeRequest(Entry entry, ConnId conn, const net::Packet& request) override;
    // The market-data fronts' request tap (loop thread).
    bool TakeMdRequest(Entry entry, Front front, ConnId conn, const net::Packet& request);
    void OnRequestHandled(Entry entry, uint16_t cmd) override;
    bool TakeAnswer(Entry entry, ConnId conn, uint16_t cmd, const net::Packet& answer) override;

  private:
    enum class Mode { Hold, Delay, Drop, Cut, Tear };
    struct Rule {
        Mode mode = Mode::Hold;
        int32_t delayMs = 0;
        size_t answers = 0;    // Cut: answers still let through
        ConnId conn = 0;       // Cut, Tear: the connection being cut, once known
        bool closing = false;  // its close is on the way: the rest is dropped
    };
    struct Held {
        ConnId conn = 0;
        uint64_t serial = 0;  // order of making, across all commands
        net::Packet packet;
    };
    using Key = std::tuple<int, Front, uint16_t>;
    static Key KeyOf(Entry e, uint16_t cmd, Front f = Front::Trade) { return {int(e), f, cmd}; }
    static Entry EntryOf(const Key& k) { return Entry(std::get<0>(k)); }

    void SetRule(Entry entry, uint16_t cmd, Rule rule);
    // Loop thread: sends what was held for key (all, or the first `count`).
    size_t SendHeld(Key key, size_t count);
    // Loop thread: handles the requests held for key.
    size_t HandleHeldRequests(Key key);
    // Keeps the request when its command is held (lock_ held).
    bool HoldIfAsked(const Key& key, ConnId conn, const net::Packet& request);
    // Loop thread: closes conn once the front's handler has returned (the
    // handler may still hold the connection's session).
    // The rule of key (one-shot) ends with the close.
    void CloseSoon(Entry entry, Key key, ConnId conn, const char* reason);

    Simulator& sim_;
    EventLoop& loop_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::map<Key, Rule> rules_;
    std::map<Key, std::deque<Held>> held_;
    std::map<Key, bool> holdRequests_;
    std::map<Key, std::deque<Held>> heldRequests_;
    std::map<Key, uint64_t> requests_;
    std::map<int, bool> silent_;
    std::map<int, int32_t> forcedResume_;
    uint64_t nextSerial_ = 0;
};

}  // namespace cl::sim
