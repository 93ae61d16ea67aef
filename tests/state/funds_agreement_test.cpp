// The client keeps its own funds between two account queries, from the order
// and trade reports; the simulated broker computes the same figures on its
// side from its own lots. A seeded random run of fills (several instruments,
// both sides, opens, partial and full closes, close-today where the exchange
// keeps today's lots apart, and a trading-day roll that turns today's lots
// into older ones) must leave both agreeing to the cent after every step, on
// both entries: the foreign one books in USD and converts what its Hong Kong
// contracts charge and earn in HKD.
//
// The service's market does not move by itself here (no pump): the run moves
// it on purpose between orders, and before each comparison the client reads
// the service's current prices, so both sides mark positions to one price.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "net/ctp_text.h"
#include "sim/simulator.h"
#include "sim_fixture.h"
#include "state/api_context.h"
#include "state/login_sequence.h"
#include "state/position_calc.h"

namespace cl::state {
namespace {

namespace fs = std::filesystem;
using net::Raw;

using testing::WaitUntil;

// A Wednesday morning, inside the domestic trading day 20250108.
constexpr int64_t kStartMs = 1736301600000;  // 2025-01-08 10:00 Beijing
constexpr int64_t kDayMs = 86'400'000;

// Instruments of a run, by product: the first listed month, and where a
// product is named twice the second too. Domestic: copper over two months is
// one larger-side group; copper and crude keep today's lots apart; the index
// future and coking coal charge more to close today; apples charge by volume;
// sugar closes today free. Foreign: the Hang Seng contracts trade in HKD
// (two months of the large one); soybeans charge margin in eighths of a cent
// a tick; the A50 trades whole lots of 1.
const std::vector<std::string> kDomesticProducts = {"cu", "cu", "rb", "sc", "IF", "j", "AP", "SR"};
const std::vector<std::string> kForeignProducts = {"HSI", "HSI", "MHI", "ZS", "CL", "GC", "CN"};

// One run: the entry, the market's and the run's seed, the steps before and
// after the trading-day roll. The long runs are for a soak by hand
// (CHENGLING_FUNDS_SOAK=1); the default ones keep the suite quick.
struct FundsRun {
    int serverIndex;
    uint32_t seed;
    int firstDay, nextDay;
    bool soak;
};
const FundsRun kRuns[] = {
    {0, 20250108u, 30, 25, false},  // a half cent of commission at step 46
    {1, 20250108u, 30, 25, false}, {0, 20250108u, 120, 100, true}, {0, 7u, 120, 100, true},
    {0, 99173u, 120, 100, true},   {1, 7u, 120, 100, true},        {1, 99173u, 120, 100, true},
    {1, 424242u, 120, 100, true},
};

void PrintTo(const FundsRun& r, std::ostream* out) {
    *out << (r.serverIndex == 0 ? "domestic" : "foreign") << " seed " << r.seed << ", "
         << r.firstDay << " + " << r.nextDay << " steps";
}

// The runs of this process: the soak's only when asked for.
std::vector<FundsRun> Runs() {
    const bool soak = std::getenv("CHENGLING_FUNDS_SOAK") != nullptr;
    std::vector<FundsRun> runs;
    for (const FundsRun& r : kRuns)
        if (soak || !r.soak) runs.push_back(r);
    return runs;
}

std::string RunName(const ::testing::TestParamInfo<FundsRun>& info) {
    const FundsRun& r = info.param;
    return std::string(r.serverIndex == 0 ? "Domestic" : "Foreign") + "_" + std::to_string(r.seed) +
           "_" + std::to_string(r.firstDay + r.nextDay) + "steps";
}

struct Held {
    int32_t today = 0, older = 0;
};
using HeldKey = std::pair<std::string, char>;  // instrument, lot direction

class FundsAgreementTest : public ::testing::TestWithParam<FundsRun> {
  protected:
    FundsAgreementTest() : clock_(kStartMs) {
        dir_ = fs::temp_directory_path() /
               ("cl_funds_" + std::to_string(::getpid()) + "_" +
                RunName(::testing::TestParamInfo<FundsRun>(GetParam(), 0)));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        sim::SimulatorConfig c = testing::LoopbackSimConfig(dir_, Foreign());
        c.market.seed = GetParam().seed;
        c.pumpIntervalMs = 0;  // the run moves the market itself
        c.wallClock = &clock_;
        c.engine.hashIterations = 1000;
        c.engine.initialBalance = 5'000'000;
        sim_ = std::make_unique<sim::Simulator>(c);
        std::string error;
        if (!sim_->Start(&error)) throw std::runtime_error("simulator: " + error);
    }
    ~FundsAgreementTest() override {
        Logout();
        sim_.reset();
        fs::remove_all(dir_);
    }

