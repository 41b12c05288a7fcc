#include "compiler/xlsx_writer.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>

#include "engine/values/ascii_number.h"

namespace vornix {
namespace {

constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPackageRelationships =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr const char* kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr const char* kContentTypes =
    "http://schemas.openxmlformats.org/package/2006/content-types";
/// 2024-01-01 00:00 UTC.
constexpr time_t kFixedTimeStamp = 1704067200;
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

/// Row and column (0-based) of an A1 text; row 0 column 0 for anything else.
std::pair<uint32_t, uint32_t> position_of(std::string_view cell) {
    size_t i = 0;
    uint32_t column = 0;
    while (i < cell.size() && (cell[i] == '$' || (cell[i] >= 'A' && cell[i] <= 'Z'))) {
        if (cell[i] != '$') {
            column = column * 26 + static_cast<uint32_t>(cell[i] - 'A' + 1);
        }
        ++i;
    }
    uint32_t row = 0;
    while (i < cell.size() && (cell[i] == '$' || (cell[i] >= '0' && cell[i] <= '9'))) {
        if (cell[i] != '$') {
            row = row * 10 + static_cast<uint32_t>(cell[i] - '0');
        }
        ++i;
    }
    return {row > 0 ? row - 1 : 0, column > 0 ? column - 1 : 0};
}

std::string first_cell(std::string_view range) {
    const size_t colon = range.find(':');
    return std::string(colon == std::string_view::npos ? range : range.substr(0, colon));
}

std::string number_text(double value) {
    return ascii_shortest(value);
}

std::string relationship(const std::string& id, const std::string& type, const std::string& target,
                         bool external = false) {
    return "<Relationship Id=\"" + id + "\" Type=\"" + kRelationshipTypes + type + "\" Target=\"" +
           xml_escape(target) + "\"" + (external ? " TargetMode=\"External\"" : "") + "/>";
}

std::string relationships(const std::string& body) {
    return std::string(kXmlHead) + "<Relationships xmlns=\"" + kPackageRelationships + "\">" +
           body + "</Relationships>";
}

}  // namespace

std::string xml_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

size_t XlsxBuilder::add_sheet(std::string name) {
    sheets_.push_back(Sheet{std::move(name), {}, {}, {}, {}, {}});
    return sheets_.size() - 1;
}

std::string XlsxBuilder::value_xml(const XlsxValue& value, bool formula, std::string& type) {
    switch (value.kind) {
        case XlsxValue::Kind::None:
            return {};
        case XlsxValue::Kind::Number:
            return "<v>" + number_text(value.number) + "</v>";
        case XlsxValue::Kind::Boolean:
            type = "b";
            return value.boolean ? "<v>1</v>" : "<v>0</v>";
        case XlsxValue::Kind::Error:
            type = "e";
            return "<v>" + xml_escape(value.text) + "</v>";
        case XlsxValue::Kind::Text:
            if (formula) {
                type = "str";
                return "<v>" + xml_escape(value.text) + "</v>";
            }
            type = "s";
            auto [it, fresh] = string_index_.try_emplace(value.text, strings_.size());
            if (fresh) {
                strings_.push_back(value.text);
            }
            return "<v>" + std::to_string(it->second) + "</v>";
    }
    return {};
}

void XlsxBuilder::put(size_t sheet, std::string_view cell, std::string attributes,
                      std::string body) {
    const auto [row, column] = position_of(cell);
    sheets_.at(sheet).cells.push_back(Entry{row, column, std::move(attributes), std::move(body)});
}

void XlsxBuilder::set_value(size_t sheet, std::string_view cell, const XlsxValue& value) {
    std::string type;
    std::string body = value_xml(value, false, type);
    put(sheet, cell, type.empty() ? std::string() : " t=\"" + type + "\"", std::move(body));
}

void XlsxBuilder::set_formula(size_t sheet, std::string_view cell, std::string_view formula,
                              const XlsxValue& cached) {
    std::string type;
    const std::string value = value_xml(cached, true, type);
    put(sheet, cell, type.empty() ? std::string() : " t=\"" + type + "\"",
        "<f>" + xml_escape(formula) + "</f>" + value);
}

void XlsxBuilder::set_shared_master(size_t sheet, std::string_view cell, std::string_view range,
                                    uint32_t shared_index, std::string_view formula,
                                    const XlsxValue& cached) {
    std::string type;
    const std::string value = value_xml(cached, true, type);
    put(sheet, cell, type.empty() ? std::string() : " t=\"" + type + "\"",
        "<f t=\"shared\" ref=\"" + std::string(range) + "\" si=\"" + std::to_string(shared_index) +
            "\">" + xml_escape(formula) + "</f>" + value);
}

void XlsxBuilder::set_shared_member(size_t sheet, std::string_view cell, uint32_t shared_index,
                                    const XlsxValue& cached) {
    std::string type;
    const std::string value = value_xml(cached, true, type);
    put(sheet, cell, type.empty() ? std::string() : " t=\"" + type + "\"",
        "<f t=\"shared\" si=\"" + std::to_string(shared_index) + "\"/>" + value);
}

void XlsxBuilder::set_array_formula(size_t sheet, std::string_view range, std::string_view formula,
                                    const XlsxValue& cached) {
    std::string type;
    const std::string value = value_xml(cached, true, type);
    put(sheet, first_cell(range), type.empty() ? std::string() : " t=\"" + type + "\"",
        "<f t=\"array\" ref=\"" + std::string(range) + "\">" + xml_escape(formula) + "</f>" +
            value);
}

void XlsxBuilder::set_data_table(size_t sheet, std::string_view results, std::string_view row_input,
                                 std::string_view column_input, const XlsxValue& cached) {
    std::string attributes = " ref=\"" + std::string(results) + "\"";
    if (!row_input.empty() && !column_input.empty()) {
        attributes += " dt2D=\"1\" dtr=\"1\" r1=\"" + std::string(row_input) + "\" r2=\"" +
                      std::string(column_input) + "\"";
    } else if (!row_input.empty()) {
        attributes += " dtr=\"1\" r1=\"" + std::string(row_input) + "\"";
    } else {
        attributes += " dtr=\"0\" r1=\"" + std::string(column_input) + "\"";
    }
    std::string type;
    const std::string value = value_xml(cached, true, type);
    put(sheet, first_cell(results), type.empty() ? std::string() : " t=\"" + type + "\"",
        "<f t=\"dataTable\"" + attributes + "/>" + value);
}

void XlsxBuilder::set_raw(size_t sheet, std::string_view cell, std::string attributes,
                          std::string body) {
    put(sheet, cell, " " + std::move(attributes), std::move(body));
}

void XlsxBuilder::set_number_format(size_t sheet, std::string_view cell, std::string code) {
    auto it = std::find(formats_.begin(), formats_.end(), code);
    if (it == formats_.end()) {
        formats_.push_back(std::move(code));
        it = formats_.end() - 1;
    }
    sheets_.at(sheet).styles[position_of(cell)] = static_cast<size_t>(it - formats_.begin()) + 1;
}

void XlsxBuilder::add_hyperlink(size_t sheet, std::string_view range, std::string target,
                                std::string location) {
    sheets_.at(sheet).links.push_back(
        Link{std::string(range), std::move(target), std::move(location)});
}

void XlsxBuilder::define_name(std::string name, std::string formula,
                              std::optional<size_t> local_sheet) {
    names_.push_back(Name{std::move(name), std::move(formula), local_sheet});
}

size_t XlsxBuilder::add_external_link(std::string target, std::vector<std::string> sheet_names) {
    externals_.push_back(External{std::move(target), std::move(sheet_names)});
    return externals_.size();
}

bool XlsxBuilder::save(const std::string& path, std::string& error) const {
    std::map<std::string, std::string> parts;
    std::string types = std::string(kXmlHead) + "<Types xmlns=\"" + kContentTypes +
                        "\"><Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/><Default "
                        "Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string book_rels;
    std::string sheet_list;
    for (size_t s = 0; s < sheets_.size(); ++s) {
        const std::string n = std::to_string(s + 1);
        types += "<Override PartName=\"/xl/worksheets/sheet" + n +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        book_rels += relationship("rId" + n, "worksheet", "worksheets/sheet" + n + ".xml");
        sheet_list += "<sheet name=\"" + xml_escape(sheets_[s].name) + "\" sheetId=\"" + n +
                      "\" r:id=\"rId" + n + "\"/>";

        std::vector<const Entry*> cells;
        for (const Entry& entry : sheets_[s].cells) {
            cells.push_back(&entry);
        }
        std::stable_sort(cells.begin(), cells.end(), [](const Entry* a, const Entry* b) {
            return a->row != b->row ? a->row < b->row : a->column < b->column;
        });
        std::string xml = std::string(kXmlHead) + "<worksheet xmlns=\"" + kMain + "\" xmlns:r=\"" +
                          kRelationships + "\">";
        if (!sheets_[s].filter.empty()) {
            xml += "<sheetPr filterMode=\"1\"/>";
        }
        xml += "<sheetData>";
        for (size_t i = 0; i < cells.size(); ++i) {
            const Entry& cell = *cells[i];
            if (i == 0 || cells[i - 1]->row != cell.row) {
                if (i != 0) {
                    xml += "</row>";
                }
                xml += "<row r=\"" + std::to_string(cell.row + 1) + "\"" +
                       (sheets_[s].hidden_rows.count(cell.row) != 0 ? " hidden=\"1\">" : ">");
            }
            std::string letters;
            for (uint32_t c = cell.column + 1; c > 0; c = (c - 1) / 26) {
                letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
            }
            const auto style = sheets_[s].styles.find({cell.row, cell.column});
            const std::string style_attribute =
                style == sheets_[s].styles.end() ? std::string()
                                                 : " s=\"" + std::to_string(style->second) + "\"";
            xml += "<c r=\"" + letters + std::to_string(cell.row + 1) + "\"" + style_attribute +
                   cell.attributes + ">" + cell.body + "</c>";
        }
        if (!cells.empty()) {
            xml += "</row>";
        }
        xml += "</sheetData>";
        if (!sheets_[s].filter.empty()) {
            xml += "<autoFilter ref=\"" + xml_escape(sheets_[s].filter) +
                   "\"><filterColumn colId=\"0\"><filters><filter val=\"1\"/></filters>"
                   "</filterColumn></autoFilter>";
        }
        std::string sheet_rels;
        if (!sheets_[s].links.empty()) {
            xml += "<hyperlinks>";
            size_t next = 1;
            for (const Link& link : sheets_[s].links) {
                xml += "<hyperlink ref=\"" + xml_escape(link.range) + "\"";
                if (!link.target.empty()) {
                    const std::string id = "rId" + std::to_string(next++);
                    sheet_rels += relationship(id, "hyperlink", link.target, true);
                    xml += " r:id=\"" + id + "\"";
                }
                if (!link.location.empty()) {
                    xml += " location=\"" + xml_escape(link.location) + "\"";
                }
                xml += "/>";
            }
            xml += "</hyperlinks>";
        }
        xml += "</worksheet>";
        parts["xl/worksheets/sheet" + n + ".xml"] = std::move(xml);
        if (!sheet_rels.empty()) {
            parts["xl/worksheets/_rels/sheet" + n + ".xml.rels"] = relationships(sheet_rels);
        }
    }
    size_t next_id = sheets_.size() + 1;
    std::string references;
    for (size_t i = 0; i < externals_.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const std::string id = "rId" + std::to_string(next_id++);
        types += "<Override PartName=\"/xl/externalLinks/externalLink" + n +
                 ".xml\" ContentType=\"application/"
                 "vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml\"/>";
        book_rels += relationship(id, "externalLink", "externalLinks/externalLink" + n + ".xml");
        references += "<externalReference r:id=\"" + id + "\"/>";
        std::string sheet_names;
        for (const std::string& name : externals_[i].sheet_names) {
            sheet_names += "<sheetName val=\"" + xml_escape(name) + "\"/>";
        }
        parts["xl/externalLinks/externalLink" + n + ".xml"] =
            std::string(kXmlHead) + "<externalLink xmlns=\"" + kMain +
            "\"><externalBook xmlns:r=\"" + kRelationships + "\" r:id=\"rId1\"><sheetNames>" +
            sheet_names + "</sheetNames></externalBook></externalLink>";
        parts["xl/externalLinks/_rels/externalLink" + n + ".xml.rels"] =
            relationships(relationship("rId1", "externalLinkPath", externals_[i].target, true));
    }
    if (!strings_.empty()) {
        const std::string id = "rId" + std::to_string(next_id++);
        types +=
            "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>";
        book_rels += relationship(id, "sharedStrings", "sharedStrings.xml");
        std::string sst = std::string(kXmlHead) + "<sst xmlns=\"" + kMain + "\" count=\"" +
                          std::to_string(strings_.size()) + "\" uniqueCount=\"" +
                          std::to_string(strings_.size()) + "\">";
        for (const std::string& text : strings_) {
            sst += "<si><t xml:space=\"preserve\">" + xml_escape(text) + "</t></si>";
        }
        parts["xl/sharedStrings.xml"] = sst + "</sst>";
    }
    if (!formats_.empty()) {
        // Style 0 is the default; style i + 1 has the custom format 164 + i.
        const std::string id = "rId" + std::to_string(next_id++);
        types +=
            "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
        book_rels += relationship(id, "styles", "styles.xml");
        std::string codes;
        std::string styles = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>";
        for (size_t i = 0; i < formats_.size(); ++i) {
            const std::string number = std::to_string(164 + i);
            codes += "<numFmt numFmtId=\"" + number + "\" formatCode=\"" + xml_escape(formats_[i]) +
                     "\"/>";
            styles += "<xf numFmtId=\"" + number +
                      "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" applyNumberFormat=\"1\"/>";
        }
        const std::string count = std::to_string(formats_.size());
        parts["xl/styles.xml"] =
            std::string(kXmlHead) + "<styleSheet xmlns=\"" + kMain + "\"><numFmts count=\"" +
            count + "\">" + codes +
            "</numFmts><fonts count=\"1\"><font/></fonts><fills count=\"1\"><fill/></fills>"
            "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf/>"
            "</cellStyleXfs><cellXfs count=\"" +
            std::to_string(formats_.size() + 1) + "\">" + styles + "</cellXfs></styleSheet>";
    }
    std::string names;
    for (const Name& name : names_) {
        names += "<definedName name=\"" + xml_escape(name.name) + "\"";
        if (name.local_sheet) {
            names += " localSheetId=\"" + std::to_string(*name.local_sheet) + "\"";
        }
        names += ">" + xml_escape(name.formula) + "</definedName>";
    }
    std::string book = std::string(kXmlHead) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" +
                       kRelationships + "\"><workbookPr" + (date1904 ? " date1904=\"1\"" : "") +
                       "/><sheets>" + sheet_list + "</sheets>";
    if (!references.empty()) {
        book += "<externalReferences>" + references + "</externalReferences>";
    }
    if (!names.empty()) {
        book += "<definedNames>" + names + "</definedNames>";
    }
    book += "<calcPr calcId=\"191029\"";
    if (iterate) {
        book += " iterate=\"1\" iterateCount=\"" + std::to_string(iterate_count) +
                "\" iterateDelta=\"" + number_text(iterate_delta) + "\"";
    }
    book += "/></workbook>";
    parts["xl/workbook.xml"] = std::move(book);
    parts["xl/_rels/workbook.xml.rels"] = relationships(book_rels);
    parts["_rels/.rels"] = relationships(relationship("rId1", "officeDocument", "xl/workbook.xml"));
    parts["[Content_Types].xml"] = types + "</Types>";

    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        zip_error_t failure;
        zip_error_init_with_code(&failure, code);
        error = "cannot create " + path + ": " + zip_error_strerror(&failure);
        zip_error_fini(&failure);
        return false;
    }
    // The content types come first, as the package format prefers.
    std::vector<const std::pair<const std::string, std::string>*> ordered;
    for (const auto& part : parts) {
        if (part.first == "[Content_Types].xml") {
            ordered.insert(ordered.begin(), &part);
        } else {
            ordered.push_back(&part);
        }
    }
    for (const auto* part : ordered) {
        zip_source_t* source = zip_source_buffer(zip, part->second.data(), part->second.size(), 0);
        const zip_int64_t index =
            source == nullptr ? -1
                              : zip_file_add(zip, part->first.c_str(), source, ZIP_FL_OVERWRITE);
        // A fixed time stamp makes the same workbook the same file.
        if (index < 0 ||
            zip_file_set_mtime(zip, static_cast<zip_uint64_t>(index), kFixedTimeStamp, 0) != 0) {
            if (source != nullptr && index < 0) {
                zip_source_free(source);
            }
            error = "cannot write " + path + ": " + zip_strerror(zip);
            zip_discard(zip);
            return false;
        }
    }
    if (zip_close(zip) != 0) {
        error = "cannot write " + path + ": " + zip_strerror(zip);
        zip_discard(zip);
        return false;
    }
    return true;
}

}  // namespace vornix
