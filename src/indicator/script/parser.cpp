/*
 * Compiles formula text by recursive descent, straight from the token list into statement and
 * expression nodes. A Parser tokenizes once and walks the tokens with one cursor. It resolves each
 * name when it meets it, first against a stack of block scopes and then against the host's table,
 * so nodes carry slot indexes rather than names. Every variable declaration appends to one slot
 * vector, which starts as the host's slots and ends up as the program's initial slots. Depth
 * counters bound the recursion, and a loop counter decides where break and continue are allowed.
 */
#include "indicator/script/parser.h"

#include <algorithm>
#include <initializer_list>

#include "indicator/script/lexer.h"

namespace cl::indicator::script {

namespace {

// Deep enough for any formula a person writes; shallow enough that a
// pathological text fails with a message instead of exhausting the stack.
constexpr int kMaxNesting = 200;

// Run moves slots_ into its result, so each instance compiles one text.
class Parser {
  public:
    // Tokenizes the whole text up front; after that the cursor only moves forward through toks_.
    Parser(std::string_view text, const SymbolTable& globals, std::vector<Value> slots)
        : toks_(Tokenize(text)), globals_(globals), slots_(std::move(slots)) {}

    Program Run() {
        Program p;
        // The program name is read and discarded; nothing refers to it.
        if (IsKeyword(Keyword::kProgram)) {
            Next();
            ExpectIdentifier();
            Expect(Symbol::kSemicolon, "';'");
        }
        // Outermost scope, for the var and const sections; it stays on the stack through the body,
        // which pushes its own scope on top.
        scopes_.emplace_back();
        // Var and const sections may repeat and interleave; each section goes on while the next
        // token is an identifier, so "var a: Integer; b := 1; const k = 2; var c: Double;" is
        // accepted.
        for (;;) {
            if (IsKeyword(Keyword::kVar)) {
                Next();
                do {
                    ParseVarDeclaration();
                    Expect(Symbol::kSemicolon, "';'");
                } while (Cur().kind == TokenKind::kIdentifier);
            } else if (IsKeyword(Keyword::kConst)) {
                Next();
                do {
                    ParseConstDeclaration();
                    Expect(Symbol::kSemicolon, "';'");
                } while (Cur().kind == TokenKind::kIdentifier);
            } else {
                break;
            }
        }
        // Declarations end at the first token that is neither 'var' nor 'const'; anything but
        // 'begin' there is an error.
        if (!IsKeyword(Keyword::kBegin)) Unexpected("'begin'");
        p.body = ParseCompound();
        Expect(Symbol::kDot, "'.'");
        // Like any Pascal compiler, text after the final "end." is not read.
        p.initial_slots = std::move(slots_);
        return p;
    }

  private:
    // ---- tokens ----
    const Token& Cur() const { return toks_[i_]; }
    // Stays on the final kEnd token, so Cur() stays valid however often Next is called at the end
    // of the text; this relies on toks_ ending with a kEnd token.
    void Next() {
        if (Cur().kind != TokenKind::kEnd) ++i_;
    }
    bool IsSymbol(Symbol s) const { return Cur().kind == TokenKind::kSymbol && Cur().symbol == s; }
    bool IsKeyword(Keyword k) const {
        return Cur().kind == TokenKind::kKeyword && Cur().keyword == k;
    }
    [[noreturn]] void Fail(const std::string& msg, SourcePos pos) const {
        throw EScriptError(msg, pos);
    }
    [[noreturn]] void Unexpected(const std::string& expected) const {
        // Builds messages such as "';' expected but <token> found", always at the current token's
        // position.
        Fail(expected + " expected but " + Describe(Cur()) + " found", Cur().pos);
    }
    void Expect(Symbol s, const char* text) {
        if (!IsSymbol(s)) Unexpected(text);
        Next();
    }
    void ExpectKeyword(Keyword k, const char* text) {
        if (!IsKeyword(k)) Unexpected(text);
        Next();
    }
    // The reference points into toks_, which is not changed after construction, so callers may
    // keep it after Next moves on; ParseVarDeclaration stores such pointers.
    const Token& ExpectIdentifier() {
        if (Cur().kind != TokenKind::kIdentifier) Unexpected("Identifier");
        const Token& t = Cur();
        Next();
        return t;
    }

