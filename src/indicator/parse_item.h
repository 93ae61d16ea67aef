// One named series of the indicator engine: an input price series, or an
// output a formula publishes together with how it is to be drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "indicator/script/value.h"

namespace cl::indicator {

using script::Value;

// Ten numeric parameters of an output; stick outputs keep their width in
// Param0 and their hollow flag in Param1.
struct TParamListItem {
    double Param0 = 0, Param1 = 0, Param2 = 0, Param3 = 0, Param4 = 0;
    double Param5 = 0, Param6 = 0, Param7 = 0, Param8 = 0, Param9 = 0;

    // Param<index> for 0..9.
    double& At(int index);
    double At(int index) const { return const_cast<TParamListItem*>(this)->At(index); }
};

// The display name of an item created as `name`: every "_ret@@" removed and,
// when "_head@@" occurs, only the text after it.
std::string ItemDisplayName(std::string_view name);

// Not thread-safe; owned and used by one formula object.
class TParseItem {
  public:
    // Create: FName by the naming rule, no data, all attributes 0.
    explicit TParseItem(std::string_view Name);
    // Back to what TParseItem(Name) creates, keeping the storage it holds.
    void Reset(std::string_view Name);
    // Reset without touching FName: no data, every attribute 0.
    void ClearAttributes();

    // Null changes nothing. isReal false: a series replaces FData and sets
    // FLength/FSize; anything else changes nothing. isReal true (append): n
    // new bars overwrite the last bar and extend the series by n-1; an item
    // without bars simply takes them, and an empty series changes nothing.
    void SetValue(const Value& iData, bool isReal);

    // Stores Param in Param<Index> for Index 0..9; other indexes are ignored.
    void SetParam(double Param, int Index);
    // Param<Index> for 1..9, Param0 for any other index.
    double GetParam(int Index) const;

    // Bar iPos of FData, or the empty marker outside 0..FLength-1.
    double GetValueByPos(int iPos) const;
    // Bar iPos of FDataSec, or the empty marker outside 0..FLength-1 or
    // beyond the bars FDataSec holds.
    double GetValueSecByPos(int iPos) const;

    // Copies FName, FIndex and FData; FLength and FSize follow the data so
    // the bar readers never step past it.
    void Assign(const TParseItem& iItem);

    int FIndex = 0;
    int FSize = 0;    // bytes: FLength * 8
    int FLength = 0;  // bars in FData
    Value FData;      // series or Null
    Value FDataSec;   // second series of a stick output, or Null
    std::string FName;
    std::uint32_t FColor = 0;  // ARGB
    std::uint8_t FPensize = 0;
    std::uint16_t FStyle = 0;
    std::uint32_t FSubStyle = 0;
    TParamListItem FParamList;

  private:
    void SetLength(std::size_t bars);
};

}  // namespace cl::indicator
