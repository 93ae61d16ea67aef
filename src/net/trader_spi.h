// The trader callback tables: plain function pointers, the caller's tag first,
// in a fixed order that callers may rely on.
#pragma once

#include <cstdint>

#include "net/assessment_records.h"
#include "net/ctp_records.h"

// How the front resumes a report flow at login.
typedef int32_t THOST_TE_RESUME_TYPE;
// The type is a plain int32_t, so any integer converts without complaint; only these four values
// are named, numbered consecutively from 0.
inline constexpr THOST_TE_RESUME_TYPE THOST_TERT_RESTART = 0;  // replay the day's flow
inline constexpr THOST_TE_RESUME_TYPE THOST_TERT_RESUME = 1;   // from the stored position
inline constexpr THOST_TE_RESUME_TYPE THOST_TERT_QUICK = 2;    // only what is new
// The last named value; nothing here gives it a comment or a meaning beyond its number.
inline constexpr THOST_TE_RESUME_TYPE THOST_TERT_NONE = 3;

// The 127 trader callbacks in table order: X(Name, Shape, Record, Command).
// Shape selects the parameter list: Conn (connection events), Error
// (OnRspError), Rsp (answers: record, info, request number, last flag), Rtn
// (reports: record), ErrRtn (error reports: record, info). Command is the
// command whose packets feed the slot (0: none).
#define CL_TRADER_SPI(X)                                                                        \
    X(OnFrontConnected, Conn, void, 0)                                                          \
    X(OnFrontDisconnected, Conn, void, 0)                                                       \
    X(OnHeartBeatWarning, Conn, void, 0)                                                        \
    X(OnRspAuthenticate, Rsp, CThostFtdcRspAuthenticateField, 3)                                \
    X(OnRspUserLogin, Rsp, CThostFtdcRspUserLoginField, 4)                                      \
    X(OnRspUserLogout, Rsp, CThostFtdcUserLogoutField, 5)                                       \
    X(OnRspUserPasswordUpdate, Rsp, CThostFtdcUserPasswordUpdateField, 6)                       \
    X(OnRspTradingAccountPasswordUpdate, Rsp, CThostFtdcTradingAccountPasswordUpdateField, 7)   \
    X(OnRspUserAuthMethod, Rsp, CThostFtdcRspUserAuthMethodField, 8)                            \
    X(OnRspGenUserCaptcha, Rsp, CThostFtdcRspGenUserCaptchaField, 9)                            \
    X(OnRspGenUserText, Rsp, CThostFtdcRspGenUserTextField, 10)                                 \
    X(OnRspOrderInsert, Rsp, CThostFtdcInputOrderField, 14)                                     \
    X(OnRspParkedOrderInsert, Rsp, CThostFtdcParkedOrderField, 15)                              \
    X(OnRspParkedOrderAction, Rsp, CThostFtdcParkedOrderActionField, 16)                        \
    X(OnRspOrderAction, Rsp, CThostFtdcInputOrderActionField, 17)                               \
    X(OnRspQueryMaxOrderVolume, Rsp, CThostFtdcQueryMaxOrderVolumeField, 18)                    \
    X(OnRspSettlementInfoConfirm, Rsp, CThostFtdcSettlementInfoConfirmField, 19)                \
    X(OnRspRemoveParkedOrder, Rsp, CThostFtdcRemoveParkedOrderField, 20)                        \
    X(OnRspRemoveParkedOrderAction, Rsp, CThostFtdcRemoveParkedOrderActionField, 21)            \
    X(OnRspExecOrderInsert, Rsp, CThostFtdcInputExecOrderField, 22)                             \
    X(OnRspExecOrderAction, Rsp, CThostFtdcInputExecOrderActionField, 23)                       \
    X(OnRspForQuoteInsert, Rsp, CThostFtdcInputForQuoteField, 24)                               \
    X(OnRspQuoteInsert, Rsp, CThostFtdcInputQuoteField, 25)                                     \
    X(OnRspQuoteAction, Rsp, CThostFtdcInputQuoteActionField, 26)                               \
    X(OnRspBatchOrderAction, Rsp, CThostFtdcInputBatchOrderActionField, 27)                     \
    X(OnRspOptionSelfCloseInsert, Rsp, CThostFtdcInputOptionSelfCloseField, 28)                 \
    X(OnRspOptionSelfCloseAction, Rsp, CThostFtdcInputOptionSelfCloseActionField, 29)           \
    X(OnRspCombActionInsert, Rsp, CThostFtdcInputCombActionField, 30)                           \
    X(OnRspQryOrder, Rsp, CThostFtdcOrderField, 31)                                             \
    X(OnRspQryTrade, Rsp, CThostFtdcTradeField, 32)                                             \
    X(OnRspQryInvestorPosition, Rsp, CThostFtdcInvestorPositionField, 33)                       \
    X(OnRspQryTradingAccount, Rsp, CThostFtdcTradingAccountField, 34)                           \
    X(OnRspQryInvestor, Rsp, CThostFtdcInvestorField, 35)                                       \
    X(OnRspQryTradingCode, Rsp, CThostFtdcTradingCodeField, 36)                                 \
    X(OnRspQryInstrumentMarginRate, Rsp, CThostFtdcInstrumentMarginRateField, 37)               \
    X(OnRspQryInstrumentCommissionRate, Rsp, CThostFtdcInstrumentCommissionRateField, 38)       \
    X(OnRspQryExchange, Rsp, CThostFtdcExchangeField, 39)                                       \
    X(OnRspQryProduct, Rsp, CThostFtdcProductField, 40)                                         \
    X(OnRspQryInstrument, Rsp, CThostFtdcInstrumentField, 41)                                   \
    X(OnRspQryDepthMarketData, Rsp, CThostFtdcDepthMarketDataField, 42)                         \
    X(OnRspQrySettlementInfo, Rsp, CThostFtdcSettlementInfoField, 43)                           \
    X(OnRspQryTransferBank, Rsp, CThostFtdcTransferBankField, 44)                               \
    X(OnRspQryInvestorPositionDetail, Rsp, CThostFtdcInvestorPositionDetailField, 45)           \
    X(OnRspQryNotice, Rsp, CThostFtdcNoticeField, 46)                                           \
    X(OnRspQrySettlementInfoConfirm, Rsp, CThostFtdcSettlementInfoConfirmField, 47)             \
    X(OnRspQryInvestorPositionCombineDetail, Rsp, CThostFtdcInvestorPositionCombineDetailField, \
      48)                                                                                       \
    X(OnRspQryCFMMCTradingAccountKey, Rsp, CThostFtdcCFMMCTradingAccountKeyField, 49)           \
    X(OnRspQryEWarrantOffset, Rsp, CThostFtdcEWarrantOffsetField, 50)                           \
    X(OnRspQryInvestorProductGroupMargin, Rsp, CThostFtdcInvestorProductGroupMarginField, 51)   \
    X(OnRspQryExchangeMarginRate, Rsp, CThostFtdcExchangeMarginRateField, 52)                   \
    X(OnRspQryExchangeMarginRateAdjust, Rsp, CThostFtdcExchangeMarginRateAdjustField, 53)       \
    X(OnRspQryExchangeRate, Rsp, CThostFtdcExchangeRateField, 54)                               \
    X(OnRspQrySecAgentACIDMap, Rsp, CThostFtdcSecAgentACIDMapField, 55)                         \
    X(OnRspQryProductExchRate, Rsp, CThostFtdcProductExchRateField, 56)                         \
    X(OnRspQryProductGroup, Rsp, CThostFtdcProductGroupField, 57)                               \
    X(OnRspQryMMInstrumentCommissionRate, Rsp, CThostFtdcMMInstrumentCommissionRateField, 58)   \
    X(OnRspQryMMOptionInstrCommRate, Rsp, CThostFtdcMMOptionInstrCommRateField, 59)             \
    X(OnRspQryInstrumentOrderCommRate, Rsp, CThostFtdcInstrumentOrderCommRateField, 60)         \
    X(OnRspQrySecAgentTradingAccount, Rsp, CThostFtdcTradingAccountField, 61)                   \
    X(OnRspQrySecAgentCheckMode, Rsp, CThostFtdcSecAgentCheckModeField, 62)                     \
    X(OnRspQrySecAgentTradeInfo, Rsp, CThostFtdcSecAgentTradeInfoField, 63)                     \
    X(OnRspQryOptionInstrTradeCost, Rsp, CThostFtdcOptionInstrTradeCostField, 64)               \
    X(OnRspQryOptionInstrCommRate, Rsp, CThostFtdcOptionInstrCommRateField, 65)                 \
    X(OnRspQryExecOrder, Rsp, CThostFtdcExecOrderField, 66)                                     \
    X(OnRspQryForQuote, Rsp, CThostFtdcForQuoteField, 67)                                       \
    X(OnRspQryQuote, Rsp, CThostFtdcQuoteField, 68)                                             \
    X(OnRspQryOptionSelfClose, Rsp, CThostFtdcOptionSelfCloseField, 69)                         \
    X(OnRspQryInvestUnit, Rsp, CThostFtdcInvestUnitField, 70)                                   \
    X(OnRspQryCombInstrumentGuard, Rsp, CThostFtdcCombInstrumentGuardField, 71)                 \
    X(OnRspQryCombAction, Rsp, CThostFtdcCombActionField, 72)                                   \
    X(OnRspQryTransferSerial, Rsp, CThostFtdcTransferSerialField, 73)                           \
    X(OnRspQryAccountregister, Rsp, CThostFtdcAccountregisterField, 74)                         \
    X(OnRspError, Error, void, 0)                                                               \
    X(OnRtnOrder, Rtn, CThostFtdcOrderField, 201)                                               \
    X(OnRtnTrade, Rtn, CThostFtdcTradeField, 202)                                               \
    X(OnErrRtnOrderInsert, ErrRtn, CThostFtdcInputOrderField, 203)                              \
    X(OnErrRtnOrderAction, ErrRtn, CThostFtdcOrderActionField, 204)                             \
    X(OnRtnInstrumentStatus, Rtn, CThostFtdcInstrumentStatusField, 205)                         \
    X(OnRtnBulletin, Rtn, CThostFtdcBulletinField, 206)                                         \
    X(OnRtnTradingNotice, Rtn, CThostFtdcTradingNoticeInfoField, 207)                           \
    X(OnRtnErrorConditionalOrder, Rtn, CThostFtdcErrorConditionalOrderField, 208)               \
    X(OnRtnExecOrder, Rtn, CThostFtdcExecOrderField, 209)                                       \
    X(OnErrRtnExecOrderInsert, ErrRtn, CThostFtdcInputExecOrderField, 210)                      \
    X(OnErrRtnExecOrderAction, ErrRtn, CThostFtdcExecOrderActionField, 211)                     \
    X(OnErrRtnForQuoteInsert, ErrRtn, CThostFtdcInputForQuoteField, 212)                        \
    X(OnRtnQuote, Rtn, CThostFtdcQuoteField, 213)                                               \
    X(OnErrRtnQuoteInsert, ErrRtn, CThostFtdcInputQuoteField, 214)                              \
    X(OnErrRtnQuoteAction, ErrRtn, CThostFtdcQuoteActionField, 215)                             \
    X(OnRtnForQuoteRsp, Rtn, CThostFtdcForQuoteRspField, 216)                                   \
    X(OnRtnCFMMCTradingAccountToken, Rtn, CThostFtdcCFMMCTradingAccountTokenField, 217)         \
    X(OnErrRtnBatchOrderAction, ErrRtn, CThostFtdcBatchOrderActionField, 218)                   \
    X(OnRtnOptionSelfClose, Rtn, CThostFtdcOptionSelfCloseField, 219)                           \
    X(OnErrRtnOptionSelfCloseInsert, ErrRtn, CThostFtdcInputOptionSelfCloseField, 220)          \
    X(OnErrRtnOptionSelfCloseAction, ErrRtn, CThostFtdcOptionSelfCloseActionField, 221)         \
    X(OnRtnCombAction, Rtn, CThostFtdcCombActionField, 222)                                     \
    X(OnErrRtnCombActionInsert, ErrRtn, CThostFtdcInputCombActionField, 223)                    \
    X(OnRspQryContractBank, Rsp, CThostFtdcContractBankField, 75)                               \
    X(OnRspQryParkedOrder, Rsp, CThostFtdcParkedOrderField, 76)                                 \
    X(OnRspQryParkedOrderAction, Rsp, CThostFtdcParkedOrderActionField, 77)                     \
    X(OnRspQryTradingNotice, Rsp, CThostFtdcTradingNoticeField, 78)                             \
    X(OnRspQryBrokerTradingParams, Rsp, CThostFtdcBrokerTradingParamsField, 79)                 \
    X(OnRspQryBrokerTradingAlgos, Rsp, CThostFtdcBrokerTradingAlgosField, 80)                   \
    X(OnRspQueryCFMMCTradingAccountToken, Rsp, CThostFtdcCFMMCTradingAccountTokenField, 81)     \
    X(OnRtnFromBankToFutureByBank, Rtn, CThostFtdcRspTransferField, 224)                        \
    X(OnRtnFromFutureToBankByBank, Rtn, CThostFtdcRspTransferField, 225)                        \
    X(OnRtnRepealFromBankToFutureByBank, Rtn, CThostFtdcRspRepealField, 226)                    \
    X(OnRtnRepealFromFutureToBankByBank, Rtn, CThostFtdcRspRepealField, 227)                    \
    X(OnRtnFromBankToFutureByFuture, Rtn, CThostFtdcRspTransferField, 228)                      \
    X(OnRtnFromFutureToBankByFuture, Rtn, CThostFtdcRspTransferField, 229)                      \
    X(OnRtnRepealFromBankToFutureByFutureManual, Rtn, CThostFtdcRspRepealField, 230)            \
    X(OnRtnRepealFromFutureToBankByFutureManual, Rtn, CThostFtdcRspRepealField, 231)            \
    X(OnRtnQueryBankBalanceByFuture, Rtn, CThostFtdcNotifyQueryAccountField, 232)               \
    X(OnErrRtnBankToFutureByFuture, ErrRtn, CThostFtdcReqTransferField, 233)                    \
    X(OnErrRtnFutureToBankByFuture, ErrRtn, CThostFtdcReqTransferField, 234)                    \
    X(OnErrRtnRepealBankToFutureByFutureManual, ErrRtn, CThostFtdcReqRepealField, 235)          \
    X(OnErrRtnRepealFutureToBankByFutureManual, ErrRtn, CThostFtdcReqRepealField, 236)          \
    X(OnErrRtnQueryBankBalanceByFuture, ErrRtn, CThostFtdcReqQueryAccountField, 237)            \
    X(OnRtnRepealFromBankToFutureByFuture, Rtn, CThostFtdcRspRepealField, 238)                  \
    X(OnRtnRepealFromFutureToBankByFuture, Rtn, CThostFtdcRspRepealField, 239)                  \
    X(OnRspFromBankToFutureByFuture, Rsp, CThostFtdcReqTransferField, 82)                       \
    X(OnRspFromFutureToBankByFuture, Rsp, CThostFtdcReqTransferField, 83)                       \
    X(OnRspQueryBankAccountMoneyByFuture, Rsp, CThostFtdcReqQueryAccountField, 86)              \
    X(OnRtnOpenAccountByBank, Rtn, CThostFtdcOpenAccountField, 240)                             \
    X(OnRtnCancelAccountByBank, Rtn, CThostFtdcCancelAccountField, 241)                         \
    X(OnRtnChangeAccountByBank, Rtn, CThostFtdcChangeAccountField, 242)                         \
    X(OnRspQryAssessmentDay, Rsp, CThostFtdcAssessmentDayField, 92)                             \
    X(OnRspQryAssessment, Rsp, CThostFtdcAssessmentField, 93)