    // ---- names ----
    const NameEntry* Lookup(const std::string& lower) const {
        // Searches the innermost scope first, then the outer ones, then the host's names, so a
        // declaration shadows any outer or host name spelled the same. Built-in routines and True,
        // False, Null are not searched here; callers try them only when this returns null.
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            auto f = it->find(lower);
            if (f != it->end()) return &f->second;
        }
        auto g = globals_.find(lower);
        if (g != globals_.end()) return &g->second;
        return nullptr;
    }

    static const Value* BuiltinConstant(const std::string& lower) {
        // These are function-local statics, so the returned pointers stay valid for the life of
        // the process.
        static const Value kTrue = Value::Boolean(true);
        static const Value kFalse = Value::Boolean(false);
        static const Value kNull;
        if (lower == "true") return &kTrue;
        if (lower == "false") return &kFalse;
        if (lower == "null") return &kNull;
        return nullptr;
    }

    int DeclareVariable(const Token& name, ParamKind type, Value initial) {
        // Only the innermost scope is checked for duplicates, so a nested block may redeclare and
        // shadow an outer name.
        auto& scope = scopes_.back();
        if (scope.count(name.lower)) Fail("Identifier redeclared: '" + name.text + "'", name.pos);
        NameEntry s;
        s.kind = NameEntry::Kind::kVariable;
        // The slot index is the vector size before the push, which is also the value returned
        // below. For example, with three host slots the first declared variable gets slot 3.
        s.slot = static_cast<int>(slots_.size());
        s.type = type;
        slots_.push_back(std::move(initial));
        scope.emplace(name.lower, std::move(s));
        return static_cast<int>(slots_.size()) - 1;
    }

    ParamKind ParseType() {
        // In "array of X", X is only consumed; every array type is a series, whatever the element
        // name.
        if (IsKeyword(Keyword::kArray)) {
            Next();
            ExpectKeyword(Keyword::kOf, "'of'");
            ExpectIdentifier();
            return ParamKind::kSeries;
        }
        const Token& t = ExpectIdentifier();
        ParamKind kind;
        if (!KindFromTypeName(t.lower, kind)) Fail("Unknown type '" + t.text + "'", t.pos);
        return kind;
    }

    Value ConstantOf(const ExprPtr& e, const char* what) const {
        // Constant() is non-null only for expressions folded while parsing; a variable or a call
        // is rejected here.
        if (!e->Constant()) Fail(std::string(what) + " must be a constant expression", e->pos());
        return *e->Constant();
    }

    // "a, b: Integer", "a: Double = 1.5" or (inline) "a := 5".
    void ParseVarDeclaration() {
        std::vector<const Token*> names;
        names.push_back(&ExpectIdentifier());
        while (IsSymbol(Symbol::kComma)) {
            Next();
            names.push_back(&ExpectIdentifier());
        }
        ParamKind type = ParamKind::kVariant;
        bool typed = false;
        if (IsSymbol(Symbol::kColon)) {
            Next();
            type = ParseType();
            typed = true;
        }
        ExprPtr init;
        // Both '=' and ':=' introduce an initializer.
        if (IsSymbol(Symbol::kEq) || IsSymbol(Symbol::kAssign)) {
            Next();
            init = ParseExpression();
        }
        // A declaration needs a type, an initializer or both; a bare "a;" reports the missing ':'.
        if (!typed && !init) Unexpected("':'");
        // Only one name may take an initializer, so the std::move(init) in the loop below runs at
        // most once.
        if (init && names.size() > 1) {
            Fail("Only one variable can be initialized at a time", init->pos());
        }
        for (const Token* n : names) {
            // A typed variable starts at its type's zero and an untyped one at Null, so the slot
            // holds a value before any initializer runs.
            int slot = DeclareVariable(*n, type, typed ? ZeroOf(type) : Value());
            if (init) {
                // A constant initializer is written into the slot at compile time. When a type is
                // given, the value is converted first, so a failed conversion is reported at the
                // initializer's position.
                if (init->Constant()) {
                    Value v = *init->Constant();
                    if (typed) {
                        try {
                            v = ConvertTo(type, v);
                        } catch (const std::exception& e) {
                            Fail(e.what(), init->pos());
                        }
                    }
                    slots_[static_cast<std::size_t>(slot)] = std::move(v);
                } else {
                    // A declaration yields no statement, so the assignment waits in pending_init_.
                    // The first ParseStatementList iteration that runs after it moves the queue
                    // into that list's output, ahead of the statement just parsed. This includes
                    // the queue of a top-level var section.
                    pending_init_.push_back(MakeAssign(slot, std::move(init), n->pos));
                }
            }
        }
    }

