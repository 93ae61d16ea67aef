// Bars, live ticks and indicators of the K-line window.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QDate>
#include <QTime>

#include "chart/draw_base.h"
#include "chart/draw_window.h"
#include "indicator/parse_intf.h"
#include "indicator/tick_formula.h"
#include "net/ctp_records.h"
#include "state/store_records.h"
#include "state/text_helpers.h"

namespace cl::chart {
namespace {

constexpr size_t kBarBytes = sizeof(TDrawRect);
constexpr int kDoublesPerBar = int(kBarBytes / sizeof(double));
static_assert(kDoublesPerBar == 11);

double RoundTo(double v, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(v * f) / f;
}

// Days since 1899-12-30 of today.
double Today() {
    return double(QDate(1899, 12, 30).daysTo(QDate::currentDate()));
}

std::string Text(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// The calendar week (Monday first) and month of a trading-day text, for
// deciding whether a tick still belongs to the newest week or month bar.
long PeriodKey(const char* yyyymmdd, TLX_LinePeriod kind) {
    const std::string text = Text(yyyymmdd, 9);
    if (kind == LP_MonthLine) return text.size() >= 6 ? std::atol(text.substr(0, 6).c_str()) : 0;
    const auto date = cl::state::DateTextToDate(text);
    if (!date) return 0;
    if (kind == LP_WeekLine) return long(std::floor((*date - 2) / 7));  // day 2 was a Monday
    return long(*date);
}

int64_t AttrInt(const cl::indicator::Value& v) {
    if (v.kind() == cl::indicator::Value::Kind::kInteger) return v.integer();
    if (v.kind() == cl::indicator::Value::Kind::kDouble) return int64_t(v.real());
    return cl::indicator::kNoRetAttr;
}

bool IsPlaceholderStyle(int64_t style) {
    return style == cl::indicator::kStyleKLine || style == cl::indicator::kStyleUsaKLine;
}

}  // namespace

// --- instrument and spans --------------------------------------------------------------

void TDrawWindow::SetCode(const std::string& Value) {
    if (Value == FCode) return;
    // The bars of the instrument shown before must not take this one's ticks.
    ClearAllData();
    FCode = Value;
    FDrawList.front()->BuySellFrame()->UpdateValue(0, QStringLiteral(" -- "));
    FDrawList.front()->BuySellFrame()->UpdateValue(1, QStringLiteral(" -- "));
}

void TDrawWindow::SetDot(int Value) {
    FDot = std::clamp(Value, 0, 10);
    FDrawList.front()->SetTargetValueDot(0, FDot);
    FDotFmts = QStringLiteral("%0.%1f").arg(FDot);
    for (TDrawBase* p : FDrawList) p->RecalcSized();
}

void TDrawWindow::SetTimes(std::span<const TTimeSpans> Times, int Count, int Zone) {
    FTimes = MakeTimeSpans(Times, Count, false);
    SetLocalTimeZone(Zone);
}

void TDrawWindow::ClearAllData() {
    for (TDrawBase* p : FDrawList) p->ClearAllData();
    FKLineStream.Clear();
    FLastKLine = TDrawRect{};
}

TDrawRect TDrawWindow::StreamBar(int i) const {
    TDrawRect b{};
    if (i < 0 || i >= StreamBarCount()) return b;
    std::memcpy(&b, FKLineStream.Memory() + size_t(i) * kBarBytes, kBarBytes);
    return b;
}

// --- history ---------------------------------------------------------------------------

void TDrawWindow::SetKLineData(const TLX_KLineRec* Lines, int Count) {
    std::vector<TDrawRect> bars;
    if (Lines && Count > 0) {
        const int n = std::min(Count, kMaxBars);
        bars.reserve(size_t(n));
        // Given newest first; the newest n, oldest first.
        for (int i = n - 1; i >= 0; --i) {
            const TLX_KLineRec& k = Lines[i];
            TDrawRect b{};
            b.Open = RoundTo(k.O, FDot);
            b.High = RoundTo(k.H, FDot);
            b.Low = RoundTo(k.L, FDot);
            b.Close = RoundTo(k.C, FDot);
            b.Pos = k.P;
            b.Vol = k.V;
            b.AvgPrice = RoundTo(k.A, FDot);
            const int32_t t = std::clamp<int32_t>(k.Time, 0, 999999);
            // Unsigned, so the compiler sees two digits a field even where
            // it loses track of the clamp (sanitizer builds warn otherwise).
            const auto u = static_cast<unsigned>(t);
            std::snprintf(b.Time, sizeof b.Time, "%02u:%02u:%02u", (u / 10000) % 100,
                          (u / 100) % 100, u % 100);
            std::snprintf(b.Date, sizeof b.Date, "%d", int(k.TradingDay));
            const auto day = cl::state::DateIntToDate(k.ActionDay);
            const double tod = HmsToTime(t);
            b.DateTime = (day ? *day : 0) + (tod > 0 ? tod : 0);
            b.Ser = k.Ser;
            bars.push_back(b);
        }
    }
    LoadBars(std::move(bars));
}

void TDrawWindow::SetKLineData(std::span<const std::byte> Bytes) {
    const size_t n = Bytes.size() / sizeof(TLX_KLineRec);
    std::vector<TLX_KLineRec> recs(n);
    if (n) std::memcpy(recs.data(), Bytes.data(), n * sizeof(TLX_KLineRec));
    SetKLineData(recs.data(), int(n));
}

void TDrawWindow::LoadBars(std::vector<TDrawRect> bars) {
    if (bars.empty()) {
        ClearAllData();
        return;
    }
    FLastKLine = bars.back();
    FKLineStream.Clear();
    FKLineStream.Write(bars.data(), bars.size() * kBarBytes);
    FKLineStream.SetPosition(0);
    FDrawList.front()->SetValues(0, std::span<const TDrawRect>(bars));
    for (size_t i = 0; i < FDrawList.size(); ++i) SetItemTargetValue(int(i));
    for (TDrawBase* p : FDrawList) {
        p->SetCurrentCol(0);
        p->RecalcSized();
    }
}

// --- indicators ------------------------------------------------------------------------

void TDrawWindow::SetItemTargetName(int Idx, const std::string& Main, const std::string& source) {
    TDrawBase* pane = GetDrawBase(Idx);
    if (!pane) return;
    const QString main = QString::fromStdString(Main);
    const QString sub = QString::fromStdString(source);
    if (main == pane->TargetMain() && sub == pane->TargetSub()) return;
    if (Idx == 0) {
        if (pane->TargetCount() > 0) pane->SetTargetCaption(0, sub);
    } else {
        pane->SetCaption(sub);
    }
    pane->SetTargetMain(main);
    pane->SetTargetSub(sub);
    FTickFormulas[size_t(Idx)].reset();

    bool compiled = false;
    try {
        compiled = FTargetCompile->CompileParse(Main, source);
    } catch (...) {
        compiled = false;  // a banned name in the formula: the pane keeps its outputs
    }
    if (!compiled) return;

    int where = -1;
    const int outputs = FTargetCompile->GetRetCount(source, where);
    std::vector<int>& map = FOutputTargets[size_t(Idx)];
    map.assign(size_t(std::max(outputs, 0)), -1);
    int next = Idx == 0 ? 1 : 0;  // the main pane keeps its candles as series 0
    for (int i = 0; i < outputs; ++i) {
        const int64_t style = AttrInt(FTargetCompile->GetRetAttr(source, i, 2));
        // Placeholders stand for the candles; they carry no values.
        if (IsPlaceholderStyle(style)) continue;
        if (next >= TDrawBase::kMaxTargets) break;
        map[size_t(i)] = next++;
    }
    pane->SetTargetCount(next);
    for (int i = 0; i < outputs; ++i) {
        const int target = map[size_t(i)];
        if (target < 0) continue;
        const int64_t color = AttrInt(FTargetCompile->GetRetAttr(source, i, 0));
        const int64_t pen = AttrInt(FTargetCompile->GetRetAttr(source, i, 1));
        const int64_t style = AttrInt(FTargetCompile->GetRetAttr(source, i, 2));
        const cl::indicator::Value name = FTargetCompile->GetRetAttr(source, i, 3);
        TDrawSet set;
        set.LineColor = TAlphaColor(uint32_t(color));
        set.LineWith = float(pen > 0 && pen < 20 ? pen : 1);
        set.LineDash = style == cl::indicator::kStyleDashed     ? TLineDash::Dash
                       : style == cl::indicator::kStylePointDot ? TLineDash::DashDot
                                                                : TLineDash::Solid;
        set.LineBase = 0;
        const bool stick = style == cl::indicator::kStyleVolStick ||
                           style == cl::indicator::kStyleColorStick ||
                           style == cl::indicator::kStyleLineStick;
        TDrawType type = stick ? dtDrawLineAsVol : dtDrawLine;
        if (const cl::indicator::TParseItem* item = FTargetCompile->GetRetItem(source, i)) {
            if (style == cl::indicator::kStyleIcon) {
                type = dtDrawIcon;
                set.IconKind = item->FSubStyle;
            } else if (style == cl::indicator::kStyleStick) {
                type = dtDrawStick;
                set.LineWith = 1;
                set.StickWidth = float(std::clamp(item->FParamList.Param0, 1.0, 10.0));
                set.StickHollow = item->FParamList.Param1 != 0;
            }
        }
        pane->SetDrawType(target, type);
        pane->SetDrawSet(target, set);
        // The engine keeps output names lower-cased; traders read "MA5".
        pane->SetTargetCaption(
            target, name.IsString() ? QString::fromStdString(name.text()).toUpper() : QString());
        pane->SetTargetValueDot(target, FDot);
    }
    FTickFormulas[size_t(Idx)] = BuildTickFormula(Main, source, outputs);
    SetItemTargetValue(Idx);
}

std::unique_ptr<cl::indicator::TTickFormula> TDrawWindow::BuildTickFormula(
    const std::string& Main, const std::string& source, int outputs) const {
    const auto def = FTargetCompile->FindDefinition(Main, source);
    if (!def) return nullptr;
    auto f = cl::indicator::TTickFormula::Build(def->Formula, def->ParamList, FTargetValuePos);
    if (!f || f->OutputCount() != outputs) return nullptr;
    for (int i = 0; i < outputs; ++i) {
        const cl::indicator::Value name = FTargetCompile->GetRetAttr(source, i, 3);
        if (!name.IsString() || name.text() != f->OutputName(i)) return nullptr;
    }
    return f;
}

void TDrawWindow::LoadTickFormula(cl::indicator::TTickFormula& f) const {
    const size_t bars = size_t(StreamBarCount());
    // The records are packed; copied out, their doubles are aligned.
    std::vector<double> records(bars * size_t(kDoublesPerBar));
    if (bars) std::memcpy(records.data(), FKLineStream.Memory(), bars * kBarBytes);
    f.Load(records.data(), bars, size_t(kDoublesPerBar));
}

std::vector<double> TDrawWindow::OutputValues(const std::string& sub, int output,
                                              std::vector<double>* second) const {
    cl::indicator::TMemoryStream out;
    if (!FTargetCompile->GetRetValue(sub, output, &out, second ? 1 : 0)) return {};
    std::vector<double> v(out.Size() / sizeof(double));
    if (!v.empty()) std::memcpy(v.data(), out.Memory(), v.size() * sizeof(double));
    if (!second) return v;
    // Pairs: each bar's value followed by its second value.
    std::vector<double> first(v.size() / 2);
    second->assign(v.size() / 2, cl::indicator::kEmptyMarker);
    for (size_t k = 0; k < first.size(); ++k) {
        first[k] = v[2 * k];
        (*second)[k] = v[2 * k + 1];
    }
    return first;
}

void TDrawWindow::SetItemTargetValue(int Idx) {
    TDrawBase* pane = GetDrawBase(Idx);
    if (!pane || FKLineStream.Size() == 0) return;
    if (pane->TargetMain().isEmpty() || pane->TargetSub().isEmpty()) return;
    const std::string sub = pane->TargetSub().toStdString();
    const std::vector<int>& map = FOutputTargets[size_t(Idx)];
    try {
        if (!RunIndicator(pane, sub)) {
            // The pane keeps its last good lines; the tick formula starts
            // again from the stream at the next tick.
            if (FTickFormulas[size_t(Idx)]) FTickFormulas[size_t(Idx)]->Reset();
            return;
        }
        for (size_t i = 0; i < map.size(); ++i) {
            if (map[i] < 0) continue;
            const bool twoEnds = pane->Target(map[i])->DrawType == dtDrawStick;
            std::vector<double> ends;
            const std::vector<double> values = OutputValues(sub, int(i), twoEnds ? &ends : nullptr);
            // Only the warm-up bars at the start are dropped: an empty bar
            // further on keeps its place, so every line stays aligned with
            // the newest bar.
            size_t first = 0;
            while (first < values.size() && IsEmptyValue(values[first])) ++first;
            std::vector<TDrawLine> lines, second;
            lines.reserve(values.size() - first);
            for (size_t k = first; k < values.size(); ++k) lines.push_back(TDrawLine{values[k]});
            if (twoEnds) {
                for (size_t k = first; k < ends.size(); ++k) second.push_back(TDrawLine{ends[k]});
                pane->SetValues(map[i], std::span<const TDrawLine>(lines),
                                std::span<const TDrawLine>(second));
            } else {
                pane->SetValues(map[i], std::span<const TDrawLine>(lines));
            }
        }
        if (FTickFormulas[size_t(Idx)]) LoadTickFormula(*FTickFormulas[size_t(Idx)]);
    } catch (...) {
        // A failing run leaves the pane as it was.
    }
    pane->RecalcSized();
}

bool TDrawWindow::RunIndicator(TDrawBase* pane, const std::string& sub) {
    FKLineStream.SetPosition(0);
    const int r =
        FTargetCompile->Execute(sub, &FKLineStream, 0, kDoublesPerBar, FTargetValuePos, FDot);
    FKLineStream.SetPosition(0);
    if (r == cl::indicator::kExecuteOk) {
        pane->SetErrorText(QString());
        return true;
    }
    if (r == cl::indicator::kExecuteFailed)
        pane->SetErrorText(QString::fromStdString(FTargetCompile->GetErrorMsg(sub)));
    return false;
}

void TDrawWindow::RecomputeForTick(bool newBar) {
    for (size_t p = 0; p < FDrawList.size(); ++p) {
        TDrawBase* pane = FDrawList[p];
        const std::vector<int>& map = FOutputTargets[p];
        if (!pane->TargetMain().isEmpty() && !pane->TargetSub().isEmpty() && !map.empty()) {
            const std::string sub = pane->TargetSub().toStdString();
            // Recursive and cumulative indicators (EMA, SMA, OBV) depend on
            // every bar before the newest, so the run covers the whole
            // stream: a shorter window would move their newest point away
            // from the line the full history drew.
            bool ran = false;
            cl::indicator::TTickFormula* formula = FTickFormulas[p].get();
            if (formula) {
                // Only the newest bar is recomputed, from the state the bars
                // before it left.
                const size_t bars = size_t(StreamBarCount());
                double bar[kDoublesPerBar];
                std::memcpy(bar, FKLineStream.Memory() + (bars - 1) * kBarBytes, kBarBytes);
                if (newBar && formula->BarCount() + 1 == bars)
                    formula->Append(bar);
                else if (!newBar && formula->BarCount() == bars)
                    formula->UpdateLast(bar);
                else
                    LoadTickFormula(*formula);
                pane->SetErrorText(QString());
                ran = true;
            } else {
                try {
                    ran = RunIndicator(pane, sub);
                } catch (...) {
                    ran = false;
                }
            }
            for (size_t i = 0; i < map.size(); ++i) {
                const int target = map[i];
                if (target < 0) continue;
                double v = cl::indicator::kEmptyMarker;
                double v2 = cl::indicator::kEmptyMarker;  // a stick's other end
                const bool twoEnds = pane->Target(target)->DrawType == dtDrawStick;
                if (formula) {
                    v = formula->Newest(int(i));
                } else if (ran) {
                    // An output this run did not publish is empty at the
                    // newest bar.
                    std::vector<double> ends;
                    const std::vector<double> values =
                        OutputValues(sub, int(i), twoEnds ? &ends : nullptr);
                    if (!values.empty()) v = values.back();
                    if (!ends.empty()) v2 = ends.back();
                } else if (!newBar) {
                    continue;  // a failed run keeps the last good values
                }
                const bool warmingUp = pane->Target(target)->Count() == 0;
                // A new bar always gets a value, even an empty one that is
                // not drawn: a missing one would shift the whole line against
                // the candles. Lines start at their first value, so a series
                // still warming up takes nothing until it has one.
                if (warmingUp) {
                    if (!IsEmptyValue(v)) pane->AddValue(target, v, v2, false);
                } else if (newBar) {
                    pane->AddValue(target, v, v2, false);
                } else {
                    pane->SetTargetValue(target, -1, v, v2, false);
                }
            }
        }
        if (pane->CurrentCol() != 0) continue;
        if (newBar)
            pane->RecalcSized();
        else
            pane->RepaintNewestColumn();
    }
}

// --- live ticks ------------------------------------------------------------------------

void TDrawWindow::SetKLineTick(const std::string& sCode, const cl::state::TTickRec& Tick) {
    if (sCode.empty() || sCode != FCode || Tick.Vol <= 0) return;
    try {
        ApplyTick(Tick);
    } catch (...) {
        // The tick is lost; the next one carries the day's state again.
    }
}

void TDrawWindow::ApplyTick(const cl::state::TTickRec& Tick) {
    const std::string timeText = Text(Tick.UpdateTime, sizeof Tick.UpdateTime);
    QTime time =
        QTime::fromString(QString::fromLatin1(timeText.c_str()), QStringLiteral("HH:mm:ss"));
    if (!time.isValid()) time = QTime::currentTime();
    const double tod = time.msecsSinceStartOfDay() / 86400000.0;
    const int minute = TradingMinuteIndex(FTimes, tod);
    if (minute < 0) return;
    const int periodMinutes = PeriodMinutes(FHisKind);
    const int barNo = periodMinutes > 1 ? minute / periodMinutes : minute;
    const double price = Tick.Last_Price;

    const bool haveBar = FKLineStream.Size() >= kBarBytes;
    bool update = false;
    if (haveBar) {
        if (periodMinutes == 0) {
            // Day, week and month bars: the newest bar until the tick's day
            // falls into another day, week or month.
            update = Tick.TradingDay[0] == 0 ||
                     PeriodKey(FLastKLine.Date, FHisKind) == PeriodKey(Tick.TradingDay, FHisKind);
        } else {
            // The bar number restarts every trading day.
            update = barNo == FLastKLine.Ser &&
                     (Tick.TradingDay[0] == 0 ||
                      strncmp(FLastKLine.Date, Tick.TradingDay, sizeof FLastKLine.Date) == 0);
        }
    }

    TDrawBase* main = FDrawList.front();
    if (update) {
        TDrawRect& b = FLastKLine;
        b.Vol += Tick.Vol;
        b.Close = price;
        b.High = std::max(double(b.High), price);
        b.Low = std::min(double(b.Low), price);
        b.Pos = Tick.Position;
        b.AvgPrice = Tick.AvgPrice;
        FKLineStream.SetPosition(FKLineStream.Size() - kBarBytes);
        FKLineStream.Write(&b, kBarBytes);
        FKLineStream.SetPosition(0);
        main->SetTargetValue(0, -1, b, false);
        RecomputeForTick(false);
        return;
    }

    TDrawRect b{};
    // The tick's hours and minutes over the previous bar's time text.
    std::memcpy(b.Time, haveBar ? FLastKLine.Time : "00:00:00", sizeof b.Time);
    std::memcpy(b.Time, timeText.c_str(), std::min<size_t>(5, timeText.size()));
    b.Time[8] = 0;
    b.Ser = barNo;
    std::memcpy(b.Date, Tick.TradingDay, sizeof b.Date);
    b.Date[8] = 0;
    b.DateTime = Today() + tod;
    b.Open = b.High = b.Low = b.Close = price;
    b.Vol = Tick.Vol;
    b.Pos = Tick.Position;
    b.AvgPrice = Tick.AvgPrice;
    FKLineStream.SetPosition(FKLineStream.Size());
    FKLineStream.Write(&b, kBarBytes);
    const bool trimmed = FKLineStream.Size() > size_t(kMaxBars) * kBarBytes;
    if (trimmed) {
        // Trim a block at once rather than one bar per new bar.
        const size_t keep = size_t(kTrimmedBars) * kBarBytes;
        std::vector<std::byte> tail(FKLineStream.Memory() + FKLineStream.Size() - keep,
                                    FKLineStream.Memory() + FKLineStream.Size());
        FKLineStream.Clear();
        FKLineStream.Write(tail.data(), tail.size());
    }
    FKLineStream.SetPosition(0);
    FLastKLine = b;
    main->AddValue(0, b, false);
    if (!trimmed) {
        RecomputeForTick(true);
        return;
    }
    // Cumulative indicators start counting at the oldest bar; with the oldest
    // bars gone, the whole line moves, not just its newest point.
    for (size_t i = 0; i < FDrawList.size(); ++i) {
        TDrawBase* pane = FDrawList[i];
        const int col = pane->CurrentCol();
        SetItemTargetValue(int(i));
        if (col != 0) pane->SetCurrentCol(col);
    }
}

}  // namespace cl::chart
