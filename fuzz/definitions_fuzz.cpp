// "TargetCondition.dat" as it may be found on disk (hand-edited, cut short,
// from another program): read by the chart's definition store and by the
// editor's document; every indicator it lists is compiled and run over a few
// bars, and the editor's fields, parameters and save are used on it.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "indicator/definition_document.h"
#include "indicator/memory_stream.h"
#include "indicator/parse_intf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace cl::indicator;
    if (size > 16384) return 0;
    const std::string path = cl::fuzz::WriteScratchFile("TargetCondition.dat", data, size);

    static const std::vector<std::string> kNames = {"open", "high", "low",    "close",
                                                    "hold", "vol",  "avprice"};
    TMemoryStream bars;
    for (int i = 0; i < 16; ++i) {
        const double rec[11] = {10.0 + i, 12.0 + i, 9.0 + i, 11.0 + i, 500, 100.0 * i,
                                11,       0,        0,       0,        0};
        bars.Write(rec, sizeof rec);
    }
    bars.SetPosition(0);

    TParseIntf store(path);
    int compiled = 0;
    for (const TParseTreeGroup& g : store.GetParseTree()) {
        for (const TParseTreeItem& item : g.Items) {
            if (++compiled > 8) break;  // a few are enough to reach every path
            try {
                if (!store.CompileParse(g.Name, item.Name)) continue;
            } catch (const EParseError&) {
                continue;  // a banned name, refused by contract
            }
            store.Execute(item.Name, &bars, 0, 11, kNames);
            int index = 0;
            const int outputs = store.GetRetCount(item.Name, index);
            for (int k = 0; k < outputs; ++k) {
                TMemoryStream out;
                store.GetRetValue(item.Name, k, &out, 0);
                store.GetRetAttr(item.Name, k, 3);
            }
        }
    }

    TDefinitionDocument doc(path);
    for (const TDefinitionDocument::Group& g : doc.Tree()) {
        for (const TDefinitionDocument::Item& item : g.Items) {
            if (auto fields = doc.Fields(item.Id)) {
                for (const auto& p : fields->Params) doc.SetParamValue(item.Id, p.Name, "7");
                doc.Store(item.Id, fields->Name, fields->Key, fields->Code, "memo");
            }
            doc.MemoText(item.Id);
        }
    }
    std::string error;
    doc.Save(&error);
    return 0;
}