    void Login() {
        store_ = std::make_unique<TTradeStore>();
        store_->SetAppPath(dir_.string() + "/");
        store_->SetMainForm(store_.get());
        store_->SetUIDelivery([this](const TPostMessageRec& m) {
            if (m.CMD == kMsgOrderRefused) ++refused_;
        });
        ApiContextOptions o;
        o.throttleMs = 5;
        ctx_ = std::make_unique<TApiContext>(*store_, o);
        TLoginRequest r;
        r.account = user_;
        r.password = "pw";
        r.serverIndex = GetParam().serverIndex;
        r.server = testing::SimServer(*sim_, GetParam().serverIndex);
        TLoginSequence login(*ctx_);
        ASSERT_TRUE(login.Run(r, nullptr)) << login.FailureText();
        instruments_.clear();
        std::map<std::string, int> seen;
        const auto& products = Foreign() ? kForeignProducts : kDomesticProducts;
        for (const std::string& product : products) {
            const int want = seen[product]++;
            int found = 0;
            for (int32_t i = 0; i < store_->InstrumentCount(); ++i) {
                auto inst = store_->InstrumentAt(i);
                if (inst && Raw(inst->ProductID) == product && found++ == want) {
                    instruments_.push_back(std::string(Raw(inst->InstrumentID)));
                    break;
                }
            }
        }
        ASSERT_EQ(products.size(), instruments_.size());
    }

    void Logout() {
        if (ctx_) ctx_->TradeLogout();
        ctx_.reset();
        store_.reset();
    }

    bool Foreign() const { return GetParam().serverIndex == 1; }
    sim::TradingEngine& Engine() {
        return sim_->Engine(Foreign() ? sim::Entry::Foreign : sim::Entry::Domestic);
    }

    // What the service holds, per instrument and lot direction.
    std::map<HeldKey, Held> ServiceLots() {
        return sim_->RunOnLoop([&] {
            std::map<HeldKey, Held> held;
            const sim::Account* a = Engine().Find(user_);
            if (!a) return held;
            for (const sim::StoredLot& l : a->lots) {
                Held& h = held[{l.instrument, l.direction}];
                (l.openDate == Engine().TradingDay() ? h.today : h.older) += l.volume;
            }
            return held;
        });
    }

    // The service's own account answer, read beside the client's store.
    CThostFtdcTradingAccountField ServiceAccount() {
        return sim_->RunOnLoop([&] {
            const sim::Account* a = Engine().Find(user_);
            return a ? Engine().TradingAccount(*a) : CThostFtdcTradingAccountField{};
        });
    }

    bool SeparatesToday(const std::string& id) {
        auto inst = store_->GetInstrument(id);
        return inst && inst->PositionDateType == '1';
    }

    std::optional<CThostFtdcOrderField> Order(const std::string& ref) {
        return store_->WithAccount(
            [&](const TAccountData& a) -> std::optional<CThostFtdcOrderField> {
                for (const auto& o : a.OrderList)
                    if (Raw(o.OrderRef) == ref) return o;
                return std::nullopt;
            });
    }
    int32_t TradedVolume(const std::string& sysId) {
        return store_->WithAccount([&](const TAccountData& a) {
            int32_t v = 0;
            for (const auto& t : a.TradeList)
                if (Raw(t.OrderSysID) == sysId) v += t.Volume;
            return v;
        });
    }

