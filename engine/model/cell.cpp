#include "engine/model/cell.h"

#include <cstring>

#include "engine/model/node.h"

namespace vornix {

bool CellSet::insert(Cell* cell) {
    Cell** pos = std::lower_bound(items_, items_ + size_, cell, std::less<Cell*>());
    if (pos != items_ + size_ && *pos == cell) {
        return false;
    }
    const size_t at = static_cast<size_t>(pos - items_);
    if (size_ == capacity_) {
        const uint32_t grown = capacity_ == 0 ? 2 : capacity_ * 2;
        auto* fresh = new Cell*[grown];
        std::copy(items_, items_ + size_, fresh);
        delete[] items_;
        items_ = fresh;
        capacity_ = grown;
    }
    std::copy_backward(items_ + at, items_ + size_, items_ + size_ + 1);
    items_[at] = cell;
    ++size_;
    return true;
}

bool CellSet::erase(const Cell* cell) {
    Cell** pos = std::lower_bound(items_, items_ + size_, cell, std::less<const Cell*>());
    if (pos == items_ + size_ || *pos != cell) {
        return false;
    }
    std::copy(pos + 1, items_ + size_, pos);
    --size_;
    return true;
}

HyperlinkInfo HyperlinkInfo::classify(TextView text) {
    HyperlinkInfo info;
    info.stored = TextString(text);
    auto starts_with = [&](TextView prefix) {
        return text.size() >= prefix.size() &&
               equals_case_insensitive(text.substr(0, prefix.size()), prefix);
    };
    if (starts_with(u"http://") || starts_with(u"https://")) {
        info.kind = kWeb;
    } else if (starts_with(u"mailto:")) {
        info.kind = kMail;
    } else if (!text.empty() && text[0] == u'#') {
        info.kind = kLocation;
        info.location = TextString(text.substr(1));
        return info;
    } else {
        info.kind = kOther;
    }
    info.address = TextString(text);
    return info;
}

FormulaBinding::FormulaBinding() = default;
FormulaBinding::~FormulaBinding() = default;
FormulaBinding::FormulaBinding(FormulaBinding&&) noexcept = default;
FormulaBinding& FormulaBinding::operator=(FormulaBinding&&) noexcept = default;

FormulaBinding FormulaBinding::clone() const {
    FormulaBinding copy;
    copy.formula_index = formula_index;
    copy.array_range = array_range;
    copy.arguments.reserve(arguments.size());
    for (const NodePtr& argument : arguments) {
        copy.arguments.push_back(argument ? argument->clone() : nullptr);
    }
    return copy;
}

FormulaBinding& Cell::binding_or_create() {
    CellDetails& d = details_or_create();
    d.has_binding = true;
    return d.binding;
}

}  // namespace vornix
