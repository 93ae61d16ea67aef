// The trade command set as data. Client and simulator both expand these lists,
// so a command's request record, answer record, answer shape and gate rule are
// written once. The lists grow only at their end.
//
//   CL_TRADE_REQUESTS(X):  X(CMD, Operation, RequestRecord, Gate)
//       the request methods (Req + Operation); Gate is one of RequestGate's
//       enumerators.
//   CL_TRADE_ANSWERS(X):   X(CMD, Event, AnswerRecord, Shape, EndsQuery)
//       the answer event is OnRsp + Event; Shape is one of AnswerShape's
//       enumerators; EndsQuery tells whether the answer's last call reopens
//       the query gate.
//   CL_TRADE_REPORTS(X):   X(CMD, Report, Record, Kind)
//       the report event is On + Report; Kind is Report (the record is the
//       whole body) or ErrReport (the record follows a CThostFtdcRspInfoField).
//       Report 244 (the compact depth update) has a variable-length body and is
//       handled on its own.
#pragma once

#include "net/assessment_records.h"
#include "net/ctp_records.h"

#define CL_TRADE_REQUESTS(X)                                                                    \
    X(3, Authenticate, CThostFtdcReqAuthenticateField, NotGated)                                \
    X(4, UserLogin, CThostFtdcReqUserLoginField, NotGatedClearOnFail)                           \
    X(5, UserLogout, CThostFtdcUserLogoutField, Gated)                                          \
    X(6, UserPasswordUpdate, CThostFtdcUserPasswordUpdateField, Gated)                          \
    X(7, TradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField, Gated)      \
    X(8, UserAuthMethod, CThostFtdcReqUserAuthMethodField, Gated)                               \
    X(9, GenUserCaptcha, CThostFtdcReqGenUserCaptchaField, NotGated)                            \
    X(10, GenUserText, CThostFtdcReqGenUserTextField, NotGated)                                 \
    X(11, UserLoginWithCaptcha, CThostFtdcReqUserLoginWithCaptchaField, Gated)                  \
    X(12, UserLoginWithText, CThostFtdcReqUserLoginWithTextField, Gated)                        \
    X(13, UserLoginWithOTP, CThostFtdcReqUserLoginWithOTPField, Gated)                          \
    X(14, OrderInsert, CThostFtdcInputOrderField, NotGated)                                     \
    X(15, ParkedOrderInsert, CThostFtdcParkedOrderField, NotGated)                              \
    X(16, ParkedOrderAction, CThostFtdcParkedOrderActionField, NotGated)                        \
    X(17, OrderAction, CThostFtdcInputOrderActionField, NotGated)                               \
    X(18, QueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField, Gated)                       \
    X(19, SettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField, Gated)                   \
    X(20, RemoveParkedOrder, CThostFtdcRemoveParkedOrderField, NotGatedClearOnFail)             \
    X(21, RemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField, NotGatedClearOnFail) \
    X(22, ExecOrderInsert, CThostFtdcInputExecOrderField, NotGated)                             \
    X(23, ExecOrderAction, CThostFtdcInputExecOrderActionField, NotGated)                       \
    X(24, ForQuoteInsert, CThostFtdcInputForQuoteField, NotGated)                               \
    X(25, QuoteInsert, CThostFtdcInputQuoteField, NotGatedClearOnFail)                          \
    X(26, QuoteAction, CThostFtdcInputQuoteActionField, NotGatedClearOnFail)                    \
    X(27, BatchOrderAction, CThostFtdcInputBatchOrderActionField, NotGated)                     \
    X(28, OptionSelfCloseInsert, CThostFtdcInputOptionSelfCloseField, NotGated)                 \
    X(29, OptionSelfCloseAction, CThostFtdcInputOptionSelfCloseActionField, NotGated)           \
    X(30, CombActionInsert, CThostFtdcInputCombActionField, NotGated)                           \
    X(31, QryOrder, CThostFtdcQryOrderField, Gated)                                             \
    X(32, QryTrade, CThostFtdcQryTradeField, Gated)                                             \
    X(33, QryInvestorPosition, CThostFtdcQryInvestorPositionField, Gated)                       \
    X(34, QryTradingAccount, CThostFtdcQryTradingAccountField, Gated)                           \
    X(35, QryInvestor, CThostFtdcQryInvestorField, Gated)                                       \
    X(36, QryTradingCode, CThostFtdcQryTradingCodeField, Gated)                                 \
    X(37, QryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField, Gated)               \
    X(38, QryInstrumentCommissionRate, CThostFtdcQryInstrumentCommissionRateField, Gated)       \
    X(39, QryExchange, CThostFtdcQryExchangeField, Gated)                                       \
    X(40, QryProduct, CThostFtdcQryProductField, Gated)                                         \
    X(41, QryInstrument, CThostFtdcQryInstrumentField, Gated)                                   \
    X(42, QryDepthMarketData, CThostFtdcQryDepthMarketDataField, Gated)                         \
    X(43, QrySettlementInfo, CThostFtdcQrySettlementInfoField, Gated)                           \
    X(44, QryTransferBank, CThostFtdcQryTransferBankField, Gated)                               \
    X(45, QryInvestorPositionDetail, CThostFtdcQryInvestorPositionDetailField, Gated)           \
    X(46, QryNotice, CThostFtdcQryNoticeField, Gated)                                           \
    X(47, QrySettlementInfoConfirm, CThostFtdcQrySettlementInfoConfirmField, Gated)             \
    X(48, QryInvestorPositionCombineDetail, CThostFtdcQryInvestorPositionCombineDetailField,    \
      Gated)                                                                                    \
    X(49, QryCFMMCTradingAccountKey, CThostFtdcQryCFMMCTradingAccountKeyField, Gated)           \
    X(50, QryEWarrantOffset, CThostFtdcQryEWarrantOffsetField, Gated)                           \
    X(51, QryInvestorProductGroupMargin, CThostFtdcQryInvestorProductGroupMarginField, Gated)   \
    X(52, QryExchangeMarginRate, CThostFtdcQryExchangeMarginRateField, Gated)                   \
    X(53, QryExchangeMarginRateAdjust, CThostFtdcQryExchangeMarginRateAdjustField, Gated)       \
    X(54, QryExchangeRate, CThostFtdcQryExchangeRateField, Gated)                               \
    X(55, QrySecAgentACIDMap, CThostFtdcQrySecAgentACIDMapField, Gated)                         \
    X(56, QryProductExchRate, CThostFtdcQryProductExchRateField, Gated)                         \
    X(57, QryProductGroup, CThostFtdcQryProductGroupField, Gated)                               \
    X(58, QryMMInstrumentCommissionRate, CThostFtdcQryMMInstrumentCommissionRateField, Gated)   \
    X(59, QryMMOptionInstrCommRate, CThostFtdcQryMMOptionInstrCommRateField, Gated)             \
    X(60, QryInstrumentOrderCommRate, CThostFtdcQryInstrumentOrderCommRateField, Gated)         \
    X(61, QrySecAgentTradingAccount, CThostFtdcQryTradingAccountField, Gated)                   \
    X(62, QrySecAgentCheckMode, CThostFtdcQrySecAgentCheckModeField, Gated)                     \
    X(63, QrySecAgentTradeInfo, CThostFtdcQrySecAgentTradeInfoField, Gated)                     \
    X(64, QryOptionInstrTradeCost, CThostFtdcQryOptionInstrTradeCostField, Gated)               \
    X(65, QryOptionInstrCommRate, CThostFtdcQryOptionInstrCommRateField, Gated)                 \
    X(66, QryExecOrder, CThostFtdcQryExecOrderField, Gated)                                     \
    X(67, QryForQuote, CThostFtdcQryForQuoteField, Gated)                                       \
    X(68, QryQuote, CThostFtdcQryQuoteField, Gated)                                             \
    X(69, QryOptionSelfClose, CThostFtdcQryOptionSelfCloseField, Gated)                         \
    X(70, QryInvestUnit, CThostFtdcQryInvestUnitField, Gated)                                   \
    X(71, QryCombInstrumentGuard, CThostFtdcQryCombInstrumentGuardField, Gated)                 \
    X(72, QryCombAction, CThostFtdcQryCombActionField, Gated)                                   \
    X(73, QryTransferSerial, CThostFtdcQryTransferSerialField, Gated)                           \
    X(74, QryAccountregister, CThostFtdcQryAccountregisterField, Gated)                         \
    X(75, QryContractBank, CThostFtdcQryContractBankField, Gated)                               \
    X(76, QryParkedOrder, CThostFtdcQryParkedOrderField, Gated)                                 \
    X(77, QryParkedOrderAction, CThostFtdcQryParkedOrderActionField, Gated)                     \
    X(78, QryTradingNotice, CThostFtdcQryTradingNoticeField, Gated)                             \
    X(79, QryBrokerTradingParams, CThostFtdcQryBrokerTradingParamsField, Gated)                 \
    X(80, QryBrokerTradingAlgos, CThostFtdcQryBrokerTradingAlgosField, Gated)                   \
    X(81, QueryCFMMCTradingAccountToken, CThostFtdcQueryCFMMCTradingAccountTokenField, Gated)   \
    X(82, FromBankToFutureByFuture, CThostFtdcReqTransferField, NotGated)                       \
    X(83, FromFutureToBankByFuture, CThostFtdcReqTransferField, NotGated)                       \
    X(86, QueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField, Gated)                 \
    X(92, QryAssessmentDay, CThostFtdcQryAssessmentField, Gated)                                \
    X(93, QryAssessment, CThostFtdcQryAssessmentField, Gated)