    void ParseConstDeclaration() {
        // The value is parsed before the name is entered, so a constant cannot refer to itself.
        // Later uses become literals of the stored value (see ParseName).
        const Token& name = ExpectIdentifier();
        Expect(Symbol::kEq, "'='");
        ExprPtr e = ParseExpression();
        auto& scope = scopes_.back();
        if (scope.count(name.lower)) Fail("Identifier redeclared: '" + name.text + "'", name.pos);
        NameEntry s;
        s.kind = NameEntry::Kind::kConstant;
        s.constant = ConstantOf(e, "A constant's value");
        scope.emplace(name.lower, std::move(s));
    }

    // ---- statements ----
    StmtPtr ParseCompound() {
        // Each begin...end block opens its own scope, so an inline "var" is visible from its
        // declaration to the matching 'end' and no further.
        SourcePos pos = Cur().pos;
        ExpectKeyword(Keyword::kBegin, "'begin'");
        scopes_.emplace_back();
        std::vector<StmtPtr> body = ParseStatementList({Keyword::kEnd});
        scopes_.pop_back();
        ExpectKeyword(Keyword::kEnd, "'end'");
        return MakeBlock(std::move(body), pos);
    }

    std::vector<StmtPtr> ParseStatementList(std::initializer_list<Keyword> terminators) {
        std::vector<StmtPtr> out;
        // Terminators are checked only where no ';' followed. In "a := 1; end" the list ends
        // through the empty statement parsed after the ';'.
        auto at_terminator = [&] {
            return std::any_of(terminators.begin(), terminators.end(),
                               [&](Keyword k) { return IsKeyword(k); });
        };
        for (;;) {
            StmtPtr s;
            if (IsKeyword(Keyword::kVar)) {
                // Inline declaration, visible to the end of the enclosing block.
                Next();
                // An inline declaration yields no statement of its own, so s stays null.
                ParseVarDeclaration();
            } else {
                s = ParseStatement();
            }
            // "var x := expr" compiles to its assignment, in statement order.
            for (auto& init : pending_init_) out.push_back(std::move(init));
            // The moved-from entries stay in the vector, so it must be cleared or they would be
            // emitted again as null statements.
            pending_init_.clear();
            if (s) out.push_back(std::move(s));
            if (IsSymbol(Symbol::kSemicolon)) {
                Next();
                continue;
            }
            if (at_terminator()) return out;
            // At the end of the text, the message names the word this list is waiting for: 'until'
            // for a repeat body, 'end' otherwise.
            if (Cur().kind == TokenKind::kEnd) {
                Unexpected(*terminators.begin() == Keyword::kUntil ? "'until'" : "'end'");
            }
            // Any other token after a statement means a missing separator; for example, "a := 1 b
            // := 2" reports "';' expected".
            Unexpected("';'");
        }
    }

    bool StartsEmptyStatement() const {
        // These tokens may follow a statement, so seeing one here means an empty statement, as in
        // "begin ; end" or "if c then else x := 1"; the caller gets null.
        return IsSymbol(Symbol::kSemicolon) || IsKeyword(Keyword::kEnd) ||
               IsKeyword(Keyword::kUntil) || IsKeyword(Keyword::kElse) ||
               Cur().kind == TokenKind::kEnd;
    }

