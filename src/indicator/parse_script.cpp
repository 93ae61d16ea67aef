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

enum class Dispatcher { kMain, kCmd, kParse };
struct Declaration {
    const char* text;
    Dispatcher dispatcher;
};
constexpr std::array<Declaration, 33> kDeclarations = {{
    {"function GetInitArray(Name: String): array of Double;", Dispatcher::kMain},
    {"function GetParam(Name: String): Integer;", Dispatcher::kMain},
    {"procedure DrawLine(Index: array of Double; Name: String; Color: TColor; penSize: Byte; "
     "iType: WORD);",
     Dispatcher::kCmd},
    {"procedure DrawKLine(Name: String; iType: WORD);", Dispatcher::kCmd},
    {"procedure DrawIcon(Cond, Price: array of Double; iType: WORD);", Dispatcher::kCmd},
    {"procedure STICKLINE(Cond: array of Double; pData1, pData2: Variant;iWidth, isEmpth: Byte; "
     "iColor: Integer);",
     Dispatcher::kCmd},
    {"function MA(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function SUM(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function DMA(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function SMA(Item: array of Double; count, M: Integer): array of Double;",
     Dispatcher::kParse},
    {"function SAR(Count, S, M: Integer): array of Double;", Dispatcher::kParse},
    {"function EMA(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function DEVSQ(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function FORCAST(Item: array of Double; count: Integer): array of Double;",
     Dispatcher::kParse},
    {"function SLOPE(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function STDP(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function VAREX(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function STD(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function VARP(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function AVEDEV(Item: array of Double; count: Integer): array of Double;",
     Dispatcher::kParse},
    {"function HHV(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function LLV(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function REF(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function SUMBARS(Item: array of Double; count: Integer): array of Double;",
     Dispatcher::kParse},
    {"function WMA(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function RANGE(Item, Item2: Variant): array of Double;", Dispatcher::kParse},
    {"function BETWEEN(Item: array of Double; UpPos, DownPos: Variant): array of Double;",
     Dispatcher::kParse},
    {"function CROSS(Item1, Item2: array of Double): array of Double;", Dispatcher::kParse},
    {"function EVERY(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function EXIST(Item: array of Double; count: Integer): array of Double;", Dispatcher::kParse},
    {"function IFTHEN(Item: array of Double; UpPos, DownPos: Variant): array of Double;",
     Dispatcher::kParse},
    {"function MAX(Item1, Item2: Variant): array of Double;", Dispatcher::kParse},
    {"function MIN(Item1, Item2: Variant): array of Double;", Dispatcher::kParse},
}};

// The routine name of a declaration ("function MA(Item: ...") as the
// interpreter hands it to the callbacks; a bare name as it is.
std::string_view RoutineName(std::string_view text) {
    for (std::string_view keyword : {"function ", "procedure "}) {
        if (text.substr(0, keyword.size()) == keyword) {
            text.remove_prefix(keyword.size());
            return text.substr(0, text.find('('));
        }
    }
    return text;
}

// The one-count window functions, dispatched by name.
using WindowFn = Value (*)(const Value&, std::int64_t);
const std::unordered_map<std::string, WindowFn>& WindowFunctions() {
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
    auto it = windows.find(std::string(RoutineName(declaration)));
    return it == windows.end() ? nullptr : it->second;
}

std::uint32_t Colour(const Value& v) {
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
    const std::string lower = AsciiLower(text);
    const std::string w = AsciiLower(word);
    for (std::size_t at = lower.find(w); at != std::string::npos; at = lower.find(w, at + 1)) {
        const std::size_t end = at + w.size();
        if ((at == 0 || !ident(lower[at - 1])) && (end == lower.size() || !ident(lower[end])))
            return true;
    }
    return false;
}

}  // namespace

TParseScript::TParseScript() : FfsScript(std::make_unique<script::Script>()) {
    LoadAliases();
}

TParseScript::~TParseScript() = default;

void TParseScript::LoadAliases() {
    FValueList.Clear();
    for (const Alias& a : kAliases) FValueList.Add(a.alias, a.series);
}

void TParseScript::Clear() {
    FMemList.Clear();
    FRetList.clear();
}

void TParseScript::ResetParse(std::string_view tmpScr, std::string_view parseName) {
    if (FReset) return;
    if (!parseName.empty()) FParseName = std::string(parseName);
    const bool full = tmpScr.empty() || TrimBlanks(tmpScr) == FParseSrc;
    FReset = true;
    Clear();
    FParamList.Clear();
    // The error-line offset is kept: it describes the program the
    // interpreter still holds, which SetDataScr may reuse.
    if (full) LoadAliases();
}

