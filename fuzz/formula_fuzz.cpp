// A formula as a trader may type it: translated, compiled and run over a
// short bar series the way the chart runs indicators. Whatever the text, the
// engine ends with its outputs or an error, inside its work budget.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include "fuzz_support.h"
#include "indicator/parse_item.h"
#include "indicator/parse_script.h"
#include "indicator/script/lexer.h"

namespace {

using cl::indicator::script::Series;

Series Bars(double base, double step) {
    Series s(64);
    for (size_t i = 0; i < s.size(); ++i) s[i] = base + step * double(i % 7) - double(i % 3);
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cl::indicator;
    if (size > 4096) return 0;  // longer texts only repeat what shorter ones reach
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        script::Tokenize(text);
    } catch (const std::exception&) {
        // a lexical error is an answer
    }
    static const Series close = Bars(100, 1.5), high = Bars(102, 1.5), low = Bars(98, 1.5),
                        vol = Bars(1000, 10);
    try {
        TParseScript p;
        p.ResetParse(text, "FUZZ");
        if (!p.SetDataScr(text)) return 0;
        p.Clear();
        p.SetValues("close", script::Value::Array(close));
        p.SetValues("high", script::Value::Array(high));
        p.SetValues("low", script::Value::Array(low));
        p.SetValues("open", script::Value::Array(close));
        p.SetValues("vol", script::Value::Array(vol));
        p.Execute();
        if (p.WorkSpent() > p.WorkBudget() + 64 * 64 * 64) std::abort();  // ran past its budget
        for (int i = 0; i < p.RetCount(); ++i) {
            const TParseItem* out = p.GetRetItem(i);
            double sum = 0;
            for (int k = 0; k < out->FLength; ++k) sum += out->GetValueByPos(k);
            cl::fuzz::Touch(&sum, sizeof sum);
        }
    } catch (const EParseError&) {
        // a banned name is refused with this error, by contract
    }
    return 0;
}
