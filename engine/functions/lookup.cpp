// Lookup and reference functions.

#include "engine/functions/arguments.h"
#include "engine/functions/lookup.h"

namespace vornix::functions {

void fn_transpose(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const CellValue& v = *args[0];
    if (!context.in_array_formula()) {
        if (!propagate_error(v, result)) {
            result.set_error(ErrorCode::Value);
        }
        return;
    }
    CellValue source;
    if (v.is_reference()) {
        const RangeRef range = normalize_range(v.range_value());
        if (!range.is_valid()) {
            result.set_error(ErrorCode::Ref);
            return;
        }
        context.evaluator().range_to_array(range, source);
    } else if (v.is_array()) {
        source = v;
    } else {
        result = v;
        return;
    }
    if (!source.is_array()) {
        result = source;
        return;
    }
    const ValueArray& in = *source.array_value();
    CellValue output;
    ValueArray* out = output.set_array(in.rows(), in.columns());
    if (out == nullptr) {
        result.set_error(ErrorCode::Num);
        return;
    }
    for (uint32_t r = 0; r < in.rows(); ++r) {
        for (uint32_t c = 0; c < in.columns(); ++c) {
            out->cell(r, c) = in.cell(c, r);
        }
    }
    result = std::move(output);
}

}  // namespace vornix::functions