    StmtPtr ParseStatement() {
        if (StartsEmptyStatement()) return nullptr;
        // depth_ is shared with expression parsing, so statement and expression nesting count
        // against the single kMaxNesting limit.
        if (++depth_ > kMaxNesting) Fail("Statements nested too deeply", Cur().pos);
        StmtPtr s = ParseStatementBody();
        --depth_;
        return s;
    }

    StmtPtr ParseStatementBody() {
        const Token& t = Cur();
        if (t.kind == TokenKind::kKeyword) {
            switch (t.keyword) {
                case Keyword::kBegin:
                    return ParseCompound();
                case Keyword::kIf:
                    return ParseIf();
                case Keyword::kFor:
                    return ParseFor();
                case Keyword::kWhile:
                    return ParseWhile();
                case Keyword::kRepeat:
                    return ParseRepeat();
                case Keyword::kCase:
                    return ParseCase();
                default:
                    Unexpected("Statement");
            }
        }
        if (t.kind != TokenKind::kIdentifier) Unexpected("Statement");
        const NameEntry* sym = Lookup(t.lower);
        if (!sym) {
            // These three words act as control flow only when no declared name shadows them; a
            // variable called "break" is assigned like any other.
            if (t.lower == "exit" || t.lower == "break" || t.lower == "continue") {
                return ParseFlowStatement();
            }
            Fail("Undeclared identifier: '" + t.text + "'", t.pos);
        }
        // as_value false lets a procedure be called here; ParseCall rejects procedures only where
        // a value is needed.
        if (sym->kind == NameEntry::Kind::kRoutine) {
            ExprPtr call = ParseCall(*sym->routine, t, /*as_value=*/false);
            return MakeCallStmt(std::move(call), t.pos);
        }
        if (sym->kind == NameEntry::Kind::kConstant) {
            Fail("Cannot assign to the constant '" + t.text + "'", t.pos);
        }
        Next();
        int slot = sym->slot;
        // "x[i] := v" writes through an index. In both forms the recorded position is that of
        // ':=', not of the name.
        if (IsSymbol(Symbol::kLBracket)) {
            Next();
            ExprPtr index = ParseExpression();
            if (IsSymbol(Symbol::kComma)) Fail("Series have one index", Cur().pos);
            Expect(Symbol::kRBracket, "']'");
            SourcePos at = Cur().pos;
            Expect(Symbol::kAssign, "':='");
            return MakeIndexAssign(slot, std::move(index), ParseExpression(), at);
        }
        SourcePos at = Cur().pos;
        Expect(Symbol::kAssign, "':='");
        return MakeAssign(slot, ParseExpression(), at);
    }

    StmtPtr ParseFlowStatement() {
        const Token& t = Cur();
        Next();
        // "exit()", "break()" and "continue()" are accepted with empty parentheses; any argument
        // is an error.
        if (IsSymbol(Symbol::kLParen)) {
            Next();
            Expect(Symbol::kRParen, "')'");
        }
        if (t.lower == "exit") return MakeFlow(Flow::kExit, t.pos);
        // 'exit' is valid anywhere; 'break' and 'continue' need at least one loop body open around
        // the cursor, as counted by loop_depth_.
        if (loop_depth_ == 0) Fail("'" + t.text + "' outside a loop", t.pos);
        return MakeFlow(t.lower == "break" ? Flow::kBreak : Flow::kContinue, t.pos);
    }

    StmtPtr ParseIf() {
        SourcePos pos = Cur().pos;
        Next();
        ExprPtr cond = ParseExpression();
        ExpectKeyword(Keyword::kThen, "'then'");
        StmtPtr then_branch = ParseStatement();
        StmtPtr else_branch;
        // The inner ParseStatement takes an 'else' first, so in "if a then if b then x := 1 else y
        // := 2" the else belongs to the inner if.
        if (IsKeyword(Keyword::kElse)) {
            Next();
            else_branch = ParseStatement();
        }
        return MakeIf(std::move(cond), std::move(then_branch), std::move(else_branch), pos);
    }

    StmtPtr ParseLoopBody() {
        // Only the body counts as inside the loop; bounds and conditions are expressions and hold
        // no statements.
        ++loop_depth_;
        StmtPtr body = ParseStatement();
        --loop_depth_;
        return body;
    }

