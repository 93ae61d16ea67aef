// The floating order ticket's rules: the close types an instrument offers,
// what each closes, the button prices of each price type, the volume hint,
// and the checks and confirmation texts of its buy, sell and quick close.
// The window collects choices and shows what these return.
//
// Pure functions over copies (any thread), except those taking the store,
// which read it under its locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/ctp_records.h"
#include "state/store_records.h"

namespace cl::state {

class TTradeStore;

// cbPricetype's items, in order.
enum TFloatPriceType : int32_t {
    kFloatLimit = 0,        // "限价": the typed price
    kFloatOpposite = 1,     // "对手价"
    kFloatQueue = 2,        // "挂单价"
    kFloatLimitUpDown = 3,  // "涨跌停"
};

// cbOpenClose's items, in order, and the offset each sends.
inline constexpr const char* kFloatOffsetNames[] = {"开仓", "平仓", "平今"};
char FloatOffsetCode(int32_t openClose);

// The close types an instrument offers: "全平", "平今", "平昨" where today's
// lots are kept apart (PositionDateType '1'), else "全平" alone.
std::vector<std::string> FloatCloseTypes(char positionDateType);
// Offset and closable volume of a close type for a line: 0 all ('1'),
// 1 today ('3'), 2 older ('4').
char FloatCloseOffset(int32_t closeType);
int32_t FloatCloseVolume(const TPositionRec& line, int32_t closeType);
// The cbPos item of a line for a close type: "多头：总：5 可平：4".
std::string FloatPositionText(const TPositionRec& line, int32_t closeType);

// The prices the buy and sell buttons would use; nullopt-like 0 for the
// limit price type on the foreign service, which has no limit prices.
struct TButtonPrices {
    double Buy = 0;
    double Sell = 0;
};
TButtonPrices FloatButtonPrices(int32_t priceType, const CThostFtdcDepthMarketDataField& q);

// The volume hint for an instrument and an open/close choice (-1: none).
std::string FloatVolumeHint(const TTradeStore& store, int32_t index, int32_t openClose);

// A checked buy or sell, or a quick close: Error for a message box, else the
// confirmation text and what will be sent.
struct TFloatTicket {
    std::string Error;
    std::string Confirm;
    char Direction = '0';
    char Offset = '0';
    double Price = 0;
    int32_t Volume = 0;
};

// Buy (sell false) or sell. comboText: the instrument combo's text;
// volumeText the volume box's text, shown as typed.
TFloatTicket PrepareFloatOrder(bool foreign, const std::string& comboText, int32_t index, bool sell,
                               int32_t openClose, int32_t priceType, double typedPrice,
                               int32_t priceDecimals, int32_t volume, const std::string& volumeText,
                               const CThostFtdcDepthMarketDataField& q);
// Quick close of a line with a close type.
TFloatTicket PrepareQuickClose(bool foreign, const TPositionRec& line, int32_t closeType,
                               const std::string& closeTypeText, double priceTick,
                               const CThostFtdcDepthMarketDataField& q);

}  // namespace cl::state
