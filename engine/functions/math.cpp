// Elementary math functions.

#include <cmath>

#include "engine/formula/operators.h"
#include "engine/functions/arguments.h"
#include "engine/functions/math.h"

namespace vornix::functions {

void fn_abs(EvaluationContext&, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    if (auto x = number_argument(*args[0], result)) {
        result.set_numeric(std::fabs(*x));
    }
}

void fn_power(EvaluationContext&, ArgList args, CellValue& result) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const auto x = number_argument(*args[0], result);
    if (!x) {
        return;
    }
    double y = 0;
    if (args.size() > 1) {
        const auto exponent = number_argument(*args[1], result);
        if (!exponent) {
            return;
        }
        y = *exponent;
    }
    compute_power(*x, y, result);
}

}  // namespace vornix::functions
