#pragma once
/// \file
/// A small writer of Office Open XML workbooks, for the workbooks the project
/// makes itself: the example shipped with the README, generated benchmark
/// workbooks and test workbooks. It writes what the reader reads (values,
/// formulas with cached results, shared and array formulas, data tables,
/// defined names, hyperlinks, external links, the date system and the
/// calculation properties) as a package the host program opens too.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vornix {

/// A cell value as the file stores it: the value of a constant cell or the
/// cached result of a formula.
struct XlsxValue {
    enum class Kind : uint8_t { None, Number, Text, Boolean, Error };
    Kind kind = Kind::None;
    double number = 0;
    std::string text;  // Text: UTF-8; Error: the error's name ("#N/A")
    bool boolean = false;

    static XlsxValue none() { return {}; }
    static XlsxValue of(double v) { return {Kind::Number, v, {}, false}; }
    static XlsxValue of_text(std::string v) { return {Kind::Text, 0, std::move(v), false}; }
    static XlsxValue of_boolean(bool v) { return {Kind::Boolean, 0, {}, v}; }
    static XlsxValue of_error(std::string name) { return {Kind::Error, 0, std::move(name), false}; }
};

/// Builds a workbook in memory and saves it. Cell references are A1 texts
/// ("B3"); texts are UTF-8. Cells may be given in any order.
class XlsxBuilder {
public:
    /// Adds a worksheet and answers its index (0-based, workbook order).
    size_t add_sheet(std::string name);

    void set_value(size_t sheet, std::string_view cell, const XlsxValue& value);
    void set_number(size_t sheet, std::string_view cell, double value) {
        set_value(sheet, cell, XlsxValue::of(value));
    }
    void set_text(size_t sheet, std::string_view cell, std::string text) {
        set_value(sheet, cell, XlsxValue::of_text(std::move(text)));
    }
    /// A formula (without "=") with its cached result.
    void set_formula(size_t sheet, std::string_view cell, std::string_view formula,
                     const XlsxValue& cached = {});
    /// The master of a shared formula over `range` (index `shared_index`);
    /// the other cells use set_shared_member.
    void set_shared_master(size_t sheet, std::string_view cell, std::string_view range,
                           uint32_t shared_index, std::string_view formula,
                           const XlsxValue& cached = {});
    void set_shared_member(size_t sheet, std::string_view cell, uint32_t shared_index,
                           const XlsxValue& cached = {});
    /// An array formula over `range` anchored at its first cell; the other
    /// cells of the range take their cached values with set_value.
    void set_array_formula(size_t sheet, std::string_view range, std::string_view formula,
                           const XlsxValue& cached = {});
    /// A what-if data table: `results` is its interior (without the input
    /// row and column); `row_input` / `column_input` name the input cells (an
    /// empty text: none).
    void set_data_table(size_t sheet, std::string_view results, std::string_view row_input,
                        std::string_view column_input, const XlsxValue& cached = {});
    /// A cell of raw XML (a <c> element without its "r"), for what the
    /// setters do not cover.
    void set_raw(size_t sheet, std::string_view cell, std::string attributes, std::string body);

    /// The number format of a cell ("0.00%", "d-mmm-yy"), written as a cell
    /// style of the workbook's styles.
    void set_number_format(size_t sheet, std::string_view cell, std::string code);

    /// A hyperlink to a place in the workbook or (with a target) outside it.
    void add_hyperlink(size_t sheet, std::string_view range, std::string target,
                       std::string location = {});
    /// Marks a row (from 1) hidden; a row without cells is not written.
    void hide_row(size_t sheet, uint32_t row) { sheets_[sheet].hidden_rows.insert(row - 1); }
    /// An autoFilter over a range with criteria on its first column, so
    /// that the sheet's hidden rows are the filter's.
    void set_filter(size_t sheet, std::string range) { sheets_[sheet].filter = std::move(range); }
    /// A defined name; `local_sheet` makes it a name of that sheet.
    void define_name(std::string name, std::string formula,
                     std::optional<size_t> local_sheet = std::nullopt);
    /// A link to another workbook; formulas refer to it as [n], n counting
    /// the links from 1 in the order they were added.
    size_t add_external_link(std::string target, std::vector<std::string> sheet_names);

    bool date1904 = false;
    bool iterate = false;
    uint32_t iterate_count = 100;
    double iterate_delta = 0.001;

    /// Writes the package; false with a message when the file cannot be written.
    bool save(const std::string& path, std::string& error) const;

private:
    struct Entry {
        uint32_t row = 0;
        uint32_t column = 0;
        std::string attributes;  // after r="..."
        std::string body;
    };
    struct Link {
        std::string range;
        std::string target;
        std::string location;
    };
    struct Sheet {
        std::string name;
        std::vector<Entry> cells;
        std::vector<Link> links;
        std::map<std::pair<uint32_t, uint32_t>, size_t> styles;  // cell -> style index
        std::set<uint32_t> hidden_rows;                          // from 0
        std::string filter;                                      // the autoFilter's range
    };
    struct Name {
        std::string name;
        std::string formula;
        std::optional<size_t> local_sheet;
    };
    struct External {
        std::string target;
        std::vector<std::string> sheet_names;
    };

    void put(size_t sheet, std::string_view cell, std::string attributes, std::string body);
    /// The <v> element of a value and the cell's type attribute; texts of
    /// constant cells go to the shared strings.
    std::string value_xml(const XlsxValue& value, bool formula, std::string& type);

    std::vector<Sheet> sheets_;
    std::vector<Name> names_;
    std::vector<External> externals_;
    std::vector<std::string> strings_;
    std::vector<std::string> formats_;  // the number format of style i + 1
    std::map<std::string, size_t> string_index_;
};

/// Escapes a text for XML content and attribute values.
std::string xml_escape(std::string_view text);

}  // namespace vornix
