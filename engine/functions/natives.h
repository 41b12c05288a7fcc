#pragma once
/// \file
/// Every family of native implementations, for the catalog table.

#include "engine/functions/aggregate.h"
#include "engine/functions/criteria.h"
#include "engine/functions/date_time.h"
#include "engine/functions/finance.h"
#include "engine/functions/information.h"
#include "engine/functions/logical.h"
#include "engine/functions/lookup.h"
#include "engine/functions/math.h"
#include "engine/functions/rounding.h"
#include "engine/functions/statistics.h"
#include "engine/functions/text.h"
