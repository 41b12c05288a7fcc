// Database functions: rows of a database range selected by a criteria range.

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/functions/aggregate.h"
#include "engine/functions/arguments.h"
#include "engine/functions/criteria.h"
#include "engine/functions/criteria_match.h"
#include "engine/values/conversions.h"

namespace vornix::functions {
namespace {

/// One condition of a criteria row.
struct Condition {
    enum class Kind : uint8_t {
        Test,      ///< the criterion tested on the row's cell in `column`
        Computed,  ///< the formula of `cell`, evaluated for the row
        Never,     ///< a constant under a header that names no column
    };
    Kind kind = Kind::Test;
    uint32_t column = 0;
    Criterion criterion;
    Cell* cell = nullptr;
    /// Computed: the cells of the first data row that the formula reads.
    std::vector<Cell*> first_row_cells;
};

/// Gives cells of the first data row the values of another row for the time
/// of one evaluation, and puts back their values and flags afterwards.
class RowSubstitution {
public:
    RowSubstitution(Workbook& workbook, const std::vector<Cell*>& cells, uint32_t row_offset) {
        saved_.reserve(cells.size());
        for (Cell* cell : cells) {
            const CellAddress at = CellAddress::make(cell->address.row() + row_offset,
                                                     cell->address.column(), cell->address.sheet);
            CellValue value = workbook.value_at(at).scalar();
            saved_.push_back({cell, std::move(cell->value), cell->flags});
            cell->value = std::move(value);
            // An array member shows its anchor's element; here it must show the
            // substituted value.
            cell->clear(kArrayFormula);
        }
    }
    ~RowSubstitution() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->cell->value = std::move(it->value);
            it->cell->flags = it->flags;
        }
    }
    RowSubstitution(const RowSubstitution&) = delete;
    RowSubstitution& operator=(const RowSubstitution&) = delete;

private:
    struct Saved {
        Cell* cell;
        CellValue value;
        uint32_t flags;
    };
    std::vector<Saved> saved_;
};

class DatabaseQuery {
public:
    /// Reads database, field and criteria. False, with the result set, when
    /// they cannot be used.
    bool prepare(EvaluationContext& context, ArgList args, CellValue& result);

    /// Data rows (the header row not counted).
    uint32_t data_rows() const { return database_.rows() - 1; }
    /// Data rows that may hold something; the rows below are blank.
    uint32_t used_rows() const { return used_rows_; }

    /// Whether data row `row` (0 = the first below the headers) qualifies.
    bool qualifies(uint32_t row);
    /// The value in a data row's field cell.
    const CellValue& field_value(uint32_t row) const { return value(row, field_); }

private:
    const CellValue& value(uint32_t row, uint32_t column) const {
        const CellAddress at =
            CellAddress::make(database_.first.row() + 1 + row, database_.first.column() + column,
                              database_.first.sheet);
        Cell* cell = context_->workbook().find_cell(at);
        return cell != nullptr ? context_->workbook().cell_value(*cell).scalar()
                               : CellValue::shared_empty();
    }
    bool holds(Condition& condition, uint32_t row);
    bool evaluate_computed(Condition& condition, uint32_t row);
    bool read_field(const CellValue& argument, const std::vector<TextString>& headers,
                    CellValue& result);
    void collect_first_row_cells(Condition& condition);

    EvaluationContext* context_ = nullptr;
    RangeRef database_;
    uint32_t field_ = 0;
    uint32_t used_rows_ = 0;
    std::vector<std::vector<Condition>> rows_;
};

/// A header as text: the cell's value shown as text; blank and error headers
/// name nothing.
std::optional<TextString> header_text(const CellValue& value) {
    if (value.is_empty() || value.is_error()) {
        return std::nullopt;
    }
    return to_text(value);
}

bool DatabaseQuery::read_field(const CellValue& argument, const std::vector<TextString>& headers,
                               CellValue& result) {
    const CellValue* field = &argument;
    if (field->is_reference()) {
        const RangeRef range = normalize_range(field->range_value());
        if (!range.is_valid() || !range.is_single_cell()) {
            return false;
        }
        field = &context_->value_at(range.first);
    }
    if (propagate_error(*field, result)) {
        return false;
    }
    if (field->is_text()) {
        const TextView name = field->text_value();
        const auto found = std::find_if(headers.begin(), headers.end(), [&](const TextString& h) {
            return !h.empty() && equals_case_insensitive(h, name);
        });
        if (found == headers.end()) {
            return false;
        }
        field_ = static_cast<uint32_t>(found - headers.begin());
        return true;
    }
    if (field->is_numeric() || field->is_boolean()) {
        const double n = std::trunc(field->is_boolean() ? (field->boolean_value() ? 1.0 : 0.0)
                                                        : field->number_value());
        if (n < 1 || n > database_.columns()) {
            return false;
        }
        field_ = static_cast<uint32_t>(n) - 1;
        return true;
    }
    return false;
}

