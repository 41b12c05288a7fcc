#pragma once
/// \file
/// Statistical functions: native implementations named in the catalog table.
/// AVERAGE, MAX and MIN are also SUBTOTAL's native aggregates; in subtotal
/// mode they skip cells that hold SUBTOTAL formulas.

#include "engine/functions/native_function.h"

namespace vornix::functions {

/// AVERAGE(value1, ...): the mean of the numbers of references and arrays and
/// of direct values read as numbers (booleans included); an error decides;
/// #DIV/0! without numbers; direct text that is not a number is #VALUE!.
VORNIX_NATIVE(fn_average);
/// MAX(value1, ...), MIN(value1, ...): the extreme of the same numbers as
/// AVERAGE; 0 without numbers.
VORNIX_NATIVE(fn_max);
VORNIX_NATIVE(fn_min);
/// MAXA(value1, ...), MINA(value1, ...): as MAX and MIN, with the booleans of
/// cells as 1 and 0 and their texts as 0.
VORNIX_NATIVE(fn_maxa);
VORNIX_NATIVE(fn_mina);

}  // namespace vornix::functions
