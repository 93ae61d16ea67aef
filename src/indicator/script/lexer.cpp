/*
 * Converts program text into a token vector in a single forward pass. Lexer keeps a byte cursor
 * plus a line and column counted in characters. Each pass of Run skips blanks and comments, stamps
 * the token's start position, then chooses the identifier, number, string or symbol reader by the
 * first byte. Every reader moves the cursor only through Advance, so positions stay right. Errors
 * are raised as EScriptError at the start of the token or construct that failed. The free helpers
 * give ASCII case folding, case-insensitive comparison and token descriptions for the parser's
 * messages.
 */
#include "indicator/script/lexer.h"

#include <charconv>
#include <cmath>
#include <unordered_map>

#include "indicator/text_codec.h"

namespace cl::indicator::script {

namespace {

const std::unordered_map<std::string_view, Keyword>& Keywords() {
    // Keys are lower case, so lookups must use the lowered text.
    static const std::unordered_map<std::string_view, Keyword> table = {
        {"and", Keyword::kAnd},         {"array", Keyword::kArray},
        {"begin", Keyword::kBegin},     {"case", Keyword::kCase},
        {"const", Keyword::kConst},     {"div", Keyword::kDiv},
        {"do", Keyword::kDo},           {"downto", Keyword::kDownto},
        {"else", Keyword::kElse},       {"end", Keyword::kEnd},
        {"for", Keyword::kFor},         {"function", Keyword::kFunction},
        {"if", Keyword::kIf},           {"mod", Keyword::kMod},
        {"not", Keyword::kNot},         {"of", Keyword::kOf},
        {"or", Keyword::kOr},           {"procedure", Keyword::kProcedure},
        {"program", Keyword::kProgram}, {"repeat", Keyword::kRepeat},
        {"shl", Keyword::kShl},         {"shr", Keyword::kShr},
        {"then", Keyword::kThen},       {"to", Keyword::kTo},
        {"until", Keyword::kUntil},     {"var", Keyword::kVar},
        {"while", Keyword::kWhile},     {"xor", Keyword::kXor},
    };
    return table;
}

bool IsIdentStart(unsigned char c) {
    // Any byte at or above 0x80 may start or continue an identifier, so multi-byte UTF-8 letters
    // stay whole. This also admits the first byte of a wide blank, which ReadIdentifier checks
    // separately.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool IsIdentChar(unsigned char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Lexer {
  public:
    explicit Lexer(std::string_view text) : s_(text) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        for (;;) {
            SkipBlanksAndComments();
            Token t;
            // The position is taken after skipping, so it points at the token's first character.
            t.pos = Pos();
            // The end token takes the position just past the last character.
            if (i_ >= s_.size()) {
                out.push_back(std::move(t));
                return out;
            }
            char c = s_[i_];
            if (IsIdentStart(static_cast<unsigned char>(c))) {
                ReadIdentifier(t);
            } else if (IsDigit(c) || c == '$') {
                ReadNumber(t);
            } else if (c == '\'' || c == '#') {
                ReadString(t);
            } else {
                ReadSymbol(t);
            }
            out.push_back(std::move(t));
        }
    }

  private:
    SourcePos Pos() const { return {line_, col_}; }

    char Peek(std::size_t ahead = 0) const {
        // Returns '\0' past the end, which no test here matches, so lookahead at the end simply
        // fails.
        return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0';
    }

    // Advances one byte, keeping line and column in characters: a line break
    // is "\r\n", "\n" or "\r"; UTF-8 continuation bytes add no column.
    void Advance() {
        char c = s_[i_++];
        // A lone '\r' ends a line, but the '\r' of "\r\n" does not, so the pair counts as one
        // break.
        if (c == '\n' || (c == '\r' && Peek() != '\n')) {
            ++line_;
            col_ = 1;
        } else if (c == '\r') {
            // first half of "\r\n": the '\n' ends the line
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // Only the lead byte of a UTF-8 character adds a column, so a three-byte letter moves
            // the column by one.
            ++col_;
        }
    }

    [[noreturn]] void Fail(const std::string& msg, SourcePos pos) { throw EScriptError(msg, pos); }

    // A no-break space (U+00A0) or an ideographic space (U+3000), which a
    // Chinese input method or an "&nbsp;" in the definition file leaves in a
    // formula, separates tokens like a plain blank. Its length in bytes, or 0.
    std::size_t WideBlankLength() const {
        if (Peek() == '\xC2' && Peek(1) == '\xA0') return 2;
        if (Peek() == '\xE3' && Peek(1) == '\x80' && Peek(2) == '\x80') return 3;
        return 0;
    }

