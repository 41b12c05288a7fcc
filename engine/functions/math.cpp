// Elementary math functions, combinatorics and RAND.

#include "engine/functions/math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <limits>
#include <numbers>
#include <optional>
#include <random>

#include "engine/formula/operators.h"
#include "engine/functions/arguments.h"

namespace vornix::functions {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// The argument at a position by the standard coercion (an absent one is
/// #VALUE!); none when the result has been set.
std::optional<double> number_at(ArgList args, size_t i, CellValue& result) {
    if (i >= args.size()) {
        result.set_error(ErrorCode::Value);
        return std::nullopt;
    }
    return number_argument(*args[i], result);
}

/// One-argument functions: fn gives the result, NaN for a domain error.
template <typename Fn>
void unary(ArgList args, CellValue& result, Fn fn) {
    if (const auto x = number_at(args, 0, result)) {
        set_number_result(result, fn(*x));
    }
}

}  // namespace

void fn_abs(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::fabs(x); });
}

void fn_sign(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0); });
}

void fn_sqrt(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x < 0 ? kNaN : std::sqrt(x); });
}

void fn_sqrtpi(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x < 0 ? kNaN : std::sqrt(x * std::numbers::pi); });
}

void fn_exp(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::exp(x); });
}

void fn_ln(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x <= 0 ? kNaN : std::log(x); });
}

void fn_log10(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x <= 0 ? kNaN : std::log10(x); });
}

void fn_cos(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::cos(x); });
}

void fn_sin(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::sin(x); });
}

void fn_tan(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::tan(x); });
}

void fn_acos(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::fabs(x) > 1 ? kNaN : std::acos(x); });
}

void fn_asin(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::fabs(x) > 1 ? kNaN : std::asin(x); });
}

void fn_atan(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::atan(x); });
}

void fn_cosh(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::cosh(x); });
}

void fn_sinh(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::sinh(x); });
}

void fn_tanh(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::tanh(x); });
}

void fn_acosh(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x < 1 ? kNaN : std::acosh(x); });
}

void fn_asinh(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::asinh(x); });
}

void fn_atanh(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return std::fabs(x) >= 1 ? kNaN : std::atanh(x); });
}

void fn_degrees(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x * (180.0 / std::numbers::pi); });
}

void fn_radians(EvaluationContext&, ArgList args, CellValue& result) {
    unary(args, result, [](double x) { return x * (std::numbers::pi / 180.0); });
}

void fn_pi(EvaluationContext&, ArgList, CellValue& result) {
    result.set_number(std::numbers::pi);
}

void fn_log(EvaluationContext&, ArgList args, CellValue& result) {
    const auto x = number_at(args, 0, result);
    if (!x) {
        return;
    }
    double base = 10;
    if (args.size() > 1) {
        const auto b = number_at(args, 1, result);
        if (!b) {
            return;
        }
        base = *b;
    }
    if (*x <= 0 || base <= 0) {
        result.set_error(ErrorCode::Num);
        return;
    }
    if (base == 1) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    double r = base == 10 ? std::log10(*x) : std::log(*x) / std::log(base);
    // Exact powers of the base give whole numbers (LOG(125, 5) is 3, not
    // 3.0000000000000004).
    const double whole = std::round(r);
    if (std::fabs(r - whole) < 1e-12 * std::max(1.0, std::fabs(whole)) &&
        std::pow(base, whole) == *x) {
        r = whole;
    }
    set_number_result(result, r);
}

void fn_atan2(EvaluationContext&, ArgList args, CellValue& result) {
    const auto x = number_at(args, 0, result);
    if (!x) {
        return;
    }
    const auto y = number_at(args, 1, result);
    if (!y) {
        return;
    }
    if (*x == 0 && *y == 0) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    set_number_result(result, std::atan2(*y, *x));
}

void fn_power(EvaluationContext&, ArgList args, CellValue& result) {
    const auto x = number_at(args, 0, result);
    if (!x) {
        return;
    }
    double y = 0;
    if (args.size() > 1) {
        const auto exponent = number_at(args, 1, result);
        if (!exponent) {
            return;
        }
        y = *exponent;
    }
    compute_power(*x, y, result);
}

void fn_mod(EvaluationContext&, ArgList args, CellValue& result) {
    const auto x = number_at(args, 0, result);
    if (!x) {
        return;
    }
    double y = 0;
    if (args.size() > 1) {
        const auto divisor = number_at(args, 1, result);
        if (!divisor) {
            return;
        }
        y = *divisor;
    }
    if (y == 0) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    set_number_result(result, *x - std::floor(*x / y) * y);
}

// ---------------------------------------------------------------------------
// Parity

