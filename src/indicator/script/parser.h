// Parses a program text into its compiled form, resolving every name once.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "indicator/script/lexer.h"
#include "indicator/script/nodes.h"
#include "indicator/script/operators.h"

namespace cl::indicator::script {

struct NameEntry {
    enum class Kind { kVariable, kConstant, kRoutine };
    Kind kind = Kind::kVariable;
    int slot = -1;                     // kVariable
    Value constant;                    // kConstant
    const Routine* routine = nullptr;  // kRoutine
    ParamKind type = ParamKind::kVariant;
};

// Host-registered names, keyed by lower-case name.
using SymbolTable = std::unordered_map<std::string, NameEntry>;

struct Program {
    StmtPtr body;
    // Initial value of every variable slot: the host's variables first, then
    // the variables the program declares itself.
    std::vector<Value> initial_slots;
};

// Compiles `text`: an optional "program NAME;", "var" and "const" sections,
// then "begin ... end.". `globals` are the host's names (their slots index
// `global_slots`); built-ins and True, False, Null are always known.
// Raises EScriptError at the first error.
Program ParseProgram(std::string_view text, const SymbolTable& globals,
                     std::vector<Value> global_slots);

// The operator a token stands for at each precedence level of the grammar
// (comparisons; + - or xor; * / div mod and shl shr): true with op set, false
// when the token is not an operator of that level. Shared with code that
// follows formulas on its own terms.
bool RelationalOp(const Token& t, BinaryOp& op);
bool AddingOp(const Token& t, BinaryOp& op);
bool MultiplyingOp(const Token& t, BinaryOp& op);

}  // namespace cl::indicator::script