    StmtPtr ParseFor() {
        SourcePos pos = Cur().pos;
        Next();
        int slot = -1;
        // "for var i" declares i for this loop alone, so the next loop of
        // the formula may declare its own i.
        bool own_scope = false;
        // A "for var" counter is always an Integer slot that starts at 0; an optional ": type" is
        // parsed and ignored.
        if (IsKeyword(Keyword::kVar)) {
            scopes_.emplace_back();
            own_scope = true;
            Next();
            const Token& name = ExpectIdentifier();
            if (IsSymbol(Symbol::kColon)) {
                Next();
                ParseType();
            }
            slot = DeclareVariable(name, ParamKind::kInteger, Value::Integer(0));
        } else {
            // An existing variable of any declared type may serve as the counter; constants and
            // routines are rejected.
            const Token& name = ExpectIdentifier();
            const NameEntry* sym = Lookup(name.lower);
            if (!sym) Fail("Undeclared identifier: '" + name.text + "'", name.pos);
            if (sym->kind != NameEntry::Kind::kVariable) {
                Fail("'" + name.text + "' cannot be a loop counter: it is not a variable",
                     name.pos);
            }
            slot = sym->slot;
        }
        Expect(Symbol::kAssign, "':='");
        ExprPtr from = ParseExpression();
        bool downto = false;
        if (IsKeyword(Keyword::kDownto)) {
            downto = true;
            Next();
        } else {
            ExpectKeyword(Keyword::kTo, "'to' or 'downto'");
        }
        ExprPtr to = ParseExpression();
        ExpectKeyword(Keyword::kDo, "'do'");
        StmtPtr body = ParseLoopBody();
        // The scope closes after the body, so the counter is visible inside it and a later "for
        // var" may declare the same name.
        if (own_scope) scopes_.pop_back();
        return MakeFor(slot, std::move(from), std::move(to), downto, std::move(body), pos);
    }

    StmtPtr ParseWhile() {
        SourcePos pos = Cur().pos;
        Next();
        ExprPtr cond = ParseExpression();
        ExpectKeyword(Keyword::kDo, "'do'");
        return MakeWhile(std::move(cond), ParseLoopBody(), pos);
    }

    StmtPtr ParseRepeat() {
        SourcePos pos = Cur().pos;
        Next();
        // A repeat body is a statement list rather than a single statement, with a scope and a
        // loop level of its own.
        ++loop_depth_;
        scopes_.emplace_back();
        std::vector<StmtPtr> body = ParseStatementList({Keyword::kUntil});
        // The scope closes before 'until', so a variable declared inline in the body cannot be
        // used in the until condition.
        scopes_.pop_back();
        --loop_depth_;
        ExpectKeyword(Keyword::kUntil, "'until'");
        ExprPtr cond = ParseExpression();
        return MakeRepeat(std::move(body), std::move(cond), pos);
    }

    StmtPtr ParseCase() {
        SourcePos pos = Cur().pos;
        Next();
        ExprPtr selector = ParseExpression();
        ExpectKeyword(Keyword::kOf, "'of'");
        std::vector<CaseBranch> branches;
        StmtPtr else_branch;
        // Branches run until 'end' or 'else'. The ';' after the last branch is optional, so "1: a
        // := 1; 2: b := 2 end" and the same text with "; end" both parse.
        while (!IsKeyword(Keyword::kEnd) && !IsKeyword(Keyword::kElse)) {
            CaseBranch br;
            for (;;) {
                CaseLabel label;
                // Each label must fold to a constant. "low..high" gives a range and commas list
                // several labels, as in "1, 3..5: x := 1".
                label.low = ConstantOf(ParseExpression(), "A case label");
                if (IsSymbol(Symbol::kDotDot)) {
                    Next();
                    label.high = ConstantOf(ParseExpression(), "A case label");
                }
                br.labels.push_back(std::move(label));
                if (!IsSymbol(Symbol::kComma)) break;
                Next();
            }
            Expect(Symbol::kColon, "':'");
            br.body = ParseStatement();
            branches.push_back(std::move(br));
            if (IsSymbol(Symbol::kSemicolon)) {
                Next();
            } else if (!IsKeyword(Keyword::kEnd) && !IsKeyword(Keyword::kElse)) {
                Unexpected("';'");
            }
        }
        if (IsKeyword(Keyword::kElse)) {
            SourcePos else_pos = Cur().pos;
            Next();
            scopes_.emplace_back();
            // Unlike a branch, the else part is a whole statement list up to 'end', in its own
            // scope, wrapped into one block.
            else_branch = MakeBlock(ParseStatementList({Keyword::kEnd}), else_pos);
            scopes_.pop_back();
        }
        ExpectKeyword(Keyword::kEnd, "'end'");
        return MakeCase(std::move(selector), std::move(branches), std::move(else_branch), pos);
    }

