// Information functions.

#include "engine/functions/information.h"

#include "engine/functions/arguments.h"

namespace vornix::functions {

void fn_type(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const CellValue* v = args[0];
    if (v->is_reference()) {
        const RangeRef range = normalize_range(v->range_value());
        if (context.in_array_formula() || !range.is_valid() || !range.is_single_cell()) {
            if (context.in_array_formula() || !range.is_valid()) {
                result.set_integer(64);
                return;
            }
        }
        v = &context.value_at(range.first);
    }
    switch (v->kind()) {
        case ValueKind::Empty:
        case ValueKind::Integer:
        case ValueKind::Number:
            result.set_integer(1);
            return;
        case ValueKind::ShortText:
        case ValueKind::Text:
            result.set_integer(2);
            return;
        case ValueKind::Boolean:
            result.set_integer(4);
            return;
        case ValueKind::Error:
            result.set_integer(16);
            return;
        case ValueKind::Array:
            result.set_integer(64);
            return;
        default:
            result.set_integer(16);
            return;
    }
}

}  // namespace vornix::functions