    bool ServiceOrderWorking(const std::string& ref) {
        return sim_->RunOnLoop([&] {
            const sim::Account* a = Engine().Find(user_);
            for (const sim::OrderState& o : a->orders)
                if (Raw(o.order.OrderRef) == ref) return o.Working();
            return false;
        });
    }

    // Sends a limit order at the day's limit (it takes the best level at
    // once), cancels what rests and waits until the client has every trade
    // report of it. Returns the lots traded, -1 when the service refused it.
    int32_t Execute(const std::string& id, char direction, char offset, int32_t volume) {
        const int32_t index = store_->FindInstrument(id);
        auto q = store_->GetQuote(index);
        EXPECT_TRUE(q);
        if (!q) return -1;
        CThostFtdcOrderField o{};
        net::WriteText(o.BrokerID, "LXSim");
        net::WriteText(o.InstrumentID, id);
        o.OrderPriceType = '2';
        o.Direction = direction;
        o.CombOffsetFlag[0] = offset;
        o.CombHedgeFlag[0] = '1';
        o.LimitPrice = direction == '0' ? q->UpperLimitPrice : q->LowerLimitPrice;
        o.VolumeTotalOriginal = volume;
        o.RequestID = 9;
        std::string err;
        EXPECT_TRUE(ctx_->SendOrder(o, err)) << err;
        const std::string ref(Raw(o.OrderRef));
        const int refusedBefore = refused_;
        std::optional<CThostFtdcOrderField> s;
        EXPECT_TRUE(WaitUntil([&] {
            s = Order(ref);
            return (s && s->OrderStatus != 'a') || refused_ > refusedBefore;
        })) << "order "
            << ref << " on " << id << " never answered";
        if (!s || s->OrderStatus == 'a') return -1;
        // The service has matched all it can by now; what still works rests.
        if (ServiceOrderWorking(ref)) {
            EXPECT_TRUE(WaitUntil([&] {
                s = Order(ref);
                return s->OrderStatus != 'a' && !Raw(s->OrderSysID).empty();
            }));
            EXPECT_TRUE(ctx_->CancelOrderReq(*s, err)) << err;
        }
        EXPECT_TRUE(WaitUntil([&] {
            s = Order(ref);
            return s && (s->OrderStatus == '0' || s->OrderStatus == '5') &&
                   TradedVolume(std::string(Raw(s->OrderSysID))) == s->VolumeTraded;
        })) << "order "
            << ref << " on " << id << " never settled";
        return s->VolumeTraded;
    }

    // Moves the service's market by a second or two of its own steps.
    void MoveMarket(std::mt19937& rng) {
        clock_.Advance(500 + int64_t(rng() % 1500));
        sim_->Pump();
    }

    // Marks the client to the service's current prices and compares funds.
    void ExpectAgreement(const std::string& where) {
        ASSERT_TRUE(ctx_->QryDepthQuote(""));
        UpdateAllProfits(*store_, true);
        const CThostFtdcTradingAccountField mine = store_->GetTradingAccount();
        const CThostFtdcTradingAccountField theirs = ServiceAccount();
        struct Field {
            const char* name;
            double CThostFtdcTradingAccountField::*value;
        };
        static constexpr Field kFields[] = {
            {"Balance", &CThostFtdcTradingAccountField::Balance},
            {"CurrMargin", &CThostFtdcTradingAccountField::CurrMargin},
            {"CloseProfit", &CThostFtdcTradingAccountField::CloseProfit},
            {"Commission", &CThostFtdcTradingAccountField::Commission},
            {"PositionProfit", &CThostFtdcTradingAccountField::PositionProfit},
            {"FrozenMargin", &CThostFtdcTradingAccountField::FrozenMargin},
            {"FrozenCommission", &CThostFtdcTradingAccountField::FrozenCommission},
        };
        // The same cents: what sums of whole cents in another order or a
        // profit marked line by line instead of lot by lot may differ by is
        // far below a cent.
        for (const Field& f : kFields) {
            EXPECT_NEAR(mine.*f.value, theirs.*f.value, 1e-4)
                << f.name << " after " << where << "\n"
                << journal_.str();
        }
        // Same lots on both sides, line by line.
        std::map<HeldKey, int32_t> lines;
        for (const TPositionRec& p : store_->Positions())
            lines[{std::string(Raw(p.Code)), p.Direct}] += p.Volume;
        std::erase_if(lines, [](const auto& kv) { return kv.second == 0; });
        std::map<HeldKey, int32_t> lots;
        for (const auto& [key, h] : ServiceLots()) lots[key] = h.today + h.older;
        EXPECT_EQ(lots, lines) << "positions after " << where;
    }

