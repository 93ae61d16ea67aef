/*
 * Turns an indicator formula into a PascalScript program and runs it through the owned
 * interpreter. Translate builds the program text: a "begin" line, then a header that loads each
 * alias the formula names with GetInitArray and each parameter with GetParam, then the user's text
 * with its comments blanked, then "end.". It also registers the style constants, the variables and
 * the host routines. The calls must come in order: ResetParse, then SetDataScr (which compiles or
 * reuses the program), then the input series, then Execute. After a run, the drawing procedures'
 * outputs are read back through FRetList. FErrorLine counts the lines in front of the user's text,
 * so GetErrorPos can report the positions of the user's own lines.
 */
#include "indicator/parse_script.h"

#include <algorithm>

#include <array>
#include <charconv>
#include <unordered_map>

#include "indicator/indicator_functions.h"
#include "indicator/script/lexer.h"

namespace cl::indicator {

namespace {

using script::AsciiLower;
using script::EConversionError;
using script::ToInteger;

struct Alias {
    const char* alias;
    const char* series;
};
// Short and long aliases map to the same series, so "c" and "close" both load series "close";
// Translate declares an alias as a Double variable only when the formula names it.
constexpr std::array<Alias, 14> kAliases = {{
    {"open", "open"},
    {"o", "open"},
    {"high", "high"},
    {"h", "high"},
    {"close", "close"},
    {"c", "close"},
    {"low", "low"},
    {"l", "low"},
    {"accept", "accept"},
    {"acceptmoney", "acceptmoney"},
    {"vol", "vol"},
    {"hold", "hold"},
    {"avprice", "avprice"},
    {"avg", "avg"},
}};

struct StyleConstant {
    const char* name;
    int value;
};
// Translate registers each entry as an Integer constant of the program, under the name exactly as
// written here.
constexpr std::array<StyleConstant, 9> kStyleConstants = {{
    {"LINE", kStyleLine},
    {"VOLSTICK", kStyleVolStick},
    {"COLORSTICK", kStyleColorStick},
    {"LINESTICK", kStyleLineStick},
    {"DASHED", kStyleDashed},
    {"POINTDOT", kStylePointDot},
    {"KLINE", kStyleKLine},
    {"USAKLINE", kStyleUsaKLine},
    {"DouBleY", 200},
}};

// In the order they are registered: the input routines, the drawing
// procedures, the series functions.
constexpr std::array<const char*, 33> kDeclarations = {{
    "function GetInitArray(Name: String): array of Double;",
    "function GetParam(Name: String): Integer;",
    "procedure DrawLine(Index: array of Double; Name: String; Color: TColor; penSize: Byte; "
    "iType: WORD);",
    "procedure DrawKLine(Name: String; iType: WORD);",
    "procedure DrawIcon(Cond, Price: array of Double; iType: WORD);",
    "procedure STICKLINE(Cond: array of Double; pData1, pData2: Variant;iWidth, isEmpth: Byte; "
    "iColor: Integer);",
    "function MA(Item: array of Double; count: Integer): array of Double;",
    "function SUM(Item: array of Double; count: Integer): array of Double;",
    "function DMA(Item: array of Double; count: Integer): array of Double;",
    "function SMA(Item: array of Double; count, M: Integer): array of Double;",
    "function SAR(Count, S, M: Integer): array of Double;",
    "function EMA(Item: array of Double; count: Integer): array of Double;",
    "function DEVSQ(Item: array of Double; count: Integer): array of Double;",
    "function FORCAST(Item: array of Double; count: Integer): array of Double;",
    "function SLOPE(Item: array of Double; count: Integer): array of Double;",
    "function STDP(Item: array of Double; count: Integer): array of Double;",
    "function VAREX(Item: array of Double; count: Integer): array of Double;",
    "function STD(Item: array of Double; count: Integer): array of Double;",
    "function VARP(Item: array of Double; count: Integer): array of Double;",
    "function AVEDEV(Item: array of Double; count: Integer): array of Double;",
    "function HHV(Item: array of Double; count: Integer): array of Double;",
    "function LLV(Item: array of Double; count: Integer): array of Double;",
    "function REF(Item: array of Double; count: Integer): array of Double;",
    "function SUMBARS(Item: array of Double; count: Integer): array of Double;",
    "function WMA(Item: array of Double; count: Integer): array of Double;",
    "function RANGE(Item, Item2: Variant): array of Double;",
    "function BETWEEN(Item: array of Double; UpPos, DownPos: Variant): array of Double;",
    "function CROSS(Item1, Item2: array of Double): array of Double;",
    "function EVERY(Item: array of Double; count: Integer): array of Double;",
    "function EXIST(Item: array of Double; count: Integer): array of Double;",
    "function IFTHEN(Item: array of Double; UpPos, DownPos: Variant): array of Double;",
    "function MAX(Item1, Item2: Variant): array of Double;",
    "function MIN(Item1, Item2: Variant): array of Double;",
}};

// The routine name of a declaration ("function MA(Item: ...") as the
// interpreter hands it to the callbacks; a bare name as it is.
std::string_view RoutineName(std::string_view text) {
    // The keywords are matched case-sensitively at the very start of the text; when the text has
    // no "(", substr with npos yields everything after the keyword.
    for (std::string_view keyword : {"function ", "procedure "}) {
        if (text.substr(0, keyword.size()) == keyword) {
            text.remove_prefix(keyword.size());
            return text.substr(0, text.find('('));
        }
    }
    // Bare names, such as "EMA" handed in by ParseCallProc, come back unchanged, so callers can
    // pass either form.
    return text;
}

// The one-count window functions, dispatched by name.
using WindowFn = Value (*)(const Value&, std::int64_t);
const std::unordered_map<std::string, WindowFn>& WindowFunctions() {
    // Keys are upper case and lookup is exact, which matches both RoutineName of a kDeclarations
    // entry and the names the interpreter hands to ParseCallProc; the table is built on first use.
    static const std::unordered_map<std::string, WindowFn> table = {
        {"MA", &MA},       {"SUM", &SUM},         {"DMA", &DMA},     {"EMA", &EMA},
        {"DEVSQ", &DEVSQ}, {"FORCAST", &FORCAST}, {"SLOPE", &SLOPE}, {"STDP", &STDP},
        {"VAREX", &VAREX}, {"STD", &STD},         {"VARP", &VARP},   {"AVEDEV", &AVEDEV},
        {"HHV", &HHV},     {"LLV", &LLV},         {"REF", &REF},     {"SUMBARS", &SUMBARS},
        {"WMA", &WMA},     {"EVERY", &EVERY},     {"EXIST", &EXIST},
    };
    return table;
}

// EMA, DMA and REF touch each bar once; the other window functions look at
// a whole window for each bar, and the run's work budget is charged for it.
bool ChargesWindow(std::string_view nameOrDeclaration) {
    const std::string_view name = RoutineName(nameOrDeclaration);
    return name != "EMA" && name != "DMA" && name != "REF";
}

// The window function a declaration declares, or nullptr.
WindowFn WindowFunctionOf(std::string_view declaration) {
    const auto& windows = WindowFunctions();
    // The map's key type is std::string, so the view is copied to a string for the lookup.
    auto it = windows.find(std::string(RoutineName(declaration)));
    return it == windows.end() ? nullptr : it->second;
}

std::uint32_t Colour(const Value& v) {
    // The integer is truncated to 32 bits, so a colour outside that range wraps modulo 2^32.
    return static_cast<std::uint32_t>(ToInteger(v));
}

// Whether `text` holds `word` (any case) as a whole identifier. A word
// inside a string literal, or next to a character no identifier holds,
// counts too: that only loads one input more.
bool NamesWord(std::string_view text, std::string_view word) {
    auto ident = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    // Lower-casing both sides makes the match case-insensitive.
    const std::string lower = AsciiLower(text);
    const std::string w = AsciiLower(word);
    // Each search restarts one past the previous hit, so every occurrence is tried. Example with
    // word "c" in "calc c": the hit at 0 is followed by 'a', and the hit at 3 follows 'l', so both
    // fail; the hit at 5 follows a space and ends the text, so the result is true.
    for (std::size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
        const std::size_t end = at + w.size();
        // A hit counts only when the character before it is missing or not an identifier
        // character, and the same holds for the character after it.
        if ((at == 0 || !ident(lower[at - 1])) && (end == lower.size() || !ident(lower[end])))
            return true;
    }
    return false;
}

}  // namespace

// The host routines other than the window functions, each reached directly
// from its call (no name compared per call) and by name from the
// dispatchers.
struct TParseScript::Routines {
    using Fn = Value (*)(TParseScript&, std::span<Value>);
    struct Entry {
        const char* name;  // upper case, as the interpreter hands it
        Dispatcher dispatcher;
        Fn fn;
    };