    // ---- expressions ----

    // One precedence level: operands joined left to right by the operators
    // `is_op` accepts. Constant leading operands fold; a longer run becomes
    // one flat chain, so its length costs no recursion.
    template <typename IsOp, typename Operand>
    ExprPtr ParseLevel(IsOp is_op, Operand operand) {
        // Trace of "1 + 2 + x + 3". 1 and 2 are both constant and no links exist yet, so left
        // becomes the node 1 + 2, which must report Constant() for folding to go on. x is not
        // constant and starts the links, and 3 then joins them as well. The result is a chain of
        // left plus two links. Folding only a leading run never reorders operands.
        ExprPtr left = operand();
        std::vector<ChainLink> links;
        BinaryOp op;
        while (is_op(Cur(), op)) {
            SourcePos pos = Cur().pos;
            Next();
            ExprPtr right = operand();
            if (links.empty() && left->Constant() && right->Constant()) {
                left = MakeBinary(op, std::move(left), std::move(right), pos);
            } else {
                links.push_back(ChainLink{op, std::move(right), pos});
            }
        }
        if (links.empty()) return left;
        // A single operator gives a plain binary node; only two or more operators form a chain.
        if (links.size() == 1) {
            return MakeBinary(links[0].op, std::move(left), std::move(links[0].operand),
                              links[0].pos);
        }
        return MakeChain(std::move(left), std::move(links));
    }

    ExprPtr ParseExpression() {
        // Each pair of parentheses costs two levels, one here and one in ParseFactor: "((x))" at
        // top level reaches depth 6. So roughly a hundred nested pairs reach the kMaxNesting limit
        // of 200.
        if (++depth_ > kMaxNesting) Fail("Expression nested too deeply", Cur().pos);
        // Relational operators bind loosest, then adding, then multiplying operators. So "a < b <
        // c" reads as (a < b) < c, and "a > 1 or b" reads as a > (1 or b), because 'or' is an
        // adding operator.
        ExprPtr e = ParseLevel(RelationalOp, [this] { return ParseSimple(); });
        --depth_;
        return e;
    }

    ExprPtr ParseSimple() {
        return ParseLevel(AddingOp, [this] { return ParseTerm(); });
    }

    ExprPtr ParseTerm() {
        return ParseLevel(MultiplyingOp, [this] { return ParseFactor(); });
    }

    ExprPtr ParseFactor() {
        if (++depth_ > kMaxNesting) Fail("Expression nested too deeply", Cur().pos);
        // Unary operators recurse through ParseFactor, so a run such as "- - x" also counts toward
        // the limit.
        ExprPtr e = ParsePostfix(ParsePrimary());
        --depth_;
        return e;
    }

    ExprPtr ParsePostfix(ExprPtr e) {
        // Each index wraps the expression once more: count it as nesting.
        const int depth = depth_;
        while (IsSymbol(Symbol::kLBracket)) {
            if (++depth_ > kMaxNesting) Fail("Expression nested too deeply", Cur().pos);
            SourcePos pos = Cur().pos;
            Next();
            ExprPtr index = ParseExpression();
            if (IsSymbol(Symbol::kComma)) Fail("Series have one index", Cur().pos);
            Expect(Symbol::kRBracket, "']'");
            e = MakeIndex(std::move(e), std::move(index), pos);
        }
        depth_ = depth;
        return e;
    }

