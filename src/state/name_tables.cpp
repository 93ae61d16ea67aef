/*
 * Maps the single-character codes of directions, offset flags and order statuses to fixed UTF-8
 * display texts, falling back to kUnknownName for any unlisted code, and builds the error-code
 * text; every function is a switch or a single expression with no shared state.
 */
#include "state/name_tables.h"

namespace cl::state {

// With reversed set, '0' and '1' swap texts, so a close order can name the side of the position it
// closes; any other code gives kUnknownName whatever reversed is.
const char* DirectionName(char direction, bool reversed) {
    switch (direction) {
        case '0':
            return reversed ? "卖" : "买";
        case '1':
            return reversed ? "买" : "卖";
        default:
            return kUnknownName;
    }
}

const char* OffsetName(char offsetFlag) {
    switch (offsetFlag) {
        case '0':
            return "开仓";
        case '1':
            return "平仓";
        case '2':
            return "强平";
        case '3':
            return "平今";
        case '4':
            return "平昨";
        case '5':
            return "强减";
        case '6':
            return "本地强平";
        default:
            return kUnknownName;
    }
}

const char* OrderStatusName(char status) {
    switch (status) {
        case '0':
            return "已成";
        case '1':
            return "部成";
        case '2':
            return "部撤";
        case '3':
            return "已报";
        case '4':
            return "待撤";
        case '5':
            return "撤单";
        case 'b':
            return "尚未触发";
        case 'c':
            return "已触发";
        default:
            return kUnknownName;
    }
}

std::string ErrorCodeText(int32_t n) {
    return "错误码(" + std::to_string(n) + ")";
}

char OppositeDirection(char direction) {
    return direction == '0' ? '1' : '0';
}

}  // namespace cl::state
