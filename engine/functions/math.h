#pragma once
/// \file
/// Elementary math, combinatorics and RAND: native implementations named in
/// the catalog table. Arguments take the standard numeric coercion (errors
/// copied, text read as numbers or #VALUE!); a result that is not a finite
/// number is #NUM!.

#include <cstdint>

#include "engine/functions/native_function.h"

namespace vornix::functions {

/// One argument x: ABS, SIGN, EXP, COS, SIN, TAN, COSH, SINH, TANH, ATAN,
/// ASINH, DEGREES, RADIANS; SQRT (x < 0 #NUM!), SQRTPI (sqrt(x * pi)), LN and
/// LOG10 (x <= 0 #NUM!), ACOS and ASIN (|x| > 1 #NUM!), ACOSH (x < 1 #NUM!),
/// ATANH (|x| >= 1 #NUM!).
VORNIX_NATIVE(fn_abs);
VORNIX_NATIVE(fn_sign);
VORNIX_NATIVE(fn_sqrt);
VORNIX_NATIVE(fn_sqrtpi);
VORNIX_NATIVE(fn_exp);
VORNIX_NATIVE(fn_ln);
VORNIX_NATIVE(fn_log10);
VORNIX_NATIVE(fn_cos);
VORNIX_NATIVE(fn_sin);
VORNIX_NATIVE(fn_tan);
VORNIX_NATIVE(fn_acos);
VORNIX_NATIVE(fn_asin);
VORNIX_NATIVE(fn_atan);
VORNIX_NATIVE(fn_cosh);
VORNIX_NATIVE(fn_sinh);
VORNIX_NATIVE(fn_tanh);
VORNIX_NATIVE(fn_acosh);
VORNIX_NATIVE(fn_asinh);
VORNIX_NATIVE(fn_atanh);
VORNIX_NATIVE(fn_degrees);
VORNIX_NATIVE(fn_radians);
/// PI(): the constant.
VORNIX_NATIVE(fn_pi);
/// LOG(x, [base]): base 10 when absent; x <= 0 or base <= 0 #NUM!, base 1
/// #DIV/0!.
VORNIX_NATIVE(fn_log);
/// ATAN2(x, y): the angle of the point (x, y); both 0 #DIV/0!.
VORNIX_NATIVE(fn_atan2);
/// POWER(x, [y]): 0^0 #NUM!, 0 to a negative power #DIV/0!.
VORNIX_NATIVE(fn_power);
/// MOD(x, y): x - floor(x / y) * y, with the sign of y; y 0 #DIV/0!.
VORNIX_NATIVE(fn_mod);
/// ISEVEN(value), ISODD(value): parity of the truncated number; booleans and
/// text that is not a number #VALUE!; arrays element by element.
VORNIX_NATIVE(fn_iseven);
VORNIX_NATIVE(fn_isodd);
/// FACT(x): factorial of the truncated x; x < 0 or x >= 171 #NUM!.
VORNIX_NATIVE(fn_fact);
/// COMBIN(n, k): combinations of truncated n and k; n < k or negatives #NUM!.
VORNIX_NATIVE(fn_combin);
/// RAND(): k / 32767 for a draw k from 1 to 32766.
VORNIX_NATIVE(fn_rand);

/// The generator RAND draws from: uniform integers 0 to 32767. The default one
/// is seeded once per process from the clock.
using RandomSource = uint32_t (*)();
/// Installs a generator (tests); null restores the default one.
void set_random_source(RandomSource source);

}  // namespace vornix::functions
