// Turns one complete trade packet into answer and report calls.
//
// This is the one place where the command of an incoming packet is
// interpreted: single-record answers, list answers (one call per record, one
// call for an empty answer), subscribe answers, reports and error reports.
// Record pointers point into the packet and are valid only during the call.
// A record that the packet holds only in part is handed out as a zero-filled
// copy of full size, so no receiver ever reads past the packet.
#pragma once

#include <functional>
#include <string>

#include "net/ctp_records.h"
#include "net/package_head.h"

namespace cl::net {

class TradePacketSink {
  public:
    virtual ~TradePacketSink() = default;
    // An answer record (null when the answer holds none). CMD and RequestID are
    // in head; info is null when the body is empty and for subscribe answers.
    virtual void OnAnswer(const TLX_SocketPackageHead& head, const void* record,
                          const CThostFtdcRspInfoField* info, bool isLast) = 0;
    // A report; info is set for error reports only. The compact depth update
    // (244) hands its record with head.PkgLen as its length.
    virtual void OnReport(const TLX_SocketPackageHead& head, const void* record,
                          const CThostFtdcRspInfoField* info) = 0;
};

// Dispatches `packet` (which passed the trade header check) to `sink`. The
// hello reply is the session client's business and is ignored here, as are
// commands without an event. Before a trade report the text "OnRtnTrade Call"
// goes to `log` when set. Exceptions thrown by the sink propagate.
void DispatchTradePacket(const Packet& packet, TradePacketSink& sink,
                         const std::function<void(const std::string&)>& log = {});

}  // namespace cl::net