    void SkipBlanksAndComments() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            // Every control byte counts as a blank, tab and line breaks included.
            if (static_cast<unsigned char>(c) <= ' ') {
                Advance();
            } else if (std::size_t n = WideBlankLength(); n > 0) {
                while (n--) Advance();
            } else if (c == '/' && Peek(1) == '/') {
                while (i_ < s_.size() && s_[i_] != '\n' && s_[i_] != '\r') Advance();
            } else if (c == '{') {
                // Braces do not nest: the first '}' closes the comment, and the start position is
                // kept for the error.
                SourcePos start = Pos();
                while (i_ < s_.size() && s_[i_] != '}') Advance();
                // Reaching the end without '}' fails at the comment's opening.
                if (i_ >= s_.size()) Fail("Unterminated comment", start);
                Advance();
            } else if (c == '(' && Peek(1) == '*') {
                SourcePos start = Pos();
                // Both opening characters are consumed before the search, so "(*)" does not close
                // itself.
                Advance();
                Advance();
                while (i_ < s_.size() && !(s_[i_] == '*' && Peek(1) == ')')) Advance();
                // Reaching the end without "*)" fails at the comment's opening.
                if (i_ >= s_.size()) Fail("Unterminated comment", start);
                Advance();
                Advance();
            } else {
                return;
            }
        }
    }

    void ReadIdentifier(Token& t) {
        std::size_t start = i_;
        // A wide blank right after a name ends it instead of being absorbed as a high byte, so it
        // separates tokens as a plain blank would.
        while (i_ < s_.size() && IsIdentChar(static_cast<unsigned char>(s_[i_])) &&
               WideBlankLength() == 0) {
            Advance();
        }
        t.text = std::string(s_.substr(start, i_ - start));
        // The lower-case form serves the keyword lookup and later identifier comparisons.
        t.lower = AsciiLower(t.text);
        auto it = Keywords().find(t.lower);
        if (it != Keywords().end()) {
            t.kind = TokenKind::kKeyword;
            t.keyword = it->second;
        } else {
            t.kind = TokenKind::kIdentifier;
        }
    }

    void ReadNumber(Token& t) {
        std::size_t start = i_;
        if (s_[i_] == '$') {
            Advance();
            std::size_t digits = i_;
            while (i_ < s_.size() && IsHexDigit(s_[i_])) Advance();
            // A '$' with no hex digit after it fails at the number's start.
            if (i_ == digits) Fail("Hexadecimal digits expected after '$'", t.pos);
            std::uint64_t v = 0;
            auto [p, ec] = std::from_chars(s_.data() + digits, s_.data() + i_, v, 16);
            // from_chars rejects only values beyond 64 bits. A value above the int64 maximum keeps
            // its bit pattern, so $FFFFFFFFFFFFFFFF reads as -1.
            if (ec != std::errc()) Fail("Number too large", t.pos);
            (void)p;
            t.kind = TokenKind::kInteger;
            t.integer = static_cast<std::int64_t>(v);
        } else {
            bool real = false;
            while (i_ < s_.size() && IsDigit(s_[i_])) Advance();
            // "1..3" is a range, not the number "1."
            if (Peek() == '.' && IsDigit(Peek(1))) {
                real = true;
                Advance();
                while (i_ < s_.size() && IsDigit(s_[i_])) Advance();
            }
            // An exponent needs a digit, optionally after a sign, so '1e5' and '2E-3' are reals.
            // In '1e' or '1ex' the 'e' is left to begin an identifier.
            if ((Peek() == 'e' || Peek() == 'E') &&
                (IsDigit(Peek(1)) || ((Peek(1) == '+' || Peek(1) == '-') && IsDigit(Peek(2))))) {
                real = true;
                Advance();
                // Consumes 'e' and then either the sign or the first digit; the loop takes the
                // rest.
                Advance();
                while (i_ < s_.size() && IsDigit(s_[i_])) Advance();
            }
            const char* b = s_.data() + start;
            const char* e = s_.data() + i_;
            // A digits-only literal too large for int64 falls through and is read as a real, so
            // 9223372036854775808 becomes a Real of about 9.22e18.
            if (!real) {
                auto [p, ec] = std::from_chars(b, e, t.integer);
                (void)p;
                if (ec == std::errc()) {
                    t.kind = TokenKind::kInteger;
                    return;
                }
            }
            auto [p, ec] = std::from_chars(b, e, t.real);
            (void)p;
            // A real fails only when from_chars rejects it or it overflows, for example 1e999.
            if (ec != std::errc() || !std::isfinite(t.real)) Fail("Number too large", t.pos);
            t.kind = TokenKind::kReal;
        }
    }

    void ReadString(Token& t) {
        t.kind = TokenKind::kString;
        // Quoted parts and '#' codes are joined while they follow each other directly; a blank
        // between them ends the token.
        while (i_ < s_.size() && (s_[i_] == '\'' || s_[i_] == '#')) {
            if (s_[i_] == '#') {
                SourcePos at = Pos();
                Advance();
                std::uint64_t code = 0;
                std::size_t digits = i_;
                int base = 10;
                if (Peek() == '$') {
                    base = 16;
                    Advance();
                    digits = i_;
                    while (i_ < s_.size() && IsHexDigit(s_[i_])) Advance();
                } else {
                    while (i_ < s_.size() && IsDigit(s_[i_])) Advance();
                }
                auto [p, ec] = std::from_chars(s_.data() + digits, s_.data() + i_, code, base);
                (void)p;
                // A code needs at least one digit and may not exceed 0x10FFFF, so #65 and #$41
                // give the same character.
                if (i_ == digits || ec != std::errc() || code > 0x10FFFF) {
                    Fail("Character code expected after '#'", at);
                }
                // The code is appended as UTF-8, so #233 adds two bytes.
                AppendUtf8(t.text, static_cast<std::uint32_t>(code));
                continue;
            }
            SourcePos at = Pos();
            Advance();
            for (;;) {
                // A string may not run past a line break or the end of the text; the error points
                // at its opening quote.
                if (i_ >= s_.size() || s_[i_] == '\n' || s_[i_] == '\r') {
                    Fail("Unterminated string", at);
                }
                if (s_[i_] == '\'') {
                    // Two quotes inside a string stand for one, so 'it''s' reads as it's.
                    if (Peek(1) == '\'') {
                        t.text += '\'';
                        Advance();
                        Advance();
                        continue;
                    }
                    Advance();
                    break;
                }
                // Bytes are copied unchanged, so UTF-8 text inside quotes is kept as it is.
                t.text += s_[i_];
                Advance();
            }
        }
    }

    void ReadSymbol(Token& t) {
        t.kind = TokenKind::kSymbol;
        char c = s_[i_];
        char n = Peek(1);
        // Records the symbol and its source text, then moves past it through Advance so the column
        // stays right.
        auto take = [&](Symbol sym, int len) {
            t.symbol = sym;
            t.text = std::string(s_.substr(i_, static_cast<std::size_t>(len)));
            for (int k = 0; k < len; ++k) Advance();
        };
        switch (c) {
            case ':':
                // Two-character operators are tried before their one-character prefixes.
                return n == '=' ? take(Symbol::kAssign, 2) : take(Symbol::kColon, 1);
            case '+':
                return take(Symbol::kPlus, 1);
            case '-':
                return take(Symbol::kMinus, 1);
            case '*':
                return take(Symbol::kStar, 1);
            case '/':
                return take(Symbol::kSlash, 1);
            case '=':
                return take(Symbol::kEq, 1);
            case '<':
                if (n == '>') return take(Symbol::kNe, 2);
                if (n == '=') return take(Symbol::kLe, 2);
                return take(Symbol::kLt, 1);
            case '>':
                return n == '=' ? take(Symbol::kGe, 2) : take(Symbol::kGt, 1);
            case '(':
                return take(Symbol::kLParen, 1);
            case ')':
                return take(Symbol::kRParen, 1);
            case '[':
                return take(Symbol::kLBracket, 1);
            case ']':
                return take(Symbol::kRBracket, 1);
            case ',':
                return take(Symbol::kComma, 1);
            case ';':
                return take(Symbol::kSemicolon, 1);
            case '.':
                // '..' is one token, which is why ReadNumber leaves '1..3' as 1 followed by '..'.
                return n == '.' ? take(Symbol::kDotDot, 2) : take(Symbol::kDot, 1);
            default:
                break;
        }
        std::string shown(1, c);
        // Double quotes get their own hint pointing to single-quoted strings.
        if (c == '"') {
            Fail("Invalid character '\"': strings are written in single quotes", t.pos);
        }
        Fail("Invalid character '" + shown + "'", t.pos);
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int line_ = 1;
    int col_ = 1;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view text) {
    return Lexer(text).Run();
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        // Only A to Z change, so bytes of multi-byte characters pass through untouched.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    // Strings of different lengths are unequal without any further scan.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Keywords are shown in lower case whatever their spelling, and identifiers and symbols as
// written.
std::string Describe(const Token& t) {
    switch (t.kind) {
        case TokenKind::kEnd:
            return "end of text";
        case TokenKind::kIdentifier:
            return "identifier '" + t.text + "'";
        case TokenKind::kKeyword:
            return "'" + t.lower + "'";
        case TokenKind::kInteger:
        case TokenKind::kReal:
            return "number";
        case TokenKind::kString:
            return "string";
        case TokenKind::kSymbol:
            return "'" + t.text + "'";
    }
    // Reached only for a kind outside the listed enumerators.
    return "token";
}

}  // namespace cl::indicator::script
