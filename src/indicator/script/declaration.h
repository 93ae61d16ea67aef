// Declarations of host routines, read from their Pascal declaration text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "indicator/script/value.h"

namespace cl::indicator::script {

// How an argument is handed to the host: series and Variant parameters pass
// the value unchanged (the routine judges its kind); typed scalars are
// converted before the call, so a wrong kind fails at the call's position.
enum class ParamKind {
    kVariant,
    kSeries,
    kInteger,
    kByte,
    kWord,
    kCardinal,
    kDouble,
    kString,
    kBoolean,
};

struct RoutineDecl {
    std::string name;   // as declared
    std::string upper;  // upper case: what the host callback receives
    bool is_function = false;
    std::vector<ParamKind> params;
};

// Reads "function NAME(A, B: Type; C: array of Double): Type;" or
// "procedure NAME(...);". Raises std::invalid_argument naming the problem.
RoutineDecl ParseDeclaration(std::string_view text);

// Maps a type name ("Integer", "Double", "String", "Boolean", "Variant",
// "Byte", "Word", "TColor", "array of Double", ...; case-insensitive) to a
// kind. False for a name the language does not know.
bool KindFromTypeName(std::string_view type_name, ParamKind& kind);

// Converts an argument or initial value to a parameter kind; raises
// EConversionError when it cannot.
Value ConvertTo(ParamKind kind, const Value& v);
// The same for a value the caller gives up: one already of the kind is
// handed on as it is, without a copy.
Value ConvertTo(ParamKind kind, Value&& v);

// The value a declared variable of this kind starts with.
Value ZeroOf(ParamKind kind);

}  // namespace cl::indicator::script