// Conn slots do not share one parameter list, so this pastes the callback name into
// CL_SPI_CONN_<Name> and each connection callback gets its own declaration below. A Conn entry
// with no matching CL_SPI_CONN_ macro leaves an unknown identifier in the struct and stops the
// build.
#define CL_SPI_MEMBER_Conn(Name, Record) CL_SPI_CONN_##Name
// Takes only the tag; the connection event carries no other data.
#define CL_SPI_CONN_OnFrontConnected void (*OnFrontConnected)(int32_t tag);
// The reason arrives as an int32_t; this header defines no values for it.
#define CL_SPI_CONN_OnFrontDisconnected void (*OnFrontDisconnected)(int32_t tag, int32_t nReason);
// The time lapse arrives as an int32_t; this header does not fix its unit.
#define CL_SPI_CONN_OnHeartBeatWarning void (*OnHeartBeatWarning)(int32_t tag, int32_t nTimeLapse);
// OnRspError has no record of its own. It carries only the error block, the request number it
// answers and the last flag, which is why its Record column is void.
#define CL_SPI_MEMBER_Error(Name, Record) \
    void (*Name)(int32_t tag, CThostFtdcRspInfoField * pRspInfo, int32_t nRequestID, bool bIsLast);
// Answer slots get the table's record type, then the error block, the request number and bIsLast.
// For example, X(OnRspQryTrade, Rsp, CThostFtdcTradeField, 32) gives void
// (*OnRspQryTrade)(int32_t, CThostFtdcTradeField*, CThostFtdcRspInfoField*, int32_t, bool).
#define CL_SPI_MEMBER_Rsp(Name, Record)                                            \
    void (*Name)(int32_t tag, Record * pRecord, CThostFtdcRspInfoField * pRspInfo, \
                 int32_t nRequestID, bool bIsLast);
