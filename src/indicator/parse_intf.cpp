/*
 * Reads the indicator definition XML once, at construction, and answers menu and definition
 * queries from it. CompileParse turns one definition into a TParseDataItem kept in FDataList,
 * which is sorted by trimmed, lower-cased name, and makes a dry run that records the outputs in
 * RetList. Execute then feeds series cut from a bar stream to that item's script, caching the last
 * item it ran. The GetRet functions read attributes from RetList and bar values from the script's
 * latest run. Items are only added or reset, never removed, so pointers into FDataList stay usable
 * across calls.
 */
#include "indicator/parse_intf.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "indicator/code_page.h"
#include "indicator/definition_document.h"
#include "indicator/script/lexer.h"
#include "indicator/text_codec.h"

namespace cl::indicator {

namespace {

using script::AsciiLower;

// Loaded when the file is missing: a root with no children, so Loaded is true and every query
// finds nothing.
constexpr const char* kEmptyDocument = R"(<?xml version="1.0" encoding="gb2312"?><root/>)";

// Accepts "true" in any case, or text that is wholly an integer other than zero after trimming: "
// 2 " is true, while "0" and "yes" are false.
bool ReadsTrue(std::string_view text) {
    text = TrimBlanks(text);
    if (AsciiLower(text) == "true") return true;
    long v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && p == text.data() + text.size() && v != 0;
}

// Series a "品种" parameter's label names.
std::string SeriesOfLabel(const std::string& label) {
    static const std::pair<const char*, const char*> kLabels[] = {
        {"开盘价", "open"},   {"收盘价", "close"}, {"最高价", "high"},  {"最低价", "low"},
        {"成交量", "accept"}, {"持仓量", "hold"},  {"均价", "avprice"},
    };
    // A label not in the table is returned unchanged as the series name.
    for (const auto& [text, series] : kLabels) {
        if (label == text) return series;
    }
    return label;
}

// The FDataList key: trimmed and ASCII lower-cased, so " Ma" and "ma" name one entry.
std::string Key(std::string_view name) {
    return AsciiLower(TrimBlanks(name));
}

}  // namespace

struct TParseIntf::Document {
    pugi::xml_document doc;
    pugi::xml_node root;  // FRoot: the document element, or null when loading failed
};

TParseIntf::TParseIntf(const std::string& fileName, TAddLogProc FLog)
    : FXMLDoc(std::make_unique<Document>()), FAddLog(std::move(FLog)) {
    // A read failure, a parse failure and a missing document element all end in the catch, which
    // leaves root null so Loaded turns false.
    try {
        pugi::xml_parse_result r;
        if (!std::filesystem::exists(fileName)) {
            r = FXMLDoc->doc.load_string(kEmptyDocument);
        } else {
            const std::string text = ReadDefinitionText(fileName);
            // The text is handed to pugixml as UTF-8, with the declaration kept as a node.
            r = FXMLDoc->doc.load_buffer(text.data(), text.size(),
                                         pugi::parse_default | pugi::parse_declaration,
                                         pugi::encoding_utf8);
        }
        if (!r) {
            throw std::runtime_error(std::string(r.description()) + " at offset " +
                                     std::to_string(r.offset));
        }
        FXMLDoc->root = FXMLDoc->doc.document_element();
        if (!FXMLDoc->root) throw std::runtime_error("no document element");
    } catch (const std::exception& e) {
        FXMLDoc->root = pugi::xml_node();
        Log(std::string("Load Xml False:") + e.what());
    }
}

TParseIntf::~TParseIntf() = default;

void TParseIntf::Log(const std::string& text) const {
    if (FAddLog) FAddLog(text);
}

bool TParseIntf::Loaded() const {
    return static_cast<bool>(FXMLDoc->root);
}

std::vector<TParseTreeGroup> TParseIntf::GetParseTree() const {
    std::vector<TParseTreeGroup> groups;
    // After a failed load root is a null pugixml node, whose children range is empty, so the
    // result is empty.
    for (pugi::xml_node g : FXMLDoc->root.children()) {
        if (g.type() != pugi::node_element) continue;
        TParseTreeGroup group;
        group.Name = g.attribute("xmlns").value();
        group.Memo = g.attribute("Memo").value();
        for (pugi::xml_node z : g.children()) {
            // Elements without a Name attribute are not listed, and non-element nodes such as text
            // or comments are skipped.
            if (z.type() != pugi::node_element || !z.attribute("Name")) continue;
            group.Items.push_back(
                {z.name(), z.attribute("Name").value(), z.attribute("Key").value()});
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::optional<TParseDefinition> TParseIntf::FindDefinition(std::string_view MainName,
                                                           std::string_view SubName) const {
    const std::string_view wanted = TrimBlanks(SubName);
    pugi::xml_node found;
    pugi::xml_node group;
    for (pugi::xml_node g : FXMLDoc->root.children()) {
        if (g.type() != pugi::node_element) continue;
        // An empty MainName searches every group; otherwise xmlns must match exactly, case
        // included.
        if (!MainName.empty() && MainName != g.attribute("xmlns").value()) continue;
        for (pugi::xml_node z : g.children()) {
            // The first element whose Name equals the trimmed SubName wins; the inner break only
            // leaves this group, so found is tested to stop the outer loop too.
            if (z.type() == pugi::node_element && z.attribute("Name") &&
                wanted == z.attribute("Name").value()) {
                found = z;
                break;
            }
        }
        if (found) {
            group = g;
            break;
        }
    }
    if (!found) return std::nullopt;

    TParseDefinition def;
    def.Group = group.attribute("xmlns").value();
    def.Name = found.attribute("Name").value();
    def.Key = found.attribute("Key").value();
    for (pugi::xml_node c : found.children()) {
        if (c.type() != pugi::node_element) continue;
        const std::string_view tag = c.name();
        if (tag == "Code") {
            // Code text has its HTML entities decoded; Memo text is taken as it is.
            def.Formula = DecodeHtmlEntities(c.text().get());
        } else if (tag == "Memo") {
            def.Memo = c.text().get();
        } else if (tag == "Param") {
            const std::string_view itype = c.attribute("itype").value();
            const std::string name = c.attribute("name").value();
            if (itype == kParamConstant) {
                const std::string val = c.attribute("val").value();
                // A constant with an empty name or an empty value is dropped.
                if (!name.empty() && !val.empty()) def.ParamList.Add(name, val);
            } else if (itype == kParamSeries) {
                const std::string source = c.attribute("isource").value();
                if (source.empty() || name.empty()) continue;
                // isource is split at its last underscore: the part before it goes to SourceList,
                // and the part after it is the label mapped to a series name. With "a_b",
                // SourceList gets "a" and the parameter maps to "b"; with no underscore, the whole
                // source serves as both.
                const auto cut = source.rfind('_');
                def.SourceList.push_back(cut == std::string::npos ? source : source.substr(0, cut));
                def.SeriesMap.Add(
                    name,
                    SeriesOfLabel(cut == std::string::npos ? source : source.substr(cut + 1)));
            }
        } else if (tag == "property") {
            // Any property element with a true issecret marks the definition secret; a later false
            // one does not clear it.
            if (ReadsTrue(c.attribute("issecret").value())) def.Secret = true;
        }
    }
    if (def.Secret) {
        try {
            // Base64 text is the same in every code page; the bytes it hides
            // are the formula in the file's code page.
            def.Formula = Gb2312ToUtf8(DecodeBase64(TrimBlanks(def.Formula)));
        } catch (const std::exception& e) {
            Log("Secret formula of " + def.Name + " does not decode: " + e.what());
            // The emptied formula makes CompileParse return false.
            def.Formula.clear();
        }
    }
    return def;
}

TParseDataItem* TParseIntf::Find(std::string_view name, int* index) const {
    const std::string key = Key(name);
    // FDataList is sorted by key, so a binary search finds the entry; index receives -1 on a miss.
    auto it = std::lower_bound(FDataList.begin(), FDataList.end(), key,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    const bool hit = it != FDataList.end() && it->first == key;
    if (index) *index = hit ? static_cast<int>(it - FDataList.begin()) : -1;
    return hit ? it->second.get() : nullptr;
}

TParseDataItem* TParseIntf::At(int index) const {
    if (index < 0 || index >= static_cast<int>(FDataList.size())) return nullptr;
    return FDataList[static_cast<std::size_t>(index)].second.get();
}

bool TParseIntf::CompileParse(std::string_view MainName, std::string_view SubName) {
    std::optional<TParseDefinition> def = FindDefinition(MainName, SubName);
    if (!def) return false;
    // The lookup uses SubName alone, so a name defined in several groups reuses one entry, and the
    // last compile decides its contents.
    TParseDataItem* item = Find(SubName);
    if (item) {
        // A reused item is reset in place rather than replaced, so the pointer FLastRun may hold
        // keeps pointing at it.
        item->Script->ResetParse("", def->Name);
        item->ParamList.Clear();
        item->SourceList.clear();
        item->SeriesMap.Clear();
        item->RetList.clear();
    } else {
        auto fresh = std::make_unique<TParseDataItem>();
        fresh->Script = std::make_unique<TParseScript>();
        item = fresh.get();
        const std::string key = Key(SubName);
        auto at = std::lower_bound(FDataList.begin(), FDataList.end(), key,
                                   [](const auto& e, const std::string& k) { return e.first < k; });
        // Inserting at the lower_bound position keeps FDataList sorted for Find.
        FDataList.emplace(at, key, std::move(fresh));
    }
    item->ParamList = def->ParamList;
    item->SourceList = def->SourceList;
    item->SeriesMap = def->SeriesMap;
    // The item stays listed, with its parameters copied, even when there is no formula to compile.
    if (TrimBlanks(def->Formula).empty()) return false;

    TParseScript& script = *item->Script;
    script.ResetParse(def->Formula, def->Name);
    if (!script.SetDataScr(def->Formula, &item->ParamList)) return false;
    script.Clear();
    if (!script.Execute()) return false;
    // Each output's name and a copy of its item are stored, so the attributes remain after later
    // runs.
    for (int i = 0; i < script.RetCount(); ++i) {
        const TParseItem* out = script.GetRetItem(i);
        item->RetList.emplace_back(out->FName, *out);
    }
    return true;
}

int TParseIntf::Execute(std::string_view ParseName, const TMemoryStream* DataStrm, int bIndex,
                        int tCount, const std::vector<std::string>& varList, int) {
    // FLastRun skips the search when the same name is run again; a different name is looked up and
    // becomes the cached one. A name that was never compiled returns kExecuteOk and is not cached.
    TParseDataItem* item = FLastRun;
    if (!item || ParseName != FLastRunName) {
        item = Find(ParseName);
        if (!item) return kExecuteOk;
        FLastRunName = std::string(ParseName);
        FLastRun = item;
    }
    TParseScript& script = *item->Script;
    // The script is cleared even when the checks below reject the call.
    script.Clear();
    if (varList.empty() || !DataStrm || DataStrm->Size() == 0 || tCount <= 0 || bIndex < 0 ||
        static_cast<std::size_t>(bIndex) + varList.size() > static_cast<std::size_t>(tCount)) {
        return kExecuteNoData;
    }
    // Each record holds tCount doubles of 8 bytes each, so tCount 7 gives 56 bytes. A 560-byte
    // stream at position 112 then yields (560 - 112) / 56 = 8 records.
    const std::size_t record = 8 * static_cast<std::size_t>(tCount);
    const std::size_t size = DataStrm->Size();
    const std::size_t pos = DataStrm->Position();
    if (size % record != 0 || pos >= size) return kExecuteNoData;
    const std::size_t records = (size - pos) / record;
    if (records == 0) return kExecuteNoData;

    // Each input is cut out of the records when the run first reads it: a
    // formula reads one or two of the chart's seven, and cutting all of them
    // cost a run over 2,048 bars as much as a moving average does. A name
    // given twice means its last column, as storing them in turn did.
    struct Columns {
        const std::byte* base;
        std::size_t record, records, first;
        const std::vector<std::string>* names;
        Value Cut(const std::string& name) const {
            // Scanning from the end picks the last column of a repeated name; a name not in
            // varList gives an empty Value.
            for (std::size_t j = names->size(); j-- > 0;) {
                if (!script::SameIgnoringAsciiCase((*names)[j], name)) continue;
                script::Series bars(records);
                // Column j of each record starts (first + j) * 8 bytes in, and stepping by record
                // reads it bar by bar. memcpy is used because the stream's bytes need not be
                // aligned for double.
                const std::byte* at = base + (first + j) * sizeof(double);
                for (std::size_t r = 0; r < records; ++r, at += record) {
                    std::memcpy(&bars[r], at, sizeof(double));
                }
                return Value::Array(std::move(bars));
            }
            return Value();
        }
    };
    const Columns columns{DataStrm->Memory() + pos, record, records,
                          static_cast<std::size_t>(bIndex), &varList};
    // One pointer: the function holds it without allocating.
    script.SetSeriesSource([c = &columns](const std::string& name) { return c->Cut(name); });
    // Clears the source on every way out of this function, since the lambda points at columns,
    // which lives in this stack frame.
    struct Forget {
        TParseScript& s;
        ~Forget() { s.SetSeriesSource(nullptr); }
    } forget{script};
    return script.Execute() ? kExecuteOk : kExecuteFailed;
}

int TParseIntf::GetRetCount(std::string_view SubName, int& iIndex) const {
    // iIndex receives the entry's position in the sorted FDataList, which is the MainIndex the int
    // overloads take.
    const TParseDataItem* item = Find(SubName, &iIndex);
    return item ? static_cast<int>(item->RetList.size()) : 0;
}

namespace {

Value RetAttr(const TParseDataItem* item, int iIndex, int iType) {
    if (!item || iIndex < 0 || iIndex >= static_cast<int>(item->RetList.size())) {
        // Also returned for an unknown indicator or an output index out of range.
        return Value::Integer(kNoRetAttr);
    }
    const TParseItem& out = item->RetList[static_cast<std::size_t>(iIndex)].second;
    switch (iType) {
        case 0:
            return Value::Integer(out.FColor);
        case 1:
            return Value::Integer(out.FPensize);
        case 2:
            return Value::Integer(out.FStyle);
        case 3:
            return Value::Text(out.FName);
        default:
            return Value::Integer(kNoRetAttr);
    }
}

bool RetValue(const TParseDataItem* item, int iIndex, TMemoryStream* OutStream, int iType) {
    if (!OutStream || !item) return false;
    // Values come from the script's current items, that is, from the last Execute, not from the
    // RetList copies.
    const TParseItem* out = item->Script->GetRetItem(iIndex);
    if (!out) return false;
    OutStream->Clear();
    // FLength doubles are written, and bars without data come out as kEmptyMarker. With iType 1,
    // each bar is followed by its second-series value, so 10 bars give 160 bytes.
    for (int i = 0; i < out->FLength; ++i) {
        OutStream->WriteDouble(out->GetValueByPos(i));
        if (iType == 1) OutStream->WriteDouble(out->GetValueSecByPos(i));
    }
    OutStream->SetPosition(0);
    return true;
}

}  // namespace

Value TParseIntf::GetRetAttr(std::string_view SubName, int iIndex, int iType) const {
    return RetAttr(Find(SubName), iIndex, iType);
}

Value TParseIntf::GetRetAttr(int MainIndex, int iIndex, int iType) const {
    return RetAttr(At(MainIndex), iIndex, iType);
}

const TParseItem* TParseIntf::GetRetItem(std::string_view SubName, int iIndex) const {
    const TParseDataItem* item = Find(SubName);
    if (!item || iIndex < 0 || iIndex >= static_cast<int>(item->RetList.size())) return nullptr;
    return &item->RetList[static_cast<std::size_t>(iIndex)].second;
}

bool TParseIntf::GetRetValue(std::string_view SubName, int iIndex, TMemoryStream* OutStream,
                             int iType) const {
    return RetValue(Find(SubName), iIndex, OutStream, iType);
}

bool TParseIntf::GetRetValue(int MainIndex, int iIndex, TMemoryStream* OutStream, int iType) const {
    return RetValue(At(MainIndex), iIndex, OutStream, iType);
}

std::string TParseIntf::GetErrorMsg(std::string_view SubName) const {
    const TParseDataItem* item = Find(SubName);
    if (!item) return "";
    return std::string(SubName) + ": " + item->Script->GetErrorPos() + " " +
           item->Script->GetErrorMsg();
}

}  // namespace cl::indicator
