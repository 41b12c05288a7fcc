#include "engine/model/reference_text.h"

namespace vornix {
namespace {

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}
bool is_letter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

/// Leading decimal number of a text: value and digits consumed (0 when none).
size_t read_number(TextView text, uint64_t& value) {
    value = 0;
    size_t i = 0;
    while (i < text.size() && is_digit(text[i])) {
        if (value < 100000000000ull) {
            value = value * 10 + static_cast<uint64_t>(text[i] - u'0');
        }
        ++i;
    }
    return i;
}

}  // namespace

SplitReference split_reference_text(TextView text) {
    SplitReference out;
    if (text.find(u'\'') != TextView::npos) {
        const size_t mark = text.find_last_of(u"'!");
        if (mark == TextView::npos || mark < 1) {
            out.address = TextString(text);
            return out;
        }
        // 'My Sheet'!A1: between the first character and the last
        // apostrophe-or-"!" minus one, with doubled apostrophes undone.
        const size_t end = mark >= 1 ? mark - 1 : 0;
        const TextView quoted = end > 1 ? text.substr(1, end - 1) : TextView();
        for (size_t i = 0; i < quoted.size(); ++i) {
            out.sheet += quoted[i];
            if (quoted[i] == u'\'' && i + 1 < quoted.size() && quoted[i + 1] == u'\'') {
                ++i;
            }
        }
        out.address = TextString(text.substr(mark + 1));
        return out;
    }
    const size_t bang = text.find(u'!');
    if (text.find(u'#') == TextView::npos && bang != TextView::npos) {
        out.sheet = TextString(text.substr(0, bang));
        out.address = TextString(text.substr(bang + 1));
        return out;
    }
    out.address = TextString(text);
    return out;
}

ParsedCell parse_cell_text(TextView text, uint16_t sheet, const GridLimits& grid) {
    ParsedCell out;
    size_t first_digit = 0;
    while (first_digit < text.size() && !is_digit(text[first_digit])) {
        ++first_digit;
    }
    if (first_digit == 0 || first_digit == text.size()) {
        return out;
    }
    const TextView column_part = text.substr(0, first_digit);
    const TextView row_part = text.substr(first_digit);
    uint32_t column = 0;
    size_t letters = 0;
    uint8_t flags = 0;
    for (size_t i = 0; i < column_part.size(); ++i) {
        const char16_t c = column_part[i];
        if (c == u'$') {
            const bool digit_follows = i + 1 >= column_part.size();
            // A column mark stands before the letters ($AB1); one between
            // them (A$B1) is not a reference.
            if (!digit_follows && i != 0) {
                return out;
            }
            flags |= digit_follows ? kRowAbsolute : kColumnAbsolute;
            continue;
        }
        if (!is_letter(c) || (flags & kRowAbsolute) != 0) {
            return out;
        }
        column = column * 26 + static_cast<uint32_t>(fold_upper(c) - u'A' + 1);
        ++letters;
    }
    if (letters == 0 || letters > 3) {
        return out;
    }
    uint64_t row = 0;
    if (read_number(row_part, row) != row_part.size() || row == 0 || row > grid.rows ||
        column > grid.columns) {
        return out;
    }
    out.address = CellAddress::make(static_cast<uint32_t>(row - 1), column - 1, sheet);
    out.flags = flags;
    return out;
}

ParsedRange parse_range_text(TextView text, uint16_t sheet, const GridLimits& grid) {
    ParsedRange out;
    const size_t colon = text.find(u':');
    if (colon == TextView::npos) {
        const ParsedCell cell = parse_cell_text(text, sheet, grid);
        out.first = out.last = cell.address;
        out.flags = static_cast<uint8_t>((cell.flags << 2) | cell.flags);
        return out;
    }
    auto strip_sheet = [](TextView part) {
        const size_t bang = part.find(u'!');
        return bang == TextView::npos ? part : part.substr(bang + 1);
    };
    TextString left(strip_sheet(text.substr(0, colon)));
    TextString right(strip_sheet(text.substr(text.rfind(u':') + 1)));
    if (left.empty() || right.empty()) {
        return out;
    }
    const size_t left_body = (left[0] == u'$' && left.size() > 1) ? 1 : 0;
    if (is_letter(left.back())) {
        out.kind = RangeTextKind::WholeColumns;
        left += u"1";
        right += integer_text(grid.rows);
    } else if (is_digit(left[left_body])) {
        out.kind = RangeTextKind::WholeRows;
        left.insert(0, u"A");
        right.insert(0, column_letters(grid.last_column()));
    }
    const ParsedCell a = parse_cell_text(left, sheet, grid);
    const ParsedCell b = parse_cell_text(right, sheet, grid);
    if (a.address.is_null() || b.address.is_null()) {
        return out;
    }
    out.first = a.address;
    out.last = b.address;
    out.flags = static_cast<uint8_t>((a.flags << 2) | b.flags);
    return out;
}

