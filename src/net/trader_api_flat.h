// Flat functions over TLXApiClass for the client-state layer. Each returns -1
// (or does nothing) when the instance or the record pointer is null, and
// otherwise calls the method of the same name.
#pragma once

#include <cstdint>

#include "net/trader_api.h"

// The requests the client sends: X(Operation, Record).
#define CL_TRADER_FLAT_REQUESTS(X)                                                 \
    X(Authenticate, CThostFtdcReqAuthenticateField)                                \
    X(UserLogin, CThostFtdcReqUserLoginField)                                      \
    X(UserLogout, CThostFtdcUserLogoutField)                                       \
    X(UserPasswordUpdate, CThostFtdcUserPasswordUpdateField)                       \
    X(OrderInsert, CThostFtdcInputOrderField)                                      \
    X(OrderAction, CThostFtdcInputOrderActionField)                                \
    X(SettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)                 \
    X(QryOrder, CThostFtdcQryOrderField)                                           \
    X(QryTrade, CThostFtdcQryTradeField)                                           \
    X(QryTradingAccount, CThostFtdcQryTradingAccountField)                         \
    X(QryInvestor, CThostFtdcQryInvestorField)                                     \
    X(QryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField)             \
    X(QryInstrumentCommissionRate, CThostFtdcQryInstrumentCommissionRateField)     \
    X(QryExchange, CThostFtdcQryExchangeField)                                     \
    X(QryProduct, CThostFtdcQryProductField)                                       \
    X(QryInstrument, CThostFtdcQryInstrumentField)                                 \
    X(QryDepthMarketData, CThostFtdcQryDepthMarketDataField)                       \
    X(QrySettlementInfo, CThostFtdcQrySettlementInfoField)                         \
    X(QryInvestorPositionDetail, CThostFtdcQryInvestorPositionDetailField)         \
    X(QrySettlementInfoConfirm, CThostFtdcQrySettlementInfoConfirmField)           \
    X(QryInvestorProductGroupMargin, CThostFtdcQryInvestorProductGroupMarginField) \
    X(QryExchangeRate, CThostFtdcQryExchangeRateField)                             \
    X(QryProductGroup, CThostFtdcQryProductGroupField)                             \
    X(QryBrokerTradingParams, CThostFtdcQryBrokerTradingParamsField)

using TraderApiHandle = cl::net::TLXApiClass*;

// The tag is set on the instance with SetTag; the callback tables take a tag as their first
// argument. The returned handle belongs to the caller until TraderApi_Release.
TraderApiHandle TraderApi_Create(int32_t tag, const char* pszFlowPath);
// Accepts null. After this call the handle must not be passed to any other function here.
void TraderApi_Release(TraderApiHandle api);
void TraderApi_Init(TraderApiHandle api);
// A null address is ignored and the instance is left untouched.
void TraderApi_RegisterFront(TraderApiHandle api, const char* pszFrontAddress);
// A null table is ignored, so nothing is called on the instance and whatever table it had before
// stays registered.
void TraderApi_RegisterSpi(TraderApiHandle api, const TStruct_TraderSpi* pSpi);
// The resume type is normally one of the THOST_TERT_ constants; it is an int32_t forwarded without
// any range check.
void TraderApi_SubscribePrivateTopic(TraderApiHandle api, THOST_TE_RESUME_TYPE nResumeType);
void TraderApi_SubscribePublicTopic(TraderApiHandle api, THOST_TE_RESUME_TYPE nResumeType);

// Expands once per entry of CL_TRADER_FLAT_REQUESTS. For example, X(QryOrder,
// CThostFtdcQryOrderField) declares TraderApi_ReqQryOrder taking a const CThostFtdcQryOrderField*
// and a request number, returning int32_t.
#define CL_DECLARE_FLAT(op, record) \
    int32_t TraderApi_Req##op(TraderApiHandle api, const record* pRecord, int32_t nRequestID);
// Undefined right after use so the short macro name does not reach files that include this header;
// the .cpp defines its own macro of the same shape to produce the matching definitions.
CL_TRADER_FLAT_REQUESTS(CL_DECLARE_FLAT)
#undef CL_DECLARE_FLAT
