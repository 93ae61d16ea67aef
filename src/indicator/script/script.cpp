/*
 * Keeps the host's registrations (constants, variables and routines) in one case-insensitive name
 * table, with a slot vector for variable start values, and keeps the program text as lines that
 * Compile turns into a Program. Every change to registrations, syntax or text drops the compiled
 * program, so Execute refuses to run until Compile succeeds again. Execute copies the program's
 * initial slots into the runtime, refills both budgets and runs the body. Errors from compiling or
 * running are caught and stored as a message and a "line:column" position instead of escaping.
 */
#include "indicator/script/script.h"

#include <stdexcept>

#include "indicator/script/declaration.h"
#include "indicator/script/lexer.h"

namespace cl::indicator::script {

namespace {

// Resolves a type name through KindFromTypeName and turns a failed lookup into
// std::invalid_argument, so AddConst and AddVariable reject a bad type name even when the name is
// already registered.
ParamKind TypeOrThrow(std::string_view type_name) {
    ParamKind kind;
    if (!KindFromTypeName(type_name, kind)) {
        throw std::invalid_argument("Unknown type name '" + std::string(type_name) + "'");
    }
    return kind;
}

}  // namespace

void Script::Clear() {
    syntax_ = "PascalScript";
    globals_.clear();
    global_slots_.clear();
    routines_.clear();
    lines_.clear();
    program_ = Program();
    runtime_ = Runtime();
    compiled_ = false;
    error_msg_.clear();
    error_pos_.clear();
}

// Called after every change a compiled program depends on; the old Program is released, not kept,
// so no body built against earlier names or text can still run.
void Script::Invalidate() {
    compiled_ = false;
    program_ = Program();
}

void Script::SetSyntaxType(std::string_view name) {
    syntax_ = std::string(name);
    Invalidate();
}

void Script::AddConst(std::string_view name, std::string_view type_name, const Value& value) {
    ParamKind kind = TypeOrThrow(type_name);
    std::string key = AsciiLower(name);
    // A name already in the table, of any kind, keeps its entry; the type was checked above, but
    // the value is never converted here, so a bad value for a taken name raises nothing.
    if (globals_.count(key)) return;
    NameEntry s;
    s.kind = NameEntry::Kind::kConstant;
    s.type = kind;
    s.constant = ConvertTo(kind, value);
    globals_.emplace(std::move(key), std::move(s));
    Invalidate();
}

void Script::AddVariable(std::string_view name, std::string_view type_name, const Value& value) {
    ParamKind kind = TypeOrThrow(type_name);
    // The value is converted before the lookup, so one that does not fit the type raises even when
    // the name belongs to a constant or routine.
    Value initial = value.IsNull() ? Value() : ConvertTo(kind, value);
    std::string key = AsciiLower(name);
    auto it = globals_.find(key);
    if (it != globals_.end()) {
        // Registering a variable again reuses its slot and changes only its type and start value;
        // a name held by a constant or routine is left alone without an error.
        if (it->second.kind == NameEntry::Kind::kVariable) {
            it->second.type = kind;
            global_slots_[static_cast<std::size_t>(it->second.slot)] = std::move(initial);
            Invalidate();
        }
        return;
    }
    NameEntry s;
    s.kind = NameEntry::Kind::kVariable;
    s.type = kind;
    // Slots are given out in registration order and removed only by Clear, so an entry's slot is
    // always a valid index into global_slots_.
    s.slot = static_cast<int>(global_slots_.size());
    global_slots_.push_back(std::move(initial));
    globals_.emplace(std::move(key), std::move(s));
    Invalidate();
}

void Script::AddMethod(std::string_view declaration, ExternalCallback callback) {
    RoutineDecl decl = ParseDeclaration(declaration);
    std::string key = AsciiLower(decl.name);
    if (globals_.count(key)) return;
    // routines_ is a deque, so push_back leaves earlier routines where they are and the pointer
    // kept in each name entry stays valid as more are added.
    routines_.push_back(Routine{std::move(decl), std::move(callback)});
    NameEntry s;
    s.kind = NameEntry::Kind::kRoutine;
    s.routine = &routines_.back();
    globals_.emplace(std::move(key), std::move(s));
    Invalidate();
}

void Script::SetLines(std::vector<std::string> lines) {
    lines_ = std::move(lines);
    Invalidate();
}

void Script::SetText(std::string_view text) {
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(cur));
            cur.clear();
            // A "\r\n" pair counts as one break: "a\r\nb" gives {"a","b"}, while "a\n\rb" gives
            // {"a","","b"}.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    // The text after the last break always becomes a line, so "a\n" gives {"a",""} and empty text
    // gives one empty line.
    lines.push_back(std::move(cur));
    SetLines(std::move(lines));
}

void Script::SetError(const std::string& msg, SourcePos pos) {
    error_msg_ = msg;
    error_pos_ = pos.line > 0 ? std::to_string(pos.line) + ":" + std::to_string(pos.column) : "";
}

bool Script::Compile() {
    // Invalidating first means a failed compile leaves no runnable program from an earlier
    // success.
    Invalidate();
    error_msg_.clear();
    error_pos_.clear();
    if (AsciiLower(syntax_) != "pascalscript") {
        SetError("Unknown syntax '" + syntax_ + "'", {});
        return false;
    }
    std::string text;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        // Lines are joined with single '\n' separators, so line n of the joined text is
        // lines_[n-1] and parser positions match Lines().
        if (i) text += '\n';
        text += lines_[i];
    }
    try {
        program_ = ParseProgram(text, globals_, global_slots_);
    } catch (const EScriptError& e) {
        SetError(e.what(), e.pos());
        return false;
    }
    compiled_ = true;
    return true;
}

bool Script::Execute() {
    if (!compiled_) {
        SetError("The program has not been compiled", {});
        return false;
    }
    error_msg_.clear();
    error_pos_.clear();
    // Each run starts from the compiled initial slot values, so values a previous run wrote do not
    // carry over; both budgets are refilled too.
    runtime_.slots.assign(program_.initial_slots.begin(), program_.initial_slots.end());
    runtime_.loop_budget = loop_limit_;
    runtime_.work_budget = work_budget_;
    try {
        program_.body->Exec(runtime_);
    } catch (const EScriptError& e) {
        SetError(e.what(), e.pos());
        return false;
    } catch (const std::exception& e) {
        SetError(e.what(), {});
        return false;
    }
    return true;
}

void Script::ChargeWork(std::int64_t units) {
    // The charge is taken before the check: with 10 units left, a charge of 10 leaves 0 and
    // passes, while 11 leaves -1 and raises; WorkSpent then includes the overshoot.
    runtime_.work_budget -= units;
    if (runtime_.work_budget < 0) throw EWorkBudgetExceeded();
}

Value Script::GetVariable(std::string_view name) const {
    auto it = globals_.find(AsciiLower(name));
    // Unknown names, constants and routines all answer Null.
    if (it == globals_.end() || it->second.kind != NameEntry::Kind::kVariable) return Value();
    auto slot = static_cast<std::size_t>(it->second.slot);
    // After a run the runtime slots hold what the program left; before any run they are empty and
    // the registered start value is returned instead.
    if (slot < runtime_.slots.size()) return runtime_.slots[slot];
    return slot < global_slots_.size() ? global_slots_[slot] : Value();
}

}  // namespace cl::indicator::script
