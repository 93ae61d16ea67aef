// Routines every program can call without registering them: ABS, SQRT, POW,
// LOG (base 10), LN, EXP, ROUND and LENGTH. Each works on a scalar or bar by
// bar on a series; Null gives Null (LENGTH of Null is 0).
#pragma once

#include <string_view>

#include "indicator/script/value.h"

namespace cl::indicator::script {

struct Builtin {
    std::string_view name;  // upper case
    int arity;
    // Raises EConversionError for an argument of the wrong kind and
    // EArithmeticError for a scalar outside the routine's domain; a series
    // bar outside it becomes the empty marker.
    Value (*fn)(const Value* args);
};

// The built-in of that lower-case name, or nullptr.
// One bar of a one-argument built-in applied to a series (ABS, SQRT, LOG,
// LN, EXP, ROUND), before the finite check; NAN outside its domain.
double BuiltinBar(const Builtin& b, double x);

const Builtin* FindBuiltin(std::string_view lower_name);

}  // namespace cl::indicator::script