bool DatabaseQuery::prepare(EvaluationContext& context, ArgList args, CellValue& result) {
    context_ = &context;
    result.set_error(ErrorCode::Value);
    if (args.size() < 3 || !args[0]->is_reference() || !args[2]->is_reference()) {
        return false;
    }
    database_ = normalize_range(args[0]->range_value());
    const RangeRef criteria = normalize_range(args[2]->range_value());
    // The headers and at least one row of data.
    if (!database_.is_valid() || !criteria.is_valid() || database_.rows() < 2) {
        return false;
    }
    Workbook& workbook = context.workbook();
    std::vector<TextString> headers(database_.columns());
    for (uint32_t c = 0; c < database_.columns(); ++c) {
        const CellAddress at = CellAddress::make(
            database_.first.row(), database_.first.column() + c, database_.first.sheet);
        headers[c] = header_text(workbook.value_at(at).scalar()).value_or(TextString());
    }
    if (!read_field(*args[1], headers, result)) {
        return false;
    }

    // Criteria headers bound to database columns (none: computed conditions).
    std::vector<std::optional<uint32_t>> bound(criteria.columns());
    for (uint32_t c = 0; c < criteria.columns(); ++c) {
        const CellAddress at = CellAddress::make(criteria.first.row(), criteria.first.column() + c,
                                                 criteria.first.sheet);
        const auto name = header_text(workbook.value_at(at).scalar());
        if (!name || name->empty()) {
            continue;
        }
        for (uint32_t d = 0; d < headers.size(); ++d) {
            if (!headers[d].empty() && equals_case_insensitive(headers[d], *name)) {
                bound[c] = d;
                break;
            }
        }
    }
    // Criteria rows below the sheet's last used row are blank, and one blank
    // criteria row already accepts every row.
    uint32_t last_row = 0;
    uint32_t last_column = 0;
    if (!workbook.index.used_extent(criteria.first.lookup_sheet(), last_row, last_column)) {
        last_row = 0;
    }
    const uint32_t criteria_rows = std::min(
        criteria.rows(), std::max(last_row, criteria.first.row()) - criteria.first.row() + 2);
    const bool date1904 = context.root().date_system_1904;
    for (uint32_t r = 1; r < criteria_rows; ++r) {
        std::vector<Condition> conditions;
        for (uint32_t c = 0; c < criteria.columns(); ++c) {
            const CellAddress at = CellAddress::make(
                criteria.first.row() + r, criteria.first.column() + c, criteria.first.sheet);
            Cell* cell = workbook.find_cell(at);
            const CellValue& value =
                cell != nullptr ? workbook.cell_value(*cell).scalar() : CellValue::shared_empty();
            Condition condition;
            if (bound[c]) {
                if (value.is_empty()) {
                    continue;  // a blank criteria cell sets no condition
                }
                condition.column = *bound[c];
                condition.criterion = Criterion::parse(value, CriteriaDialect::Database, date1904);
            } else if (cell != nullptr && cell->has_active_formula()) {
                condition.kind = Condition::Kind::Computed;
                condition.cell = cell;
                collect_first_row_cells(condition);
            } else if (!value.is_empty()) {
                condition.kind = Condition::Kind::Never;
            } else {
                continue;
            }
            conditions.push_back(std::move(condition));
        }
        rows_.push_back(std::move(conditions));
    }

    // Rows below the last used row of the sheet are blank.
    used_rows_ = 0;
    if (workbook.index.used_extent(database_.first.lookup_sheet(), last_row, last_column) &&
        last_row > database_.first.row()) {
        used_rows_ = std::min(last_row - database_.first.row(), data_rows());
    }
    return true;
}

