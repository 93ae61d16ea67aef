// Text in wire records: zero-terminated GBK (code page 936) inside char[N].
//
// The program works in UTF-8; these helpers convert at the record boundary.
// All functions are reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cl::net {

// GBK <-> UTF-8. Bytes that do not decode become U+FFFD; characters GBK cannot
// hold become '?'. Pure ASCII passes through without a conversion.
std::string GbkToUtf8(std::string_view gbk);
std::string Utf8ToGbk(std::string_view utf8);

// Clears the field, then stores at most n - 1 bytes of the GBK form of utf8 and
// a terminator. Text that does not fit is cut at a character boundary, so a
// Chinese character is never split in half.
void WriteTextField(char* field, size_t n, std::string_view utf8);
// The bytes up to the first zero, or all n bytes when there is none, as UTF-8.
std::string ReadTextField(const char* field, size_t n);
// Same without the code-page conversion, for ids and codes that are ASCII.
void WriteRawField(char* field, size_t n, std::string_view bytes);
std::string_view RawField(const char* field, size_t n);

template <size_t N>
void WriteText(char (&field)[N], std::string_view utf8) {
    WriteTextField(field, N, utf8);
}
template <size_t N>
std::string ReadText(const char (&field)[N]) {
    return ReadTextField(field, N);
}
template <size_t N>
void WriteRaw(char (&field)[N], std::string_view bytes) {
    WriteRawField(field, N, bytes);
}
template <size_t N>
std::string_view Raw(const char (&field)[N]) {
    return RawField(field, N);
}

// A trading-day text "YYYYMMDD" as days since 1970-01-01. The text must be
// exactly 8 digits, read as a number greater than 18991229, and name a real
// calendar date; anything else gives 0.
int32_t TradingDayToDayNumber(std::string_view text);
template <size_t N>
int32_t TradingDayToDayNumber(const char (&field)[N]) {
    return TradingDayToDayNumber(RawField(field, N));
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int32_t DaysFromCivil(int32_t year, uint32_t month, uint32_t day);
void CivilFromDays(int32_t days, int32_t& year, uint32_t& month, uint32_t& day);

}  // namespace cl::net
