#include "engine/model/model_root.h"

namespace vornix {

TextString quote_sheet_name(TextView name) {
    const size_t zero = name.find(char16_t{0});
    if (zero != TextView::npos) {
        name = name.substr(0, zero);
    }
    if (name.size() > 510) {
        name = name.substr(0, 510);
    }
    TextString out;
    out.reserve(name.size() + 2);
    out += u'\'';
    for (char16_t c : name) {
        out += c;
        if (c == u'\'') {
            out += c;
        }
    }
    out += u'\'';
    return out;
}

const NameEntry* NameTable::find(TextView name) const {
    const auto it = by_name_.find(to_upper(name));
    return it == by_name_.end() ? nullptr : &entries_[it->second];
}

int32_t NameTable::index_of(TextView name) const {
    const auto it = by_name_.find(to_upper(name));
    return it == by_name_.end() ? -1 : static_cast<int32_t>(it->second);
}

size_t NameTable::add(NameEntry entry) {
    const size_t index = entries_.size();
    by_name_.emplace(to_upper(entry.name), index);
    entries_.push_back(std::move(entry));
    return index;
}

TextString ExternalLink::executable_path() const {
    const size_t slash = full_path.find_last_of(u"\\/");
    const size_t dot = full_path.rfind(u'.');
    if (dot == TextString::npos || (slash != TextString::npos && dot < slash)) {
        return full_path + u".exe";
    }
    return full_path.substr(0, dot + 1) + u"exe";
}

const CellAnnotation* AnnotationTable::find(uint16_t group, TextView name) const {
    const auto g = groups.find(group);
    if (g == groups.end()) {
        return nullptr;
    }
    const auto a = g->second.by_name.find(TextString(name));
    return a == g->second.by_name.end() ? nullptr : &a->second;
}

size_t AnnotationTable::annotation_count() const {
    size_t n = 0;
    for (const auto& [id, group] : groups) {
        n += group.by_name.size();
    }
    return n;
}

ModelRoot::ModelRoot() : workbook(*this) {}
ModelRoot::~ModelRoot() = default;

uint16_t ModelRoot::sheet_index_of(TextView name) const {
    for (const auto& [index, sheet] : sheets) {
        if (equals_case_insensitive(sheet.name, name)) {
            return index;
        }
    }
    return 0xFFFF;
}

const Worksheet* ModelRoot::sheet(uint16_t index) const {
    const auto it = sheets.find(index == 0xFFFF ? 0xFFFE : index);
    return it == sheets.end() ? nullptr : &it->second;
}

Worksheet& ModelRoot::create_sheet(uint16_t index, TextView name, TextView code_name) {
    Worksheet sheet;
    sheet.name = to_upper(name.substr(0, std::min<size_t>(name.size(), 512)));
    sheet.quoted_name = quote_sheet_name(sheet.name);
    sheet.code_name = TextString(code_name);
    return add_sheet(index, std::move(sheet));
}

Worksheet& ModelRoot::add_sheet(uint16_t index, Worksheet sheet) {
    if (index == 0xFFFF) {
        index = 0xFFFE;
    }
    return sheets.emplace(index, std::move(sheet)).first->second;
}

}  // namespace vornix