    // Returns the input's data, or Null when no series was stored and the series source supplies
    // none.
    static Value GetInitArray(TParseScript& p, std::span<Value> a) {
        const TParseItem* item = p.InputItem(a[0].text());
        return item ? item->FData : Value();
    }
    static Value GetParam(TParseScript& p, std::span<Value> a) { return p.ParamValue(a[0].text()); }
    static Value DrawLine(TParseScript& p, std::span<Value> a) {
        // A non-series first argument is still published, with Null data, so the output appears in
        // the result list with its colour, pen and style.
        p.Publish(a[1].text(), a[0].IsSeries() ? a[0] : Value(), Colour(a[2]),
                  static_cast<std::uint8_t>(ToInteger(a[3])),
                  static_cast<std::uint16_t>(ToInteger(a[4])));
        return Value();
    }
    static Value DrawKLine(TParseScript& p, std::span<Value> a) {
        const auto style = static_cast<std::uint16_t>(ToInteger(a[1]));
        // Any style other than the two candle styles publishes nothing.
        if (style == kStyleKLine || style == kStyleUsaKLine)
            p.Publish(a[0].text(), Value(), 0, 0, style);
        return Value();
    }
    static Value DrawIcon(TParseScript& p, std::span<Value> a) {
        bool publish = true;
        // IconData may clear `publish`, and then no item is made. Generated names are the counter
        // followed by "11": counter 0 gives "011" and 1 gives "111". Execute resets the counter,
        // so each run repeats the same names in the same order.
        Value data = IconData(a[0], a[1], publish);
        if (publish) {
            TParseItem* item = p.Publish(std::to_string(p.IncInt()) + "11", data, 0, 0, kStyleIcon);
            item->FSubStyle = static_cast<std::uint32_t>(ToInteger(a[2]));
        }
        return Value();
    }
    static Value StickLine(TParseScript& p, std::span<Value> a) {
        StickData sticks = StickLineData(a[0], a[1], a[2]);
        TParseItem* item =
            p.Publish(std::to_string(p.IncInt()) + "11", sticks.data, Colour(a[5]), 0, kStyleStick);
        // FDataSec keeps only a series; anything else stores Null, which GetValueSecByPos reads as
        // empty bars.
        item->FDataSec = sticks.second.IsSeries() ? sticks.second : Value();
        const std::int64_t width = ToInteger(a[3]);
        // A width of 0 or above 10 becomes 10: 3 stays 3, while 0 and 12 both give 10. Param1
        // takes the hollow flag unchanged.
        item->SetParam(width == 0 || width > 10 ? 10.0 : static_cast<double>(width), 0);
        item->SetParam(static_cast<double>(ToInteger(a[4])), 1);
        return Value();
    }
    static Value Sma(TParseScript&, std::span<Value> a) {
        return SMA(a[0], ToInteger(a[1]), ToInteger(a[2]));
    }
    static Value Sar(TParseScript& p, std::span<Value> a) {
        // The series behind the aliases h and l: the chart hands in "high"
        // and "low", never series named "h" and "l".
        const Value high = p.InitArrayOf("h");
        // The charge is measured on the high series with the Count argument, before SAR runs.
        p.ChargeWindowWork(high, ToInteger(a[0]));
        return SAR(high, p.InitArrayOf("l"), ToInteger(a[0]), ToInteger(a[1]), ToInteger(a[2]));
    }
    static Value Range(TParseScript&, std::span<Value> a) { return RANGE(a[0], a[1]); }
    static Value Between(TParseScript&, std::span<Value> a) { return BETWEEN(a[0], a[1], a[2]); }
    static Value Cross(TParseScript&, std::span<Value> a) { return CROSS(a[0], a[1]); }
    static Value IfThen(TParseScript&, std::span<Value> a) { return IFTHEN(a[0], a[1], a[2]); }
    static Value Max(TParseScript&, std::span<Value> a) { return MAX(a[0], a[1]); }
    static Value Min(TParseScript&, std::span<Value> a) { return MIN(a[0], a[1]); }