namespace {

void parity_of(const CellValue& value, bool odd, CellValue& out) {
    // Booleans are not numbers here, although the standard coercion reads them.
    if (value.is_boolean() || value.is_reference() || value.has_elements()) {
        out.set_error(ErrorCode::Value);
        return;
    }
    if (const auto x = number_argument(value, out)) {
        const bool is_odd = std::fmod(std::trunc(*x), 2.0) != 0;
        out.set_boolean(is_odd == odd);
    }
}

void parity(EvaluationContext& context, ArgList args, CellValue& result, bool odd) {
    if (args.empty()) {
        result.set_error(ErrorCode::Value);
        return;
    }
    const CellValue& value = dereference_single(context, *args[0]);
    if (!value.is_array()) {
        parity_of(value, odd, result);
        return;
    }
    const ValueArray& in = *value.array_value();
    CellValue output;
    ValueArray* out = output.set_array(in.columns(), in.rows());
    if (out == nullptr) {
        result = std::move(output);
        return;
    }
    for (uint32_t r = 0; r < in.rows(); ++r) {
        for (uint32_t c = 0; c < in.columns(); ++c) {
            const CellValue* e = in.at(c, r);
            parity_of(e != nullptr ? *e : CellValue::shared_empty(), odd, out->cell(c, r));
        }
    }
    result = std::move(output);
}

}  // namespace

void fn_iseven(EvaluationContext& context, ArgList args, CellValue& result) {
    parity(context, args, result, false);
}

void fn_isodd(EvaluationContext& context, ArgList args, CellValue& result) {
    parity(context, args, result, true);
}

// ---------------------------------------------------------------------------
// Combinatorics

namespace {

/// 0! to 170!, each product rounded once per step: exact up to 22! and within
/// a few units in the last place above.
constexpr std::array<double, 171> kFactorials = [] {
    std::array<double, 171> f{};
    f[0] = 1;
    for (size_t i = 1; i < f.size(); ++i) {
        f[i] = f[i - 1] * static_cast<double>(i);
    }
    return f;
}();

/// Binomial coefficient for 0 <= k <= n (whole numbers). Built as a running
/// product n-k+1 ... over 1 ... so that every partial result is itself a
/// binomial coefficient: exact while below 2^53, then correctly scaled.
double binomial(double n, double k) {
    k = std::min(k, n - k);
    // C(n, k) >= C(2k, k), which overflows long before k reaches this.
    if (k > 1100) {
        return std::numeric_limits<double>::infinity();
    }
    double r = 1;
    const double base = n - k;
    for (double i = 1; i <= k && std::isfinite(r); ++i) {
        r = r * (base + i) / i;
    }
    return std::round(r);
}

}  // namespace

void fn_fact(EvaluationContext&, ArgList args, CellValue& result) {
    const auto x = number_at(args, 0, result);
    if (!x) {
        return;
    }
    if (*x < 0 || *x >= static_cast<double>(kFactorials.size())) {
        result.set_error(ErrorCode::Num);
        return;
    }
    set_number_result(result, kFactorials[static_cast<size_t>(*x)]);
}

void fn_combin(EvaluationContext&, ArgList args, CellValue& result) {
    const auto n_in = number_at(args, 0, result);
    if (!n_in) {
        return;
    }
    const auto k_in = number_at(args, 1, result);
    if (!k_in) {
        return;
    }
    const double n = std::trunc(*n_in);
    const double k = std::trunc(*k_in);
    if (n < 0 || k < 0 || n < k) {
        result.set_error(ErrorCode::Num);
        return;
    }
    set_number_result(result, binomial(n, k));
}

// ---------------------------------------------------------------------------
// RAND

namespace {

uint32_t default_random() {
    // Seeded once per process from the wall clock and the processor clock.
    static std::minstd_rand engine(static_cast<uint32_t>(std::time(nullptr)) ^
                                   static_cast<uint32_t>(std::clock()));
    return static_cast<uint32_t>(engine() >> 8) & 0x7FFF;
}

RandomSource g_random_source = default_random;

}  // namespace

void set_random_source(RandomSource source) {
    g_random_source = source != nullptr ? source : default_random;
}

void fn_rand(EvaluationContext&, ArgList, CellValue& result) {
    constexpr uint32_t kTop = 32767;
    // The ends 0 and 32767 are drawn again; a source that yields nothing else
    // still ends, on the smallest value.
    uint32_t r = 0;
    for (int tries = 0; tries < 64 && (r == 0 || r >= kTop); ++tries) {
        r = g_random_source() & 0x7FFF;
    }
    if (r == 0 || r >= kTop) {
        r = 1;
    }
    result.set_number(static_cast<double>(r) / kTop);
}

}  // namespace vornix::functions
