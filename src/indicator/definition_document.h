// The indicator definitions file ("TargetCondition.dat") as the editor
// windows change it: the groups and their "ZBItem" indicators, each
// indicator's name, brief and detailed description, formula and parameters.
// Edits go into the loaded document at once; Save writes the whole document
// back in the encoding it declares (gb2312 for the shipped file).
//
// The chart's engine reads the same file through TParseIntf when a K-line
// window is created, so a saved change reaches the windows created after it.
//
// Threads: one owner (the UI thread); no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cl::indicator {

struct TDefinitionParam {
    std::string Name;
    std::string IType;  // "常数" or "品种"
    std::string Val;
};

// One indicator as the editor shows it. The formula is the Code element's
// text as stored (no entity decoding), so it goes back unchanged.
struct TIndicatorFields {
    std::string Name;
    std::string Key;
    std::string Memo;
    std::string Code;
    std::vector<TDefinitionParam> Params;
};

class TDefinitionDocument {
  public:
    // Loads fileName; a missing file is an empty document (a declaration
    // naming gb2312 and an empty "root"). A file that cannot be read or
    // parsed leaves the document empty with LoadError set, and Save refuses
    // to overwrite it.
    explicit TDefinitionDocument(std::string fileName);
    ~TDefinitionDocument();
    TDefinitionDocument(const TDefinitionDocument&) = delete;
    TDefinitionDocument& operator=(const TDefinitionDocument&) = delete;

    const std::string& FileName() const { return fileName_; }
    const std::string& LoadError() const { return loadError_; }

    struct Item {
        int32_t Id;        // handle for the calls below
        std::string Text;  // Name + " " + Key
    };
    struct Group {
        std::string Text;  // its Memo, or its xmlns value when Memo is empty
        std::vector<Item> Items;
    };
    // The groups in file order, each with its "ZBItem" children.
    const std::vector<Group>& Tree() const { return tree_; }

    // The indicator of a handle, or nullopt for an unknown one.
    std::optional<TIndicatorFields> Fields(int32_t id) const;
    // The text of its Memo child, nullopt without one.
    std::optional<std::string> MemoText(int32_t id) const;
    // Sets val on every parameter of that name; false for an unknown handle.
    bool SetParamValue(int32_t id, std::string_view name, std::string_view value);
    // Writes the name and brief description as attributes and replaces the
    // text of the existing Code and Memo children (missing ones are not
    // created). False for an unknown handle.
    bool Store(int32_t id, std::string_view name, std::string_view key, std::string_view code,
               std::string_view memo);
    // Writes the whole document to the file (a temporary file renamed into
    // place, so a failed write leaves the old file). False with the reason.
    bool Save(std::string* error);

  private:
    struct Doc;
    std::string fileName_;
    std::string loadError_;
    std::unique_ptr<Doc> doc_;
    std::vector<Group> tree_;
};

// The definitions file's bytes as UTF-8: a byte-order mark is dropped, and a
// declared encoding other than UTF-8 is converted. Raises std::runtime_error
// with the reason when the file cannot be read or converted.
std::string ReadDefinitionText(const std::string& fileName);
// The encoding an XML text's declaration names, or "" when it names none.
std::string DeclaredEncoding(std::string_view bytes);

}  // namespace cl::indicator
