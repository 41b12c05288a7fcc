// Date and time functions.

#include "engine/functions/date_time.h"

#include <cmath>

#include "engine/values/date_serial.h"

namespace vornix::functions {
namespace {

double serial_now(bool date1904) {
    const LocalTime now = local_time_now();
    const double day =
        static_cast<double>(date_to_serial(now.date.year, now.date.month, now.date.day, date1904));
    return day + (now.hour * 3600.0 + now.minute * 60.0 + now.seconds) / 86400.0;
}

}  // namespace

void fn_now(EvaluationContext& context, ArgList, CellValue& result) {
    // Every NOW of one recalculation shows the moment the recalculation
    // started, so that cells computed at different times agree.
    const double stamp = context.workbook().recalculation_time_stamp;
    result.set_numeric(stamp != 0 ? stamp : serial_now(context.root().date_system_1904));
}

void fn_today(EvaluationContext& context, ArgList, CellValue& result) {
    result.set_numeric(std::floor(serial_now(context.root().date_system_1904)));
}

}  // namespace vornix::functions
