// Annuities, cash-flow rates and depreciation.

#include "engine/functions/finance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engine/functions/aggregate.h"
#include "engine/functions/arguments.h"
#include "engine/values/date_serial.h"

namespace vornix::functions {
namespace {

// ---------------------------------------------------------------------------
// Arguments

/// The start of every call: fewer than `required` arguments is #VALUE!,
/// then the error pre-check. False when the result has been set.
bool checked_arguments(EvaluationContext& context, ArgList args, size_t required,
                       CellValue& result) {
    if (args.size() < required) {
        result.set_error(ErrorCode::Value);
        return false;
    }
    return !error_precheck(context, args, result);
}

/// Reads the arguments into `numbers` by the standard coercion after the
/// checks of every call. Arguments the call does not have keep the defaults
/// that `numbers` holds. False when the result has been set.
bool read_numbers(EvaluationContext& context, ArgList args, size_t required,
                  std::span<double> numbers, CellValue& result) {
    if (!checked_arguments(context, args, required, result)) {
        return false;
    }
    for (size_t i = 0; i < numbers.size() && i < args.size(); ++i) {
        const auto x = number_argument(*args[i], result);
        if (!x) {
            return false;
        }
        numbers[i] = *x;
    }
    return true;
}

/// The stored values of a range in row order (a cell holding an array gives
/// its first element); cells that do not exist give nothing.
void cells_by_rows(EvaluationContext& context, const RangeRef& range,
                   std::vector<const CellValue*>& out) {
    Workbook& workbook = context.workbook();
    std::vector<std::pair<uint64_t, const CellValue*>> cells;
    workbook.index.for_each_in(range, [&](Cell* cell) {
        const uint64_t position =
            (uint64_t{cell->address.row()} << 32) | uint64_t{cell->address.column()};
        cells.emplace_back(position, &workbook.cell_value(*cell).scalar());
    });
    // The index runs down each column in turn, but cash flows follow one
    // another along the rows.
    std::sort(cells.begin(), cells.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& cell : cells) {
        out.push_back(cell.second);
    }
}

/// The values of a reference or array argument: a reference's stored cells
/// row by row, the areas of a multi-area reference one after the other, an
/// array's elements row by row; any other value stands for itself. False
/// (the result #REF!) for a reference that is not valid.
bool values_by_rows(EvaluationContext& context, const CellValue& value,
                    std::vector<const CellValue*>& out, CellValue& result) {
    auto add_range = [&](const CellValue& reference) {
        const RangeRef range =
            reference.is_reference() ? normalize_range(reference.range_value()) : RangeRef::null();
        if (!range.is_valid()) {
            result.set_error(ErrorCode::Ref);
            return false;
        }
        cells_by_rows(context, range, out);
        return true;
    };
    switch (value.kind()) {
        case ValueKind::Reference:
            return add_range(value);
        case ValueKind::ReferenceList:
            for (const CellValue& area : value.array_value()->elements()) {
                if (!add_range(area)) {
                    return false;
                }
            }
            return true;
        case ValueKind::Array:
            for (const CellValue& element : value.array_value()->elements()) {
                out.push_back(&element);
            }
            return true;
        default:
            out.push_back(&value);
            return true;
    }
}

bool is_area(const CellValue& value) {
    return value.is_reference() || value.is_reference_list() || value.is_array();
}

/// The numbers of a reference or array argument in row order: blanks,
/// texts and booleans are skipped, an error is #VALUE!. False when the
/// result has been set.
bool read_flows(EvaluationContext& context, const CellValue& value, std::vector<double>& flows,
                CellValue& result) {
    std::vector<const CellValue*> values;
    if (!values_by_rows(context, value, values, result)) {
        return false;
    }
    for (const CellValue* v : values) {
        if (v->is_numeric()) {
            flows.push_back(v->number_value());
        } else if (v->is_error()) {
            result.set_error(ErrorCode::Value);
            return false;
        }
    }
    return true;
}

/// The elements of a range (blank cells among them) or array in row order;
/// any other value stands for itself. `holder` keeps a range's values.
/// False (the result set) for a reference that is not one range.
bool elements_by_rows(EvaluationContext& context, const CellValue& value, CellValue& holder,
                      std::vector<const CellValue*>& out, CellValue& result) {
    if (value.is_reference_list()) {
        result.set_error(ErrorCode::Value);
        return false;
    }
    const CellValue* grid = &value;
    if (value.is_reference()) {
        const RangeRef range = normalize_range(value.range_value());
        if (!range.is_valid()) {
            result.set_error(ErrorCode::Ref);
            return false;
        }
        context.evaluator().range_to_array(range, holder);
        if (!holder.is_array()) {
            result = holder;  // too large to read
            return false;
        }
        grid = &holder;
    }
    if (!grid->is_array()) {
        out.push_back(grid);
        return true;
    }
    for (const CellValue& element : grid->array_value()->elements()) {
        out.push_back(&element);
    }
    return true;
}

/// XIRR's cash flows and their dates, paired by their positions in row
/// order. An error among the values, then among the dates, is the result; a
/// text or boolean is #VALUE!. A position blank on both sides is no flow
/// (ranges may reach past the schedule); blank on one side only, or lists of
/// different lengths, leave a flow without its date: `matched` false, and
/// the lists stop there. Pairing by position never moves a flow onto
/// another flow's date.
bool read_schedule(EvaluationContext& context, const CellValue& value_list,
                   const CellValue& date_list, std::vector<double>& values,
                   std::vector<double>& dates, bool& matched, CellValue& result) {
    CellValue value_cells;
    CellValue date_cells;
    std::vector<const CellValue*> v;
    std::vector<const CellValue*> d;
    if (!elements_by_rows(context, value_list, value_cells, v, result) ||
        !elements_by_rows(context, date_list, date_cells, d, result)) {
        return false;
    }
    for (const auto* list : {&v, &d}) {
        for (const CellValue* e : *list) {
            if (e->is_error()) {
                result = *e;
                return false;
            }
            if (e->is_text() || e->is_boolean()) {
                result.set_error(ErrorCode::Value);
                return false;
            }
        }
    }
    const size_t n = std::max(v.size(), d.size());
    matched = true;
    for (size_t i = 0; i < n; ++i) {
        const bool has_value = i < v.size() && v[i]->is_numeric();
        const bool has_date = i < d.size() && d[i]->is_numeric();
        if (has_value != has_date) {
            matched = false;
            return true;
        }
        if (has_value) {
            values.push_back(v[i]->number_value());
            dates.push_back(d[i]->number_value());
        }
    }
    return true;
}

/// A rate of return needs money both paid and received.
bool has_both_signs(std::span<const double> flows) {
    return std::any_of(flows.begin(), flows.end(), [](double v) { return v > 0; }) &&
           std::any_of(flows.begin(), flows.end(), [](double v) { return v < 0; });
}

// ---------------------------------------------------------------------------
// Annuities

/// (1 + rate)^periods; a base of 0 raised to a negative power divides by
/// zero (#DIV/0!, and none).
std::optional<double> growth(double rate, double periods, CellValue& result) {
    const double base = 1 + rate;
    if (base == 0 && periods < 0) {
        result.set_error(ErrorCode::Div0);
        return std::nullopt;
    }
    return std::pow(base, periods);
}

/// The growth of a payment of 1 made at the end of each of nper periods,
/// ((1 + rate)^nper - 1) / rate, given g = (1 + rate)^nper.
double growth_sum(double rate, double nper, double g) {
    return rate == 0 ? nper : (g - 1) / rate;
}

/// Payments are due at the start of each period for any type but 0.
double due_at_start(double type) {
    return type != 0 ? 1 : 0;
}

/// PMT's payment; no periods have no payment (#NUM!). None when the result
/// has been set.
std::optional<double> payment(double rate, double nper, double pv, double fv, double type,
                              CellValue& result) {
    if (nper == 0) {
        result.set_error(ErrorCode::Num);
        return std::nullopt;
    }
    const auto g = growth(rate, nper, result);
    if (!g) {
        return std::nullopt;
    }
    const double factor = (1 + rate * due_at_start(type)) * growth_sum(rate, nper, *g);
    if (factor == 0) {
        result.set_error(ErrorCode::Div0);
        return std::nullopt;
    }
    return (-fv - pv * *g) / factor;
}

/// The arguments of IPMT and PPMT: rate, per, nper, pv, fv, type.
using PeriodArguments = std::array<double, 6>;

/// IPMT's interest of one period. None when the result has been set.
std::optional<double> period_interest(const PeriodArguments& a, CellValue& result) {
    const auto [rate, per, nper, pv, fv, type] = a;
    if (!(per >= 1 && per < nper + 1)) {
        result.set_error(ErrorCode::Num);
        return std::nullopt;
    }
    const auto p = payment(rate, nper, pv, fv, 0, result);
    if (!p) {
        return std::nullopt;
    }
    const double e = std::pow(1 + rate, per - 1);
    const double interest = -(pv * e * rate + (e - 1) * *p);
    if (due_at_start(type) == 0) {
        return interest;
    }
    // Paid in advance, the first payment comes before any interest, and
    // every later one is discounted by a period.
    if (per == 1) {
        return 0.0;
    }
    if (1 + rate == 0) {
        result.set_error(ErrorCode::Div0);
        return std::nullopt;
    }
    return interest / (1 + rate);
}

enum class Cumulative : uint8_t { Interest, Principal };

/// CUMIPMT and CUMPRINC. The principal parts of the payments grow by
/// 1 + rate a period, so their sum over a span of periods is a geometric sum,
/// and the interest is the rest of the payments: a closed form that no
/// number of periods makes slow, free of the cancellation that balances of
/// long loans at high rates suffer.
void cumulative(EvaluationContext& context, ArgList args, Cumulative part, CellValue& result) {
    std::array<double, 6> a{};
    if (!read_numbers(context, args, 6, a, result)) {
        return;
    }
    const double rate = a[0];
    const double nper = a[1];
    const double pv = a[2];
    const double start = std::trunc(a[3]);
    const double end = std::trunc(a[4]);
    // CUMIPMT takes 1.5 as type 1, CUMPRINC refuses it.
    const double type = part == Cumulative::Interest ? std::trunc(a[5]) : a[5];
    const bool valid = start > 0 && end >= start && rate > 0 && nper >= end && nper > 0 && pv > 0 &&
                       (type == 0 || type == 1);
    if (!valid) {
        result.set_error(ErrorCode::Num);
        return;
    }
    const double log_growth = std::log1p(rate);
    // What payments of 1 at the end of k periods grow to: ((1 + rate)^k - 1) / rate.
    auto grown = [&](double k) { return std::expm1(k * log_growth) / rate; };
    // The principal part of the first payment in arrears; each later one is
    // 1 + rate times the one before.
    const double first_principal = pv / grown(nper);
    const double periods = end - start + 1;
    double payment = rate * pv / -std::expm1(-nper * log_growth);
    double repaid = 0;
    if (type == 0) {
        repaid = first_principal * std::exp((start - 1) * log_growth) * grown(periods);
    } else {
        // In advance, the first payment is all principal and comes before
        // any interest; the second repays what the first did in arrears.
        payment /= 1 + rate;
        const double from = std::max(start, 2.0);
        if (start == 1) {
            repaid = payment;
        }
        if (from <= end) {
            repaid += first_principal * std::exp((from - 2) * log_growth) * grown(end - from + 1);
        }
    }
    set_number_result(result,
                      part == Cumulative::Principal ? -repaid : -(payment * periods - repaid));
}

// ---------------------------------------------------------------------------
// Rates of return

/// Newton's iteration for the rate at which flows are worth 0, from a start
/// above -1; flow i comes times[i] periods after the first (period i when
/// no times are given). None when it does not settle within its steps: an
/// unsettled iterate is no rate.
std::optional<double> solve_rate(std::span<const double> flows, double rate,
                                 std::span<const double> times = {}, double tolerance = 1e-9) {
    constexpr int kMaxSteps = 100;
    for (int step = 0; step < kMaxSteps; ++step) {
        double value = 0;
        double slope = 0;
        for (size_t i = 0; i < flows.size(); ++i) {
            const double t = times.empty() ? static_cast<double>(i) : times[i];
            const double discount = std::pow(1 + rate, t);
            value += flows[i] / discount;
            slope -= t * flows[i] / (discount * (1 + rate));
        }
        const double next = rate - value / slope;
        if (!std::isfinite(next)) {
            return std::nullopt;
        }
        if (next <= -1) {
            // Below -1 lie roots of the polynomial but no rates: go halfway
            // to -1 instead and take the next step from there.
            rate = (rate - 1) / 2;
            continue;
        }
        if (std::fabs(next - rate) <= tolerance * std::max(1.0, std::fabs(next))) {
            return next;
        }
        rate = next;
    }
    return std::nullopt;
}

int sign_of(double x) {
    return (x > 0) - (x < 0);
}

// ---------------------------------------------------------------------------
// Depreciation

/// DB's fixed rate, rounded half up to three decimals.
double declining_rate(double cost, double salvage, double life) {
    return std::floor((1 - std::pow(salvage / cost, 1 / life)) * 1000 + 0.5) / 1000;
}

}  // namespace

void fn_pmt(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 5> a{};  // rate, nper, pv, fv, type
    if (!read_numbers(context, args, 3, a, result)) {
        return;
    }
    if (const auto p = payment(a[0], a[1], a[2], a[3], a[4], result)) {
        set_number_result(result, *p);
    }
}

void fn_fv(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 5> a{};  // rate, nper, pmt, pv, type
    if (!read_numbers(context, args, 3, a, result)) {
        return;
    }
    const auto [rate, nper, pmt, pv, type] = a;
    const auto g = growth(rate, nper, result);
    if (!g) {
        return;
    }
    const double t = due_at_start(type);
    set_number_result(result, -((1 + rate * t) * pmt * growth_sum(rate, nper, *g) + *g * pv));
}

void fn_pv(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 5> a{};  // rate, nper, pmt, fv, type
    if (!read_numbers(context, args, 3, a, result)) {
        return;
    }
    const auto [rate, nper, pmt, fv, type] = a;
    const auto g = growth(rate, nper, result);
    if (!g) {
        return;
    }
    if (*g == 0) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    const double u = due_at_start(type);
    set_number_result(result, (-fv - (1 + rate * u) * pmt * growth_sum(rate, nper, *g)) / *g);
}

void fn_ipmt(EvaluationContext& context, ArgList args, CellValue& result) {
    PeriodArguments a{};
    if (!read_numbers(context, args, 4, a, result)) {
        return;
    }
    if (const auto interest = period_interest(a, result)) {
        set_number_result(result, *interest);
    }
}

void fn_ppmt(EvaluationContext& context, ArgList args, CellValue& result) {
    PeriodArguments a{};
    if (!read_numbers(context, args, 4, a, result)) {
        return;
    }
    const auto interest = period_interest(a, result);
    if (!interest) {
        return;
    }
    const auto [rate, per, nper, pv, fv, type] = a;
    if (const auto p = payment(rate, nper, pv, fv, type, result)) {
        set_number_result(result, *p - *interest);
    }
}

void fn_cumipmt(EvaluationContext& context, ArgList args, CellValue& result) {
    cumulative(context, args, Cumulative::Interest, result);
}

void fn_cumprinc(EvaluationContext& context, ArgList args, CellValue& result) {
    cumulative(context, args, Cumulative::Principal, result);
}

void fn_npv(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!checked_arguments(context, args, 2, result)) {
        return;
    }
    const auto rate = number_argument(*args[0], result);
    if (!rate) {
        return;
    }
    if (*rate == -1) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    double sum = 0;
    double period = 0;
    auto add = [&](double v) {
        period += 1;
        sum += v / std::pow(1 + *rate, period);
    };
    std::vector<const CellValue*> values;
    for (const CellValue* argument : args.subspan(1)) {
        if (is_area(*argument)) {
            // Only the numbers of references and arrays are cash flows;
            // whatever else they hold takes no period, but an error among
            // them is the result.
            values.clear();
            if (!values_by_rows(context, *argument, values, result)) {
                return;
            }
            for (const CellValue* v : values) {
                if (v->is_numeric()) {
                    add(v->number_value());
                } else if (propagate_error(*v, result)) {
                    return;
                }
            }
            continue;
        }
        if (argument->is_empty()) {
            period += 1;  // an omitted value still takes its period
            continue;
        }
        const auto v = number_argument(*argument, result);
        if (!v) {
            return;
        }
        add(*v);
    }
    set_number_result(result, sum);
}

