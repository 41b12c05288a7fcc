#include "engine/model/cell.h"

#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/model/node.h"

namespace vornix {

bool CellSet::insert(Cell* cell) {
    if (!spilled()) {
        if (slots_[0] == nullptr) {
            slots_[0] = cell;
            return true;
        }
        if (slots_[0] == cell || slots_[1] == cell) {
            return false;
        }
        if (slots_[1] == nullptr) {
            if (std::less<Cell*>()(cell, slots_[0])) {
                slots_[1] = slots_[0];
                slots_[0] = cell;
            } else {
                slots_[1] = cell;
            }
            return true;
        }
        grow(4);
    }
    Spill& header = *spill();
    Cell** items = spill_items();
    Cell** pos = std::lower_bound(items, items + header.size, cell, std::less<Cell*>());
    if (pos != items + header.size && *pos == cell) {
        return false;
    }
    if (header.size == header.capacity) {
        grow(header.capacity * 2);
        return insert(cell);
    }
    std::copy_backward(pos, items + header.size, items + header.size + 1);
    *pos = cell;
    ++header.size;
    return true;
}

bool CellSet::erase(const Cell* cell) {
    if (!spilled()) {
        if (slots_[0] == cell && cell != nullptr) {
            slots_[0] = slots_[1];
            slots_[1] = nullptr;
            return true;
        }
        if (slots_[1] == cell && cell != nullptr) {
            slots_[1] = nullptr;
            return true;
        }
        return false;
    }
    Spill& header = *spill();
    Cell** items = spill_items();
    Cell** pos = std::lower_bound(items, items + header.size, cell, std::less<const Cell*>());
    if (pos == items + header.size || *pos != cell) {
        return false;
    }
    std::copy(pos + 1, items + header.size, pos);
    --header.size;
    return true;
}

void CellSet::clear() {
    if (spilled()) {
        ::operator delete(spill());
    }
    slots_[0] = slots_[1] = nullptr;
}

void CellSet::grow(uint32_t capacity) {
    const uint32_t count = size();
    void* raw = ::operator new (sizeof(Spill) + size_t{capacity} * sizeof(Cell*));
    auto* header = static_cast<Spill*>(raw);
    header->size = count;
    header->capacity = capacity;
    std::copy(begin(), end(), reinterpret_cast<Cell**>(header + 1));
    if (spilled()) {
        ::operator delete(spill());
    }
    slots_[0] = reinterpret_cast<Cell*>(header);
    slots_[1] = spill_mark();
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

ArgumentList::ArgumentList() noexcept : local_{} {}

ArgumentList::~ArgumentList() {
    destroy();
}

ArgumentList::ArgumentList(ArgumentList&& other) noexcept : ArgumentList() {
    *this = std::move(other);
}

ArgumentList& ArgumentList::operator=(ArgumentList&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Member by member: the bytes after the counts may belong to the
    // enclosing record.
    destroy();
    size_ = other.size_;
    capacity_ = other.capacity_;
    if (other.on_heap()) {
        heap_ = other.heap_;
        other.make_local();
    } else {
        for (uint32_t i = 0; i < kInPlace; ++i) {
            new (&local_[i]) NodePtr(std::move(other.local_[i]));
        }
    }
    other.size_ = 0;
    return *this;
}

void ArgumentList::destroy() noexcept {
    if (on_heap()) {
        delete[] heap_;
    } else {
        for (NodePtr& argument : local_) {
            argument.~NodePtr();
        }
    }
}

void ArgumentList::make_local() noexcept {
    for (NodePtr& argument : local_) {
        new (&argument) NodePtr();
    }
    capacity_ = kInPlace;
}

void ArgumentList::reserve(size_t n) {
    if (n <= capacity_) {
        return;
    }
    if (n > kMaxSize) {
        throw std::length_error("too many argument expressions for one formula");
    }
    auto* fresh = new NodePtr[n];
    std::move(begin(), end(), fresh);
    destroy();
    heap_ = fresh;
    capacity_ = static_cast<uint16_t>(n);
}

void ArgumentList::push_back(NodePtr argument) {
    if (size_ == capacity_) {
        // Doubled up to the most a list holds; one past it is refused.
        reserve(std::max(size_t{size_} + 1, std::min(size_t{capacity_} * 2, kMaxSize)));
    }
    data()[size_] = std::move(argument);
    ++size_;
}

void ArgumentList::clear() {
    destroy();
    make_local();
    size_ = 0;
}

FormulaBinding::FormulaBinding() = default;
FormulaBinding::~FormulaBinding() = default;
FormulaBinding::FormulaBinding(FormulaBinding&&) noexcept = default;
FormulaBinding& FormulaBinding::operator=(FormulaBinding&&) noexcept = default;

FormulaBinding FormulaBinding::clone() const {
    FormulaBinding copy;
    copy.formula_index = formula_index;
    copy.arguments.reserve(arguments.size());
    for (const NodePtr& argument : arguments) {
        copy.arguments.push_back(argument ? argument->clone() : nullptr);
    }
    return copy;
}

const CellSet& Cell::no_precedents() {
    static const CellSet kNone;
    return kNone;
}

FormulaBinding& Cell::binding_or_create() {
    CellDetails& d = details_or_create();
    d.has_binding = true;
    return d.binding;
}

}  // namespace vornix
