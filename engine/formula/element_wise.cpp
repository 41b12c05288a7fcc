#include "engine/formula/element_wise.h"

#include <algorithm>
#include <vector>

namespace vornix {

bool is_multi_cell_reference(const CellValue& value) {
    if (value.is_reference_list()) {
        return true;
    }
    if (!value.is_reference()) {
        return false;
    }
    const RangeRef range = normalize_range(value.range_value());
    return !range.is_valid() || !range.is_single_cell();
}

ArgumentShape scan_structured_arguments(ArgList args) {
    ArgumentShape shape;
    const size_t n = std::min<size_t>(args.size(), 256);
    for (size_t i = 0; i < n; ++i) {
        const CellValue& v = *args[i];
        const ValueKind kind = v.kind();
        if (kind != ValueKind::Reference && kind != ValueKind::ReferenceList &&
            kind != ValueKind::Array) {
            continue;
        }
        if (is_multi_cell_reference(v)) {
            shape.range = true;
        } else if (v.is_array()) {
            shape.array = true;
            const CellValue* first = v.element(0, 0);
            if (first != nullptr && first->is_reference()) {
                shape.array_of_references = true;
            }
        }
    }
    return shape;
}

bool evaluate_element_wise(Evaluator& evaluator, ArgList args,
                           const std::function<bool(size_t)>& is_reference_argument,
                           const std::function<void(ArgList, CellValue&)>& once,
                           CellValue& result) {
    struct Source {
        const ValueArray* array = nullptr;
        RangeRef range;
        bool is_range = false;
        uint32_t columns = 1;
        uint32_t rows = 1;
    };
    std::vector<Source> sources(args.size());
    uint64_t width = 1;
    uint64_t height = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const CellValue& v = *args[i];
        Source& s = sources[i];
        if (v.is_array()) {
            s.array = v.array_value();
            s.columns = s.array->columns();
            s.rows = s.array->rows();
        } else if (v.is_reference()) {
            const RangeRef range = normalize_range(v.range_value());
            if (range.is_valid() && !range.is_single_cell()) {
                s.range = range;
                s.is_range = true;
                s.columns = range.columns();
                s.rows = range.rows();
            }
        } else {
            continue;
        }
        width = std::max<uint64_t>(width, s.columns);
        height = std::max<uint64_t>(height, s.rows);
    }
    if (width * height > ValueArray::kMaxElements) {
        result.set_error(ErrorCode::Num);
        return false;
    }
    // The output is built aside: the arguments may point into `result`.
    CellValue output;
    ValueArray* out = output.set_array(width, height);
    if (out == nullptr) {
        result.set_error(ErrorCode::Num);
        return false;
    }
    static const CellValue kNotAvailable = CellValue::error(ErrorCode::NA);
    Workbook& workbook = evaluator.workbook();
    std::vector<const CellValue*> elements(args.size());
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            for (size_t i = 0; i < args.size(); ++i) {
                const Source& s = sources[i];
                if (s.array == nullptr && !s.is_range) {
                    elements[i] = args[i];
                    continue;
                }
                const uint32_t cc = s.columns == 1 ? 0 : c;
                const uint32_t rr = s.rows == 1 ? 0 : r;
                const CellValue* e = nullptr;
                if (cc < s.columns && rr < s.rows) {
                    if (s.array != nullptr) {
                        e = s.array->at(cc, rr);
                    } else {
                        e = &workbook.value_at(CellAddress::make(s.range.first.row() + rr,
                                                                 s.range.first.column() + cc,
                                                                 s.range.first.sheet));
                    }
                }
                if (e == nullptr) {
                    e = is_reference_argument(i) ? &CellValue::shared_empty() : &kNotAvailable;
                }
                elements[i] = e;
            }
            once(ArgList(elements.data(), elements.size()), out->cell(c, r));
        }
    }
    result = std::move(output);
    return true;
}

}  // namespace vornix