bool TParseScript::SetDataScr(std::string_view scr, const NameValueList* ParamList) {
    if (!FReset) return false;
    if (ParamList && ParamList != &FParamList) FParamList = *ParamList;
    std::vector<std::string> params;
    for (const auto& [name, value] : FParamList) {
        if (!name.empty()) params.push_back(AsciiLower(name));
    }
    FReset = false;
    if (FParseSrc.empty() || TrimBlanks(scr) != FParseSrc || params != FParseParams) {
        FCompiled = false;
        return Translate(scr);
    }
    FCompiled = true;
    return true;
}

bool TParseScript::Translate(std::string_view scr) {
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
    std::vector<bool> named;  // by line of FValueList
    for (const auto& [alias, series] : FValueList) {
        named.push_back(NamesWord(stripped, alias));
        if (named.back()) s.AddVariable(alias, "Double");
    }
    for (const Declaration& d : kDeclarations) {
        switch (d.dispatcher) {
            case Dispatcher::kMain:
                s.AddMethod(d.text, [this](const std::string& n, std::span<Value> a) {
                    return MainCallProc(n, a);
                });
                break;
            case Dispatcher::kCmd:
                s.AddMethod(d.text, [this](const std::string& n, std::span<Value> a) {
                    return CmdCallProc(n, a);
                });
                break;
            case Dispatcher::kParse:
                // A window function goes straight to its routine: a run
                // calls them more than anything else, and finding one by
                // name each time cost more than a short series does.
                if (const WindowFn fn = WindowFunctionOf(d.text)) {
                    const bool charged = ChargesWindow(d.text);
                    s.AddMethod(d.text,
                                [this, fn, charged](const std::string&, std::span<Value> a) {
                                    return RunWindow(fn, charged, a);
                                });
                } else {
                    s.AddMethod(d.text, [this](const std::string& n, std::span<Value> a) {
                        return ParseCallProc(n, a);
                    });
                }
                break;
        }
    }

    for (const std::string& name : ScanAssignedNames(stripped)) s.AddVariable(name, "Double");

    // Only the aliases the text names are loaded at the start of a run, so a
    // run reads (and a series source builds) only the inputs the formula
    // uses; an alias the text never names is never read.
    std::string header;
    std::size_t line = 0;
    for (const auto& [alias, series] : FValueList) {
        if (!named[line++]) continue;
        header += alias + " := GetInitArray('" + series + "');\r\n";
        ++FErrorLine;
    }
    std::vector<std::string> params;
    for (const auto& [name, value] : FParamList) {
        if (name.empty()) continue;
        ++FErrorLine;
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
        ok = s.Compile();
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return false;
    FCompiled = true;
    FParseSrc = std::string(TrimBlanks(scr));
    FParseParams = std::move(params);
    return true;
}

int TParseScript::SetValues(std::string_view Name, const Value& Data, std::string_view) {
    if (!Data.IsSeries()) return -1;
    return FMemList.AddLowered(AsciiLower(Name), Data, true);
}

bool TParseScript::Execute() {
    if (!FCompiled) {
        FRunError = "have not been compiled!\r\n" + GetErrorMsg() + "|" + GetErrorPos();
        return false;
    }
    FIncInt = 0;
    return FfsScript->Execute();
}

TParseItem* TParseScript::GetRetItem(int Index) const {
    if (Index < 0 || Index >= RetCount()) return nullptr;
    return FRetList[static_cast<std::size_t>(Index)].second;
}

TParseItem* TParseScript::GetRetItem(std::string_view Name, std::string_view) const {
    const std::string key = AsciiLower(Name);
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
    const auto colon = pos.find(':');
    if (colon == std::string::npos) return "";
    int line = 0;
    auto [p, ec] = std::from_chars(pos.data(), pos.data() + colon, line);
    (void)p;
    if (ec != std::errc()) return "";
    const int user_line = line - FErrorLine;
    if (user_line <= 0) return "";
    return std::to_string(user_line) + ":" + pos.substr(colon + 1);
}

const TParseItem* TParseScript::InputItem(std::string_view name) {
    std::string key = AsciiLower(name);
    if (const TParseItem* item = FMemList.GetItem(FMemList.GetItemIndex(key))) return item;
    if (!FSeriesSource) return nullptr;
    const Value data = FSeriesSource(key);
    if (!data.IsSeries()) return nullptr;
    return FMemList.GetItem(FMemList.AddLowered(std::move(key), data, true));
}

Value TParseScript::InitArrayOf(std::string_view alias) {
    const std::string* series = FValueList.Find(alias);
    const TParseItem* item = InputItem(series ? std::string_view(*series) : alias);
    return item ? item->FData : Value();
}

Value TParseScript::MainCallProc(const std::string& name, std::span<Value> args) {
    if (name == "GETINITARRAY") {
        const TParseItem* item = InputItem(args[0].text());
        return item ? item->FData : Value();
    }
    if (name == "GETPARAM") {
        const std::string* text = FParamList.Find(args[0].text());
        if (!text) return Value::Integer(-1);
        std::int64_t v = 0;
        const std::string_view digits = TrimBlanks(*text);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size()) {
            throw EConversionError("Parameter " + args[0].text() + " = '" + *text +
                                   "' is not an integer");
        }
        return Value::Integer(v);
    }
    return Value();
}

