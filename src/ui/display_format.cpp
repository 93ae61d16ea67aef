/*
 * Turns doubles into grid and board texts and picks their colours. Every text path first sends
 * unprintable values to kNoValueText. FixedText does the rounding that TrimmedText and the change
 * texts build on, and the colour helpers compare a price against the previous settlement.
 */
#include "ui/display_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace cl::ui {

bool Printable(double x) {
    return std::isfinite(x) && std::fabs(x) < 1e15;
}

int32_t FormatDecimalsOf(const char* format, size_t size) {
    // strnlen stops at size, so a buffer without a terminator is not read past its end. For
    // example, "0.000" gives len 5 and n 3.
    const size_t len = ::strnlen(format, size);
    if (len < 3 || format[0] != '0' || format[1] != '.') return 0;
    int32_t n = 0;
    for (size_t i = 2; i < len; ++i) {
        if (format[i] != '0') return 0;
        ++n;
    }
    // More than ten zeros are capped at ten, the same limit FixedText clamps decimals to.
    return n > 10 ? 10 : n;
}

QString FixedText(double x, int32_t decimals) {
    if (!Printable(x)) return kNoValueText;
    decimals = std::clamp(decimals, 0, 10);
    // Halves round away from zero, as traders' tools print money ("320.5"
    // with "0" reads "321"); the binary printf would give the even "320".
    const double scale = std::pow(10.0, decimals);
    const double scaled = x * scale;
    // Only when the scaled value stays below 1e15 is it rounded here; otherwise x goes to
    // QString::number unchanged.
    if (std::fabs(scaled) < 1e15) x = std::round(scaled) / scale;
    QString s = QString::number(x, 'f', decimals);
    // "-0.00" would read as a loss where there is none.
    if (s.startsWith(u'-')) {
        bool zero = true;
        // The sign is dropped only when every later character is a zero digit or the point:
        // "-0.00" becomes "0.00", while "-0.01" stays.
        for (qsizetype i = 1; i < s.size() && zero; ++i) zero = s[i] == u'0' || s[i] == u'.';
        if (zero) s.remove(0, 1);
    }
    return s;
}

QString TrimmedText(double x) {
    QString s = FixedText(x, 8);
    if (s == kNoValueText || !s.contains(u'.')) return s;
    qsizetype keep = s.size();
    while (s[keep - 1] == u'0') --keep;
    if (s[keep - 1] == u'.') --keep;
    s.truncate(keep);
    return s;
}

QString PlainText(double x) {
    if (!Printable(x)) return kNoValueText;
    if (x == 0) return QStringLiteral("0");  // also for -0
    return QString::number(x, 'g', 15);
}

QString IntText(int64_t n) {
    return QString::number(n);
}

uint32_t ColourBySettle(double x, double preSettlement) {
    // A difference within 1e-8 counts as equal, so float noise around the settlement still paints
    // white.
    if (std::fabs(x - preSettlement) <= 1e-8) return kWhite;
    return x < preSettlement ? kGreen : kRed;
}

uint32_t ColourUpDown(double last, double preSettlement) {
    return last > preSettlement ? kCrimson : kGreen;
}

QString UpDownText(double last, double preSettlement, int32_t decimals) {
    return FixedText(last - preSettlement, decimals);
}

QString UpDownRateText(double last, double preSettlement, bool withPercent) {
    // !(x > 0) also rejects NaN. For example, last 3550 against 3500 gives 50*100/3500 = 1.428...,
    // so "1.43", then "1.43%".
    if (!(preSettlement > 0) || !Printable(preSettlement)) return kNoValueText;
    QString s = FixedText((last - preSettlement) * 100 / preSettlement, 2);
    if (withPercent && s != kNoValueText) s += u'%';
    return s;
}

}  // namespace cl::ui
