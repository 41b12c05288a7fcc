// The normal distribution: NORMSDIST, NORMSINV and NORMINV.

#include <array>
#include <cmath>
#include <limits>

#include "engine/functions/arguments.h"
#include "engine/functions/statistics.h"

namespace vornix::functions {
namespace {

using Coefficients = std::array<double, 8>;

/// c[0] + c[1] x + ... + c[7] x^7.
double polynomial(const Coefficients& c, double x) {
    double sum = c[7];
    for (size_t i = 7; i-- > 0;) {
        sum = sum * x + c[i];
    }
    return sum;
}

// Wichura's algorithm AS 241 (PPND16): rational approximations of the
// quantile for the centre |p - 0.5| <= 0.425, for the tails up to
// r = sqrt(-ln(min(p, 1 - p))) = 5, and for the far tails beyond.
constexpr Coefficients kCentreNumerator{3.3871328727963666080e0,  1.3314166789178437745e+2,
                                        1.9715909503065514427e+3, 1.3731693765509461125e+4,
                                        4.5921953931549871457e+4, 6.7265770927008700853e+4,
                                        3.3430575583588128105e+4, 2.5090809287301226727e+3};
constexpr Coefficients kCentreDenominator{1.0,
                                          4.2313330701600911252e+1,
                                          6.8718700749205790830e+2,
                                          5.3941960214247511077e+3,
                                          2.1213794301586595867e+4,
                                          3.9307895800092710610e+4,
                                          2.8729085735721942674e+4,
                                          5.2264952788528545610e+3};
constexpr Coefficients kTailNumerator{1.42343711074968357734e0,  4.63033784615654529590e0,
                                      5.76949722146069140550e0,  3.64784832476320460504e0,
                                      1.27045825245236838258e0,  2.41780725177450611770e-1,
                                      2.27238449892691845833e-2, 7.74545014278341407640e-4};
constexpr Coefficients kTailDenominator{1.0,
                                        2.05319162663775882187e0,
                                        1.67638483018380384940e0,
                                        6.89767334985100004550e-1,
                                        1.48103976427480074590e-1,
                                        1.51986665636164571966e-2,
                                        5.47593808499534494600e-4,
                                        1.05075007164441684324e-9};
constexpr Coefficients kFarTailNumerator{6.65790464350110377720e0,  5.46378491116411436990e0,
                                         1.78482653991729133580e0,  2.96560571828504891230e-1,
                                         2.65321895265761230930e-2, 1.24266094738807843860e-3,
                                         2.71155556874348757815e-5, 2.01033439929228813265e-7};
constexpr Coefficients kFarTailDenominator{1.0,
                                           5.99832206555887937690e-1,
                                           1.36929880922735805310e-1,
                                           1.48753612908506148525e-2,
                                           7.86869131145613259100e-4,
                                           1.84631831751005468180e-5,
                                           1.42151175831644588870e-7,
                                           2.04426310338993978564e-15};

}  // namespace

double standard_normal_cdf(double z) {
    // erfc keeps full relative precision deep into the lower tail, where
    // 1 + erf would cancel to nothing.
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

double standard_normal_quantile(double p) {
    if (!(p >= 0 && p <= 1)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (p == 0 || p == 1) {
        return p == 0 ? -std::numeric_limits<double>::infinity()
                      : std::numeric_limits<double>::infinity();
    }
    const double q = p - 0.5;
    if (std::fabs(q) <= 0.425) {
        const double r = 0.180625 - q * q;
        return q * polynomial(kCentreNumerator, r) / polynomial(kCentreDenominator, r);
    }
    double r = std::sqrt(-std::log(q < 0 ? p : 1 - p));
    double x = 0;
    if (r <= 5) {
        r -= 1.6;
        x = polynomial(kTailNumerator, r) / polynomial(kTailDenominator, r);
    } else {
        r -= 5;
        x = polynomial(kFarTailNumerator, r) / polynomial(kFarTailDenominator, r);
    }
    return q < 0 ? -x : x;
}

void fn_normsdist(EvaluationContext& context, ArgList args, CellValue& result) {
    if (error_precheck(context, args, result)) {
        return;
    }
    const auto z = number_argument(args.empty() ? CellValue::shared_empty() : *args[0], result);
    if (z) {
        result.set_numeric(standard_normal_cdf(*z));
    }
}

void fn_normsinv(EvaluationContext& context, ArgList args, CellValue& result) {
    if (error_precheck(context, args, result)) {
        return;
    }
    const auto p = number_argument(args.empty() ? CellValue::shared_empty() : *args[0], result);
    if (p) {
        set_number_result(result, standard_normal_quantile(*p));
    }
}

void fn_norminv(EvaluationContext&, ArgList args, CellValue& result) {
    // p, mean and standard deviation, the first that fails deciding.
    double values[3];
    for (size_t i = 0; i < 3; ++i) {
        const auto v =
            number_argument(i < args.size() ? *args[i] : CellValue::shared_empty(), result);
        if (!v) {
            return;
        }
        values[i] = *v;
    }
    const auto [p, mean, sd] = values;
    if (p < 0 || p > 1 || sd <= 0) {
        result.set_error(ErrorCode::Num);
        return;
    }
    set_number_result(result, mean + sd * standard_normal_quantile(p));
}

}  // namespace vornix::functions
