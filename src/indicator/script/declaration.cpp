/*
 * Turns the Pascal declaration text of a host routine into a RoutineDecl, and converts values to
 * the parameter kinds it lists. ParseDeclaration tokenizes the text with the script lexer and
 * walks the tokens with DeclReader. DeclReader is a cursor that reads the header keyword, the
 * name, the parameter groups and an optional result type, raising std::invalid_argument quoting
 * the whole text on any mismatch. One shared table maps type names to ParamKind for both the
 * reader and KindFromTypeName. ConvertTo and ZeroOf then supply argument values and starting
 * values for each kind.
 */
#include "indicator/script/declaration.h"

#include <stdexcept>
#include <unordered_map>

#include "indicator/script/lexer.h"

namespace cl::indicator::script {

namespace {

std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool KindFromSimpleName(const std::string& lower, ParamKind& kind) {
    // Several Pascal type names fold onto one kind; TColor counts as an integer. Keys are lower
    // case, so callers must lower the name before the lookup.
    static const std::unordered_map<std::string, ParamKind> table = {
        {"integer", ParamKind::kInteger},   {"int64", ParamKind::kInteger},
        {"longint", ParamKind::kInteger},   {"smallint", ParamKind::kInteger},
        {"shortint", ParamKind::kInteger},  {"tcolor", ParamKind::kInteger},
        {"cardinal", ParamKind::kCardinal}, {"longword", ParamKind::kCardinal},
        {"byte", ParamKind::kByte},         {"word", ParamKind::kWord},
        {"double", ParamKind::kDouble},     {"extended", ParamKind::kDouble},
        {"single", ParamKind::kDouble},     {"real", ParamKind::kDouble},
        {"currency", ParamKind::kDouble},   {"string", ParamKind::kString},
        {"ansistring", ParamKind::kString}, {"widestring", ParamKind::kString},
        {"char", ParamKind::kString},       {"boolean", ParamKind::kBoolean},
        {"variant", ParamKind::kVariant},
    };
    auto it = table.find(lower);
    if (it == table.end()) return false;
    kind = it->second;
    return true;
}

class DeclReader {
  public:
    explicit DeclReader(std::string_view text) : text_(text) {
        try {
            // Lexer errors are rethrown as std::invalid_argument, so every failure of
            // ParseDeclaration has one exception type and quotes the declaration.
            toks_ = Tokenize(text);
        } catch (const EScriptError& e) {
            Fail(e.what());
        }
    }

    RoutineDecl Read() {
        RoutineDecl d;
        if (IsKeyword(Keyword::kFunction)) {
            d.is_function = true;
        } else if (!IsKeyword(Keyword::kProcedure)) {
            Fail("'function' or 'procedure' expected");
        }
        // Steps past the 'function' or 'procedure' keyword checked above.
        ++i_;
        if (Cur().kind != TokenKind::kIdentifier) Fail("routine name expected");
        d.name = Cur().text;
        d.upper = Upper(d.name);
        ++i_;
        if (IsSymbol(Symbol::kLParen)) {
            ++i_;
            // An empty list '()' is accepted and leaves params empty.
            if (!IsSymbol(Symbol::kRParen)) {
                for (;;) {
                    // Groups are separated by semicolons, as in 'A, B: Integer; C: Double', and
                    // the loop ends at the first group not followed by one.
                    ReadGroup(d.params);
                    if (IsSymbol(Symbol::kSemicolon)) {
                        ++i_;
                        continue;
                    }
                    break;
                }
            }
            Expect(Symbol::kRParen, "')'");
        }
        if (d.is_function) {
            Expect(Symbol::kColon, "':' and a result type");
            // The result type must be a known type, but its kind is dropped: RoutineDecl records
            // only that there is a result.
            ParamKind ignored;
            ReadType(ignored);
        }
        // The final semicolon is optional, but any token after the declaration fails.
        if (IsSymbol(Symbol::kSemicolon)) ++i_;
        if (Cur().kind != TokenKind::kEnd) Fail("unexpected text after the declaration");
        return d;
    }

  private:
    // The token list always ends in kEnd, and each step advances only past a token it has matched,
    // so the index stays inside the list.
    const Token& Cur() const { return toks_[i_]; }
    bool IsSymbol(Symbol s) const { return Cur().kind == TokenKind::kSymbol && Cur().symbol == s; }
    bool IsKeyword(Keyword k) const {
        return Cur().kind == TokenKind::kKeyword && Cur().keyword == k;
    }
    void Expect(Symbol s, const char* what) {
        if (!IsSymbol(s)) Fail(std::string(what) + " expected");
        ++i_;
    }
    [[noreturn]] void Fail(const std::string& why) const {
        throw std::invalid_argument("Bad routine declaration \"" + std::string(text_) +
                                    "\": " + why);
    }