void fn_irr(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!checked_arguments(context, args, 1, result)) {
        return;
    }
    if (!is_area(*args[0])) {
        result.set_error(ErrorCode::Num);
        return;
    }
    std::vector<double> flows;
    if (!read_flows(context, *args[0], flows, result)) {
        return;
    }
    double guess = 0.1;
    const bool guessed = args.size() > 1 && !args[1]->is_empty();
    if (guessed) {
        const auto g = number_argument(*args[1], result);
        if (!g) {
            return;
        }
        if (!(*g > -1)) {
            result.set_error(ErrorCode::Value);
            return;
        }
        guess = *g;
    }
    if (!has_both_signs(flows)) {
        result.set_error(ErrorCode::Num);
        return;
    }
    std::optional<double> rate = solve_rate(flows, guess);
    // A given guess that leads nowhere: start ever farther from it, on both
    // sides, and take the first rate of the guess's sign.
    double spread = 1.5;
    for (int attempt = 0; !rate && guessed && attempt < 10; ++attempt, spread *= 1.5) {
        for (const double start : {guess * spread, guess / spread}) {
            if (start <= -1) {
                continue;
            }
            const auto found = solve_rate(flows, start);
            if (found && sign_of(*found) == sign_of(guess)) {
                rate = found;
                break;
            }
        }
    }
    if (!rate) {
        result.set_error(ErrorCode::Num);
        return;
    }
    if (guess == 0 && std::fabs(*rate) < 1e-9) {
        rate = 0.0;
    }
    set_number_result(result, *rate);
}