void DatabaseQuery::collect_first_row_cells(Condition& condition) {
    Workbook& workbook = context_->workbook();
    const uint32_t first_row = database_.first.row() + 1;
    auto take = [&](Cell* cell) {
        if (cell != nullptr && cell->address.row() == first_row &&
            database_.contains(cell->address) &&
            std::find(condition.first_row_cells.begin(), condition.first_row_cells.end(), cell) ==
                condition.first_row_cells.end()) {
            condition.first_row_cells.push_back(cell);
        }
    };
    auto visit = [&](const Node& root) {
        std::vector<const Node*> path;
        walk(root, path, [&](const std::vector<const Node*>& p) {
            if (p.back()->kind() == NodeKind::CellRef) {
                take(p.back()->as<CellRefNode>().cell());
            }
            return true;
        });
    };
    if (const Node* root = workbook.template_root(condition.cell->formula_index())) {
        visit(*root);
    }
    if (const FormulaBinding* binding = condition.cell->binding()) {
        for (const auto& argument : binding->arguments) {
            visit(*argument);
        }
    }
    for (Cell* precedent : condition.cell->precedents()) {
        take(precedent);
    }
}

bool DatabaseQuery::evaluate_computed(Condition& condition, uint32_t row) {
    Workbook& workbook = context_->workbook();
    const Node* root = workbook.template_root(condition.cell->formula_index());
    if (root == nullptr) {
        return false;
    }
    // The formula is written for the first data row; other rows lend it their
    // values.
    static const std::vector<Cell*> kNone;
    CellValue outcome;
    {
        const RowSubstitution substitution(workbook, row == 0 ? kNone : condition.first_row_cells,
                                           row);
        if (const CellValue* v = context_->evaluator().evaluate_formula(condition.cell, *root)) {
            outcome = first_element(*v);
        }
    }
    switch (outcome.kind()) {
        case ValueKind::Integer:
        case ValueKind::Number:
            return outcome.number_value() != 0;
        case ValueKind::Boolean:
            return outcome.boolean_value();
        case ValueKind::ShortText:
        case ValueKind::Text:
            return equals_case_insensitive(outcome.text_value(), literal_names().true_text);
        default:
            return false;
    }
}

bool DatabaseQuery::holds(Condition& condition, uint32_t row) {
    switch (condition.kind) {
        case Condition::Kind::Test:
            return condition.criterion.matches(value(row, condition.column));
        case Condition::Kind::Computed:
            return evaluate_computed(condition, row);
        case Condition::Kind::Never:
            return false;
    }
    return false;
}

bool DatabaseQuery::qualifies(uint32_t row) {
    for (std::vector<Condition>& conditions : rows_) {
        const bool all = std::all_of(conditions.begin(), conditions.end(),
                                     [&](Condition& c) { return holds(c, row); });
        if (all) {
            return true;
        }
    }
    return false;
}

/// DMIN and DSUM: folds the numbers of the field in the qualifying rows.
void database_fold(EvaluationContext& context, ArgList args, AggregateOp op, CellValue& result) {
    Aggregate aggregate(op);
    if (fold_database(context, args, kNumbersOnly, aggregate, result)) {
        aggregate.finish(result);
    }
}

}  // namespace

bool fold_database(EvaluationContext& context, ArgList args, const ValueRules& rules,
                   Aggregate& aggregate, CellValue& result) {
    DatabaseQuery query;
    if (!query.prepare(context, args, result)) {
        return false;
    }
    // Blank rows below the used ones add nothing to any fold.
    for (uint32_t row = 0; row < query.used_rows(); ++row) {
        if (query.qualifies(row) && !aggregate.add(query.field_value(row), rules)) {
            break;
        }
    }
    return true;
}

void fn_dget(EvaluationContext& context, ArgList args, CellValue& result) {
    DatabaseQuery query;
    if (!query.prepare(context, args, result)) {
        return;
    }
    uint64_t found = 0;
    CellValue value;
    for (uint32_t row = 0; row < query.used_rows() && found < 2; ++row) {
        if (query.qualifies(row)) {
            ++found;
            value = query.field_value(row);
        }
    }
    // The blank rows below qualify alike: testing the first tells for all.
    const uint32_t blank_rows = query.data_rows() - query.used_rows();
    if (found < 2 && blank_rows > 0 && query.qualifies(query.used_rows())) {
        found += blank_rows;
        value.set_empty();
    }
    if (found == 0) {
        result.set_error(ErrorCode::Value);
    } else if (found > 1) {
        result.set_error(ErrorCode::Num);
    } else {
        result = std::move(value);
    }
}

void fn_dmin(EvaluationContext& context, ArgList args, CellValue& result) {
    database_fold(context, args, AggregateOp::Min, result);
}

void fn_dsum(EvaluationContext& context, ArgList args, CellValue& result) {
    database_fold(context, args, AggregateOp::Sum, result);
}

}  // namespace vornix::functions
