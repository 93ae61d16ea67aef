// The market-data command set as data. The client and the simulator's
// market-data fronts both expand these lists, so a command's request record,
// answer record and answer shape are written once. The lists grow only at
// their end.
//
//   CL_QUOTE_REQUESTS(X): X(CMD, Operation, RequestRecord)
//       the client's request methods (Req + Operation); the body is the
//       record, except the login whose 228-byte record is followed by 38 zero
//       bytes.
//   CL_QUOTE_ANSWERS(X):  X(CMD, Event, AnswerRecord, Shape)
//       Event is the client's event member; Shape is one of QuoteAnswerShape's
//       enumerators: Single (info + one record, always last), List (info + n
//       records, last from the header), Subscribe (one record, no info).
//   CL_QUOTE_REPORTS(X):  X(CMD, Event, Record)
//       pushed reports whose body is exactly one record.
//
// Not in the lists because their bodies are not records: hello (1) and
// heart-beat (2), both empty; the authenticate request (3, 88 bytes, which the
// client never sends); subscribe and unsubscribe requests (14, 15: text); the
// trading-time-span query (16: 4 zero bytes, answered with info + JSON text +
// a zero byte) and the compact quote update (102: TLX_Price_Diff_Rec, 46 + 10
// per entry).
#pragma once

#include <cstdint>

#include "net/ctp_records.h"
#include "quote/quote_records.h"

#define CL_QUOTE_REQUESTS(X)                                     \
    X(4, UserLogin, CThostFtdcReqUserLoginField)                 \
    X(5, UserLogout, CThostFtdcUserLogoutField)                  \
    X(6, UserPasswordUpdate, CThostFtdcUserPasswordUpdateField)  \
    X(7, QryExchange, CThostFtdcQryExchangeField)                \
    X(8, QryProduct, CThostFtdcQryProductField)                  \
    X(9, QryInstrument, CThostFtdcQryInstrumentField)            \
    X(10, QryDepthMarketData, CThostFtdcQryDepthMarketDataField) \
    X(11, QryPriceTicks, TReq_QryPriceAndTick)                   \
    X(12, QryKLine, TReq_QryPriceAndTick)                        \
    X(13, QryAcmRec, TReq_QryPriceAndTick)

#define CL_QUOTE_ANSWERS(X)                                                       \
    X(3, OnRspAuthenticate, CThostFtdcRspAuthenticateField, Single)               \
    X(4, OnRspUserLogin, CThostFtdcRspUserLoginField, Single)                     \
    X(5, OnRspUserLogout, CThostFtdcUserLogoutField, Single)                      \
    X(6, OnRspUserPasswordUpdate, CThostFtdcUserPasswordUpdateField, Single)      \
    X(7, OnRspQryExchange, CThostFtdcExchangeField, List)                         \
    X(8, OnRspQryProduct, CThostFtdcProductField, List)                           \
    X(9, OnRspQryInstrument, CThostFtdcInstrumentField, List)                     \
    X(10, OnRspQryDepthMarketData, CThostFtdcDepthMarketDataField, List)          \
    X(11, OnRspPriceTicksEvent, TLX_Price_Tick, List)                             \
    X(12, OnRspKLineEvent, TLX_KLineRec, List)                                    \
    X(13, OnRspAcmRecEvent, TLX_AcmRec, List)                                     \
    X(14, OnRspSubscribeMarketData, CThostFtdcSpecificInstrumentField, Subscribe) \
    X(15, OnRspUnSubscribeMarketData, CThostFtdcSpecificInstrumentField, Subscribe)

#define CL_QUOTE_REPORTS(X) X(101, OnRtnDepthMarketData, CThostFtdcDepthMarketDataField)

namespace cl::quote {

// Command codes of the market-data protocol.
inline constexpr uint16_t kCmdHello = 1;
inline constexpr uint16_t kCmdHeartBeat = 2;
inline constexpr uint16_t kCmdAuthenticate = 3;
inline constexpr uint16_t kCmdUserLogin = 4;
inline constexpr uint16_t kCmdUserLogout = 5;
inline constexpr uint16_t kCmdUserPasswordUpdate = 6;
inline constexpr uint16_t kCmdQryExchange = 7;
inline constexpr uint16_t kCmdQryProduct = 8;
inline constexpr uint16_t kCmdQryInstrument = 9;
inline constexpr uint16_t kCmdQryDepthMarketData = 10;
inline constexpr uint16_t kCmdQryPriceTicks = 11;
inline constexpr uint16_t kCmdQryKLine = 12;
inline constexpr uint16_t kCmdQryAcmRec = 13;
inline constexpr uint16_t kCmdSubscribeMarketData = 14;
inline constexpr uint16_t kCmdUnSubscribeMarketData = 15;
inline constexpr uint16_t kCmdQryTimeSpans = 16;
inline constexpr uint16_t kCmdRtnDepthMarketData = 101;
inline constexpr uint16_t kCmdRtnDepthMarketDataDiff = 102;

// Body of the trading-time-span query: 4 zero bytes.
inline constexpr int32_t kTimeSpanRequestBody = 4;

}  // namespace cl::quote
