// The refusals the trade front answers with: CTP error numbers and their
// texts (UTF-8 here; converted to GBK on the wire).
#pragma once

#include <cstdint>

namespace cl::sim {

// Pairs each refusal's error number with its text; the constants are passed to the trade front's
// answer builders by reference or by value, and a TradeError is small enough to keep in a
// std::optional as a pending refusal.
struct TradeError {
    // The number the client sees in the answer's error field; several constants share one (15 for
    // field errors, 63 for authentication), so only the text tells them apart.
    int32_t id;
    // Points at a string literal, so copying a TradeError never copies or owns the text.
    const char* text;
};

// The database is held by another process: nothing was done, try again.
inline constexpr TradeError kErrBusy{1, "CTP:系统繁忙，请稍后重试"};
inline constexpr TradeError kErrInvalidLogin{3, "CTP:不合法的登录"};
inline constexpr TradeError kErrNotLoggedIn{6, "CTP:还没有登录"};
inline constexpr TradeError kErrOtherPassword{10, "CTP:修改别人的口令"};
inline constexpr TradeError kErrUserNotFound{11, "CTP:找不到该用户"};
inline constexpr TradeError kErrBrokerNotFound{12, "CTP:找不到该经纪公司"};
inline constexpr TradeError kErrOldPassword{14, "CTP:原口令不匹配"};
inline constexpr TradeError kErrBadField{15, "CTP:报单字段有误"};
// Shares number 15 with kErrBadField; only the text says which field was refused.
inline constexpr TradeError kErrBadVolume{15, "CTP:报单字段有误:报单数量不合法"};
inline constexpr TradeError kErrBadDay{15, "CTP:查询字段有误:交易日不合法"};
inline constexpr TradeError kErrBadPriceTick{15,
                                             "CTP:报单字段有误:报单价格不是最小变动价位的整数倍"};
inline constexpr TradeError kErrPriceLimit{15, "CTP:报单字段有误:报单价格超出涨跌停板"};
inline constexpr TradeError kErrInstrumentNotFound{16, "CTP:找不到合约"};
inline constexpr TradeError kErrNotTrading{17, "CTP:合约不能交易:不在交易时段"};
inline constexpr TradeError kErrDuplicateOrderRef{22, "CTP:报单错误：不允许重复报单"};
inline constexpr TradeError kErrBadActionField{23, "CTP:错误的报单操作字段"};
inline constexpr TradeError kErrOrderNotFound{25, "CTP:撤单找不到相应报单"};
inline constexpr TradeError kErrOrderFinished{26, "CTP:报单已全成交或已撤销，不能再撤"};
inline constexpr TradeError kErrUnsupported{27, "CTP:不支持的功能"};
inline constexpr TradeError kErrOverClose{30, "CTP:平仓量超过持仓量"};
inline constexpr TradeError kErrNoMoney{31, "CTP:资金不足"};
inline constexpr TradeError kErrNotConfirmed{42, "CTP:结算结果未确认"};
inline constexpr TradeError kErrOverCloseToday{50, "CTP:平今仓位不足"};
inline constexpr TradeError kErrOverCloseYesterday{51, "CTP:平昨仓位不足"};
inline constexpr TradeError kErrNotAuthenticated{63, "CTP:客户端未认证"};
// Same number as kErrNotAuthenticated: a login without authentication and a failed authentication
// differ only in text.
inline constexpr TradeError kErrAuthFailed{63, "CTP:客户端认证失败"};
inline constexpr TradeError kErrBadNewPassword{131, "CTP:新口令不合法"};

}  // namespace cl::sim
