#include "engine/functions/catalog.h"

#include "engine/functions/natives.h"

namespace vornix {
namespace {

using namespace functions;  // the native implementations named in the table

// clang-format off
constexpr CatalogRow kCatalog[] = {
#include "engine/functions/catalog_table.inc"
};
// clang-format on

constexpr bool valid_classes(const char* classes) {
    for (const char* p = classes; *p != 0; ++p) {
        if (*p != 'V' && *p != 'R' && *p != 'A' && *p != 'N') {
            return false;
        }
    }
    return true;
}

constexpr bool valid_rows() {
    for (const CatalogRow& row : kCatalog) {
        if (row.min_args > row.max_args || row.number < 0 || row.number > kMaxFunctionNumber ||
            !valid_classes(row.classes)) {
            return false;
        }
    }
    return true;
}
static_assert(valid_rows(), "catalog rows: min <= max, number <= 711, classes in VRAN");

// Names the host program writes for functions introduced later; they are the
// same functions.
struct Alias {
    const char16_t* name;
    int number;
};
constexpr Alias kAliases[] = {{u"_XLFN.IFERROR", 480}, {u"_XLFN.COUNTIFS", 481}};

TextString ascii(const char* s) {
    TextString out;
    for (; *s != 0; ++s) {
        out.push_back(static_cast<char16_t>(*s));
    }
    return out;
}

}  // namespace

std::span<const CatalogRow> FunctionCatalog::rows() {
    return kCatalog;
}

FunctionCatalog::FunctionCatalog() : by_number_(kMaxFunctionNumber + 1, nullptr) {
    descriptors_.reserve(std::size(kCatalog));
    for (const CatalogRow& row : kCatalog) {
        FunctionDescriptor d;
        d.name = row.name;
        d.number = row.number;
        d.min_args = row.min_args;
        d.max_args = row.max_args;
        d.kind = row.kind;
        d.return_class = row.return_class;
        d.classes = row.classes;
        d.class_length = 0;
        for (const char* p = row.classes; *p != 0; ++p) {
            ++d.class_length;
            if (*p == 'A') {
                d.kind |= kKindHasArrayClass;
            } else if (*p == 'R' || *p == 'N') {
                d.kind |= kKindHasReferenceClass;
            }
        }
        if (d.class_length == 0) {
            d.classes = nullptr;
        }
        d.native = row.native;
        descriptors_.push_back(d);
    }
    for (const FunctionDescriptor& d : descriptors_) {
        by_number_[static_cast<size_t>(d.number)] = &d;
        numbers_.emplace(ascii(d.name), d.number);
        if (d.native != nullptr) {
            natives_.emplace(ascii(d.name), d.native);
        }
    }
    for (const Alias& alias : kAliases) {
        numbers_.emplace(alias.name, alias.number);
        if (const FunctionDescriptor* d = by_number_[static_cast<size_t>(alias.number)]) {
            if (d->native != nullptr) {
                natives_.emplace(alias.name, d->native);
            }
        }
    }
    // A number with two names keeps the name that sorts last.
    names_.resize(kMaxFunctionNumber + 1);
    for (const auto& [name, number] : numbers_) {
        names_[static_cast<size_t>(number)] = name;
    }
}

const FunctionCatalog& FunctionCatalog::instance() {
    static const FunctionCatalog catalog;
    return catalog;
}

int FunctionCatalog::number_of(TextView name) const {
    const auto it = numbers_.find(TextString(name));
    return it == numbers_.end() ? -1 : it->second;
}

const FunctionDescriptor* FunctionCatalog::descriptor_of(int number) const {
    if (number < 0 || number > kMaxFunctionNumber) {
        return nullptr;
    }
    return by_number_[static_cast<size_t>(number)];
}

NativeFunction FunctionCatalog::native_of(TextView name) const {
    const auto it = natives_.find(TextString(name));
    return it == natives_.end() ? nullptr : it->second;
}

TextView FunctionCatalog::name_of(int number) const {
    if (number < 0 || number > kMaxFunctionNumber) {
        return {};
    }
    return names_[static_cast<size_t>(number)];
}

void install_function_catalog() {
    set_function_directory(&FunctionCatalog::instance());
}

}  // namespace vornix
