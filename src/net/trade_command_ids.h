// Names for the trade command numbers. The numbers are written once, in the
// command lists of trade_commands.h; everything else names them from here, so
// a switch over commands reads as the protocol does and cannot drift from it.
//
//   requests:  k + the operation      (kOrderInsert = 14, kQryOrder = 31)
//   reports:   k + the report name    (kRtnOrder = 201, kErrRtnOrderInsert = 203)
//   the rest:  the connection's own commands and the answers no request asks for
#pragma once

#include <cstdint>

#include "net/trade_commands.h"

namespace cl::net::cmd {

inline constexpr uint16_t kProbe = 0;  // carries nothing; ignored by both sides
inline constexpr uint16_t kHello = 1;
inline constexpr uint16_t kHeartBeat = 2;

#define CL_REQUEST_ID(CMD, Operation, Record, Gate) inline constexpr uint16_t k##Operation = CMD;
CL_TRADE_REQUESTS(CL_REQUEST_ID)
#undef CL_REQUEST_ID

// Answers that no request method of the client asks for.
inline constexpr uint16_t kFromBankToFutureByBank = 84;
inline constexpr uint16_t kFromFutureToBankByBank = 85;
inline constexpr uint16_t kSubscribeMarketData = 88;
inline constexpr uint16_t kUnSubscribeMarketData = 89;
inline constexpr uint16_t kQryTradeTimeSpan = 90;
inline constexpr uint16_t kReserved = 91;  // passes the header check, then ignored

#define CL_REPORT_ID(CMD, Report, Record, Kind) inline constexpr uint16_t k##Report = CMD;
CL_TRADE_REPORTS(CL_REPORT_ID)
#undef CL_REPORT_ID

// The compact depth update: a variable-length body, so it is in no list.
inline constexpr uint16_t kRtnDepthMarketDataDiff = 244;

}  // namespace cl::net::cmd