// Entries are told apart by CMD, not by Event: 4, 11, 12 and 13 all answer through the UserLogin
// event with CThostFtdcRspUserLoginField, so an expansion defining one symbol per Event would
// clash. This list holds 84, 85, 88, 89 and 90, which the request list lacks, and skips 87 and 91.
// Shape is Single for 3 to 30, Subscribe for 88 and 89, and List for the rest. EndsQuery is false
// for 3, 14 to 17, 22 to 24, 27 to 30, 83 to 85, 88 and 89. For order entry the answer record is
// the request record itself: 14 answers with CThostFtdcInputOrderField.
#define CL_TRADE_ANSWERS(X)                                                                       \
    X(3, Authenticate, CThostFtdcRspAuthenticateField, Single, false)                             \
    X(4, UserLogin, CThostFtdcRspUserLoginField, Single, true)                                    \
    X(5, UserLogout, CThostFtdcUserLogoutField, Single, true)                                     \
    X(6, UserPasswordUpdate, CThostFtdcUserPasswordUpdateField, Single, true)                     \
    X(7, TradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField, Single, true) \
    X(8, UserAuthMethod, CThostFtdcRspUserAuthMethodField, Single, true)                          \
    X(9, GenUserCaptcha, CThostFtdcRspGenUserCaptchaField, Single, true)                          \
    X(10, GenUserText, CThostFtdcRspGenUserTextField, Single, true)                               \
    X(11, UserLogin, CThostFtdcRspUserLoginField, Single, true)                                   \
    X(12, UserLogin, CThostFtdcRspUserLoginField, Single, true)                                   \
    X(13, UserLogin, CThostFtdcRspUserLoginField, Single, true)                                   \
    X(14, OrderInsert, CThostFtdcInputOrderField, Single, false)                                  \
    X(15, ParkedOrderInsert, CThostFtdcParkedOrderField, Single, false)                           \
    X(16, ParkedOrderAction, CThostFtdcParkedOrderActionField, Single, false)                     \
    X(17, OrderAction, CThostFtdcInputOrderActionField, Single, false)                            \
    X(18, QueryMaxOrderVolume, CThostFtdcQueryMaxOrderVolumeField, Single, true)                  \
    X(19, SettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField, Single, true)              \
    X(20, RemoveParkedOrder, CThostFtdcRemoveParkedOrderField, Single, true)                      \
    X(21, RemoveParkedOrderAction, CThostFtdcRemoveParkedOrderActionField, Single, true)          \
    X(22, ExecOrderInsert, CThostFtdcInputExecOrderField, Single, false)                          \
    X(23, ExecOrderAction, CThostFtdcInputExecOrderActionField, Single, false)                    \
    X(24, ForQuoteInsert, CThostFtdcInputForQuoteField, Single, false)                            \
    X(25, QuoteInsert, CThostFtdcInputQuoteField, Single, true)                                   \
    X(26, QuoteAction, CThostFtdcInputQuoteActionField, Single, true)                             \
    X(27, BatchOrderAction, CThostFtdcInputBatchOrderActionField, Single, false)                  \
    X(28, OptionSelfCloseInsert, CThostFtdcInputOptionSelfCloseField, Single, false)              \
    X(29, OptionSelfCloseAction, CThostFtdcInputOptionSelfCloseActionField, Single, false)        \
    X(30, CombActionInsert, CThostFtdcInputCombActionField, Single, false)                        \
    X(31, QryOrder, CThostFtdcOrderField, List, true)                                             \
    X(32, QryTrade, CThostFtdcTradeField, List, true)                                             \
    X(33, QryInvestorPosition, CThostFtdcInvestorPositionField, List, true)                       \
    X(34, QryTradingAccount, CThostFtdcTradingAccountField, List, true)                           \
    X(35, QryInvestor, CThostFtdcInvestorField, List, true)                                       \
    X(36, QryTradingCode, CThostFtdcTradingCodeField, List, true)                                 \
    X(37, QryInstrumentMarginRate, CThostFtdcInstrumentMarginRateField, List, true)               \
    X(38, QryInstrumentCommissionRate, CThostFtdcInstrumentCommissionRateField, List, true)       \
    X(39, QryExchange, CThostFtdcExchangeField, List, true)                                       \
    X(40, QryProduct, CThostFtdcProductField, List, true)                                         \
    X(41, QryInstrument, CThostFtdcInstrumentField, List, true)                                   \
    X(42, QryDepthMarketData, CThostFtdcDepthMarketDataField, List, true)                         \
    X(43, QrySettlementInfo, CThostFtdcSettlementInfoField, List, true)                           \
    X(44, QryTransferBank, CThostFtdcTransferBankField, List, true)                               \
    X(45, QryInvestorPositionDetail, CThostFtdcInvestorPositionDetailField, List, true)           \
    X(46, QryNotice, CThostFtdcNoticeField, List, true)                                           \
    X(47, QrySettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField, List, true)             \
    X(48, QryInvestorPositionCombineDetail, CThostFtdcInvestorPositionCombineDetailField, List,   \
      true)                                                                                       \
    X(49, QryCFMMCTradingAccountKey, CThostFtdcCFMMCTradingAccountKeyField, List, true)           \
    X(50, QryEWarrantOffset, CThostFtdcEWarrantOffsetField, List, true)                           \
    X(51, QryInvestorProductGroupMargin, CThostFtdcInvestorProductGroupMarginField, List, true)   \
    X(52, QryExchangeMarginRate, CThostFtdcExchangeMarginRateField, List, true)                   \
    X(53, QryExchangeMarginRateAdjust, CThostFtdcExchangeMarginRateAdjustField, List, true)       \
    X(54, QryExchangeRate, CThostFtdcExchangeRateField, List, true)                               \
    X(55, QrySecAgentACIDMap, CThostFtdcSecAgentACIDMapField, List, true)                         \
    X(56, QryProductExchRate, CThostFtdcProductExchRateField, List, true)                         \
    X(57, QryProductGroup, CThostFtdcProductGroupField, List, true)                               \
    X(58, QryMMInstrumentCommissionRate, CThostFtdcMMInstrumentCommissionRateField, List, true)   \
    X(59, QryMMOptionInstrCommRate, CThostFtdcMMOptionInstrCommRateField, List, true)             \
    X(60, QryInstrumentOrderCommRate, CThostFtdcInstrumentOrderCommRateField, List, true)         \
    X(61, QrySecAgentTradingAccount, CThostFtdcTradingAccountField, List, true)                   \
    X(62, QrySecAgentCheckMode, CThostFtdcSecAgentCheckModeField, List, true)                     \
    X(63, QrySecAgentTradeInfo, CThostFtdcSecAgentTradeInfoField, List, true)                     \
    X(64, QryOptionInstrTradeCost, CThostFtdcOptionInstrTradeCostField, List, true)               \
    X(65, QryOptionInstrCommRate, CThostFtdcOptionInstrCommRateField, List, true)                 \
    X(66, QryExecOrder, CThostFtdcExecOrderField, List, true)                                     \
    X(67, QryForQuote, CThostFtdcForQuoteField, List, true)                                       \
    X(68, QryQuote, CThostFtdcQuoteField, List, true)                                             \
    X(69, QryOptionSelfClose, CThostFtdcOptionSelfCloseField, List, true)                         \
    X(70, QryInvestUnit, CThostFtdcInvestUnitField, List, true)                                   \
    X(71, QryCombInstrumentGuard, CThostFtdcCombInstrumentGuardField, List, true)                 \
    X(72, QryCombAction, CThostFtdcCombActionField, List, true)                                   \
    X(73, QryTransferSerial, CThostFtdcTransferSerialField, List, true)                           \
    X(74, QryAccountregister, CThostFtdcAccountregisterField, List, true)                         \
    X(75, QryContractBank, CThostFtdcContractBankField, List, true)                               \
    X(76, QryParkedOrder, CThostFtdcParkedOrderField, List, true)                                 \
    X(77, QryParkedOrderAction, CThostFtdcParkedOrderActionField, List, true)                     \
    X(78, QryTradingNotice, CThostFtdcTradingNoticeField, List, true)                             \
    X(79, QryBrokerTradingParams, CThostFtdcBrokerTradingParamsField, List, true)                 \
    X(80, QryBrokerTradingAlgos, CThostFtdcBrokerTradingAlgosField, List, true)                   \
    X(81, QueryCFMMCTradingAccountToken, CThostFtdcCFMMCTradingAccountTokenField, List, true)     \
    X(82, FromBankToFutureByFuture, CThostFtdcReqTransferField, List, true)                       \
    X(83, FromFutureToBankByFuture, CThostFtdcReqTransferField, List, false)                      \
    X(84, FromBankToFutureByBank, CThostFtdcReqTransferField, List, false)                        \
    X(85, FromFutureToBankByBank, CThostFtdcReqTransferField, List, false)                        \
    X(86, QueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField, List, true)              \
    X(88, SubscribeMarketData, CThostFtdcSpecificInstrumentField, Subscribe, false)               \
    X(89, UnSubscribeMarketData, CThostFtdcSpecificInstrumentField, Subscribe, false)             \
    X(90, QryTradeTimeSpan, CThostFtdcSettlementInfoField, List, true)                            \
    X(92, QryAssessmentDay, CThostFtdcAssessmentDayField, List, true)                             \
    X(93, QryAssessment, CThostFtdcAssessmentField, List, true)

