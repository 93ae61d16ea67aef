// Splits a program text into tokens.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "indicator/script/script_error.h"

namespace cl::indicator::script {

enum class TokenKind {
    kEnd,
    kIdentifier,
    kKeyword,
    kInteger,
    kReal,
    kString,
    kSymbol,
};

enum class Keyword {
    kNone,
    kAnd,
    kArray,
    kBegin,
    kCase,
    kConst,
    kDiv,
    kDo,
    kDownto,
    kElse,
    kEnd,
    kFor,
    kFunction,
    kIf,
    kMod,
    kNot,
    kOf,
    kOr,
    kProcedure,
    kProgram,
    kRepeat,
    kShl,
    kShr,
    kThen,
    kTo,
    kUntil,
    kVar,
    kWhile,
    kXor,
};

enum class Symbol {
    kNone,
    kAssign,     // :=
    kPlus,       // +
    kMinus,      // -
    kStar,       // *
    kSlash,      // /
    kEq,         // =
    kNe,         // <>
    kLt,         // <
    kLe,         // <=
    kGt,         // >
    kGe,         // >=
    kLParen,     // (
    kRParen,     // )
    kLBracket,   // [
    kRBracket,   // ]
    kComma,      // ,
    kSemicolon,  // ;
    kColon,      // :
    kDot,        // .
    kDotDot,     // ..
};

struct Token {
    TokenKind kind = TokenKind::kEnd;
    Keyword keyword = Keyword::kNone;
    Symbol symbol = Symbol::kNone;
    std::string text;   // identifier as written, or the value of a string literal
    std::string lower;  // identifier or keyword in lower case
    std::int64_t integer = 0;
    double real = 0;
    SourcePos pos;
};

// Tokenizes the whole text; the last token is kEnd. Identifiers are
// case-insensitive (compare `lower`) and may contain letters beyond ASCII.
// Comments ("//" to the end of the line, "{ }", "(* *)") are skipped.
// Raises EScriptError at the offending position for an unterminated string
// or comment, a malformed number or a character the language does not use.
std::vector<Token> Tokenize(std::string_view text);

// Lower-cases ASCII letters; other bytes are kept, so UTF-8 text survives.
std::string AsciiLower(std::string_view s);
// Whether a and b are equal ignoring ASCII case (AsciiLower(a) ==
// AsciiLower(b), without building either).
bool SameIgnoringAsciiCase(std::string_view a, std::string_view b);

// Describes a token for "... expected but ... found" messages.
std::string Describe(const Token& t);

}  // namespace cl::indicator::script