void fn_mirr(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!checked_arguments(context, args, 3, result)) {
        return;
    }
    const auto finance = number_argument(*args[1], result);
    if (!finance) {
        return;
    }
    const auto reinvest = number_argument(*args[2], result);
    if (!reinvest) {
        return;
    }
    std::vector<double> flows;
    if (!read_flows(context, *args[0], flows, result)) {
        return;
    }
    // Money received grows at the reinvestment rate, money paid is financed
    // at the finance rate; both are brought back to period 0 here.
    double gains = 0;
    double costs = 0;
    for (size_t k = 0; k < flows.size(); ++k) {
        const double v = flows[k];
        const auto period = static_cast<double>(k);
        if (v >= 0) {
            gains += v / std::pow(1 + *reinvest, period);
        } else {
            costs += v / std::pow(1 + *finance, period);
        }
    }
    if (gains == 0 || costs == 0 || *reinvest == -1) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    const auto n = static_cast<double>(flows.size());
    const double ratio = -std::pow(1 + *reinvest, n) * gains / ((1 + *reinvest) * costs);
    set_number_result(result, std::pow(ratio, 1 / (n - 1)) - 1);
}

void fn_xirr(EvaluationContext& context, ArgList args, CellValue& result) {
    if (!checked_arguments(context, args, 2, result)) {
        return;
    }
    std::vector<double> values;
    std::vector<double> dates;
    bool matched = false;
    if (!read_schedule(context, *args[0], *args[1], values, dates, matched, result)) {
        return;
    }
    double guess = 0.1;
    if (args.size() > 2 && !args[2]->is_empty()) {
        const auto g = number_argument(*args[2], result);
        if (!g) {
            return;
        }
        guess = *g;
    }
    if (!matched || !has_both_signs(values)) {
        result.set_error(ErrorCode::Num);
        return;
    }
    // Dates are whole days, none before the first and all in the calendar.
    const bool date1904 = context.root().date_system_1904;
    const auto end = static_cast<double>(date_to_serial(9999, 12, 31, date1904) + 1);
    for (double& date : dates) {
        date = std::trunc(date);
        if (!(date >= 0 && date < end && date >= dates.front())) {
            result.set_error(ErrorCode::Num);
            return;
        }
    }
    if (guess <= -1) {
        result.set_error(ErrorCode::Num);
        return;
    }
    // Each flow is discounted over the years, of 365 days, since the first.
    std::vector<double> years(dates.size());
    for (size_t i = 0; i < dates.size(); ++i) {
        years[i] = (dates[i] - dates.front()) / 365;
    }
    // Settled to the last digits the iteration can give.
    constexpr double kTolerance = 1e-12;
    if (const std::optional<double> rate = solve_rate(values, guess, years, kTolerance)) {
        set_number_result(result, *rate);
    } else {
        result.set_error(ErrorCode::Num);
    }
}

