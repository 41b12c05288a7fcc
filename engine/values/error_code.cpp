#include "engine/values/error_code.h"

#include <vector>

namespace vornix {
namespace {

LiteralNames& current_names() {
    static LiteralNames names = LiteralNames::english();
    return names;
}

size_t error_slot(ErrorCode code) {
    for (size_t i = 0; i < kAllErrors.size(); ++i) {
        if (kAllErrors[i] == code) {
            return i;
        }
    }
    return 2;  // not reachable for valid codes; #VALUE! as a safe answer
}

std::vector<TextView> split(TextView text, char16_t separator) {
    std::vector<TextView> parts;
    size_t start = 0;
    while (true) {
        const size_t pos = text.find(separator, start);
        if (pos == TextView::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

}  // namespace

std::optional<ErrorCode> error_from_code(int64_t number) {
    for (ErrorCode e : kAllErrors) {
        if (static_cast<int64_t>(static_cast<int32_t>(e)) == number ||
            static_cast<int64_t>(static_cast<uint32_t>(e)) == number) {
            return e;
        }
    }
    return std::nullopt;
}

int host_error_number(ErrorCode code) {
    return static_cast<int>(static_cast<uint32_t>(code) - 0x800A07D0u);
}

LiteralNames LiteralNames::english() {
    LiteralNames n;
    n.errors = {u"#NULL!", u"#DIV/0!", u"#VALUE!", u"#REF!", u"#NAME?", u"#NUM!", u"#N/A"};
    n.true_text = u"TRUE";
    n.false_text = u"FALSE";
    return n;
}

const LiteralNames& literal_names() {
    return current_names();
}

void set_literal_names(const LiteralNames& names) {
    current_names() = names;
}

TextView error_name(ErrorCode code) {
    return current_names().errors[error_slot(code)];
}

std::optional<ErrorCode> error_of_text(TextView text) {
    if (text.empty() || text[0] != u'#') {
        return std::nullopt;
    }
    static constexpr ErrorCode kOrder[] = {ErrorCode::Value, ErrorCode::NA,   ErrorCode::Num,
                                           ErrorCode::Ref,   ErrorCode::Name, ErrorCode::Div0,
                                           ErrorCode::Null};
    for (ErrorCode e : kOrder) {
        if (text == error_name(e)) {
            return e;
        }
    }
    return std::nullopt;
}

TextView language_name(int id) {
    switch (id) {
        case 5:
            return u"Czech";
        case 6:
            return u"Danish";
        case 7:
            return u"German";
        case 8:
            return u"Greek";
        case 10:
            return u"Spanish";
        case 11:
            return u"Finnish";
        case 12:
            return u"French";
        case 14:
            return u"Hungarian";
        case 16:
            return u"Italian";
        case 19:
            return u"Dutch";
        case 20:
            return u"Norwegian";
        case 21:
            return u"Polish";
        case 22:
            return u"Portuguese";
        case 24:
            return u"Romanian";
        case 25:
            return u"Russian";
        case 29:
            return u"Swedish";
        case 31:
            return u"Turkish";
        case 36:
            return u"Slovenian";
        default:
            return u"English";
    }
}

LiteralNames load_translation_table(TextView table, int language_id) {
    LiteralNames names = LiteralNames::english();
    std::vector<TextView> lines;
    size_t start = 0;
    while (start < table.size()) {
        const size_t end = table.find(u"\r\n", start);
        if (end == TextView::npos) {
            lines.push_back(table.substr(start));
            break;
        }
        lines.push_back(table.substr(start, end - start));
        start = end + 2;
    }
    if (lines.empty()) {
        return names;
    }
    const TextView wanted = language_name(language_id);
    const auto header = split(lines[0], u';');
    size_t column = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
        if (equals_case_insensitive(header[i], wanted)) {
            column = i;
            break;
        }
    }
    if (column == header.size()) {
        return names;
    }
    const LiteralNames english = LiteralNames::english();
    for (size_t l = 1; l < lines.size(); ++l) {
        const auto cells = split(lines[l], u';');
        if (cells.size() <= column) {
            continue;
        }
        const TextView key = cells[0];
        for (size_t e = 0; e < english.errors.size(); ++e) {
            if (key == english.errors[e]) {
                names.errors[e] = TextString(cells[column]);
            }
        }
        if (equals_case_insensitive(key, u"TRUE")) {
            names.true_text = TextString(cells[column]);
        } else if (equals_case_insensitive(key, u"FALSE")) {
            names.false_text = TextString(cells[column]);
        }
    }
    return names;
}

void apply_literal_names(const LiteralNames& names) {
    set_literal_names(names);
}

}  // namespace vornix
