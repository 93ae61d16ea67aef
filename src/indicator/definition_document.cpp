/*
 * Loads the indicator definitions file into a pugixml document held as UTF-8, gives every ZBItem
 * element a handle and builds the group tree from the root's element children. Later calls read
 * and edit those same nodes in place, and Save serialises the whole document, converting it back
 * to the encoding named in the file's first 256 bytes. Handles are positions in Doc::items, fixed
 * in file order by the constructor, so they stay valid for the document's lifetime.
 */
#include "indicator/definition_document.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <pugixml.hpp>

#include "indicator/code_page.h"
#include "indicator/script/lexer.h"

namespace cl::indicator {

namespace {

// Used for a missing file; the encoding stays at its default of gb2312, so a new file is saved as
// gb2312.
constexpr const char* kEmptyDocument = R"(<?xml version="1.0" encoding="gb2312"?><root/>)";

bool IsUtf8Name(const std::string& encoding) {
    const std::string lower = script::AsciiLower(encoding);
    return lower.empty() || lower == "utf-8" || lower == "utf8";
}

}  // namespace

// Only the text before "?>" is searched, from the first quote after "encoding" to the next quote
// of the same kind: encoding='GBK' gives "GBK". Without "?>" the whole text is searched.
std::string DeclaredEncoding(std::string_view bytes) {
    if (bytes.substr(0, 5) != "<?xml") return "";
    const auto end = bytes.find("?>");
    const std::string_view decl = bytes.substr(0, end);
    const auto at = decl.find("encoding");
    if (at == std::string_view::npos) return "";
    auto q = decl.find_first_of("\"'", at);
    if (q == std::string_view::npos) return "";
    const auto close = decl.find(decl[q], q + 1);
    if (close == std::string_view::npos) return "";
    return std::string(decl.substr(q + 1, close - q - 1));
}

std::string ReadDefinitionText(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + fileName);
    std::stringstream buf;
    buf << in.rdbuf();
    if (in.bad()) throw std::runtime_error("cannot read " + fileName);
    std::string bytes = buf.str();
    // A UTF-8 byte-order mark wins over any declared encoding: the three bytes are dropped and
    // nothing is converted.
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return bytes.substr(3);
    const std::string encoding = DeclaredEncoding(bytes);
    // A file that declares no encoding is taken as UTF-8.
    if (IsUtf8Name(encoding)) return bytes;
    return ConvertText(bytes, encoding, "UTF-8");
}

struct TDefinitionDocument::Doc {
    pugi::xml_document xml;
    pugi::xml_node root;
    // pugixml node handles into xml, in file order across all groups; valid as long as xml is.
    std::vector<pugi::xml_node> items;  // by handle
    std::string encoding = "gb2312";    // what Save writes
};

TDefinitionDocument::TDefinitionDocument(std::string fileName)
    : fileName_(std::move(fileName)), doc_(std::make_unique<Doc>()) {
    std::error_code ec;
    pugi::xml_parse_result r;
    // A missing file leaves loadError_ empty, so Save may create the file.
    if (!std::filesystem::exists(fileName_, ec)) {
        r = doc_->xml.load_string(kEmptyDocument, pugi::parse_default | pugi::parse_declaration);
    } else {
        try {
            const std::string text = ReadDefinitionText(fileName_);
            // The encoding is read from the raw head. With a byte-order mark the head does not
            // start with "<?xml", so the encoding becomes "" and Save writes UTF-8.
            std::ifstream raw(fileName_, std::ios::binary);
            std::string head(256, '\0');
            raw.read(head.data(), static_cast<std::streamsize>(head.size()));
            head.resize(static_cast<size_t>(raw.gcount()));
            doc_->encoding = DeclaredEncoding(head);
            // The text is already UTF-8, so it is parsed as such; parse_declaration keeps the
            // declaration node, so Save writes it back naming the encoding it converts to.
            r = doc_->xml.load_buffer(text.data(), text.size(),
                                      pugi::parse_default | pugi::parse_declaration,
                                      pugi::encoding_utf8);
        } catch (const std::exception& e) {
            // A read or conversion failure leaves the tree empty and makes Save refuse.
            loadError_ = e.what();
            return;
        }
    }
    if (!r) {
        loadError_ = r.description();
        return;
    }
    doc_->root = doc_->xml.document_element();
    // Every element child of the root is one group; comments and text between them are skipped.
    for (pugi::xml_node g : doc_->root.children()) {
        if (g.type() != pugi::node_element) continue;
        Group group;
        const std::string memo = g.attribute("Memo").as_string();
        group.Text = memo.empty() ? g.attribute("xmlns").as_string() : memo;
        for (pugi::xml_node z : g.children("ZBItem")) {
            // Handles count across groups: groups of 3 and 2 ZBItems get handles 0-2 and 3-4.
            const int32_t id = static_cast<int32_t>(doc_->items.size());
            doc_->items.push_back(z);
            group.Items.push_back({id, std::string(z.attribute("Name").as_string()) + " " +
                                           z.attribute("Key").as_string()});
        }
        tree_.push_back(std::move(group));
    }
}

