// Number texts and colours the quotes board, the grids, the funds strip and
// the price detail share: the instrument's price format, the fixed formats
// ("0", "0.00", "0.########"), the plain number form of the order panels and
// the colour of a price against the previous settlement.
//
// A value that is not a finite number, or one so large that no price or
// amount can be it (the wire's "no value" marker is the largest double),
// prints as kNoValueText instead of hundreds of digits. Pure; any thread
// (QString and QColor are plain values).
#pragma once

#include <cstdint>

#include <QColor>
#include <QString>

namespace cl::ui {

// What a cell shows when it has no value.
inline const QString kNoValueText = QStringLiteral(" - - ");

// ARGB colours named by the display rules.
inline constexpr uint32_t kRed = 0xFFFF0000;
inline constexpr uint32_t kGreen = 0xFF00FF00;
inline constexpr uint32_t kWhite = 0xFFFFFFFF;
inline constexpr uint32_t kYellow = 0xFFFFFF00;
inline constexpr uint32_t kCrimson = 0xFFDC143C;
inline constexpr uint32_t kBlack = 0xFF000000;

inline QColor Argb(uint32_t argb) {
    return QColor::fromRgba(argb);
}

// True for a value a text can show (finite and below 1e15 in size).
bool Printable(double x);

// Digits after the point of an instrument's display format as the store keeps
// it in the quote's ExchangeInstID ("0.00" -> 2, "0" -> 0); 0 for anything
// that is not such a format.
int32_t FormatDecimalsOf(const char* format, size_t size);
template <size_t N>
int32_t FormatDecimalsOf(const char (&format)[N]) {
    return FormatDecimalsOf(format, N);
}

// x with exactly `decimals` digits after the point; no "-0.00".
QString FixedText(double x, int32_t decimals);
// "0.########": up to 8 decimals, trailing zeros and a trailing point dropped.
QString TrimmedText(double x);
// The plain number form of the order panels and logs: up to 15 significant
// digits, no trailing zeros ("3500", "3500.5").
QString PlainText(double x);
// An integer count.
QString IntText(int64_t n);

// The colour of a price against the previous settlement (tolerance 1e-8):
// below green, equal white, above red.
uint32_t ColourBySettle(double x, double preSettlement);
// The price detail's rule for the change texts: crimson above the previous
// settlement, green otherwise (an unchanged price is green, not white).
uint32_t ColourUpDown(double last, double preSettlement);
// A profit: `positive` above 0, `other` otherwise.
inline uint32_t ColourByProfit(double profit, uint32_t positive, uint32_t other) {
    return profit > 0 ? positive : other;
}

// last - preSettlement, and that change in percent of preSettlement ("0.00"
// then "%" when withPercent). Without a previous settlement (0 or less) there
// is no rate: kNoValueText.
QString UpDownText(double last, double preSettlement, int32_t decimals);
QString UpDownRateText(double last, double preSettlement, bool withPercent);

}  // namespace cl::ui
