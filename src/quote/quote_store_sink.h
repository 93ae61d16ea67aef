// What the market-data facades write into the client's state: reference data,
// quotes, the subscribed list, the log, UI messages and the quote statuses of
// the connection context. The client state implements it over its store; the
// facades stay free of the store's types (the dependency points up).
//
// Every member is called on a session's reader thread or on the caller's
// thread and must be safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/ctp_records.h"

namespace cl::quote {

class IQuoteStoreSink {
  public:
    virtual ~IQuoteStoreSink() = default;

    virtual void AddLog(std::string_view text, bool withTime) = 0;
    // Tell the main window that a link was lost, or logged in (again);
    // queryLink tells the query connection from the subscription connection.
    virtual void PostQuoteLinkLost(bool queryLink) = 0;
    virtual void PostQuoteLoggedIn(bool queryLink) = 0;
    virtual bool AppClosing() const = 0;

    // Quote connection and login status of the connection context
    // (0 none, 1 connecting, 2 up).
    virtual void SetQuoteConnectionStatus(int32_t status) = 0;
    virtual void SetQuoteLoginStatus(int32_t status) = 0;
    // The text the login window shows after a failed login.
    virtual std::string LastLoginError() const = 0;
    virtual void SetLastLoginError(std::string_view text) = 0;

    virtual void AddExchange(const CThostFtdcExchangeField& rec) = 0;
    virtual void AddProduct(const CThostFtdcProductField& rec) = 0;
    virtual void AddInstrument(const CThostFtdcInstrumentField& rec) = 0;
    // Replaces the latest quote of a known instrument; unknown ones are ignored.
    virtual void ReplaceQuote(const CThostFtdcDepthMarketDataField& rec) = 0;
    // Merges a live quote (zero fields unchanged) and tells the UI.
    virtual void UpdateDepthQuote(const CThostFtdcDepthMarketDataField& rec) = 0;
    // Replaces the trading-time table with the JSON text of the query front.
    virtual void LoadTradeTimesFromText(const std::string& json) = 0;

    virtual bool AddSubscribed(std::string_view id) = 0;  // false: empty or listed
    virtual bool RemoveSubscribed(std::string_view id) = 0;
    virtual bool IsSubscribed(std::string_view id) const = 0;
};

}  // namespace cl::quote