    // Names are upper case. Find ignores case when Translate registers the routines; Dispatch
    // compares exactly, as the interpreter hands names in upper case.
    static constexpr Entry kTable[] = {
        {"GETINITARRAY", Dispatcher::kMain, &GetInitArray},
        {"GETPARAM", Dispatcher::kMain, &GetParam},
        {"DRAWLINE", Dispatcher::kCmd, &DrawLine},
        {"DRAWKLINE", Dispatcher::kCmd, &DrawKLine},
        {"DRAWICON", Dispatcher::kCmd, &DrawIcon},
        {"STICKLINE", Dispatcher::kCmd, &StickLine},
        {"SMA", Dispatcher::kParse, &Sma},
        {"SAR", Dispatcher::kParse, &Sar},
        {"RANGE", Dispatcher::kParse, &Range},
        {"BETWEEN", Dispatcher::kParse, &Between},
        {"CROSS", Dispatcher::kParse, &Cross},
        {"IFTHEN", Dispatcher::kParse, &IfThen},
        {"MAX", Dispatcher::kParse, &Max},
        {"MIN", Dispatcher::kParse, &Min},
    };

    // The routine of that name (case ignored), or nullptr.
    static const Entry* Find(std::string_view name) {
        for (const Entry& e : kTable) {
            if (script::SameIgnoringAsciiCase(e.name, name)) return &e;
        }
        return nullptr;
    }
    // What a dispatcher serves under exactly that name.
    static Value Dispatch(TParseScript& p, Dispatcher d, const std::string& name,
                          std::span<Value> a) {
        for (const Entry& e : kTable) {
            // An entry serves only its own dispatcher, so a name registered under another
            // dispatcher falls through to Null.
            if (e.dispatcher == d && name == e.name) return e.fn(p, a);
        }
        return Value();
    }
};

// The interpreter must exist before any translation; the alias table is loaded so the first
// Translate can declare the aliases.
TParseScript::TParseScript() : FfsScript(std::make_unique<script::Script>()) {
    LoadAliases();
}

TParseScript::~TParseScript() = default;

void TParseScript::LoadAliases() {
    // Emptied first so that reloading never duplicates the aliases.
    FValueList.Clear();
    for (const Alias& a : kAliases) FValueList.Add(a.alias, a.series);
}

void TParseScript::Clear() {
    FMemList.Clear();
    FRetList.clear();
}

void TParseScript::ResetParse(std::string_view tmpScr, std::string_view parseName) {
    // While a reset is pending, a second call is ignored completely, parseName included, until
    // SetDataScr clears FReset.
    if (FReset) return;
    if (!parseName.empty()) FParseName = std::string(parseName);
    // Evaluated before anything is cleared. FParseSrc holds the trimmed text of the last
    // successful compile, so passing the same formula counts as a full reset.
    const bool full = tmpScr.empty() || TrimBlanks(tmpScr) == FParseSrc;
    FReset = true;
    Clear();
    FParamList.Clear();
    // FParamList is now empty, so FParamValues empties too and stays aligned line by line.
    ReadParams();
    // The error-line offset is kept: it describes the program the
    // interpreter still holds, which SetDataScr may reuse.
    if (full) LoadAliases();
}

bool TParseScript::SetDataScr(std::string_view scr, const NameValueList* ParamList) {
    if (!FReset) return false;
    // Copying is skipped when the caller passes this object's own list.
    if (ParamList && ParamList != &FParamList) FParamList = *ParamList;
    ReadParams();
    std::vector<std::string> params;
    // Built by the same rule as Translate's list (empty names skipped, lower-cased, in list
    // order), so the comparison below is like for like; a change of order alone forces a
    // recompile.
    for (const auto& [name, value] : FParamList) {
        if (!name.empty()) params.push_back(AsciiLower(name));
    }
    // Cleared before translating, so even a failed compile needs a new ResetParse before the next
    // SetDataScr.
    FReset = false;
    if (FParseSrc.empty() || TrimBlanks(scr) != FParseSrc || params != FParseParams) {
        FCompiled = false;
        return Translate(scr);
    }
    FCompiled = true;
    return true;
}

void TParseScript::ReadParams() {
    FParamValues.clear();
    for (const auto& [name, text] : FParamList) {
        std::int64_t v = 0;
        const std::string_view digits = TrimBlanks(text);
        // The whole trimmed text must parse. "12" gives 12 and "-3" gives -3; "12a", "" and values
        // out of range for int64 read as non-integers.
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        const bool integer =
            !digits.empty() && ec == std::errc() && p == digits.data() + digits.size();
        // One entry per line of FParamList, empty names included, so ParamValue can index by line.
        FParamValues.push_back({integer, integer ? v : 0});
    }
}

Value TParseScript::ParamValue(const std::string& name) const {
    // Counts lines in step with FParamList to index FParamValues.
    std::size_t line = 0;
    for (const auto& [n, text] : FParamList) {
        if (script::SameIgnoringAsciiCase(n, name)) {
            const ParsedParam& v = FParamValues[line];
            if (!v.integer) {
                // The error is raised only when the formula reads the parameter during a run, not
                // when the list is set.
                throw EConversionError("Parameter " + name + " = '" + text + "' is not an integer");
            }
            return Value::Integer(v.value);
        }
        ++line;
    }
    return Value::Integer(-1);
}

bool TParseScript::Translate(std::string_view scr) {
    // Cleared first, so a failed compile leaves nothing that SetDataScr could reuse.
    FParseSrc.clear();
    FParseParams.clear();
    FErrorLine = 0;
    script::Script& s = *FfsScript;
    s.Clear();
    s.SetSyntaxType("PascalScript");
    for (const StyleConstant& c : kStyleConstants) {
        s.AddConst(c.name, "Integer", Value::Integer(c.value));
    }
    // An alias the text never names is neither declared nor loaded: every
    // variable is copied fresh at the start of each run.
    const std::string stripped = BlankComments(scr);
    // One flag per line of FValueList, read again in the same order by the header loop below.
    std::vector<bool> named;  // by line of FValueList
    for (const auto& [alias, series] : FValueList) {
        named.push_back(NamesWord(stripped, alias));
        if (named.back()) s.AddVariable(alias, "Double");
    }
    for (const char* d : kDeclarations) {
        // Each call goes straight to its routine: finding one by name on
        // every call cost more than a short series does.
        if (const WindowFn fn = WindowFunctionOf(d)) {
            const bool charged = ChargesWindow(d);
            // The name argument is ignored; each callback is bound to its function pointer and its
            // charging flag at translation time.
            s.AddMethod(d, [this, fn, charged](const std::string&, std::span<Value> a) {
                return RunWindow(fn, charged, a);
            });
        } else if (const Routines::Entry* r = Routines::Find(RoutineName(d))) {
            s.AddMethod(d, [this, fn = r->fn](const std::string&, std::span<Value> a) {
                return fn(*this, a);
            });
        }
    }

    // Every name the stripped text assigns becomes a Double variable of the program.
    for (const std::string& name : ScanAssignedNames(stripped)) s.AddVariable(name, "Double");

    // Only the aliases the text names are loaded at the start of a run, so a
    // run reads (and a series source builds) only the inputs the formula
    // uses; an alias the text never names is never read.
    std::string header;
    std::size_t line = 0;
    for (const auto& [alias, series] : FValueList) {
        if (!named[line++]) continue;
        // Example: alias "c" adds the line "c := GetInitArray('close');"; each header line adds
        // one to FErrorLine.
        header += alias + " := GetInitArray('" + series + "');\r\n";
        ++FErrorLine;
    }
    std::vector<std::string> params;
    for (const auto& [name, value] : FParamList) {
        if (name.empty()) continue;
        ++FErrorLine;
        // Declared as Integer 0 and assigned from GetParam by the header at the start of each run.
        s.AddVariable(name, "Integer", Value::Integer(0));
        header += name + " := GetParam('" + name + "');\r\n";
        params.push_back(AsciiLower(name));
    }
    // The "begin" line is in front of the user's text as well, so a
    // position's line minus FErrorLine is the line the user wrote. "end."
    // starts a line of its own so a last statement without ";" does not run
    // into it.
    ++FErrorLine;
    s.SetText("begin\r\n" + header + stripped + "\r\nend.");
    bool ok = false;
    try {
        // An exception from Compile counts as a failed compile; FCompiled keeps the false that
        // SetDataScr set.
        ok = s.Compile();
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return false;
    FCompiled = true;
    // Stores the trimmed original text, not the comment-blanked one, because SetDataScr and
    // ResetParse compare against raw input.
    FParseSrc = std::string(TrimBlanks(scr));
    FParseParams = std::move(params);
    return true;
}

int TParseScript::SetValues(std::string_view Name, const Value& Data, std::string_view) {
    if (!Data.IsSeries()) return -1;
    // Inputs are stored under the lower-cased name with no suffix; InputItem looks them up under
    // the same key.
    return FMemList.AddLowered(AsciiLower(Name), Data, true);
}

bool TParseScript::Execute() {
    if (!FCompiled) {
        // The message ends with the interpreter's last error and its mapped position, separated by
        // "|".
        FRunError = "have not been compiled!\r\n" + GetErrorMsg() + "|" + GetErrorPos();
        return false;
    }
    // The generated-name counter restarts with every run.
    FIncInt = 0;
    return FfsScript->Execute();
}

TParseItem* TParseScript::GetRetItem(int Index) const {
    if (Index < 0 || Index >= RetCount()) return nullptr;
    return FRetList[static_cast<std::size_t>(Index)].second;
}

TParseItem* TParseScript::GetRetItem(std::string_view Name, std::string_view) const {
    const std::string key = AsciiLower(Name);
    // Returns the first match in publication order, so when a name is published twice, the earlier
    // entry's item is returned.
    for (const auto& [name, item] : FRetList) {
        if (name == key) return item;
    }
    return nullptr;
}

std::string TParseScript::GetErrorMsg() const {
    return FfsScript->ErrorMsg();
}

std::string TParseScript::GetErrorPos() const {
    const std::string& pos = FfsScript->ErrorPos();
    // The position is expected as "line:column"; without a colon the result is empty.
    const auto colon = pos.find(':');
    if (colon == std::string::npos) return "";
    int line = 0;
    // Only the digits before the colon are read as the line; if they fail to parse, the result is
    // empty.
    auto [p, ec] = std::from_chars(pos.data(), pos.data() + colon, line);
    (void)p;
    if (ec != std::errc()) return "";
    const int user_line = line - FErrorLine;
    // Positions in the "begin" or header lines map to zero or below and give an empty result.
    if (user_line <= 0) return "";
    return std::to_string(user_line) + ":" + pos.substr(colon + 1);
}

const TParseItem* TParseScript::InputItem(std::string_view name) {
    const std::string lowered = AsciiLower(name);
    // A stored series is found first. A series from the source is stored, so later reads hit the
    // memory list; a Null answer is not stored, so the source is asked again on each read.
    if (const TParseItem* item = FMemList.FindLowered(lowered)) return item;
    if (!FSeriesSource) return nullptr;
    const Value data = FSeriesSource(lowered);
    if (!data.IsSeries()) return nullptr;
    return FMemList.AddItem(lowered, data, true);
}

Value TParseScript::InitArrayOf(std::string_view alias) {
    // A name missing from the alias table is used as the series name itself.
    const std::string* series = FValueList.Find(alias);
    const TParseItem* item = InputItem(series ? std::string_view(*series) : alias);
    return item ? item->FData : Value();
}

Value TParseScript::MainCallProc(const std::string& name, std::span<Value> args) {
    return Routines::Dispatch(*this, Dispatcher::kMain, name, args);
}

Value TParseScript::CmdCallProc(const std::string& name, std::span<Value> args) {
    return Routines::Dispatch(*this, Dispatcher::kCmd, name, args);
}

Value TParseScript::ParseCallProc(const std::string& name, std::span<Value> args) {
    const auto& windows = WindowFunctions();
    // Window functions are checked before the routine table, in the same order Translate registers
    // them.
    if (auto it = windows.find(name); it != windows.end()) {
        return RunWindow(it->second, ChargesWindow(name), args);
    }
    return Routines::Dispatch(*this, Dispatcher::kParse, name, args);
}

const TParseScript::OutputKeys& TParseScript::KeysOf(const std::string& name) {
    // Exact comparison on the name as the formula gives it.
    for (const OutputKeys& k : FOutputKeys) {
        if (k.name == name) return k;
    }
    // Generated names (icons, sticks) differ on every call of a loop; the
    // table keeps only the last few.
    if (FOutputKeys.size() == kMaxOutputKeys) FOutputKeys.clear();
    std::string key = AsciiLower(name);
    std::string stored = key;
    // Example: "MA1" gives key "ma1" and stored key "ma1_ret@@".
    stored += kRetSuffix;
    return FOutputKeys.emplace_back(OutputKeys{name, std::move(key), std::move(stored)});
}

TParseItem* TParseScript::Publish(const std::string& name, const Value& data, std::uint32_t color,
                                  std::uint8_t pen, std::uint16_t style) {
    const OutputKeys& keys = KeysOf(name);
    // The suffix keeps outputs apart from input series, which are stored lower-cased without it.
    TParseItem* item = FMemList.AddItem(keys.stored, data, false);
    item->FColor = color;
    item->FPensize = pen;
    item->FStyle = style;
    // FRetList records the lower-cased name without the suffix, which is what GetRetItem(Name)
    // compares against.
    FRetList.emplace_back(keys.key, item);
    return item;
}

void TParseScript::ChargeWindowWork(const Value& item, std::int64_t count) {
    if (!item.IsSeries()) return;
    // Each bar looks at up to `count` bars before it (SUMBARS at all of them).
    const auto bars = static_cast<std::int64_t>(item.AsSeries().size());
    // The window is clamped to 1..bars. With 100 bars: count 20 charges 2000, count 0 or below
    // charges 100, and count 500 charges 100*100 = 10000; an empty series charges 0.
    FfsScript->ChargeWork(bars *
                          std::clamp<std::int64_t>(count, 1, std::max<std::int64_t>(bars, 1)));
}

Value TParseScript::RunWindow(Value (*fn)(const Value&, std::int64_t), bool charged,
                              std::span<Value> args) {
    // The count is converted once and used for both the charge and the call.
    const std::int64_t count = ToInteger(args[1]);
    if (charged) ChargeWindowWork(args[0], count);
    return fn(args[0], count);
}

}  // namespace cl::indicator
