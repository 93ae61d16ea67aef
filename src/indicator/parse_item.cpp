/*
 * Implements the series item: its display name derived from its key, its bars kept in a Value
 * series with FLength and FSize tracking them, ten numbered parameters, and bounds-checked reads
 * of its first and second series.
 */
#include "indicator/parse_item.h"

namespace cl::indicator {

namespace {

constexpr std::string_view kRetMarker = "_ret@@";
constexpr std::string_view kHeadMarker = "_head@@";

// A position outside 0..length-1 or beyond the stored series, or data that is not a series, reads
// as kEmptyMarker.
double SeriesBar(const Value& data, int length, int pos) {
    if (pos < 0 || pos >= length || !data.IsSeries()) return kEmptyMarker;
    const auto& s = data.AsSeries();
    return static_cast<std::size_t>(pos) < s.size() ? s[static_cast<std::size_t>(pos)]
                                                    : kEmptyMarker;
}

}  // namespace

double& TParamListItem::At(int index) {
    switch (index) {
        case 1:
            return Param1;
        case 2:
            return Param2;
        case 3:
            return Param3;
        case 4:
            return Param4;
        case 5:
            return Param5;
        case 6:
            return Param6;
        case 7:
            return Param7;
        case 8:
            return Param8;
        case 9:
            return Param9;
        // Any index other than 1 to 9, negative ones included, means Param0; SetParam first
        // rejects indexes below 0 or above 9.
        default:
            return Param0;
    }
}

std::string ItemDisplayName(std::string_view name) {
    // Both markers hold '@'; most names hold neither.
    if (name.find('@') == std::string_view::npos) return std::string(name);
    // Every "_ret@@" is removed, then everything up to the end of the first "_head@@":
    // "a_head@@ma_ret@@" becomes "ma".
    std::string out(name);
    for (auto at = out.find(kRetMarker); at != std::string::npos; at = out.find(kRetMarker)) {
        out.erase(at, kRetMarker.size());
    }
    auto head = out.find(kHeadMarker);
    if (head != std::string::npos) out.erase(0, head + kHeadMarker.size());
    return out;
}

TParseItem::TParseItem(std::string_view Name) : FName(ItemDisplayName(Name)) {}

void TParseItem::Reset(std::string_view Name) {
    ClearAttributes();
    FName = ItemDisplayName(Name);
}

void TParseItem::ClearAttributes() {
    FIndex = 0;
    FSize = 0;
    FLength = 0;
    FData = Value();
    FDataSec = Value();
    FColor = 0;
    FPensize = 0;
    FStyle = 0;
    FSubStyle = 0;
    FParamList = TParamListItem();
}

void TParseItem::SetLength(std::size_t bars) {
    FLength = static_cast<int>(bars);
    // FSize is a byte count, 8 per bar.
    FSize = FLength * 8;
}

void TParseItem::SetValue(const Value& iData, bool isReal) {
    if (!iData.IsSeries()) return;
    if (!isReal) {
        FData = iData;  // shared until either side writes; reads as a copy
        SetLength(iData.AsSeries().size());
        return;
    }
    const auto& fresh = iData.AsSeries();
    if (fresh.empty()) return;
    // With nothing stored yet, the new series is taken whole.
    if (FLength == 0 || !FData.IsSeries()) {
        FData = iData;
        SetLength(fresh.size());
        return;
    }
    auto& bars = FData.MutableSeries();
    // Append mode drops the last stored bar and adds the new ones after it: 100 stored and 3 new
    // give 99 + 3 = 102 bars.
    bars.resize(static_cast<std::size_t>(FLength) - 1);
    bars.insert(bars.end(), fresh.begin(), fresh.end());
    SetLength(bars.size());
}

void TParseItem::SetParam(double Param, int Index) {
    if (Index < 0 || Index > 9) return;
    FParamList.At(Index) = Param;
}

double TParseItem::GetParam(int Index) const {
    return FParamList.At(Index);
}

double TParseItem::GetValueByPos(int iPos) const {
    return SeriesBar(FData, FLength, iPos);
}

double TParseItem::GetValueSecByPos(int iPos) const {
    return SeriesBar(FDataSec, FLength, iPos);
}

void TParseItem::Assign(const TParseItem& iItem) {
    FName = iItem.FName;
    FIndex = iItem.FIndex;
    FData = iItem.FData;
    // Only name, index and data are copied; colour, pen size, style and parameters stay as they
    // were.
    SetLength(FData.IsSeries() ? FData.AsSeries().size() : 0);
}

}  // namespace cl::indicator