// Reports carry the record alone, with neither a request number nor an error block, so a handler
// cannot tie them to a request.
#define CL_SPI_MEMBER_Rtn(Name, Record) void (*Name)(int32_t tag, Record * pRecord);
// Error reports pair the record with an error block but, like reports, carry no request number.
#define CL_SPI_MEMBER_ErrRtn(Name, Record) \
    void (*Name)(int32_t tag, Record * pRecord, CThostFtdcRspInfoField * pRspInfo);

// Each CL_TRADER_SPI entry becomes one function-pointer field in list order, so the struct is a
// row of pointers a caller may fill by position. Reordering or inserting entries moves every later
// slot. The order is not by command number: slots with commands 75 to 81 come after the 2xx
// reports, so code must match slots through the table and never by arithmetic on command numbers.
struct TStruct_TraderSpi {
// Picks the member macro by pasting Shape, so Rsp selects CL_SPI_MEMBER_Rsp; a misspelled shape
// stops the build. The Cmd column is dropped here and serves only other expansions of the list.
#define CL_SPI_MEMBER(Name, Shape, Record, Cmd) CL_SPI_MEMBER_##Shape(Name, Record)
    // Example: X(OnRtnOrder, Rtn, CThostFtdcOrderField, 201) expands to void (*OnRtnOrder)(int32_t
    // tag, CThostFtdcOrderField * pRecord);, and X(OnFrontConnected, Conn, void, 0) expands to
    // CL_SPI_CONN_OnFrontConnected.
    CL_TRADER_SPI(CL_SPI_MEMBER)
#undef CL_SPI_MEMBER
};
// Holds the table at 127 pointer-sized slots with no padding. Adding or removing an entry in
// CL_TRADER_SPI without updating 127 stops the build, which protects callers that lay out the
// table by position.
static_assert(sizeof(TStruct_TraderSpi) == 127 * sizeof(void*));

