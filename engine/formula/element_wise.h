#pragma once
/// \file
/// Element-wise evaluation: an operation on single values applied to every
/// position of its array and range arguments. The output takes the largest
/// width and height among them; an argument one column wide (or one row
/// high) is reused across the columns (rows); a position an argument cannot
/// supply is #N/A for a value argument and Empty for a reference argument.

#include <functional>

#include "engine/formula/evaluator.h"

namespace vornix {

/// What the scan of an argument list found.
struct ArgumentShape {
    bool range = false;                // a multi-cell reference or a reference list
    bool array = false;                // an array value
    bool array_of_references = false;  // an array whose first element is a reference
};
ArgumentShape scan_structured_arguments(ArgList args);
/// The scan; most argument lists hold only plain values and answer at once.
inline ArgumentShape scan_arguments(ArgList args) {
    for (const CellValue* v : args) {
        const ValueKind kind = v->kind();
        if (kind == ValueKind::Reference || kind == ValueKind::ReferenceList ||
            kind == ValueKind::Array) {
            return scan_structured_arguments(args);
        }
    }
    return {};
}

/// Whether a reference names more than one cell (or is not valid).
bool is_multi_cell_reference(const CellValue& value);

/// Runs `once(element_args, element_result)` for every position; answers
/// false (and leaves #NUM! in result) when the output would be too large.
/// `is_reference_argument(i)` tells which arguments are reference-class.
bool evaluate_element_wise(Evaluator& evaluator, ArgList args,
                           const std::function<bool(size_t)>& is_reference_argument,
                           const std::function<void(ArgList, CellValue&)>& once, CellValue& result);

}  // namespace vornix
