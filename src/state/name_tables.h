// Display names of the CTP single-character codes and of error codes, as the
// grids, toasts and log lines show them. All texts are UTF-8; every code the
// tables do not list gives "未知" (unknown). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>

namespace cl::state {

inline constexpr const char* kUnknownName = "未知";

// '0' "买" (buy), '1' "卖" (sell); with reversed the other side's text, as a
// close order shows the side of the position it closes.
const char* DirectionName(char direction, bool reversed = false);
// '0' "开仓" ... '6' "本地强平".
const char* OffsetName(char offsetFlag);
// '0' "已成" ... '5' "撤单", 'b' "尚未触发", 'c' "已触发".
const char* OrderStatusName(char status);
// "错误码(" + n + ")".
std::string ErrorCodeText(int32_t n);
// '1' for '0' and '0' for anything else.
char OppositeDirection(char direction);

}  // namespace cl::state