    ExprPtr ParsePrimary() {
        const Token& t = Cur();
        SourcePos pos = t.pos;
        switch (t.kind) {
            case TokenKind::kInteger:
                Next();
                return MakeLiteral(Value::Integer(t.integer), pos);
            case TokenKind::kReal:
                Next();
                return MakeLiteral(Value::Real(t.real), pos);
            case TokenKind::kString:
                Next();
                return MakeLiteral(Value::Text(t.text), pos);
            case TokenKind::kIdentifier:
                return ParseName();
            case TokenKind::kKeyword:
                if (t.keyword == Keyword::kNot) {
                    Next();
                    // 'not' takes a single factor, so "not a = b" reads as (not a) = b.
                    return MakeUnary(UnaryOp::kNot, ParseFactor(), pos);
                }
                break;
            case TokenKind::kSymbol:
                if (t.symbol == Symbol::kLParen) {
                    Next();
                    ExprPtr e = ParseExpression();
                    Expect(Symbol::kRParen, "')'");
                    // Parentheses make no node of their own; the inner expression is returned as
                    // it is.
                    return e;
                }
                if (t.symbol == Symbol::kMinus) {
                    Next();
                    // The operand is a full factor, postfix included, so "-x[1]" negates the
                    // indexed value, and "-a * b" reads as (-a) * b.
                    return MakeUnary(UnaryOp::kNeg, ParseFactor(), pos);
                }
                if (t.symbol == Symbol::kPlus) {
                    Next();
                    return MakeUnary(UnaryOp::kPlus, ParseFactor(), pos);
                }
                break;
            default:
                break;
        }
        Unexpected("Expression");
    }

    ExprPtr ParseName() {
        const Token& t = Cur();
        // Declared names come first, then built-in routines, then True, False and Null, so a host
        // or program name hides a built-in spelled the same.
        const NameEntry* sym = Lookup(t.lower);
        if (sym) {
            switch (sym->kind) {
                case NameEntry::Kind::kVariable:
                    Next();
                    return MakeVariable(sym->slot, t.pos);
                case NameEntry::Kind::kConstant:
                    Next();
                    // Constants are inlined as literals, so they fold with neighbouring constants
                    // in ParseLevel.
                    return MakeLiteral(sym->constant, t.pos);
                case NameEntry::Kind::kRoutine:
                    return ParseCall(*sym->routine, t, /*as_value=*/true);
            }
        }
        if (const Builtin* b = FindBuiltin(t.lower)) {
            Next();
            std::vector<ExprPtr> args = ParseArguments();
            // Built-ins take a fixed number of arguments; one written without parentheses counts
            // as having none.
            CheckArity(t, args.size(), static_cast<std::size_t>(b->arity));
            return MakeBuiltinCall(b, std::move(args), t.pos);
        }
        if (const Value* v = BuiltinConstant(t.lower)) {
            Next();
            return MakeLiteral(*v, t.pos);
        }
        Fail("Undeclared identifier: '" + t.text + "'", t.pos);
    }

    std::vector<ExprPtr> ParseArguments() {
        std::vector<ExprPtr> args;
        // Without '(' the call has no arguments, so "f" and "f()" compile alike.
        if (!IsSymbol(Symbol::kLParen)) return args;
        Next();
        if (IsSymbol(Symbol::kRParen)) {
            Next();
            return args;
        }
        for (;;) {
            args.push_back(ParseExpression());
            if (!IsSymbol(Symbol::kComma)) break;
            Next();
        }
        Expect(Symbol::kRParen, "')'");
        return args;
    }

    void CheckArity(const Token& name, std::size_t given, std::size_t wanted) const {
        // The count must match exactly; parameters are never optional.
        if (given < wanted) {
            Fail("Not enough actual parameters for '" + name.text + "' (it takes " +
                     std::to_string(wanted) + ")",
                 name.pos);
        }
        if (given > wanted) {
            Fail("Too many actual parameters for '" + name.text + "' (it takes " +
                     std::to_string(wanted) + ")",
                 name.pos);
        }
    }