    // 'out' is not a lexer keyword, so it counts as a modifier only when another identifier
    // follows it. In 'Out: Integer', Out is kept as the parameter name.
    void ReadGroup(std::vector<ParamKind>& params) {
        // Parameter modifiers change nothing for values handed to the host.
        if (IsKeyword(Keyword::kVar) || IsKeyword(Keyword::kConst) ||
            (Cur().kind == TokenKind::kIdentifier && Cur().lower == "out" &&
             toks_[i_ + 1].kind == TokenKind::kIdentifier)) {
            ++i_;
        }
        std::size_t names = 0;
        for (;;) {
            if (Cur().kind != TokenKind::kIdentifier) Fail("parameter name expected");
            ++names;
            ++i_;
            if (!IsSymbol(Symbol::kComma)) break;
            ++i_;
        }
        Expect(Symbol::kColon, "':'");
        ParamKind kind;
        ReadType(kind);
        // Every name in a group gets the group's kind: 'A, B: Double' appends kDouble twice.
        params.insert(params.end(), names, kind);
    }

    void ReadType(ParamKind& kind) {
        // Any 'array of T' is a series whatever T is; the element name must be an identifier but
        // is not looked up in the table.
        if (IsKeyword(Keyword::kArray)) {
            ++i_;
            if (!IsKeyword(Keyword::kOf)) Fail("'of' expected after 'array'");
            ++i_;
            if (Cur().kind != TokenKind::kIdentifier) Fail("element type expected");
            ++i_;
            kind = ParamKind::kSeries;
            return;
        }
        if (Cur().kind != TokenKind::kIdentifier) Fail("type name expected");
        // The type name is reported as written, while the lookup uses its lower-case form.
        if (!KindFromSimpleName(Cur().lower, kind)) Fail("unknown type '" + Cur().text + "'");
        ++i_;
    }

    // A view of the caller's text, kept only for error messages; the reader lives no longer than
    // the ParseDeclaration call.
    std::string_view text_;
    std::vector<Token> toks_;
    std::size_t i_ = 0;
};

}  // namespace

RoutineDecl ParseDeclaration(std::string_view text) {
    return DeclReader(text).Read();
}

bool KindFromTypeName(std::string_view type_name, ParamKind& kind) {
    std::string lower = AsciiLower(type_name);
    while (!lower.empty() && lower.back() == ' ') lower.pop_back();
    while (!lower.empty() && lower.front() == ' ') lower.erase(lower.begin());
    // A prefix test after trimming, so ' Array of Double ' is lowered to 'array of double' and
    // maps to kSeries. The element name after 'array of ' is not checked.
    if (lower.rfind("array of ", 0) == 0) {
        kind = ParamKind::kSeries;
        return true;
    }
    return KindFromSimpleName(lower, kind);
}

Value ConvertTo(ParamKind kind, const Value& v) {
    switch (kind) {
        case ParamKind::kVariant:
        case ParamKind::kSeries:
            return v;
        case ParamKind::kInteger:
            return Value::Integer(ToInteger(v));
        case ParamKind::kByte:
            // Byte, Word and Cardinal keep only the low 8, 16 or 32 bits, so 300 as Byte is 44 and
            // -1 as Word is 65535.
            return Value::Integer(ToInteger(v) & 0xFF);
        case ParamKind::kWord:
            return Value::Integer(ToInteger(v) & 0xFFFF);
        case ParamKind::kCardinal:
            return Value::Integer(ToInteger(v) & 0xFFFFFFFF);
        case ParamKind::kDouble:
            return Value::Real(ToDouble(v));
        case ParamKind::kString:
            return Value::Text(ToText(v));
        case ParamKind::kBoolean:
            return Value::Boolean(ToBoolean(v));
    }
    // Reached only for a value outside the listed enumerators.
    return v;
}

Value ConvertTo(ParamKind kind, Value&& v) {
    // already is the value kind that needs no conversion. For Byte, Word and Cardinal it matches
    // no Integer, so an Integer still goes through the masking overload.
    Value::Kind already = Value::Kind::kNull;
    switch (kind) {
        case ParamKind::kVariant:
        case ParamKind::kSeries:
            return std::move(v);
        case ParamKind::kInteger:
            already = Value::Kind::kInteger;
            break;
        case ParamKind::kDouble:
            already = Value::Kind::kDouble;
            break;
        case ParamKind::kString:
            already = Value::Kind::kString;
            break;
        case ParamKind::kBoolean:
            already = Value::Kind::kBoolean;
            break;
        case ParamKind::kByte:
        case ParamKind::kWord:
        case ParamKind::kCardinal:
            break;
    }
    if (v.kind() == already) return std::move(v);
    // Conversion goes through the copying overload, which reads v and builds a fresh value.
    return ConvertTo(kind, static_cast<const Value&>(v));
}

Value ZeroOf(ParamKind kind) {
    switch (kind) {
        case ParamKind::kVariant:
            return Value();
        case ParamKind::kSeries:
            // A series variable starts as an empty series, not as Null.
            return Value::Array(Series{});
        case ParamKind::kDouble:
            return Value::Real(0);
        case ParamKind::kString:
            return Value::Text("");
        case ParamKind::kBoolean:
            return Value::Boolean(false);
        // The integer kinds, Byte, Word and Cardinal included, start at Integer 0.
        default:
            return Value::Integer(0);
    }
}

}  // namespace cl::indicator::script
