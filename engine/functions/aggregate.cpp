// Aggregating functions over values, references and arrays.

#include <cmath>

#include "engine/functions/arguments.h"
#include "engine/functions/aggregate.h"
#include "engine/values/conversions.h"

namespace vornix::functions {
namespace {

bool skipped_in_subtotal(const EvaluationContext& context, const Cell& cell) {
    return context.workbook().subtotal_mode && cell.has(kSubtotalFormula);
}

/// Adds the numbers of a range; the first error cell ends the walk.
void sum_range(EvaluationContext& context, const RangeRef& range, CellValue& total) {
    for_each_cell_value(context, range, [&](const Cell& cell, const CellValue& value) {
        if (skipped_in_subtotal(context, cell)) {
            return true;
        }
        const CellValue* v = &value;
        if (v->is_array()) {
            v = v->element(0, 0);
            if (v == nullptr) {
                return true;
            }
        }
        if (v->is_numeric()) {
            add_in_place(total, *v);
        } else if (v->is_error()) {
            total.set_error(v->error_value());
            return false;
        }
        return true;
    });
}

}  // namespace

void fn_sum(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!context.workbook().subtotal_mode && error_precheck(context, args, result)) {
        return;
    }
    CellValue total = CellValue::integer(0);
    for (const CellValue* argument : args) {
        const CellValue& v = *argument;
        switch (v.kind()) {
            case ValueKind::Reference: {
                const RangeRef range = normalize_range(v.range_value());
                if (!range.is_valid()) {
                    total.set_error(ErrorCode::Ref);
                } else {
                    sum_range(context, range, total);
                }
                break;
            }
            case ValueKind::ReferenceList:
                for (const CellValue& area : v.array_value()->elements()) {
                    if (total.is_error()) {
                        break;
                    }
                    sum_range(context, normalize_range(area.range_value()), total);
                }
                break;
            case ValueKind::Array:
                // Numbers add up; text and booleans in arrays are ignored, as
                // arrays built by IF(condition, values, "") rely on.
                for (const CellValue& e : v.array_value()->elements()) {
                    if (e.is_numeric()) {
                        add_in_place(total, e);
                    } else if (e.is_error()) {
                        total.set_error(e.error_value());
                        break;
                    }
                }
                break;
            case ValueKind::Error:
                total.set_error(v.error_value());
                break;
            case ValueKind::Empty:
                break;
            default: {
                if (v.is_text() && error_of_text(v.text_value())) {
                    total.set_text(v.text_value());
                    break;
                }
                const auto n = to_number(v);
                if (!n) {
                    total.set_error(ErrorCode::Value);
                    break;
                }
                add_in_place(total, CellValue::number(*n));
                break;
            }
        }
        if (total.is_error() || total.is_text()) {
            break;
        }
        if (total.kind() == ValueKind::Number && !std::isfinite(total.number_value())) {
            total.set_error(ErrorCode::Num);
            break;
        }
    }
    result = std::move(total);
}

}  // namespace vornix::functions
