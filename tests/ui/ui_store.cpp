/*
 * Builds the test store: the constructor makes a unique temporary folder, sets it as the app path,
 * adds the four fixed instruments and `extra` generated ones, registers their products, rebuilds
 * the instrument index, and only then sets a quote for each. The destructor deletes that folder.
 * Quote derives a full depth record from two prices, and SavePicture writes a widget's image to a
 * fixed folder.
 */
#include "ui_store.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <unistd.h>

#include <QDir>
#include <QWidget>

#include "net/ctp_text.h"

namespace cl::ui::test {

const TInstrumentSpec kInstruments[4] = {
    {"rb2410", "螺纹钢2410", "rb", "SHFE", 1, 10},
    {"rb2501", "螺纹钢2501", "rb", "SHFE", 1, 10},
    {"au2412", "黄金2412", "au", "SHFE", 0.02, 1000},
    {"SR501", "白糖501", "SR", "CZCE", 1, 10},
};

CThostFtdcDepthMarketDataField Quote(std::string_view id, double last, double pre) {
    CThostFtdcDepthMarketDataField q{};
    net::WriteRaw(q.InstrumentID, id);
    net::WriteRaw(q.UpdateTime, "10:15:30");
    q.LastPrice = last;
    q.PreSettlementPrice = pre;
    q.PreClosePrice = pre;
    q.OpenPrice = pre;
    q.HighestPrice = std::max(last, pre);
    q.LowestPrice = std::min(last, pre);
    // Limits are ±10% of pre, e.g. pre 3500 gives 3850 and 3150.
    q.UpperLimitPrice = pre * 1.1;
    q.LowerLimitPrice = pre * 0.9;
    // One price unit either side of last, whatever the tick: au2412 at 560.5 gets 559.5 and 561.5.
    q.BidPrice1 = last - 1;
    q.AskPrice1 = last + 1;
    q.BidVolume1 = 12;
    q.AskVolume1 = 7;
    q.Volume = 1200;
    q.OpenInterest = 3456;
    q.Turnover = 4.2e7;
    q.AveragePrice = last;
    return q;
}

TUiStore::TUiStore(int extra) {
    // The pid separates processes and the counter separates stores in one process, e.g.
    // "chengling-ui-4242-0", then "-1".
    static std::atomic<int> serial{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("chengling-ui-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::filesystem::create_directories(dir_);
    store.SetAppPath(dir_.string() + "/");
    store.SetServerIndex(state::kServerDomestic);
    auto add = [&](const char* id, const std::string& name, const char* product,
                   const char* exchange, double tick, int32_t multiple) {
        CThostFtdcInstrumentField r{};
        net::WriteRaw(r.InstrumentID, id);
        net::WriteText(r.InstrumentName, name);
        net::WriteRaw(r.ProductID, product);
        net::WriteRaw(r.ExchangeID, exchange);
        r.PriceTick = tick;
        r.VolumeMultiple = multiple;
        r.PositionDateType = '1';
        r.IsTrading = 1;
        store.AddInstrument(r);
    };
    for (const auto& s : kInstruments) add(s.id, s.name, s.product, s.exchange, s.tick, s.multiple);
    char id[16];
    // Generated ids start at "ex0000" and get the name "测试ex0000", all on DCE with tick 1.
    for (int i = 0; i < extra; ++i) {
        std::snprintf(id, sizeof id, "ex%04d", i);
        add(id, std::string("测试") + id, "ex", "DCE", 1, 10);
    }
    // "ex" is registered even when extra is 0.
    for (const char* p : {"rb", "au", "SR", "ex"}) {
        CThostFtdcProductField pr{};
        net::WriteRaw(pr.ProductID, p);
        store.AddProduct(pr);
    }
    store.RebuildInstrumentIndex();
    SetQuote(Quote("rb2410", 3520, 3500));
    SetQuote(Quote("rb2501", 3480, 3500));
    SetQuote(Quote("au2412", 560.5, 560.5));
    SetQuote(Quote("SR501", 6100, 6050));
    for (int i = 0; i < extra; ++i) {
        std::snprintf(id, sizeof id, "ex%04d", i);
        SetQuote(Quote(id, 1000 + i, 1000));
    }
}

TUiStore::~TUiStore() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

void SavePicture(QWidget& w, const std::string& name) {
    // This folder is shared by all stores and is not removed, so the same name overwrites an
    // earlier picture.
    QDir().mkpath(QStringLiteral("/tmp/chengling-ui"));
    w.grab().save(QString::fromStdString("/tmp/chengling-ui/" + name + ".png"));
}

}  // namespace cl::ui::test
