// Operators of the formula language over variant values. Arithmetic,
// comparison and logical operators also apply bar by bar to series: a scalar
// operand counts as the same value on every bar, the result has as many bars
// as the shorter series, a bar holding the empty marker on either side gives
// the empty marker, comparisons and logical operators give 1 or 0, and a bar
// whose result would not be a finite number (division by zero) is the empty
// marker. Native code uses these too, so both paths compute alike.
#pragma once

#include <stdexcept>
#include <string_view>

#include "indicator/script/value.h"

namespace cl::indicator::script {

enum class BinaryOp {
    kAdd,
    kSub,
    kMul,
    kDiv,     // '/': always a floating-point quotient
    kIntDiv,  // 'div': integer quotient truncated towards zero
    kMod,     // 'mod': remainder with the sign of the dividend
    kAnd,
    kOr,
    kXor,
    kShl,
    kShr,
    kEq,
    kNe,
    kLt,
    kLe,
    kGt,
    kGe,
};

enum class UnaryOp { kNeg, kPlus, kNot };

// Raised for a scalar division or modulus by zero; ends the run.
class EArithmeticError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Applies an operator. Scalars follow variant rules: Integer with Integer
// stays Integer for + - * div mod; '/' gives a Double; two strings
// concatenate with '+' and compare by code units; a string meeting a number
// is read as a number; Null in arithmetic gives Null, Null equals only Null
// and orders with nothing; 'and'/'or'/'xor'/'not' are bitwise on integers and
// logical otherwise. Raises EConversionError or EArithmeticError.
Value Apply(BinaryOp op, const Value& a, const Value& b);
// The same, where `spare_a` (`spare_b`), when not null, is `a` (`b`) and
// the caller gives it up: a series operand given up that nobody else holds
// (what a call or another operator just produced) takes the result in its
// own bars instead of a new series. The bars are those of the first form.
Value Apply(BinaryOp op, const Value& a, const Value& b, Value* spare_a, Value* spare_b);
Value Apply(UnaryOp op, const Value& a);

// One bar of a series operation: the empty marker when either side is empty
// or the result is not a finite number. What Apply computes for every bar
// of a series, for code that computes one bar at a time.
double SeriesBar(BinaryOp op, double x, double y);

// The operator as written in a formula, for messages.
std::string_view OperatorText(BinaryOp op);

}  // namespace cl::indicator::script