// The market-data table is written out by hand rather than generated, but keeps the same
// conventions: tag first, fixed order, answers with request number and last flag, reports with the
// record only.
struct TStruct_MDSpi {
    // The first three slots match the trader table's connection slots in order and in signature.
    void (*OnFrontConnected)(int32_t tag);
    void (*OnFrontDisconnected)(int32_t tag, int32_t nReason);
    void (*OnHeartBeatWarning)(int32_t tag, int32_t nTimeLapse);
    // The login and logout answers use the same record types as the trader table's OnRspUserLogin
    // and OnRspUserLogout.
    void (*OnRspUserLogin)(int32_t tag, CThostFtdcRspUserLoginField* pRecord,
                           CThostFtdcRspInfoField* pRspInfo, int32_t nRequestID, bool bIsLast);
    void (*OnRspUserLogout)(int32_t tag, CThostFtdcUserLogoutField* pRecord,
                            CThostFtdcRspInfoField* pRspInfo, int32_t nRequestID, bool bIsLast);
    // Like the trader OnRspError, this has no record: only the error block, request number and
    // last flag.
    void (*OnRspError)(int32_t tag, CThostFtdcRspInfoField* pRspInfo, int32_t nRequestID,
                       bool bIsLast);
    // The subscribe and unsubscribe answers each carry one instrument record. Their parameter
    // names differ from the trader table, but they follow the Rsp shape.
    void (*OnRspSubMarketData)(int32_t tag, CThostFtdcSpecificInstrumentField* RspField,
                               CThostFtdcRspInfoField* RspInfo, int32_t ReqID, bool bIsLast);
    void (*OnRspUnSubMarketData)(int32_t tag, CThostFtdcSpecificInstrumentField* RspField,
                                 CThostFtdcRspInfoField* RspInfo, int32_t ReqID, bool bIsLast);
    // Depth reports carry the record alone, as the trader Rtn slots do.
    void (*OnRtnDepthMarketData)(int32_t tag, CThostFtdcDepthMarketDataField* RspField);
};
// Nine slots; adding or removing a field needs this count changed too.
static_assert(sizeof(TStruct_MDSpi) == 9 * sizeof(void*));