namespace {

/// The number after the first occurrence of `letter`; 0 when none.
uint64_t number_after(TextView text, char16_t letter) {
    const size_t at = text.find(letter);
    if (at == TextView::npos) {
        return 0;
    }
    uint64_t value = 0;
    read_number(text.substr(at + 1), value);
    return value;
}

bool parse_r1c1_cell(TextView text, uint16_t sheet, const GridLimits& grid, CellAddress& out) {
    // Exactly R<digits>C<digits>.
    if (text.size() < 4 || text[0] != u'R') {
        return false;
    }
    uint64_t row = 0;
    const size_t row_digits = read_number(text.substr(1), row);
    if (row_digits == 0 || 1 + row_digits >= text.size() || text[1 + row_digits] != u'C') {
        return false;
    }
    uint64_t column = 0;
    const TextView column_text = text.substr(2 + row_digits);
    if (read_number(column_text, column) != column_text.size() || column_text.empty()) {
        return false;
    }
    if (row == 0 || row > grid.rows || column == 0 || column > grid.columns) {
        return false;
    }
    out =
        CellAddress::make(static_cast<uint32_t>(row - 1), static_cast<uint32_t>(column - 1), sheet);
    return true;
}

}  // namespace

bool is_r1c1_text(TextView text, const GridLimits& grid) {
    if (text.find(u'R') == TextView::npos || text.find(u'C') == TextView::npos) {
        return false;
    }
    const uint64_t row = number_after(text, u'R');
    const uint64_t column = number_after(text, u'C');
    return row >= 1 && row <= grid.rows && column >= 1 && column <= grid.columns;
}

RangeRef parse_r1c1_text(TextView text, uint16_t sheet, const GridLimits& grid) {
    const size_t colon = text.find(u':');
    RangeRef out;
    if (colon == TextView::npos) {
        if (parse_r1c1_cell(text, sheet, grid, out.first)) {
            out.last = out.first;
        }
        return out;
    }
    if (!parse_r1c1_cell(text.substr(0, colon), sheet, grid, out.first) ||
        !parse_r1c1_cell(text.substr(colon + 1), sheet, grid, out.last)) {
        return RangeRef::null();
    }
    return normalize_range(out);
}

TextString column_letters(uint32_t column) {
    char16_t buffer[8];
    size_t pos = sizeof(buffer) / sizeof(buffer[0]);
    uint32_t n = column + 1;
    while (n > 0) {
        const uint32_t digit = (n - 1) % 26;
        buffer[--pos] = static_cast<char16_t>(u'A' + digit);
        n = (n - 1) / 26;
    }
    return TextString(buffer + pos, buffer + sizeof(buffer) / sizeof(buffer[0]));
}

TextString cell_a1_text(const CellAddress& address, uint8_t flags) {
    TextString out;
    if ((flags & kColumnAbsolute) != 0) {
        out += u'$';
    }
    out += column_letters(address.column());
    if ((flags & kRowAbsolute) != 0) {
        out += u'$';
    }
    out += integer_text(static_cast<int64_t>(address.row()) + 1);
    return out;
}

TextString range_a1_text(const RangeRef& range, uint8_t flags, const GridLimits& grid) {
    const uint8_t first_flags = static_cast<uint8_t>((flags >> 2) & 3);
    const uint8_t last_flags = static_cast<uint8_t>(flags & 3);
    const bool all_rows = range.first.row() == 0 && range.last.row() >= grid.last_row();
    const bool all_columns = range.first.column() == 0 && range.last.column() >= grid.last_column();
    auto mark = [](uint8_t f, uint8_t bit) {
        return (f & bit) != 0 ? TextString(u"$") : TextString();
    };
    if (all_rows && !all_columns) {
        return mark(first_flags, kColumnAbsolute) + column_letters(range.first.column()) + u":" +
               mark(last_flags, kColumnAbsolute) + column_letters(range.last.column());
    }
    if (all_columns && !all_rows) {
        return mark(first_flags, kRowAbsolute) + integer_text(range.first.row() + 1) + u":" +
               mark(last_flags, kRowAbsolute) + integer_text(range.last.row() + 1);
    }
    if (range.first.same_cell(range.last)) {
        return cell_a1_text(range.first, first_flags);
    }
    return cell_a1_text(range.first, first_flags) + u":" + cell_a1_text(range.last, last_flags);
}

}  // namespace vornix