    ExprPtr ParseCall(const Routine& r, const Token& name, bool as_value) {
        // A procedure may stand only as a statement, while a function may appear in either place.
        if (as_value && !r.decl.is_function) {
            Fail("'" + name.text + "' is a procedure and has no value", name.pos);
        }
        Next();
        std::vector<ExprPtr> args = ParseArguments();
        CheckArity(name, args.size(), r.decl.params.size());
        return MakeCall(&r, std::move(args), name.pos);
    }

    std::vector<Token> toks_;
    // Index of the current token; it never moves past the final kEnd token.
    std::size_t i_ = 0;
    const SymbolTable& globals_;
    // Starts as the host's slots, grows in DeclareVariable and is moved out by Run.
    std::vector<Value> slots_;
    // Open scopes with the innermost at the back; the first entry is the scope of the declaration
    // sections.
    std::vector<std::unordered_map<std::string, NameEntry>> scopes_;
    // Assignments from non-constant initializers, waiting for a statement list to emit them.
    std::vector<StmtPtr> pending_init_;
    // Number of loop bodies open around the cursor; a nonzero value permits break and continue.
    int loop_depth_ = 0;
    // Combined nesting of statements, expressions, factors and indexes, checked against
    // kMaxNesting.
    int depth_ = 0;
};

}  // namespace

bool RelationalOp(const Token& t, BinaryOp& op) {
    if (t.kind != TokenKind::kSymbol) return false;
    switch (t.symbol) {
        case Symbol::kEq:
            op = BinaryOp::kEq;
            return true;
        case Symbol::kNe:
            op = BinaryOp::kNe;
            return true;
        case Symbol::kLt:
            op = BinaryOp::kLt;
            return true;
        case Symbol::kLe:
            op = BinaryOp::kLe;
            return true;
        case Symbol::kGt:
            op = BinaryOp::kGt;
            return true;
        case Symbol::kGe:
            op = BinaryOp::kGe;
            return true;
        default:
            return false;
    }
}

bool AddingOp(const Token& t, BinaryOp& op) {
    if (t.kind == TokenKind::kSymbol && t.symbol == Symbol::kPlus) {
        op = BinaryOp::kAdd;
    } else if (t.kind == TokenKind::kSymbol && t.symbol == Symbol::kMinus) {
        op = BinaryOp::kSub;
    } else if (t.kind == TokenKind::kKeyword && t.keyword == Keyword::kOr) {
        op = BinaryOp::kOr;
    } else if (t.kind == TokenKind::kKeyword && t.keyword == Keyword::kXor) {
        op = BinaryOp::kXor;
    } else {
        return false;
    }
    return true;
}

// 'and' sits with the multiplying operators, so "a = 1 and b = 2" reads as (a = (1 and b)) = 2,
// and comparisons joined by 'and' need parentheses.
bool MultiplyingOp(const Token& t, BinaryOp& op) {
    if (t.kind == TokenKind::kSymbol && t.symbol == Symbol::kStar) {
        op = BinaryOp::kMul;
    } else if (t.kind == TokenKind::kSymbol && t.symbol == Symbol::kSlash) {
        op = BinaryOp::kDiv;
    } else if (t.kind != TokenKind::kKeyword) {
        return false;
    } else if (t.keyword == Keyword::kDiv) {
        op = BinaryOp::kIntDiv;
    } else if (t.keyword == Keyword::kMod) {
        op = BinaryOp::kMod;
    } else if (t.keyword == Keyword::kAnd) {
        op = BinaryOp::kAnd;
    } else if (t.keyword == Keyword::kShl) {
        op = BinaryOp::kShl;
    } else if (t.keyword == Keyword::kShr) {
        op = BinaryOp::kShr;
    } else {
        return false;
    }
    return true;
}

// Each call builds a new Parser, so no scopes, depth or queued initializers carry over between
// compilations.
Program ParseProgram(std::string_view text, const SymbolTable& globals,
                     std::vector<Value> global_slots) {
    return Parser(text, globals, std::move(global_slots)).Run();
}

}  // namespace cl::indicator::script
