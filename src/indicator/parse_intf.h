// The indicator definition store the chart talks to: loads the definition
// file, lists its groups and indicators, compiles an indicator on demand,
// runs it over a stream of bar records and hands its outputs back.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "indicator/memory_stream.h"
#include "indicator/name_value_list.h"
#include "indicator/parse_script.h"

namespace cl::indicator {

// Value GetRetAttr gives for anything it cannot answer.
inline constexpr std::int64_t kNoRetAttr = -2147483647;

// Results of TParseIntf::Execute.
inline constexpr int kExecuteOk = 0;
inline constexpr int kExecuteNoData = 2;
inline constexpr int kExecuteFailed = 4;

// Itype of the parameter kinds in the definition file.
inline constexpr std::string_view kParamConstant = "常数";
inline constexpr std::string_view kParamSeries = "品种";

using TAddLogProc = std::function<void(const std::string&)>;

// One indicator as the menu and the editor list it.
struct TParseTreeItem {
    std::string Tag;   // element name; the editor lists only "ZBItem"
    std::string Name;  // the key the chart compiles by
    std::string Key;   // brief description

    // The editor's text for the indicator.
    std::string EditorText() const { return Name + " " + Key; }
};

// One group of indicators; a Name containing "主图" holds main-chart ones.
struct TParseTreeGroup {
    std::string Name;  // the xmlns attribute: display name and key
    std::string Memo;  // shown by the editor instead of Name when not empty
    std::vector<TParseTreeItem> Items;

    // The editor's text for the group: Memo, or Name when Memo is empty.
    const std::string& EditorText() const { return Memo.empty() ? Name : Memo; }
};

// Everything one indicator element defines, decoded.
struct TParseDefinition {
    std::string Group;  // xmlns of its group
    std::string Name;
    std::string Key;
    std::string Memo;
    std::string Formula;  // entity-decoded, and Base64-decoded when secret
    bool Secret = false;
    NameValueList ParamList;              // constant parameters, name=val
    std::vector<std::string> SourceList;  // prefixes of series parameters
    NameValueList SeriesMap;              // series parameters, name=series
};

// One compiled indicator.
struct TParseDataItem {
    std::unique_ptr<TParseScript> Script;
    NameValueList ParamList;
    std::vector<std::string> SourceList;
    NameValueList SeriesMap;
    // Outputs of the dry run: name and a copy of the item's attributes
    // (without data), so they outlive the runs that replace the items.
    std::vector<std::pair<std::string, TParseItem>> RetList;
};

// Threads: one thread at a time (the K-line window's UI thread); nothing is
// locked. Exceptions: CompileParse lets EParseError (a banned variable name)
// through; nothing else raises.
class TParseIntf {
  public:
    // Loads fileName (XML in the code page its declaration names); a missing
    // file is an empty definition set. A file that cannot be read or parsed
    // is reported to FLog as "Load Xml False:" + reason and finds nothing.
    explicit TParseIntf(const std::string& fileName, TAddLogProc FLog = {});
    ~TParseIntf();
    TParseIntf(const TParseIntf&) = delete;
    TParseIntf& operator=(const TParseIntf&) = delete;

    void SetAddLogEvent(TAddLogProc pro) { FAddLog = std::move(pro); }
    bool Loaded() const;

    // Groups in document order, each with its elements that carry a Name
    // attribute, in document order: the data of the chart's menu and the
    // editor's tree.
    std::vector<TParseTreeGroup> GetParseTree() const;

    // The first indicator named SubName (trimmed, exact) in the group whose
    // xmlns equals MainName, or in any group when MainName is empty.
    std::optional<TParseDefinition> FindDefinition(std::string_view MainName,
                                                   std::string_view SubName) const;

    // Compiles an indicator and makes the dry run that learns its outputs.
    // False when it is not found, its formula is empty, does not compile or
    // the dry run fails (GetErrorMsg tells why). Indicators of one name in
    // different groups share one entry. Raises EParseError for a banned
    // variable name.
    bool CompileParse(std::string_view MainName, std::string_view SubName);

    // Runs a compiled indicator over the records of DataStrm from its
    // position on: each record is tCount doubles, and varList[j] becomes the
    // series of the doubles at index bIndex + j. The stream's position is
    // not moved. Results: kExecuteOk (also when ParseName is not compiled),
    // kExecuteNoData (no names, no stream, a size that is not whole records,
    // no record after the position, or names reaching past the record),
    // kExecuteFailed (the run failed). Dot is not used.
    int Execute(std::string_view ParseName, const TMemoryStream* DataStrm, int bIndex, int tCount,
                const std::vector<std::string>& varList, int Dot = 0);

    // Number of outputs of a compiled indicator (0 when it is not);
    // iIndex receives its position among the compiled ones, or -1.
    int GetRetCount(std::string_view SubName, int& iIndex) const;

    // Attribute iType of output iIndex: 0 colour, 1 pen size, 2 style,
    // 3 name; kNoRetAttr for anything else.
    Value GetRetAttr(std::string_view SubName, int iIndex, int iType) const;
    Value GetRetAttr(int MainIndex, int iIndex, int iType) const;
    // Every drawing attribute of output iIndex as the dry run published it
    // (icon kind, stick width and hollow flag included; no data); null when
    // the indicator is not compiled or has no such output. Valid until the
    // indicator is compiled again.
    const TParseItem* GetRetItem(std::string_view SubName, int iIndex) const;

    // Writes the bars of output iIndex of the last run into OutStream, one
    // double per bar, or with iType 1 a pair per bar (the second series
    // after each bar); leaves the stream at position 0. False when there is
    // no stream, no such indicator or no such output.
    bool GetRetValue(std::string_view SubName, int iIndex, TMemoryStream* OutStream,
                     int iType) const;
    bool GetRetValue(int MainIndex, int iIndex, TMemoryStream* OutStream, int iType) const;

    // SubName + ": " + error position + " " + error message of the
    // indicator's last compile or run; empty when it is not in the list.
    std::string GetErrorMsg(std::string_view SubName) const;

  private:
    struct Document;
    TParseDataItem* Find(std::string_view name, int* index = nullptr) const;
    TParseDataItem* At(int index) const;
    void Log(const std::string& text) const;

    std::unique_ptr<Document> FXMLDoc;
    // Sorted by key: the indicator name trimmed and lower-cased.
    std::vector<std::pair<std::string, std::unique_ptr<TParseDataItem>>> FDataList;
    TAddLogProc FAddLog;
    // The indicator the last Execute ran, by the name it was asked for: the
    // chart runs the same few on every tick. Items are never removed, so
    // the pointer stays good.
    std::string FLastRunName;
    TParseDataItem* FLastRun = nullptr;
};

}  // namespace cl::indicator
