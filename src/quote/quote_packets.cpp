/*
 * Builds and parses the market-data wire packets for both sides: the client's requests and
 * subscribe texts, and the front's answers, error answers and pushed reports. Every builder starts
 * from NewPacket, which fills the header. Where the command table gives a body size, that size is
 * used, and a table entry that does not fit the builder gives an empty packet.
 */
#include "quote/quote_packets.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "net/ctp_text.h"

namespace cl::quote {
namespace {

constexpr int32_t kInfoSize = net::kRspInfoSize;

// PkgLen counts the body only, and RptID is always 0.
net::Packet NewPacket(uint16_t cmd, int32_t requestId, int32_t session, uint8_t last, size_t body) {
    net::Packet p(net::kHeadSize + body);
    TLX_SocketPackageHead& h = p.head();
    h.SessionID = session;
    h.RequestID = requestId;
    h.CMD = cmd;
    h.ApiVersion = net::kApiVersion;
    h.Last = last;
    h.PkgLen = int32_t(body);
    h.RptID = 0;
    return p;
}

void WriteInfo(net::Packet& p, int32_t errorId, std::string_view errorMsg) {
    auto* info = reinterpret_cast<CThostFtdcRspInfoField*>(p.body());
    info->ErrorID = errorId;
    net::WriteText(info->ErrorMsg, errorMsg);
}

}  // namespace

net::Packet BuildQuoteRequest(uint16_t cmd, int32_t requestId, int32_t session, const void* record,
                              size_t recordSize) {
    const int32_t body = QuoteCommand(cmd).requestBody;
    // A negative body size in the table gives an empty packet.
    if (body < 0) return {};
    net::Packet p = NewPacket(cmd, requestId, session, net::kLastRequest, size_t(body));
    // At most the table's body is copied, so a longer record is cut. With a null or shorter
    // record, the rest of the body is not written here (the login tail, the time-span query's 4
    // bytes).
    if (record) std::memcpy(p.body(), record, std::min(recordSize, size_t(body)));
    return p;
}

net::Packet BuildTimeSpanRequest(int32_t requestId, int32_t session) {
    return BuildQuoteRequest(kCmdQryTimeSpans, requestId, session, nullptr, 0);
}

net::Packet BuildQuoteSubscribeText(uint16_t cmd, std::span<const char* const> ids) {
    std::string text;
    for (const char* id : ids) {
        if (!id || !*id) continue;
        std::string_view v(id);
        // Only subscribe ids are cut to the instrument-id field size; unsubscribe ids go whole.
        if (cmd == kCmdSubscribeMarketData) v = v.substr(0, sizeof(TThostFtdcInstrumentIDType));
        text.append(v);
        // Every id, the last one included, ends with a comma, which ParseSubscribeText relies on
        // because it keeps only pieces closed by a comma. For example, ids "a", "" and "b" give
        // "a,b,".
        text.push_back(',');
    }
    if (text.empty()) return {};
    // The body is one byte longer than the text (5 for "a,b,"), and the request number and session
    // are 0.
    net::Packet p = NewPacket(cmd, 0, 0, net::kLastRequest, text.size() + 1);
    std::memcpy(p.body(), text.data(), text.size());
    return p;
}

net::Packet BuildQuoteAnswer(uint16_t cmd, int32_t requestId, const void* records, int32_t count,
                             bool last, int32_t errorId, std::string_view errorMsg) {
    const QuoteCommandInfo& info = QuoteCommand(cmd);
    const size_t recordSize = size_t(info.answerRecord);
    const uint8_t lastFlag = last ? 1 : 0;
    switch (info.shape) {
        case QuoteAnswerShape::Subscribe: {
            net::Packet p = NewPacket(cmd, requestId, 0, lastFlag, recordSize);
            // Exactly one record and no info, whatever the count; a count of 0 leaves the body
            // unwritten.
            if (records && count > 0) std::memcpy(p.body(), records, recordSize);
            return p;
        }
        case QuoteAnswerShape::Single:
        case QuoteAnswerShape::List: {
            // A negative count counts as 0. For example, a K-line answer of 3 records of 72 bytes
            // has a body of kInfoSize + 216.
            const size_t n = size_t(std::max(count, 0));
            net::Packet p = NewPacket(cmd, requestId, 0, lastFlag, kInfoSize + n * recordSize);
            WriteInfo(p, errorId, errorMsg);
            if (records && n) std::memcpy(p.body() + kInfoSize, records, n * recordSize);
            return p;
        }
        // None and Text shapes give an empty packet, so time spans need their own builder.
        default:
            return {};
    }
}

std::vector<net::Packet> BuildQuoteAnswerPackets(uint16_t cmd, int32_t requestId,
                                                 const void* records, int32_t count,
                                                 int32_t perPacket) {
    std::vector<net::Packet> packets;
    const size_t recordSize = size_t(QuoteCommand(cmd).answerRecord);
    const int32_t step = std::max(perPacket, 1);
    const auto* bytes = static_cast<const uint8_t*>(records);
    int32_t sent = 0;
    // The do-while yields one info-only packet marked last even when count is 0. For example,
    // count 5 with perPacket 2 gives packets of 2, 2 and 1 records, and only the third is marked
    // last.
    do {
        const int32_t n = std::min(step, std::max(count - sent, 0));
        const bool last = sent + n >= count;
        packets.push_back(BuildQuoteAnswer(
            cmd, requestId, bytes ? bytes + size_t(sent) * recordSize : nullptr, n, last));
        sent += n;
    } while (sent < count);
    return packets;
}

net::Packet BuildQuoteErrorAnswer(const TLX_SocketPackageHead& request, int32_t errorId,
                                  std::string_view errorMsg) {
    // Its Text shape would make BuildQuoteAnswer return an empty packet, so the error is sent as a
    // time-span answer with empty text.
    if (request.CMD == kCmdQryTimeSpans) {
        return BuildTimeSpansAnswer(request.RequestID, {}, errorId, errorMsg);
    }
    return BuildQuoteAnswer(request.CMD, request.RequestID, nullptr, 0, true, errorId, errorMsg);
}

net::Packet BuildSubscribeAnswer(uint16_t cmd, int32_t requestId, std::string_view instrumentId,
                                 bool last) {
    CThostFtdcSpecificInstrumentField field{};
    net::WriteRaw(field.InstrumentID, instrumentId);
    return BuildQuoteAnswer(cmd, requestId, &field, 1, last);
}

net::Packet BuildTimeSpansAnswer(int32_t requestId, std::string_view text, int32_t errorId,
                                 std::string_view errorMsg) {
    // The body is the info, the text and one more byte, and it is always marked last.
    net::Packet p = NewPacket(kCmdQryTimeSpans, requestId, 0, 1, kInfoSize + text.size() + 1);
    WriteInfo(p, errorId, errorMsg);
    if (!text.empty()) std::memcpy(p.body() + kInfoSize, text.data(), text.size());
    return p;
}

net::Packet BuildDepthReport(const CThostFtdcDepthMarketDataField& quote) {
    net::Packet p = NewPacket(kCmdRtnDepthMarketData, 0, 0, 1, sizeof quote);
    std::memcpy(p.body(), &quote, sizeof quote);
    return p;
}

net::Packet BuildDiffReport(std::string_view instrumentId, std::string_view updateTime,
                            uint16_t updateMSec, std::span<const TLX_Price_Diff_Entry> entries) {
    const int32_t count = int32_t(entries.size());
    net::Packet p = NewPacket(kCmdRtnDepthMarketDataDiff, 0, 0, 1, TLX_Price_Diff_Rec::Size(count));
    auto* rec = reinterpret_cast<TLX_Price_Diff_Rec*>(p.body());
    net::WriteRaw(rec->InstrumentID, instrumentId);
    rec->Count = count;
    net::WriteRaw(rec->UpdateTime, updateTime);
    rec->UpdateMSec = updateMSec;
    if (count) std::memcpy(rec->Datas(), entries.data(), entries.size_bytes());
    return p;
}

net::Packet BuildDiffReport(const CThostFtdcDepthMarketDataField& before,
                            const CThostFtdcDepthMarketDataField& after) {
    std::array<TLX_Price_Diff_Entry, kPriceDiffMaxIndex + 1> entries;
    // DiffDepth fills the first n entries, and the array has room for one entry per index up to
    // kPriceDiffMaxIndex.
    const int32_t n = DiffDepth(before, after, entries);
    // Returns an empty packet when DiffDepth finds no changed entry.
    if (n == 0) return {};
    return BuildDiffReport(net::Raw(after.InstrumentID), net::Raw(after.UpdateTime),
                           uint16_t(after.UpdateMillisec), std::span(entries.data(), size_t(n)));
}

std::vector<std::string> ParseSubscribeText(const net::Packet& request) {
    std::vector<std::string> ids;
    if (request.size() <= net::kHeadSize) return ids;
    const auto* body = reinterpret_cast<const char*>(request.body());
    std::string_view text(body, request.size() - net::kHeadSize);
    // Reads up to the first zero byte or the end of the packet; PkgLen is not consulted.
    text = text.substr(0, text.find('\0'));
    size_t start = 0;
    for (size_t comma; (comma = text.find(',', start)) != std::string_view::npos;
         start = comma + 1) {
        // Each piece ends at a comma, so text after the last comma is not taken and ",," yields an
        // empty id.
        ids.emplace_back(text.substr(start, comma - start));
    }
    return ids;
}

}  // namespace cl::quote