void fn_db(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 5> a{0, 0, 0, 0, 12};  // cost, salvage, life, period, month
    if (!read_numbers(context, args, 4, a, result)) {
        return;
    }
    const double cost = a[0];
    const double salvage = a[1];
    const double life = a[2];
    const double period = std::trunc(a[3]);
    const double month = std::trunc(a[4]);
    // The year after the last full one exists only when the first year was
    // a part year: with twelve months in the first, the life ends on time.
    const double last_period = month == 12 ? life : life + 1;
    const bool valid = month >= 1 && month <= 12 && life > 0 && period > 0 &&
                       period <= last_period && cost >= 0 && salvage >= 0;
    if (!valid) {
        result.set_error(ErrorCode::Num);
        return;
    }
    if (cost == 0) {
        result.set_numeric(0);  // nothing to depreciate
        return;
    }
    const double rate = declining_rate(cost, salvage, life);
    // The first year has `month` months; every full year after it takes the
    // rate of what is left, and the year after the last full one the rest
    // of its months.
    const double first = cost * rate * month / 12;
    if (period == 1) {
        set_number_result(result, first);
        return;
    }
    const double left = (cost - first) * std::pow(1 - rate, period - 2);
    const double share = period > life ? (12 - month) / 12 : 1;
    set_number_result(result, left * rate * share);
}