TDefinitionDocument::~TDefinitionDocument() = default;

std::optional<TIndicatorFields> TDefinitionDocument::Fields(int32_t id) const {
    if (id < 0 || id >= static_cast<int32_t>(doc_->items.size())) return std::nullopt;
    const pugi::xml_node z = doc_->items[static_cast<size_t>(id)];
    TIndicatorFields f;
    f.Name = z.attribute("Name").as_string();
    f.Key = z.attribute("Key").as_string();
    // A missing Code or Memo child yields an empty string here, while MemoText returns nullopt for
    // it.
    f.Code = z.child("Code").text().as_string();
    f.Memo = z.child("Memo").text().as_string();
    for (pugi::xml_node p : z.children("Param")) {
        f.Params.push_back({p.attribute("name").as_string(), p.attribute("itype").as_string(),
                            p.attribute("val").as_string()});
    }
    return f;
}

std::optional<std::string> TDefinitionDocument::MemoText(int32_t id) const {
    if (id < 0 || id >= static_cast<int32_t>(doc_->items.size())) return std::nullopt;
    const pugi::xml_node memo = doc_->items[static_cast<size_t>(id)].child("Memo");
    if (!memo) return std::nullopt;
    return std::string(memo.text().as_string());
}

bool TDefinitionDocument::SetParamValue(int32_t id, std::string_view name, std::string_view value) {
    if (id < 0 || id >= static_cast<int32_t>(doc_->items.size())) return false;
    const std::string wanted(name);
    const std::string text(value);
    // Every Param of that name is changed, and a missing val attribute is added. The call returns
    // true even when no Param matches.
    for (pugi::xml_node p : doc_->items[static_cast<size_t>(id)].children("Param")) {
        if (wanted == p.attribute("name").as_string()) {
            pugi::xml_attribute val = p.attribute("val");
            if (!val) val = p.append_attribute("val");
            val.set_value(text.c_str());
        }
    }
    return true;
}

bool TDefinitionDocument::Store(int32_t id, std::string_view name, std::string_view key,
                                std::string_view code, std::string_view memo) {
    if (id < 0 || id >= static_cast<int32_t>(doc_->items.size())) return false;
    pugi::xml_node z = doc_->items[static_cast<size_t>(id)];
    // Creates the attribute when it is missing, so Name and Key are always present after Store.
    auto set = [&z](const char* attr, std::string_view v) {
        pugi::xml_attribute a = z.attribute(attr);
        if (!a) a = z.append_attribute(attr);
        a.set_value(std::string(v).c_str());
    };
    set("Name", name);
    set("Key", key);
    if (pugi::xml_node c = z.child("Code")) c.text().set(std::string(code).c_str());
    if (pugi::xml_node m = z.child("Memo")) m.text().set(std::string(memo).c_str());
    return true;
}

bool TDefinitionDocument::Save(std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Refusing here keeps a file that failed to load from being replaced by the empty document.
    if (!loadError_.empty()) return fail("定义文件未能读取,不覆盖: " + loadError_);
    std::ostringstream out;
    // Serialised as UTF-8 first, then converted to the remembered encoding unless that encoding is
    // empty or a UTF-8 name.
    doc_->xml.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    std::string bytes = out.str();
    if (!IsUtf8Name(doc_->encoding)) {
        try {
            bytes = ConvertText(bytes, "UTF-8", doc_->encoding);
        } catch (const std::exception& e) {
            // A character the declared encoding cannot hold: keep the old
            // file rather than write a document that no longer loads.
            return fail(std::string("含有") + doc_->encoding + "无法保存的字符: " + e.what());
        }
    }
    // The full text goes to a sibling ".tmp" file and is renamed over the target, so the old file
    // is replaced only after a complete write.
    const std::string tmp = fileName_ + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) return fail("cannot write " + tmp);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing before the check makes a write error show here rather than being lost when the
        // stream closes.
        f.flush();
        if (!f) {
            std::remove(tmp.c_str());
            return fail("cannot write " + tmp);
        }
    }
    std::error_code ec;
    std::filesystem::rename(tmp, fileName_, ec);
    if (ec) {
        std::remove(tmp.c_str());
        return fail("cannot replace " + fileName_ + ": " + ec.message());
    }
    return true;
}

}  // namespace cl::indicator
