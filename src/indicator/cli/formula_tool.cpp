/*
 * Runs the command-line formula tool. It parses the arguments, loads the bars, and takes the
 * formula text from the command line, from a file or from a named indicator in a definition file.
 * It then compiles the formula with its parameters, feeds the bar series to the script and writes
 * every published output as CSV. Errors before compiling return kExitUsage, with the usage text
 * added for a UsageError. Compile and run errors return kExitFormulaError, with the script's error
 * position when it has one.
 */
#include "indicator/cli/formula_tool.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "indicator/cli/bars_csv.h"
#include "indicator/parse_intf.h"
#include "indicator/parse_script.h"

namespace cl::indicator::cli {

namespace {

constexpr const char* kUsage =
    "usage: chengling-formula --bars FILE.csv (--formula TEXT | --file F | --indicator NAME "
    "[--defs TargetCondition.dat]) [--param name=value ...]\n"
    "Runs a formula over the bars of FILE.csv (header date,time,open,high,low,close,volume,"
    "hold,avprice)\nand writes one CSV column per published output, one row per bar; a bar "
    "without a value is an empty cell.\n";

struct Options {
    std::string bars;
    std::optional<std::string> formula, file, indicator, defs;
    NameValueList params;
};

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

Options ParseArgs(const std::vector<std::string>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // value consumes the next argument by advancing i, so the loop skips it; a flag given last
        // throws.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--bars") {
            o.bars = value();
        } else if (a == "--formula") {
            o.formula = value();
        } else if (a == "--file") {
            o.file = value();
        } else if (a == "--indicator") {
            o.indicator = value();
        } else if (a == "--defs") {
            o.defs = value();
        } else if (a == "--param") {
            const std::string& p = value();
            const auto eq = p.find('=');
            if (eq == std::string::npos || eq == 0) {
                throw UsageError("--param needs name=value, not '" + p + "'");
            }
            // Only a missing '=' or an empty name is rejected; 'n=' passes an empty value.
            o.params.Set(p.substr(0, eq), p.substr(eq + 1));
        } else {
            throw UsageError("unknown argument '" + a + "'");
        }
    }
    if (o.bars.empty()) throw UsageError("--bars is required");
    // The bools add as 0 or 1, so sources counts how many of the three options were given.
    const int sources = o.formula.has_value() + o.file.has_value() + o.indicator.has_value();
    if (sources != 1) throw UsageError("give exactly one of --formula, --file, --indicator");
    if (o.defs && !o.indicator) throw UsageError("--defs goes with --indicator");
    return o;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UsageError("cannot open " + path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string CsvField(const std::string& text) {
    // A field holding a comma, quote, CR or LF is quoted with its inner quotes doubled: a"b
    // becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string q = "\"";
    for (char c : text) {
        if (c == '"') q += '"';
        q += c;
    }
    return q + "\"";
}

void WriteOutputs(const TParseScript& script, std::size_t bars, std::ostream& out) {
    for (int i = 0; i < script.RetCount(); ++i) {
        if (i) out << ',';
        out << CsvField(script.GetRetItem(i)->FName);
    }
    out << '\n';
    // One row per bar, with outputs in RetCount order; an empty value leaves an empty cell between
    // the commas.
    for (std::size_t bar = 0; bar < bars; ++bar) {
        for (int i = 0; i < script.RetCount(); ++i) {
            if (i) out << ',';
            const double v = script.GetRetItem(i)->GetValueByPos(static_cast<int>(bar));
            if (!IsEmpty(v)) out << script::FormatNumber(v);
        }
        out << '\n';
    }
}

std::string Located(const TParseScript& script) {
    const std::string pos = script.GetErrorPos();
    return (pos.empty() ? std::string() : "at " + pos + ": ") + script.GetErrorMsg();
}

}  // namespace

int RunFormulaTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   const std::string& program_dir) {
    // Help is checked before parsing, so --help wins even among invalid arguments.
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            out << kUsage;
            return kExitOk;
        }
    }
    Options o;
    BarTable bars;
    std::string name = "formula";
    std::string formula;
    NameValueList params;
    try {
        o = ParseArgs(args);
        std::ifstream in(o.bars, std::ios::binary);
        if (!in) throw UsageError("cannot open " + o.bars);
        bars = ReadBarsCsv(in, o.bars);

        params = o.params;
        if (o.formula) {
            formula = *o.formula;
        } else if (o.file) {
            formula = ReadWholeFile(*o.file);
        } else {
            const std::string defs =
                o.defs ? *o.defs
                       : (std::filesystem::path(program_dir) / "TargetCondition.dat").string();
            if (!std::filesystem::exists(defs)) throw UsageError("no definition file " + defs);
            std::string load_error;
            // The loader reports its error through the callback; the last text it passes is the
            // one shown.
            TParseIntf store(defs, [&](const std::string& t) { load_error = t; });
            if (!store.Loaded()) throw UsageError(defs + ": " + load_error);
            const auto def = store.FindDefinition("", *o.indicator);
            if (!def) throw UsageError("no indicator named " + *o.indicator + " in " + defs);
            name = def->Name;
            formula = def->Formula;
            // The definition's parameter list replaces the command-line one, and each --param may
            // only override a name the definition already has.
            params = def->ParamList;
            for (const auto& [pname, pvalue] : o.params) {
                if (!params.Find(pname)) {
                    throw UsageError(def->Name + " has no parameter " + pname);
                }
                params.Set(pname, pvalue);
            }
        }
    } catch (const std::exception& e) {
        err << "chengling-formula: " << e.what() << '\n';
        // Only a UsageError adds the usage text; a bars error or any other exception prints just
        // its message.
        if (dynamic_cast<const UsageError*>(&e)) err << kUsage;
        return kExitUsage;
    }

    TParseScript script;
    script.ResetParse(formula, name);
    try {
        // A compile failure shows up either as a false return or as an EParseError; both end with
        // kExitFormulaError.
        if (!script.SetDataScr(formula, &params)) {
            err << "chengling-formula: " << name << ": compile error " << Located(script) << '\n';
            return kExitFormulaError;
        }
    } catch (const EParseError& e) {
        err << "chengling-formula: " << name << ": " << e.what() << '\n';
        return kExitFormulaError;
    }
    script.Clear();
    script.SetValues("open", Value::Array(bars.open));
    script.SetValues("high", Value::Array(bars.high));
    script.SetValues("low", Value::Array(bars.low));
    script.SetValues("close", Value::Array(bars.close));
    script.SetValues("hold", Value::Array(bars.hold));
    // The volume column is bound under the name vol, and the other columns under their own names.
    script.SetValues("vol", Value::Array(bars.volume));
    script.SetValues("avprice", Value::Array(bars.avprice));
    if (!script.Execute()) {
        err << "chengling-formula: " << name << ": run error " << Located(script) << '\n';
        return kExitFormulaError;
    }
    // The row count comes from the close series, which is as long as every other series because
    // each data line appends to all seven.
    WriteOutputs(script, bars.size(), out);
    return kExitOk;
}

}  // namespace cl::indicator::cli