void fn_ddb(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 5> a{0, 0, 0, 0, 2};  // cost, salvage, life, period, factor
    if (!read_numbers(context, args, 4, a, result)) {
        return;
    }
    const auto [cost, salvage, life, period, factor] = a;
    const bool valid =
        cost >= 0 && salvage >= 0 && life > 0 && period > 0 && period <= life && factor > 0;
    if (!valid) {
        result.set_error(ErrorCode::Num);
        return;
    }
    set_number_result(result, declining_balance_depreciation(cost, salvage, life, period, factor));
}

double declining_balance_depreciation(double cost, double salvage, double life, double period,
                                      double factor) {
    // The value declines by factor / life a period, as a power so that a
    // fractional period falls between its neighbours; a factor of life or
    // more writes everything off in the first period.
    double rate = factor / life;
    double before = 0;
    if (rate >= 1) {
        rate = 1;
        before = period == 1 ? cost : 0;
    } else {
        before = cost * std::pow(1 - rate, period - 1);
    }
    const double after = cost * std::pow(1 - rate, period);
    // Never below the salvage.
    const double depreciation = after < salvage ? before - salvage : before - after;
    return std::max(depreciation, 0.0);
}

void fn_sln(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 3> a{};  // cost, salvage, life
    if (!read_numbers(context, args, 3, a, result)) {
        return;
    }
    if (a[2] == 0) {
        result.set_error(ErrorCode::Div0);
        return;
    }
    set_number_result(result, (a[0] - a[1]) / a[2]);
}

void fn_syd(EvaluationContext& context, ArgList args, CellValue& result) {
    std::array<double, 4> a{};  // cost, salvage, life, per
    if (!read_numbers(context, args, 4, a, result)) {
        return;
    }
    const auto [cost, salvage, life, per] = a;
    if (salvage < 0 || life <= 0 || per <= 0 || per > life) {
        result.set_error(ErrorCode::Num);
        return;
    }
    set_number_result(result, (cost - salvage) * (life - per + 1) * 2 / ((life + 1) * life));
}

}  // namespace vornix::functions
