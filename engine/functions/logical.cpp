// Logical functions.

#include "engine/functions/logical.h"

#include "engine/functions/arguments.h"
#include "engine/values/conversions.h"

namespace vornix::functions {

void fn_if(EvaluationContext& context, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const CellValue& condition = dereference_single(context, *args[0]);
    bool truth = false;
    switch (condition.kind()) {
        case ValueKind::ShortText:
        case ValueKind::Text:
            if (!is_boolean_text(condition.text_value())) {
                result.set_error(ErrorCode::Value);
                return;
            }
            truth = equals_case_insensitive(condition.text_value(), literal_names().true_text);
            break;
        case ValueKind::Error:
            result.set_error(condition.error_value());
            return;
        case ValueKind::Empty:
        case ValueKind::Integer:
        case ValueKind::Number:
            truth = condition.number_value() != 0.0;
            break;
        case ValueKind::Boolean:
            truth = condition.boolean_value();
            break;
        default:
            result.set_error(ErrorCode::Value);
            return;
    }
    const size_t chosen = truth ? 1 : 2;
    if (chosen < args.size()) {
        result = *args[chosen];
    } else if (truth) {
        result.set_empty();
    } else {
        result.set_boolean(false);
    }
}

}  // namespace vornix::functions
