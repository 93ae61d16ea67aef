/*
 * Converts text between the UTF-8 the program uses and the GBK stored in fixed char[N] wire
 * fields, and turns "YYYYMMDD" trading-day text into a day count. Text goes through a per-thread
 * iconv converter only when it holds a byte of 0x80 or above. Writers clear the whole field and
 * cut the GBK output at a character boundary, so a terminator always fits. The date helpers
 * convert between civil dates and days since 1970-01-01, and the trading-day parser checks the
 * digits and the calendar before calling them.
 */
#include "net/ctp_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cl::net {
namespace {

// Without a byte of 0x80 or above, GBK and UTF-8 read the same, so callers return a plain copy and
// skip iconv; an empty view counts as ASCII.
bool IsAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return (unsigned char)c < 0x80; });
}

// One converter per thread and direction: iconv descriptors carry state and
// are not safe to share, and opening one per call costs more than converting.
class Converter {
  public:
    // iconv_open gives (iconv_t)-1 on failure; the destructor and Run both test for that value, so
    // a converter that could not open passes input through unchanged.
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of in; an undecodable input sequence of `skip` bytes is
    // replaced by `replacement` and conversion goes on after it.
    std::string Run(std::string_view in, std::string_view replacement,
                    size_t (*skip)(const unsigned char*, size_t)) {
        std::string out;
        if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
        // Resets any shift state left in this thread's descriptor by an earlier call, so each Run
        // starts fresh.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        // Starts at twice the input plus slack; E2BIG doubles the buffer, and dst is rebuilt from
        // the offset `used` on each pass because a resize may move the buffer.
        out.resize(in.size() * 2 + 8);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        size_t used = 0;
        while (srcLeft > 0) {
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            // A result other than -1 means iconv consumed all the remaining input, so the loop
            // ends.
            if (r != static_cast<size_t>(-1)) break;
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (truncated at the end): replace and move on.
            size_t n = std::min(srcLeft, skip(reinterpret_cast<unsigned char*>(src), srcLeft));
            src += n;
            srcLeft -= n;
            // Growing to twice the size plus 8 always leaves more free room than the 3-byte or
            // 1-byte replacement needs.
            if (out.size() - used < replacement.size()) out.resize(out.size() * 2 + 8);
            std::memcpy(out.data() + used, replacement.data(), replacement.size());
            used += replacement.size();
        }
        out.resize(used);
        return out;
    }

  private:
    iconv_t cd_;
};

size_t SkipGbk(const unsigned char* p, size_t left) {
    // A lead byte with a bad trail: drop the lead only, the trail may start a
    // valid character of its own.
    (void)p;
    (void)left;
    return 1;
}

// Sequence length comes from the lead byte (F0 and up 4, E0 and up 3, C0 and up 2, else 1), cut
// short at the first byte that is not a 10xxxxxx continuation, so a following lead byte is not
// swallowed.
size_t SkipUtf8(const unsigned char* p, size_t left) {
    unsigned char c = p[0];
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t i = 1;
    while (i < n && i < left && (p[i] & 0xC0) == 0x80) ++i;
    return i;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
    if (IsAscii(gbk)) return std::string(gbk);
    thread_local Converter conv("UTF-8", "GBK");
    // EF BF BD is U+FFFD in UTF-8.
    return conv.Run(gbk, "\xEF\xBF\xBD", SkipGbk);
}

std::string Utf8ToGbk(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    thread_local Converter conv("GBK", "UTF-8");
    return conv.Run(utf8, "?", SkipUtf8);
}

void WriteRawField(char* field, size_t n, std::string_view bytes) {
    if (n == 0) return;
    std::memset(field, 0, n);
    // At most n - 1 bytes are copied, so the zero that memset left in the last byte stays as the
    // terminator; n == 0 returns early because n - 1 would wrap.
    std::memcpy(field, bytes.data(), std::min(bytes.size(), n - 1));
}

std::string_view RawField(const char* field, size_t n) {
    const void* zero = std::memchr(field, 0, n);
    return {field, zero ? size_t(static_cast<const char*>(zero) - field) : n};
}

void WriteTextField(char* field, size_t n, std::string_view utf8) {
    if (n == 0) return;
    std::string gbk = Utf8ToGbk(utf8);
    // Walk whole characters: a double-byte character either fits or is left out.
    size_t keep = 0;
    while (keep < gbk.size()) {
        // A byte of 0x81 or above is taken as a lead with its trail; a lead that is the final byte
        // counts as one. For example, n = 5 with 'A' plus two 2-byte characters: keep goes 1, then
        // 3, then 3 + 2 > 4 stops it, so 3 bytes are stored.
        size_t width = (unsigned char)gbk[keep] >= 0x81 && keep + 1 < gbk.size() ? 2 : 1;
        if (keep + width > n - 1) break;
        keep += width;
    }
    std::memset(field, 0, n);
    std::memcpy(field, gbk.data(), keep);
}

std::string ReadTextField(const char* field, size_t n) {
    return GbkToUtf8(RawField(field, n));
}

int32_t DaysFromCivil(int32_t y, uint32_t m, uint32_t d) {
    // Howard Hinnant's days_from_civil.
    y -= m <= 2;
    // Floors toward negative infinity, so years before 0 land in the right 400-year era.
    const int32_t era = (y >= 0 ? y : y - 399) / 400;
    const uint32_t yoe = static_cast<uint32_t>(y - era * 400);
    const uint32_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097 +
    // 135080 - 719468 = 0.
    return era * 146097 + static_cast<int32_t>(doe) - 719468;
}

void CivilFromDays(int32_t z, int32_t& year, uint32_t& month, uint32_t& day) {
    z += 719468;
    const int32_t era = (z >= 0 ? z : z - 146096) / 146097;
    const uint32_t doe = static_cast<uint32_t>(z - era * 146097);
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const uint32_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const uint32_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so mp 10 and 11 are January and February, which belong to the
    // next calendar year; the year line adds 1 for them.
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int32_t>(yoe) + era * 400 + (month <= 2);
}

int32_t TradingDayToDayNumber(std::string_view text) {
    if (text.size() != 8) return 0;
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    // Values up to 18991229 are refused, so any accepted date is 1899-12-30 or later.
    if (value <= 18991229) return 0;
    const int32_t y = value / 10000;
    const uint32_t m = static_cast<uint32_t>(value / 100 % 100);
    const uint32_t d = static_cast<uint32_t>(value % 100);
    if (m < 1 || m > 12 || d < 1) return 0;
    static constexpr uint8_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // Only February gains a day, and only in a Gregorian leap year: 20240229 passes, while
    // 21000229 returns 0.
    const uint32_t last = kDays[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d > last) return 0;
    return DaysFromCivil(y, m, d);
}

}  // namespace cl::net