TParseItem* TParseScript::Publish(const std::string& name, const Value& data, std::uint32_t color,
                                  std::uint8_t pen, std::uint16_t style) {
    std::string key = AsciiLower(name);
    std::string stored = key;
    stored += kRetSuffix;
    const int index = FMemList.AddLowered(std::move(stored), data, false);
    TParseItem* item = FMemList.GetItem(index);
    item->FColor = color;
    item->FPensize = pen;
    item->FStyle = style;
    FRetList.emplace_back(std::move(key), item);
    return item;
}

Value TParseScript::CmdCallProc(const std::string& name, std::span<Value> args) {
    if (name == "DRAWLINE") {
        Publish(args[1].text(), args[0].IsSeries() ? args[0] : Value(), Colour(args[2]),
                static_cast<std::uint8_t>(ToInteger(args[3])),
                static_cast<std::uint16_t>(ToInteger(args[4])));
    } else if (name == "DRAWKLINE") {
        const auto style = static_cast<std::uint16_t>(ToInteger(args[1]));
        if (style == kStyleKLine || style == kStyleUsaKLine)
            Publish(args[0].text(), Value(), 0, 0, style);
    } else if (name == "DRAWICON") {
        bool publish = true;
        Value data = IconData(args[0], args[1], publish);
        if (publish) {
            TParseItem* item = Publish(std::to_string(IncInt()) + "11", data, 0, 0, kStyleIcon);
            item->FSubStyle = static_cast<std::uint32_t>(ToInteger(args[2]));
        }
    } else if (name == "STICKLINE") {
        StickData sticks = StickLineData(args[0], args[1], args[2]);
        TParseItem* item =
            Publish(std::to_string(IncInt()) + "11", sticks.data, Colour(args[5]), 0, kStyleStick);
        item->FDataSec = sticks.second.IsSeries() ? sticks.second : Value();
        const std::int64_t width = ToInteger(args[3]);
        item->SetParam(width == 0 || width > 10 ? 10.0 : static_cast<double>(width), 0);
        item->SetParam(static_cast<double>(ToInteger(args[4])), 1);
    }
    return Value();
}

void TParseScript::ChargeWindowWork(const Value& item, std::int64_t count) {
    if (!item.IsSeries()) return;
    // Each bar looks at up to `count` bars before it (SUMBARS at all of them).
    const auto bars = static_cast<std::int64_t>(item.AsSeries().size());
    FfsScript->ChargeWork(bars *
                          std::clamp<std::int64_t>(count, 1, std::max<std::int64_t>(bars, 1)));
}

Value TParseScript::RunWindow(Value (*fn)(const Value&, std::int64_t), bool charged,
                              std::span<Value> args) {
    const std::int64_t count = ToInteger(args[1]);
    if (charged) ChargeWindowWork(args[0], count);
    return fn(args[0], count);
}

Value TParseScript::ParseCallProc(const std::string& name, std::span<Value> args) {
    const auto& windows = WindowFunctions();
    if (auto it = windows.find(name); it != windows.end()) {
        return RunWindow(it->second, ChargesWindow(name), args);
    }
    if (name == "SMA") return SMA(args[0], ToInteger(args[1]), ToInteger(args[2]));
    if (name == "SAR") {
        // The series behind the aliases h and l: the chart hands in "high"
        // and "low", never series named "h" and "l".
        const Value high = InitArrayOf("h");
        ChargeWindowWork(high, ToInteger(args[0]));
        return SAR(high, InitArrayOf("l"), ToInteger(args[0]), ToInteger(args[1]),
                   ToInteger(args[2]));
    }
    if (name == "RANGE") return RANGE(args[0], args[1]);
    if (name == "BETWEEN") return BETWEEN(args[0], args[1], args[2]);
    if (name == "CROSS") return CROSS(args[0], args[1]);
    if (name == "IFTHEN") return IFTHEN(args[0], args[1], args[2]);
    if (name == "MAX") return MAX(args[0], args[1]);
    if (name == "MIN") return MIN(args[0], args[1]);
    return Value();
}

}  // namespace cl::indicator