// Numbers run without a gap from 201 to 243; 244 follows but is named by hand in
// trade_command_ids.h, so a report appended here as 244 would share that value. For an ErrReport
// such as 203 the body is a CThostFtdcRspInfoField followed by a CThostFtdcInputOrderField, and
// the entry yields kErrRtnOrderInsert = 203. The ErrReport entries are 203, 204, 210 to 212, 214,
// 215, 218, 220, 221, 223 and 233 to 237. Several reports share a record: 224, 225, 228 and 229
// all carry CThostFtdcRspTransferField, so only the command number tells them apart.
#define CL_TRADE_REPORTS(X)                                                              \
    X(201, RtnOrder, CThostFtdcOrderField, Report)                                       \
    X(202, RtnTrade, CThostFtdcTradeField, Report)                                       \
    X(203, ErrRtnOrderInsert, CThostFtdcInputOrderField, ErrReport)                      \
    X(204, ErrRtnOrderAction, CThostFtdcInputOrderActionField, ErrReport)                \
    X(205, RtnInstrumentStatus, CThostFtdcInstrumentStatusField, Report)                 \
    X(206, RtnBulletin, CThostFtdcBulletinField, Report)                                 \
    X(207, RtnTradingNotice, CThostFtdcTradingNoticeInfoField, Report)                   \
    X(208, RtnErrorConditionalOrder, CThostFtdcErrorConditionalOrderField, Report)       \
    X(209, RtnExecOrder, CThostFtdcExecOrderField, Report)                               \
    X(210, ErrRtnExecOrderInsert, CThostFtdcInputExecOrderField, ErrReport)              \
    X(211, ErrRtnExecOrderAction, CThostFtdcExecOrderActionField, ErrReport)             \
    X(212, ErrRtnForQuoteInsert, CThostFtdcInputForQuoteField, ErrReport)                \
    X(213, RtnQuote, CThostFtdcQuoteField, Report)                                       \
    X(214, ErrRtnQuoteInsert, CThostFtdcInputQuoteField, ErrReport)                      \
    X(215, ErrRtnQuoteAction, CThostFtdcQuoteActionField, ErrReport)                     \
    X(216, RtnForQuoteRsp, CThostFtdcForQuoteRspField, Report)                           \
    X(217, RtnCFMMCTradingAccountToken, CThostFtdcCFMMCTradingAccountTokenField, Report) \
    X(218, ErrRtnBatchOrderAction, CThostFtdcBatchOrderActionField, ErrReport)           \
    X(219, RtnOptionSelfClose, CThostFtdcOptionSelfCloseField, Report)                   \
    X(220, ErrRtnOptionSelfCloseInsert, CThostFtdcInputOptionSelfCloseField, ErrReport)  \
    X(221, ErrRtnOptionSelfCloseAction, CThostFtdcOptionSelfCloseActionField, ErrReport) \
    X(222, RtnCombAction, CThostFtdcCombActionField, Report)                             \
    X(223, ErrRtnCombActionInsert, CThostFtdcInputCombActionField, ErrReport)            \
    X(224, RtnFromBankToFutureByBank, CThostFtdcRspTransferField, Report)                \
    X(225, RtnFromFutureToBankByBank, CThostFtdcRspTransferField, Report)                \
    X(226, RtnRepealFromBankToFutureByBank, CThostFtdcRspRepealField, Report)            \
    X(227, RtnRepealFromFutureToBankByBank, CThostFtdcRspRepealField, Report)            \
    X(228, RtnFromBankToFutureByFuture, CThostFtdcRspTransferField, Report)              \
    X(229, RtnFromFutureToBankByFuture, CThostFtdcRspTransferField, Report)              \
    X(230, RtnRepealFromBankToFutureByFutureManual, CThostFtdcRspRepealField, Report)    \
    X(231, RtnRepealFromFutureToBankByFutureManual, CThostFtdcRspRepealField, Report)    \
    X(232, RtnQueryBankBalanceByFuture, CThostFtdcNotifyQueryAccountField, Report)       \
    X(233, ErrRtnBankToFutureByFuture, CThostFtdcReqTransferField, ErrReport)            \
    X(234, ErrRtnFutureToBankByFuture, CThostFtdcReqTransferField, ErrReport)            \
    X(235, ErrRtnRepealBankToFutureByFutureManual, CThostFtdcReqRepealField, ErrReport)  \
    X(236, ErrRtnRepealFutureToBankByFutureManual, CThostFtdcReqRepealField, ErrReport)  \
    X(237, ErrRtnQueryBankBalanceByFuture, CThostFtdcReqQueryAccountField, ErrReport)    \
    X(238, RtnRepealFromBankToFutureByFuture, CThostFtdcRspRepealField, Report)          \
    X(239, RtnRepealFromFutureToBankByFuture, CThostFtdcRspRepealField, Report)          \
    X(240, RtnOpenAccountByBank, CThostFtdcOpenAccountField, Report)                     \
    X(241, RtnCancelAccountByBank, CThostFtdcCancelAccountField, Report)                 \
    X(242, RtnChangeAccountByBank, CThostFtdcChangeAccountField, Report)                 \
    X(243, RtnDepthMarketData, CThostFtdcDepthMarketDataField, Report)
