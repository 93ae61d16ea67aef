// One indicator formula: translated into a program around the user's
// statements, compiled once, run over price series, its published outputs
// collected.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indicator/formula_text.h"
#include "indicator/memory_list.h"
#include "indicator/name_value_list.h"
#include "indicator/script/script.h"

namespace cl::indicator {

// Style constants a formula passes to the drawing procedures.
inline constexpr int kStyleLine = 1;
inline constexpr int kStyleVolStick = 2;
inline constexpr int kStyleColorStick = 3;
inline constexpr int kStyleLineStick = 4;
inline constexpr int kStyleDashed = 5;
inline constexpr int kStylePointDot = 6;
inline constexpr int kStyleKLine = 7;
inline constexpr int kStyleUsaKLine = 8;
inline constexpr int kStyleIcon = 11;
inline constexpr int kStyleStick = 15;

// Key suffix of published outputs in the memory list.
inline constexpr std::string_view kRetSuffix = "_ret@@";

// Threads: one thread at a time (the chart's UI thread, or the caller of
// TParseIntf); nothing is locked. Items handed out belong to the memory list
// and live until the next Clear or reset.
class TParseScript {
  public:
    // Create: empty lists, a fresh interpreter, the alias table loaded.
    TParseScript();
    TParseScript(const TParseScript&) = delete;
    TParseScript& operator=(const TParseScript&) = delete;
    ~TParseScript();

    // Empties the memory list and the result list; call before every run
    // with fresh data.
    void Clear();

    // Prepares a (re)translation; does nothing while a reset is pending.
    // A non-empty parseName becomes the indicator's name. The series, the
    // outputs and the parameters are dropped; an empty text, or one equal
    // to the compiled formula, also reloads the alias table.
    void ResetParse(std::string_view tmpScr, std::string_view parseName = {});

    // Acts only after ResetParse. Takes ParamList (its own list when null)
    // and translates and compiles scr; when scr (trimmed) and the parameter
    // names are those of the program already compiled, that program is
    // reused without compiling again. True when a compiled program is
    // ready. Raises EParseError for a banned variable name.
    bool SetDataScr(std::string_view scr, const NameValueList* ParamList = nullptr);

    // Stores an input series under the lower-cased Name, replacing an older
    // one; its index in the memory list, or -1 (nothing stored) when Data is
    // not a series.
    int SetValues(std::string_view Name, const Value& Data, std::string_view parseName = {});

    // Where a run finds an input series nobody stored with SetValues: asked
    // with the lower-cased name the first time a run reads that series, its
    // answer stored as SetValues would store it (Null: the series stays
    // missing). A caller whose inputs are costly to build hands them in this
    // way so a run builds only the ones its formula reads; the caller sets
    // it before Execute and clears it (an empty function) before what it
    // reads from goes away.
    using SeriesSource = std::function<Value(const std::string& name)>;
    void SetSeriesSource(SeriesSource source) { FSeriesSource = std::move(source); }

    // Runs the compiled program once; false when nothing is compiled or the
    // run failed (outputs published before the failure stay). Never raises.
    bool Execute();

    int RetCount() const { return static_cast<int>(FRetList.size()); }
    // Output Index in publication order, or nullptr.
    TParseItem* GetRetItem(int Index) const;
    // The output published under Name (case ignored), or nullptr.
    TParseItem* GetRetItem(std::string_view Name, std::string_view parseName = {}) const;

    // The interpreter's last error message.
    std::string GetErrorMsg() const;
    // Its position as "line:column" of the user's formula, or empty when the
    // error lies outside the formula.
    std::string GetErrorPos() const;

    // Returns the generated-name counter, then increments it.
    int IncInt() { return FIncInt++; }

    // Interpreter callbacks, by routine name in upper case.
    Value MainCallProc(const std::string& name, std::span<Value> args);
    Value CmdCallProc(const std::string& name, std::span<Value> args);
    Value ParseCallProc(const std::string& name, std::span<Value> args);

    // Work the last run spent, in the interpreter's units, and what a run
    // may spend before it stops with script::kWorkBudgetMessage.
    std::int64_t WorkSpent() const { return FfsScript->WorkSpent(); }
    std::int64_t WorkBudget() const { return FfsScript->WorkBudget(); }

    const std::string& ParseName() const { return FParseName; }
    bool Compiled() const { return FCompiled; }
    const NameValueList& ParamList() const { return FParamList; }
    const TMemoryList& MemList() const { return FMemList; }
    // The program text the interpreter holds.
    const std::vector<std::string>& ProgramLines() const { return FfsScript->Lines(); }

  private:
    enum class Dispatcher { kMain, kCmd, kParse };
    struct Routines;

    bool Translate(std::string_view scr);
    // Reads the values of FParamList as integers, once per parameter list
    // rather than on every run.
    void ReadParams();
    // GetParam: the integer value of the first parameter of that name (case
    // ignored), -1 when there is none; raises EConversionError when its
    // value is not an integer.
    Value ParamValue(const std::string& name) const;
    // Charges the interpreter's work budget for a window function over
    // `item` with a window of `count` bars.
    void ChargeWindowWork(const Value& item, std::int64_t count);
    // Runs a window function over args[0] with the window args[1], charging
    // the work budget for the window when `charged`.
    Value RunWindow(Value (*fn)(const Value&, std::int64_t), bool charged, std::span<Value> args);
    void LoadAliases();
    // A copy of the input series an alias names (through the alias table),
    // or Null.
    Value InitArrayOf(std::string_view alias);
    // The stored input series of that name, asking the series source when
    // none is stored yet; nullptr when there is none.
    const TParseItem* InputItem(std::string_view name);
    TParseItem* Publish(const std::string& name, const Value& data, std::uint32_t color,
                        std::uint8_t pen, std::uint16_t style);
    // An output name as a formula gives it, lower-cased, and the key it is
    // stored under: worked out once per name, not on every run.
    struct OutputKeys {
        std::string name, key, stored;
    };
    static constexpr std::size_t kMaxOutputKeys = 32;
    const OutputKeys& KeysOf(const std::string& name);

    TMemoryList FMemList;
    std::unique_ptr<script::Script> FfsScript;
    bool FReset = false;
    bool FCompiled = false;
    std::vector<std::pair<std::string, TParseItem*>> FRetList;
    NameValueList FValueList;
    NameValueList FParamList;
    struct ParsedParam {
        bool integer = false;  // the value reads as an integer
        std::int64_t value = 0;
    };
    std::vector<ParsedParam> FParamValues;  // by line of FParamList
    std::vector<OutputKeys> FOutputKeys;
    std::string FParseName;
    int FErrorLine = 0;
    std::string FParseSrc;
    int FIncInt = 0;
    // Parameter names the compiled program reads; part of what makes it
    // reusable.
    std::vector<std::string> FParseParams;
    std::string FRunError;
    SeriesSource FSeriesSource;
};

}  // namespace cl::indicator
