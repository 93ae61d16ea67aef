// Wire records of the assessment queries, the trade front's own commands
// after the last of the trade table (see docs/protocol.md): an account's
// daily history over a range of trading days and the figures of that range.
//
// Laid out like every other record (ctp_records.h): natural alignment, GBK
// text in fixed arrays. Money is in the account's currency, whole cents; a
// figure that cannot be worked out is DBL_MAX, as an empty price is.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/ctp_types.h"

// The request of both queries.
struct CThostFtdcQryAssessmentField {
    TThostFtdcBrokerIDType BrokerID;
    TThostFtdcInvestorIDType InvestorID;
    char FromDay[9];  // first trading day, yyyymmdd; empty: the account's first
    char ToDay[9];    // last trading day; empty: today
};
static_assert(sizeof(CThostFtdcQryAssessmentField) == 42);
static_assert(offsetof(CThostFtdcQryAssessmentField, FromDay) == 24);
static_assert(offsetof(CThostFtdcQryAssessmentField, ToDay) == 33);

// One trading day of the history.
struct CThostFtdcAssessmentDayField {
    char TradingDay[9];
    char Settled;       // '1' settled; '0' today, marked to the last prices
    double PreBalance;  // equity at the previous settlement
    double Balance;     // equity at this day's settlement
    double Deposit;
    double Withdraw;
    double CloseProfit;     // realized
    double PositionProfit;  // open positions marked to the settlement
    double Commission;
    double MarginPeak;  // the most margin occupied at once
    int32_t TradeCount;
    // How far the close lies below the highest close of the range before it
    // (deposits and withdrawals left out), and that as a fraction of it.
    double Drawdown;
    double DrawdownRate;
};
static_assert(sizeof(CThostFtdcAssessmentDayField) == 104);
static_assert(offsetof(CThostFtdcAssessmentDayField, Settled) == 9);
static_assert(offsetof(CThostFtdcAssessmentDayField, PreBalance) == 16);
static_assert(offsetof(CThostFtdcAssessmentDayField, MarginPeak) == 72);
static_assert(offsetof(CThostFtdcAssessmentDayField, TradeCount) == 80);
static_assert(offsetof(CThostFtdcAssessmentDayField, Drawdown) == 88);
static_assert(offsetof(CThostFtdcAssessmentDayField, DrawdownRate) == 96);

// The figures of the range (their definitions: sim/README.md). Rates and
// shares are fractions (0.05 is 5 %).
struct CThostFtdcAssessmentField {
    char FromDay[9];  // the days the figures cover; empty when none
    char ToDay[9];
    int32_t Days;
    int32_t DrawdownPeakDay;  // yyyymmdd; 0: the account's opening
    int32_t DrawdownTroughDay;
    int32_t RoundTrips;
    int32_t Wins;
    int32_t Losses;
    int32_t MarginPeakDay;
    double StartBalance;
    double EndBalance;
    double NetDeposit;
    double NetProfit;
    double ReturnRate;
    double MaxDrawdown;
    double MaxDrawdownRate;
    double Volatility;    // standard deviation of the daily returns
    double RiskAdjusted;  // mean daily return / its deviation x sqrt(250)
    double WinRate;
    double GrossProfit;
    double GrossLoss;
    double ProfitFactor;
    double AverageWin;
    double AverageLoss;
    double LargestLoss;
    double Commission;
    double CommissionShare;  // of the gross profit
    double MarginPeak;
};
static_assert(sizeof(CThostFtdcAssessmentField) == 200);
static_assert(offsetof(CThostFtdcAssessmentField, Days) == 20);
static_assert(offsetof(CThostFtdcAssessmentField, MarginPeakDay) == 44);
static_assert(offsetof(CThostFtdcAssessmentField, StartBalance) == 48);
static_assert(offsetof(CThostFtdcAssessmentField, MarginPeak) == 192);