    // One random step: an open (now and then larger than the best level, so
    // part of it rests and is cancelled), or a close of part or all of what
    // the service holds on one side of an instrument.
    void Step(std::mt19937& rng, int n) {
        if (rng() % 4 == 0) MoveMarket(rng);
        const auto held = ServiceLots();
        const std::vector<std::pair<HeldKey, Held>> closable(held.begin(), held.end());
        std::string id;
        char direction = '0', offset = '0';
        int32_t volume = 1;
        std::ostringstream what;
        if (closable.empty() || rng() % 100 >= 45) {
            id = instruments_[rng() % instruments_.size()];
            direction = rng() % 2 ? '1' : '0';
            if (id.rfind("IF", 0) != 0) volume = 1 + int32_t(rng() % (rng() % 6 ? 3 : 25));
            what << "open " << id << (direction == '0' ? " buy " : " sell ") << volume;
        } else {
            const auto& [key, h] = closable[rng() % closable.size()];
            id = key.first;
            direction = key.second == '0' ? '1' : '0';
            // Where the exchange keeps them apart, today's and older lots
            // close with their own order, as the order panel sends them.
            offset = '1';
            int32_t available = h.today + h.older;
            if (SeparatesToday(id)) {
                const bool today = h.today > 0 && (h.older == 0 || rng() % 2);
                offset = today ? '3' : '1';
                available = today ? h.today : h.older;
            }
            volume = 1 + int32_t(rng() % uint32_t(available));
            what << "close " << id << (direction == '0' ? " buy " : " sell ") << volume
                 << " offset " << offset << " of " << h.today << "+" << h.older;
        }
        const int32_t traded = Execute(id, direction, offset, volume);
        journal_ << n << ": " << what.str();
        if (traded < 0) journal_ << " (refused)";
        if (traded >= 0 && traded < volume)
            journal_ << " (" << traded << " traded, rest cancelled)";
        journal_ << "\n";
        ExpectAgreement("step " + std::to_string(n) + " (" + what.str() + ")");
    }

    void EndDay() {
        Logout();
        clock_.Advance(kDayMs);
        sim_->RunOnLoop([&] { Engine().RollDay(); });
        journal_ << "-- trading day rolled\n";
    }

    fs::path dir_;
    sim::ManualWallClock clock_;
    std::unique_ptr<sim::Simulator> sim_;
    std::unique_ptr<TTradeStore> store_;
    std::unique_ptr<TApiContext> ctx_;
    std::string user_ = "f" + std::to_string(GetParam().seed % 100000);
    std::vector<std::string> instruments_;
    std::ostringstream journal_;
    std::atomic<int> refused_{0};  // what the run did, for a failure's message
};

TEST_P(FundsAgreementTest, RandomFillsKeepTheClientsFundsEqualToTheServices) {
    const FundsRun& run = GetParam();
    std::mt19937 rng(run.seed);
    ASSERT_NO_FATAL_FAILURE(Login());
    int n = 0;
    for (int k = 0; k < run.firstDay && !HasFailure(); ++k) ASSERT_NO_FATAL_FAILURE(Step(rng, ++n));

    // The next day the lots are older: on the domestic entry margin and
    // profit count from the settlement price; closes consume them first.
    EndDay();
    ASSERT_NO_FATAL_FAILURE(Login());
    ASSERT_NO_FATAL_FAILURE(ExpectAgreement("the login of the next day"));
    for (int k = 0; k < run.nextDay && !HasFailure(); ++k) ASSERT_NO_FATAL_FAILURE(Step(rng, ++n));
}

INSTANTIATE_TEST_SUITE_P(Runs, FundsAgreementTest, ::testing::ValuesIn(Runs()), RunName);

}  // namespace
}  // namespace cl::state
