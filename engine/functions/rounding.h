#pragma once
/// \file
/// Integer and rounding functions: native implementations named in the
/// catalog table. ROUND, ROUNDUP, ROUNDDOWN and TRUNC work on the number as
/// shown with 15 significant digits, so that decimal halves round as written
/// (ROUND(1.005, 2) is 1.01 although 1.005 is stored just below it).

#include "engine/functions/native_function.h"

namespace vornix::functions {

/// INT(x): the largest integer not above x (a value within about 1.1e-12
/// below an integer counts as that integer).
VORNIX_NATIVE(fn_int);
/// TRUNC(x, [digits]): x cut toward zero at the digits (0 when absent).
VORNIX_NATIVE(fn_trunc);
/// ROUND(x, [digits]): halves away from zero. Digits may be negative.
VORNIX_NATIVE(fn_round);
/// ROUNDDOWN(x, [digits]): toward zero.
VORNIX_NATIVE(fn_rounddown);
/// ROUNDUP(x, [digits]): away from zero; #NUM! when the result overflows.
VORNIX_NATIVE(fn_roundup);
/// CEILING(x, [significance]): up to a multiple of the significance (its
/// default has the sign of x); a positive x with a negative significance is
/// #NUM!.
VORNIX_NATIVE(fn_ceiling);
/// FLOOR(x, significance): down to a multiple; significance 0 is #DIV/0!
/// (unless x is 0), a positive x with a negative significance #NUM!.
VORNIX_NATIVE(fn_floor);
/// EVEN(x), ODD(x): away from zero to the next even (odd) integer.
VORNIX_NATIVE(fn_even);
VORNIX_NATIVE(fn_odd);

/// How round_decimal treats the digits it drops.
enum class RoundMode { HalfUp, Down, Up };

/// x rounded at 10^-digits (digits may be negative) on its 15 significant
/// decimal digits. Not finite when the result overflows.
double round_decimal(double x, double digits, RoundMode mode);

}  // namespace vornix::functions
