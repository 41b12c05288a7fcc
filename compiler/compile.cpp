#include "compiler/compile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "compiler/formula_ast.h"
#include "compiler/formula_parser.h"
#include "engine/model/model_stream.h"
#include "engine/model/node_records.h"
#include "engine/model/reference_text.h"

namespace vornix {
namespace {

namespace ast = syntax;
using ast::FormulaNode;

// The syntax tree keeps operator codes of its own (the parser builds without
// the engine), numbered as the engine numbers them, so that a cast converts
// them. Every code is checked here, so that the two can never drift apart.
template <typename Syntax, typename Engine>
constexpr bool same_codes(std::initializer_list<std::pair<Syntax, Engine>> pairs) {
    for (const auto& [syntax, engine] : pairs) {
        if (static_cast<int>(syntax) != static_cast<int>(engine)) {
            return false;
        }
    }
    return true;
}
static_assert(same_codes<ast::ArithmeticOp, ArithmeticOp>({
                  {ast::ArithmeticOp::Add, ArithmeticOp::Add},
                  {ast::ArithmeticOp::Subtract, ArithmeticOp::Subtract},
                  {ast::ArithmeticOp::Multiply, ArithmeticOp::Multiply},
                  {ast::ArithmeticOp::Divide, ArithmeticOp::Divide},
                  {ast::ArithmeticOp::Power, ArithmeticOp::Power},
                  {ast::ArithmeticOp::Negate, ArithmeticOp::Negate},
                  {ast::ArithmeticOp::Concatenate, ArithmeticOp::Concatenate},
                  {ast::ArithmeticOp::Percent, ArithmeticOp::Percent},
              }),
              "arithmetic operator codes of the syntax tree and the engine differ");
static_assert(same_codes<ast::ComparisonOp, ComparisonOp>({
                  {ast::ComparisonOp::Less, ComparisonOp::Less},
                  {ast::ComparisonOp::Greater, ComparisonOp::Greater},
                  {ast::ComparisonOp::LessEqual, ComparisonOp::LessEqual},
                  {ast::ComparisonOp::GreaterEqual, ComparisonOp::GreaterEqual},
                  {ast::ComparisonOp::Equal, ComparisonOp::Equal},
                  {ast::ComparisonOp::NotEqual, ComparisonOp::NotEqual},
              }),
              "comparison operator codes of the syntax tree and the engine differ");

/// Trees deeper than the model stream accepts are refused here already, so
/// that a compiled model always loads again.
constexpr size_t kMaxDepth = kMaxTreeDepth - 16;
constexpr const char* kTooDeep = "formula nested too deeply";
constexpr uint32_t kNoTemplate = 0xFFFFFFFFu;
/// Array formulas and data tables make a cell of every position of their
/// range; a damaged or hostile file must not make billions of them.
constexpr uint64_t kMaxRangeCells = uint64_t{1} << 20;

/// What a formula needs beyond its tree: the flags of its cells and the
/// most serious reason why the engine cannot reproduce its result here.
struct FormulaTraits {
    uint32_t flags = 0;
    FormulaProblem problem = FormulaProblem::None;
    std::string detail;

    void raise(FormulaProblem candidate, std::string text) {
        if (candidate > problem) {
            problem = candidate;
            detail = std::move(text);
        }
    }
    void merge(const FormulaTraits& other) {
        flags |= other.flags;
        raise(other.problem, other.detail);
    }
};

bool is_one_of(TextView name, std::initializer_list<TextView> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

/// Functions whose position-0 argument is read for where it is, not for
/// what its cells hold: no dependency on the referenced cell.
bool reads_address_only(TextView name) {
    return is_one_of(name, {u"ROW", u"COLUMN", u"ROWS", u"COLUMNS", u"OFFSET", u"ISREF"});
}

void classify_call(TextView name, bool catalogued, FormulaTraits& traits) {
    if (is_one_of(name, {u"NOW", u"TODAY", u"RAND", u"RANDBETWEEN"})) {
        traits.flags |= kVolatile;
        traits.raise(FormulaProblem::Volatile,
                     utf8(name) + " gives a new result at every calculation");
    } else if (is_one_of(name, {u"INDIRECT", u"OFFSET"})) {
        traits.flags |= kVolatile | kDynamicDependencies;
    } else if (is_one_of(name, {u"CELL", u"INFO"})) {
        traits.flags |= kVolatile;
    } else if (name == u"SUBTOTAL" || name == u"AGGREGATE") {
        // SUBTOTAL and AGGREGATE leave out each other's cells.
        traits.flags |= kSubtotalFormula;
    }
    // A catalogued function without a native implementation is computed by
    // whatever host runs the model (the host program, or the worksheet
    // function library of a host without one); only the host can tell
    // whether it answers.
    if (!catalogued) {
        traits.raise(FormulaProblem::NoImplementation,
                     "the function " + utf8(name) + " is not in the function catalog");
    }
}

/// The engine's value for an error of the file; the newer host errors have
/// no engine counterpart and read as the nearest classic one.
ErrorCode engine_error(FormulaError error) {
    if (const std::optional<ErrorCode> code = engine_error_code(error)) {
        return *code;
    }
    return error == FormulaError::GettingData || error == FormulaError::Busy ? ErrorCode::NA
                                                                             : ErrorCode::Value;
}

CellValue cached_value(const XlsxWorkbook& book, const XlsxCell& cell) {
    switch (cell.kind) {
        case CachedKind::None:
            return CellValue();
        case CachedKind::Number:
            return CellValue::numeric(cell.number);
        case CachedKind::Text:
            return CellValue::text(book.text(cell));
        case CachedKind::Boolean:
            return CellValue::boolean(cell.boolean());
        case CachedKind::Error:
            return CellValue::error(engine_error(cell.error()));
    }
    return CellValue();
}

uint8_t corner_flags(const ast::RefCorner& corner) {
    return static_cast<uint8_t>((corner.row_absolute ? kRowAbsolute : 0) |
                                (corner.column_absolute ? kColumnAbsolute : 0));
}

template <typename T>
void append_raw(std::string& key, const T& value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    key.append(bytes, sizeof(T));
}

void append_text(std::string& key, TextView text) {
    append_raw(key, static_cast<uint32_t>(text.size()));
    key.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

TextString quoted(TextView text) {
    TextString out;
    for (char16_t c : text) {
        out += c;
        if (c == u'\'') {
            out += c;
        }
    }
    return out;
}

/// A link target of the file as directory and file name.
std::pair<TextString, TextString> split_link_target(TextView target) {
    for (const TextView prefix : {TextView(u"file:///"), TextView(u"file://")}) {
        if (target.size() > prefix.size() &&
            equals_case_insensitive(target.substr(0, prefix.size()), prefix)) {
            target.remove_prefix(prefix.size());
            break;
        }
    }
    const size_t slash = target.find_last_of(u"/\\");
    if (slash == TextView::npos) {
        return {TextString(), TextString(target)};
    }
    return {TextString(target.substr(0, slash + 1)), TextString(target.substr(slash + 1))};
}

class Compiler {
public:
    Compiler(const XlsxWorkbook& book, ModelRoot& root, const CompileOptions& options,
             CompileReport& report, XlsxWorkbook* releasable = nullptr)
        : book_(book),
          releasable_(releasable),
          root_(root),
          wb_(root.workbook),
          options_(options),
          report_(report),
          directory_(function_directory()) {}

    void run() {
        whole_workbook_ = true;
        add_sheets();
        add_external_links();
        add_names();
        for (size_t s = 0; s < book_.sheets.size(); ++s) {
            compile_sheet(static_cast<uint16_t>(s));
        }
        root_.date_system_1904 = book_.date1904;
        root_.iteration_enabled = book_.calc.iterate;
        root_.maximum_iterations =
            static_cast<int32_t>(std::min<uint32_t>(book_.calc.iterate_count, 32767));
        root_.maximum_change = book_.calc.iterate_delta;
        root_.header_word = encode_workbook_settings(root_);
        report_.cells = wb_.cell_count();
        report_.templates = wb_.templates.size();
        report_.names = root_.names.size();
        report_.data_tables = wb_.data_table_ranges.size();
        if (releasable_ != nullptr) {
            release_cell_records(*releasable_);
        }
    }

    // ---- single formulas added to a compiled root ---------------------------

    /// Prepares the compilation of single formulas into a root compiled
    /// before from the same workbook (or loaded from a model, with an empty
    /// workbook): its links and names are found, nothing is added.
    void prepare_additions() {
        add_external_links(false);
        std::vector<size_t> order;
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < book_.defined_names.size(); ++i) {
                if (book_.defined_names[i].local_sheet.has_value() == (pass == 1)) {
                    order.push_back(i);
                }
            }
        }
        if (order.size() == root_.names.size()) {
            // The model's names in the order add_names gave them.
            for (size_t k = 0; k < order.size(); ++k) {
                const XlsxDefinedName& source = book_.defined_names[order[k]];
                const int32_t scope =
                    source.local_sheet ? static_cast<int32_t>(*source.local_sheet) : -1;
                name_index_.try_emplace({to_upper(source.name), scope}, static_cast<uint32_t>(k));
            }
        } else {
            // A model keeps no scopes; the first entry of a name (the
            // workbook-wide one comes first) is the one a bare name means.
            const std::vector<NameEntry>& entries = root_.names.entries();
            for (size_t k = 0; k < entries.size(); ++k) {
                name_index_.try_emplace({to_upper(entries[k].name), -1}, static_cast<uint32_t>(k));
            }
        }
        template_traits_.resize(wb_.templates.size());
    }

    AddedFormula add_cell_formula(const CellAddress& address, TextView text) {
        Cell& cell = wb_.get_or_create_cell(address);
        if (cell.has_active_formula()) {
            wb_.unbind_formula(cell);
        }
        cell.clear(kVolatile | kDynamicDependencies | kArrayFormula | kSubtotalFormula);
        cell.value.set_empty();
        ast::ParseResult parsed = ast::parse_formula(text);
        const FormulaTraits traits = parsed.ok()
                                         ? compile_tree(cell, *parsed.tree, address.sheet, nullptr)
                                         : parse_failure(cell, parsed.error);
        wb_.register_cell(cell);
        return AddedFormula{traits.problem, traits.detail};
    }

    CompiledExpression compile_expression(uint16_t sheet, TextView text) {
        CompiledExpression result;
        ast::ParseResult parsed = ast::parse_formula(text);
        if (!parsed.ok()) {
            result.problem = parsed.error.kind == ast::ParseError::Kind::Syntax
                                 ? FormulaProblem::NotParsed
                                 : FormulaProblem::Unsupported;
            result.detail = parsed.error.message;
            return result;
        }
        FormulaTraits traits;
        refuse(FormulaProblem::NotParsed, kTooDeep);
        result.tree = build(*parsed.tree, sheet, nullptr, traits, nullptr);
        if (!result.tree) {
            traits.raise(refusal_problem_, refusal_);
        }
        result.problem = traits.problem;
        result.detail = traits.detail;
        return result;
    }

private:
    // ---- sheets, links, names ----------------------------------------------

    void add_sheets() {
        for (size_t s = 0; s < book_.sheets.size(); ++s) {
            const XlsxSheet& source = book_.sheets[s];
            Worksheet sheet;
            sheet.name = source.name;
            sheet.quoted_name = quote_sheet_name(source.name);
            sheet.code_name = source.name;
            if (!source.cells.empty()) {
                uint32_t first_column = source.cells.front().column;
                uint32_t last_column = first_column;
                for (const XlsxCell& cell : source.cells) {
                    first_column = std::min<uint32_t>(first_column, cell.column);
                    last_column = std::max<uint32_t>(last_column, cell.column);
                }
                const auto index = static_cast<uint16_t>(s);
                sheet.first_corner =
                    CellAddress::make(source.cells.front().row, first_column, index);
                sheet.last_corner = CellAddress::make(source.cells.back().row, last_column, index);
            }
            root_.add_sheet(static_cast<uint16_t>(s), std::move(sheet));
        }
    }

    /// Points the file's links at the model's; new ones are added to the
    /// model unless `add` is false (a root compiled before).
    void add_external_links(bool add = true) {
        link_index_.assign(book_.external_links.size(), -1);
        for (size_t i = 0; i < book_.external_links.size(); ++i) {
            const XlsxExternalLink& source = book_.external_links[i];
            if (source.kind != ExternalLinkKind::Workbook || source.target.empty()) {
                continue;
            }
            auto [directory, file_name] = split_link_target(source.target);
            ExternalLink link;
            link.directory = std::move(directory);
            link.file_name = std::move(file_name);
            link.full_path = link.directory;
            if (!link.full_path.empty() && link.full_path.back() != u'\\' &&
                link.full_path.back() != u'/') {
                link.full_path += u'\\';
            }
            link.full_path += link.file_name;
            // The model keeps one link per workbook (the loader merges links
            // to the same path), so formulas are pointed at the first.
            for (size_t k = 0; k < root_.external_links.size(); ++k) {
                if (equals_case_insensitive(root_.external_links[k].full_path, link.full_path)) {
                    link_index_[i] = static_cast<int32_t>(k);
                    break;
                }
            }
            if (add && link_index_[i] < 0 && root_.external_links.size() < 0xFFFF) {
                link_index_[i] = static_cast<int32_t>(root_.external_links.size());
                root_.external_links.push_back(std::move(link));
            }
        }
    }

    /// Model link index of the file's [n] (1-based), -1 when it has none.
    int32_t link_of(uint32_t book_index) const {
        if (book_index == 0 || book_index > link_index_.size()) {
            return -1;
        }
        return link_index_[book_index - 1];
    }

    void add_names() {
        // Workbook-wide names come first: the model finds a name by its text
        // alone (INDIRECT("Rate")), and there a bare name means the
        // workbook-wide one. Formulas refer to names by index, scope resolved.
        std::vector<size_t> order;
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < book_.defined_names.size(); ++i) {
                if (book_.defined_names[i].local_sheet.has_value() == (pass == 1)) {
                    order.push_back(i);
                }
            }
        }
        std::vector<const XlsxDefinedName*> sources;
        for (size_t i : order) {
            const XlsxDefinedName& source = book_.defined_names[i];
            NameEntry entry;
            entry.name = source.name;
            const size_t index = root_.names.add(std::move(entry));
            const int32_t scope =
                source.local_sheet ? static_cast<int32_t>(*source.local_sheet) : -1;
            name_index_.try_emplace({to_upper(source.name), scope}, static_cast<uint32_t>(index));
            sources.push_back(&source);
        }
        name_traits_.resize(sources.size());
        name_uses_.resize(sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            const XlsxDefinedName& source = *sources[i];
            const auto sheet = static_cast<uint16_t>(source.local_sheet.value_or(0));
            ast::ParseResult parsed = ast::parse_formula(source.formula);
            NodePtr tree;
            refuse(FormulaProblem::NotParsed, kTooDeep);
            if (parsed.ok()) {
                tree = build(*parsed.tree, sheet, nullptr, name_traits_[i], &name_uses_[i]);
            }
            if (!tree) {
                name_traits_[i].raise(
                    FormulaProblem::Unsupported,
                    "the defined name " + utf8(source.name) +
                        " cannot be read: " + (parsed.ok() ? refusal_ : parsed.error.message));
                tree = make_error(ErrorCode::Name);
            }
            root_.names.entries()[i].root = std::move(tree);
        }
        // Names may refer to names defined after them; one defined through
        // itself stands for an error.
        root_.names.find_circular_names();
        for (NameEntry& entry : root_.names.entries()) {
            resolve_name_targets(*entry.root);
        }
        resolved_.assign(sources.size(), 0);
        for (size_t i = 0; i < sources.size(); ++i) {
            resolve_name_traits(i);
        }
    }

    void resolve_name_targets(Node& node) {
        if (node.kind() == NodeKind::NameRef) {
            auto& ref = node.as<NameRefNode>();
            ref.set_target(root_.names.target(ref.index()));
        }
        for (const NodePtr& child : node.children()) {
            resolve_name_targets(*child);
        }
    }

    /// A name's traits include those of the names it uses (a name defined
    /// through itself keeps what it has).
    void resolve_name_traits(size_t index) {
        if (resolved_[index] != 0) {
            return;
        }
        resolved_[index] = 1;
        for (uint32_t used : name_uses_[index]) {
            resolve_name_traits(used);
            name_traits_[index].merge(name_traits_[used]);
        }
        resolved_[index] = 2;
    }

    /// The name a formula on `sheet` means by a name node; none when the
    /// workbook does not define it.
    std::optional<uint32_t> find_name(const FormulaNode& node, uint16_t sheet) const {
        const TextString upper = to_upper(node.text);
        auto lookup = [&](int32_t scope) -> std::optional<uint32_t> {
            auto it = name_index_.find({upper, scope});
            return it == name_index_.end() ? std::nullopt : std::optional<uint32_t>(it->second);
        };
        int32_t scope = sheet;
        if (!node.qualifier.sheet.empty()) {
            const uint16_t named = root_.sheet_index_of(node.qualifier.sheet);
            if (named == 0xFFFF) {
                return std::nullopt;
            }
            scope = named;
        } else if (node.qualifier.book) {
            return lookup(-1);  // [0]!Name: the workbook's own name
        }
        if (auto local = lookup(scope)) {
            return local;
        }
        return lookup(-1);
    }

    // ---- references -----------------------------------------------------------

    static bool is_external(const FormulaNode& node) {
        return node.qualifier.book.has_value() && *node.qualifier.book != 0;
    }

    /// Whether a node becomes an argument expression of its cell.
    static bool is_reference(const FormulaNode& node) {
        return node.is_reference() || (node.kind == ast::NodeKind::Name && is_external(node));
    }

    /// A cell or area reference node: made in the workbook's record store
    /// while the cells of a whole workbook are bound (a million formula
    /// cells make a million or more of them), else on its own.
    template <typename T, typename... Args>
    NodePtr reference(Args&&... args) {
        if (store_ != nullptr) {
            return NodePtr(store_->make<T>(std::forward<Args>(args)...));
        }
        return std::make_unique<T>(std::forward<Args>(args)...);
    }

    /// The engine node for a reference of a formula on `sheet`: a cell or an
    /// area, an external reference, or #REF! when it names nothing here.
    NodePtr reference_node(const FormulaNode& node, uint16_t sheet) {
        return reference_node(node, node.first, node.last, sheet);
    }

    /// The same with the reference's corners given apart (a shared formula's
    /// reference moved to one of its cells).
    NodePtr reference_node(const FormulaNode& node, const ast::RefCorner& first_corner,
                           const ast::RefCorner& last_corner, uint16_t sheet) {
        if (node.qualifier.is_sheet_range()) {
            return make_error(ErrorCode::Ref);
        }
        if (is_external(node)) {
            const int32_t link = link_of(*node.qualifier.book);
            if (link < 0) {
                return make_error(ErrorCode::Ref);
            }
            if (node.kind == ast::NodeKind::Name) {
                return make_external_ref(static_cast<uint16_t>(link), node.text);
            }
            FormulaNode bare;
            bare.kind = node.kind;
            bare.shape = node.shape;
            bare.first = first_corner;
            bare.last = last_corner;
            TextString text =
                u"'" + quoted(node.qualifier.sheet) + u"'!" + ast::print_formula(bare);
            return make_external_ref(static_cast<uint16_t>(link), text);
        }
        uint16_t target = sheet;
        if (!node.qualifier.sheet.empty()) {
            target = root_.sheet_index_of(node.qualifier.sheet);
            if (target == 0xFFFF) {
                return make_error(ErrorCode::Ref);
            }
        }
        const CellAddress first = CellAddress::make(first_corner.row, first_corner.column, target);
        if (node.kind == ast::NodeKind::CellRef) {
            const uint8_t flags = corner_flags(first_corner);
            if (NodePtr shared = shared_reference({first, first}, flags, true)) {
                return shared;
            }
            return reference<CellRefNode>(&wb_.get_or_create_cell(first), first, flags);
        }
        const CellAddress last = CellAddress::make(last_corner.row, last_corner.column, target);
        const auto flags =
            static_cast<uint8_t>((corner_flags(first_corner) << 2) | corner_flags(last_corner));
        if (NodePtr shared = shared_reference({first, last}, flags, false)) {
            return shared;
        }
        return reference<AreaNode>(RangeRef{first, last}, flags, uint8_t{0});
    }

    /// A fully absolute reference reads the same cells from every formula
    /// that has it ($A$1:$B$10000 in a column of lookups): while a workbook
    /// is compiled in bulk, its cells share one node for it. Null otherwise.
    NodePtr shared_reference(const RangeRef& range, uint8_t flags, bool cell) {
        constexpr uint8_t kAbsolute = kRowAbsolute | kColumnAbsolute;
        const uint8_t all = cell ? kAbsolute : static_cast<uint8_t>(kAbsolute << 2 | kAbsolute);
        if (store_ == nullptr || (flags & all) != all) {
            return nullptr;
        }
        Node*& node = shared_references_[SharedKey{range, cell}];
        if (node == nullptr) {
            if (cell) {
                node = store_->make<CellRefNode>(&wb_.get_or_create_cell(range.first), range.first,
                                                 flags);
            } else {
                node = store_->make<AreaNode>(range, flags, uint8_t{0});
            }
            node->share();
        }
        return NodePtr(node);
    }

    // ---- the shape of a formula -----------------------------------------------

    /// The same reference, as written: kind, qualifier, corners and "$"s.
    static bool same_reference(const FormulaNode& a, const FormulaNode& b) {
        return a.kind == b.kind && a.shape == b.shape && a.first == b.first && a.last == b.last &&
               a.qualifier == b.qualifier;
    }

    /// Writes the shape of a tree into the key: everything except its
    /// references, which are listed (in the order of their placeholders)
    /// with whether their position reads only their address. False when the
    /// tree is too deep.
    bool shape(const FormulaNode& node, uint16_t sheet, bool address_position, size_t depth) {
        if (depth > kMaxDepth) {
            return false;
        }
        std::string& key = key_;
        if (is_reference(node)) {
            key += node.qualifier.is_sheet_range() ? 'd' : is_external(node) ? 'x' : 'r';
            // A reference written again (IF(A1>0,A1,-A1)) is the same
            // argument: each cell keeps one node for it, not one per mention.
            if (refs_.size() <= kMostRefsCompared) {
                for (uint32_t i = 0; i < refs_.size(); ++i) {
                    if (same_reference(*refs_[i], node)) {
                        key += '=';
                        append_raw(key, i);
                        placeholders_.push_back(i);
                        address_only_[i] &= address_position ? 1 : 0;
                        return true;
                    }
                }
            }
            placeholders_.push_back(static_cast<uint32_t>(refs_.size()));
            refs_.push_back(&node);
            address_only_.push_back(address_position ? 1 : 0);
            return true;
        }
        switch (node.kind) {
            case ast::NodeKind::Number:
                key += 'n';
                append_raw(key, node.number);
                return true;
            case ast::NodeKind::Text:
                key += 't';
                append_text(key, node.text);
                return true;
            case ast::NodeKind::Boolean:
                key += node.boolean ? 'T' : 'F';
                return true;
            case ast::NodeKind::Error:
                key += 'e';
                key += static_cast<char>(node.error);
                return true;
            case ast::NodeKind::Missing:
                key += 'm';
                return true;
            case ast::NodeKind::Name:
                if (const std::optional<uint32_t> index = find_name(node, sheet)) {
                    key += 'N';
                    append_raw(key, *index);
                } else {
                    key += 'e';
                    key += static_cast<char>(FormulaError::Name);
                }
                return true;
            case ast::NodeKind::Array:
                key += 'A';
                append_raw(key, node.array_columns);
                append_raw(key, static_cast<uint32_t>(node.children.size()));
                for (const auto& element : node.children) {
                    key += static_cast<char>(element->kind);
                    key += element->boolean ? '1' : '0';
                    key += static_cast<char>(element->error);
                    append_raw(key, element->number);
                    append_text(key, element->text);
                }
                return true;
            case ast::NodeKind::Call: {
                key += 'c';
                append_text(key, node.text);
                append_raw(key, static_cast<uint32_t>(node.children.size()));
                const bool address_call = reads_address_only(node.text);
                for (size_t i = 0; i < node.children.size(); ++i) {
                    if (!shape(*node.children[i], sheet, address_call && i == 0, depth + 1)) {
                        return false;
                    }
                }
                return true;
            }
            case ast::NodeKind::UnaryPlus:
                // "+" changes nothing; the operand takes its place.
                return shape(*node.children[0], sheet, address_position, depth + 1);
            default:
                break;
        }
        key += static_cast<char>('0' + static_cast<int>(node.kind));
        key += static_cast<char>(node.arithmetic);
        key += static_cast<char>(node.comparison);
        append_raw(key, static_cast<uint32_t>(node.children.size()));
        for (const auto& child : node.children) {
            if (!shape(*child, sheet, false, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // ---- building trees -------------------------------------------------------

    /// Builds the engine tree of a formula. With `arguments` (a template)
    /// every reference becomes the next argument placeholder; without (a
    /// name's formula) references are built in place. Traits and the names
    /// used are collected on the way. Null when the tree is too deep.
    NodePtr build(const FormulaNode& node, uint16_t sheet, uint32_t* arguments,
                  FormulaTraits& traits, std::vector<uint32_t>* names_used, size_t depth = 0) {
        if (depth > kMaxDepth) {
            return nullptr;
        }
        if (is_reference(node)) {
            if (node.qualifier.is_sheet_range()) {
                traits.raise(
                    FormulaProblem::Unsupported,
                    "the reference " + utf8(ast::print_formula(node)) + " spans several sheets");
            } else if (is_external(node)) {
                traits.raise(
                    FormulaProblem::ExternalWorkbook,
                    "the reference " + utf8(ast::print_formula(node)) + " reads another workbook");
            }
            if (arguments != nullptr) {
                return make_argument(placeholders_[(*arguments)++]);
            }
            return reference_node(node, sheet);
        }
        auto children = [&](std::vector<NodePtr>& out) {
            for (const auto& child : node.children) {
                NodePtr built = build(*child, sheet, arguments, traits, names_used, depth + 1);
                if (!built) {
                    return false;
                }
                out.push_back(std::move(built));
            }
            return true;
        };
        std::vector<NodePtr> parts;
        switch (node.kind) {
            case ast::NodeKind::Number:
                return make_number(node.number);
            case ast::NodeKind::Text:
                return make_text(node.text);
            case ast::NodeKind::Boolean:
                return make_boolean(node.boolean);
            case ast::NodeKind::Error:
                if (!engine_error_code(node.error)) {
                    traits.raise(FormulaProblem::Unsupported,
                                 "the error value " + utf8(ast::formula_error_text(node.error)) +
                                     " is not supported");
                }
                return make_error(engine_error(node.error));
            case ast::NodeKind::Missing:
                return make_missing();
            case ast::NodeKind::Name: {
                const std::optional<uint32_t> index = find_name(node, sheet);
                if (!index) {
                    return make_error(ErrorCode::Name);
                }
                if (names_used != nullptr) {
                    names_used->push_back(*index);
                } else if (*index < name_traits_.size()) {
                    traits.merge(name_traits_[*index]);
                }
                NodePtr ref = make_name_ref(*index);
                ref->as<NameRefNode>().set_target(root_.names.target(*index));
                return ref;
            }
            case ast::NodeKind::Array:
                return build_array(node);
            case ast::NodeKind::Call: {
                const int number = directory_ != nullptr ? directory_->number_of(node.text) : -1;
                const bool catalogued = directory_ == nullptr || number >= 0;
                classify_call(node.text, catalogued, traits);
                if (!children(parts)) {
                    return nullptr;
                }
                return make_call(node.text, std::move(parts), catalogued);
            }
            case ast::NodeKind::Arithmetic: {
                if (!children(parts) || parts.empty()) {
                    return nullptr;
                }
                const auto op = static_cast<ArithmeticOp>(node.arithmetic);
                NodePtr second = parts.size() > 1 ? std::move(parts[1]) : nullptr;
                return make_arithmetic(op, std::move(parts[0]), std::move(second));
            }
            case ast::NodeKind::UnaryPlus:
                return build(*node.children[0], sheet, arguments, traits, names_used, depth + 1);
            case ast::NodeKind::Comparison:
                if (!children(parts) || parts.size() != 2) {
                    return nullptr;
                }
                return make_comparison(static_cast<ComparisonOp>(node.comparison),
                                       std::move(parts[0]), std::move(parts[1]));
            case ast::NodeKind::Range:
                if (!children(parts) || parts.size() != 2) {
                    return nullptr;
                }
                return make_range_operator(std::move(parts[0]), std::move(parts[1]));
            case ast::NodeKind::Union:
                return children(parts) ? make_union(std::move(parts)) : nullptr;
            case ast::NodeKind::Intersection:
                return children(parts) ? make_intersection(std::move(parts)) : nullptr;
            case ast::NodeKind::ImplicitIntersection:
            case ast::NodeKind::Spill:
                traits.raise(FormulaProblem::Unsupported,
                             node.kind == ast::NodeKind::Spill
                                 ? "the spilled range operator '#' is not supported"
                                 : "the implicit intersection operator '@' is not supported");
                return build(*node.children[0], sheet, arguments, traits, names_used, depth + 1);
            default:
                return nullptr;
        }
    }

    void refuse(FormulaProblem problem, std::string why) {
        refusal_problem_ = problem;
        refusal_ = std::move(why);
    }

    NodePtr build_array(const FormulaNode& node) {
        const uint32_t columns = std::max<uint32_t>(node.array_columns, 1);
        const auto rows = static_cast<uint32_t>(node.children.size() / columns);
        ValueArray array(columns, std::max<uint32_t>(rows, 1));
        for (size_t i = 0; i < node.children.size() && i < size_t{columns} * rows; ++i) {
            const FormulaNode& element = *node.children[i];
            CellValue& value =
                array.cell(static_cast<uint32_t>(i % columns), static_cast<uint32_t>(i / columns));
            switch (element.kind) {
                case ast::NodeKind::Number:
                    value.set_number(element.number);
                    break;
                case ast::NodeKind::Text:
                    value.set_text(element.text);
                    break;
                case ast::NodeKind::Boolean:
                    value.set_boolean(element.boolean);
                    break;
                case ast::NodeKind::Error:
                    value.set_error(engine_error(element.error));
                    break;
                default:
                    value.set_error(ErrorCode::Value);
                    break;
            }
        }
        if (array_constant_record_length(array) > kMaxNodeRecordLength) {
            refuse(FormulaProblem::Unsupported, "an array constant too large for the model stream");
            return nullptr;
        }
        return make_array(array);
    }

    // ---- templates and bindings -----------------------------------------------

    /// The template of a formula of `sheet`, created on first use of its
    /// shape; the references are left in refs_ / address_only_. kNoTemplate
    /// when the formula is too deep to keep.
    uint32_t intern(const FormulaNode& tree, uint16_t sheet) {
        key_.clear();
        refs_.clear();
        address_only_.clear();
        placeholders_.clear();
        refuse(FormulaProblem::NotParsed, kTooDeep);
        if (!shape(tree, sheet, false, 0)) {
            return kNoTemplate;
        }
        auto [it, fresh] = template_by_key_.try_emplace(key_, kNoTemplate);
        if (!fresh) {
            return it->second;
        }
        FormulaTraits traits;
        uint32_t arguments = 0;
        NodePtr root = build(tree, sheet, &arguments, traits, nullptr);
        if (!root) {
            template_by_key_.erase(it);
            return kNoTemplate;
        }
        FormulaTemplate formula;
        formula.index = static_cast<int32_t>(wb_.templates.size());
        formula.root = std::move(root);
        wb_.templates.push_back(std::move(formula));
        template_traits_.push_back(std::move(traits));
        it->second = static_cast<uint32_t>(wb_.templates.size() - 1);
        return it->second;
    }

    /// Binds a cell to a template with argument expressions built from
    /// `refs` (each shifted by the given offset first, for the cells of a
    /// shared formula). False when a shifted reference leaves the grid: the
    /// formula then has another shape.
    bool bind(Cell& cell, uint32_t template_index, const std::vector<const FormulaNode*>& refs,
              const std::vector<uint8_t>& address_only, int32_t row_delta, int32_t column_delta,
              uint16_t sheet) {
        if (whole_workbook_) {
            // The cell's details and argument nodes are cut from the record
            // store, next to those of the cells bound before it.
            store_ = &wb_.records;
            if (!cell.details) {
                cell.details.reset(store_->make<CellDetails>());
            }
        }
        ArgumentList arguments;
        arguments.reserve(refs.size());
        for (const FormulaNode* ref : refs) {
            if ((row_delta != 0 || column_delta != 0) && ref->is_reference()) {
                ast::RefCorner first;
                ast::RefCorner last;
                if (!ast::shifted_reference(*ref, row_delta, column_delta, first, last)) {
                    store_ = nullptr;
                    return false;
                }
                arguments.push_back(reference_node(*ref, first, last, sheet));
            } else {
                arguments.push_back(reference_node(*ref, sheet));
            }
        }
        store_ = nullptr;
        wb_.bind_formula(cell, static_cast<int32_t>(template_index));
        FormulaBinding& binding = cell.binding_or_create();
        binding.arguments = std::move(arguments);
        for (size_t i = 0; i < binding.arguments.size(); ++i) {
            const Node& argument = *binding.arguments[i];
            if (argument.kind() == NodeKind::CellRef && address_only[i] == 0) {
                if (Cell* precedent = argument.as<CellRefNode>().cell()) {
                    wb_.add_dependency(cell, *precedent);
                }
            }
        }
        cell.flags |= template_traits_[template_index].flags;
        wb_.register_cell(cell);
        return true;
    }

    /// Compiles a whole formula for a cell; the traits of its template (or
    /// of its failure) are answered.
    FormulaTraits compile_tree(Cell& cell, const FormulaNode& tree, uint16_t sheet,
                               uint32_t* template_out) {
        const uint32_t index = intern(tree, sheet);
        if (index == kNoTemplate) {
            cell.value.set_error(ErrorCode::Name);
            FormulaTraits traits;
            traits.raise(refusal_problem_, refusal_);
            return traits;
        }
        bind(cell, index, refs_, address_only_, 0, 0, sheet);
        if (template_out != nullptr) {
            *template_out = index;
        }
        return template_traits_[index];
    }

    // ---- cells ----------------------------------------------------------------

    struct SharedMaster {
        // A copy: the sheet's cell records may be released as compiling
        // passes them.
        std::optional<XlsxCell> cell;
        ast::FormulaNodePtr tree;
        std::string error;  // why there is no tree
        uint32_t template_index = kNoTemplate;
        std::vector<const FormulaNode*> refs;
        std::vector<uint8_t> address_only;
        FormulaTraits traits;
        bool compiled = false;
    };

    void compile_sheet(uint16_t s) {
        const XlsxSheet& sheet = book_.sheets[s];
        shared_.clear();
        column_formulas_.clear();
        for (const XlsxCell& cell : sheet.cells) {
            const XlsxFormula* formula = sheet.formula_of(cell);
            if (formula != nullptr && formula->is_shared_master()) {
                shared_[formula->shared_index].cell = cell;
            }
        }
        const std::vector<LinkedCell> linked = linked_cells(sheet);
        for (size_t i = 0; i < sheet.cells.size(); ++i) {
            if (releasable_ != nullptr && i >= kReleaseStep && i >= sheet.cells.size() / 2) {
                release_passed_cells(releasable_->sheets[s].cells, i);
                i = 0;
            }
            const XlsxCell& source = sheet.cells[i];
            Cell& cell = wb_.get_or_create_cell(CellAddress::make(source.row, source.column, s));
            if (!cell.has(kArrayFormula)) {
                cell.value = cached_value(book_, source);
            }
            const XlsxFormula* formula = sheet.formula_of(source);
            if (formula == nullptr) {
                continue;
            }
            switch (formula->type) {
                case FormulaType::Normal:
                    compile_plain(sheet, source, *formula, cell, s);
                    break;
                case FormulaType::Shared:
                    compile_shared(sheet, source, *formula, cell, s);
                    break;
                case FormulaType::Array:
                    compile_array(sheet, source, *formula, cell, s);
                    break;
                case FormulaType::DataTable:
                    compile_data_table(source, *formula, s);
                    break;
            }
        }
        if (releasable_ != nullptr) {
            std::vector<XlsxCell>().swap(releasable_->sheets[s].cells);
        }
        add_hyperlinks(sheet, s, linked);
    }

    /// Compiling a sheet reads its cell records in order and never goes back
    /// (array members lie after their anchor; shared masters are copied), so
    /// once half of them are passed they are dropped: the records and the
    /// model they become are not held in memory together. Each cell is
    /// copied at most once on average.
    static constexpr size_t kReleaseStep = 64 * 1024;
    static void release_passed_cells(std::vector<XlsxCell>& cells, size_t passed) {
        std::vector<XlsxCell> rest(cells.begin() + static_cast<std::ptrdiff_t>(passed),
                                   cells.end());
        cells.swap(rest);
    }

    /// Records a compiled formula cell and its problem.
    void note(const CellAddress& address, FormulaProblem problem, const std::string& detail,
              const std::function<TextString()>& text) {
        ++report_.formula_cells;
        ++report_.problems[static_cast<size_t>(problem)];
        if (options_.collect_formula_cells ||
            (options_.collect_problem_cells && problem != FormulaProblem::None)) {
            report_.formula_list.push_back({address, text(), problem, detail});
        }
    }

    void warn(const CellAddress& address, const std::string& message) {
        if (report_.warnings.size() < options_.max_warnings) {
            report_.warnings.push_back(utf8(root_.sheets[address.sheet].name) + "!" +
                                       utf8(cell_a1_text(address)) + ": " + message);
        }
    }

    /// A formula that cannot be compiled leaves #NAME? in its cell.
    FormulaTraits parse_failure(Cell& cell, const ast::ParseError& error) {
        cell.value.set_error(ErrorCode::Name);
        FormulaTraits traits;
        traits.raise(error.kind == ast::ParseError::Kind::Syntax ? FormulaProblem::NotParsed
                                                                 : FormulaProblem::Unsupported,
                     error.message);
        warn(cell.address, error.message);
        return traits;
    }

    static FormulaTraits with_metadata(FormulaTraits traits, const XlsxFormula& formula) {
        // The host marks formulas evaluated with dynamic-array rules (which
        // may spill over their neighbours) by cell metadata.
        if (formula.cell_metadata != 0) {
            traits.raise(FormulaProblem::Unsupported, "a dynamic array formula");
        }
        return traits;
    }

    /// The last formula compiled in a column, kept so that the copies of it
    /// filled down the column bind to its template without being parsed.
    struct ColumnFormula {
        TextView text;
        CellPosition at;
        ast::FormulaNodePtr tree;
        std::vector<const FormulaNode*> in_text_order;
        uint32_t template_index = kNoTemplate;
        std::vector<const FormulaNode*> refs;
        std::vector<uint8_t> address_only;
    };

    /// Binds a cell whose text is the column's last formula moved to it;
    /// false when it is not.
    bool bind_moved_copy(ColumnFormula& last, const XlsxCell& source, TextView text, Cell& cell,
                         uint16_t s) {
        if (last.template_index == kNoTemplate) {
            return false;
        }
        const auto row_delta = static_cast<int32_t>(source.row) - static_cast<int32_t>(last.at.row);
        const auto column_delta =
            static_cast<int32_t>(source.column) - static_cast<int32_t>(last.at.column);
        return ast::is_moved_text(last.text, last.in_text_order, text, row_delta, column_delta) &&
               bind(cell, last.template_index, last.refs, last.address_only, row_delta,
                    column_delta, s);
    }

    void compile_plain(const XlsxSheet& sheet, const XlsxCell& source, const XlsxFormula& formula,
                       Cell& cell, uint16_t s) {
        const TextView text = sheet.formula_text(formula);
        ColumnFormula& last = column_formulas_[source.column];
        FormulaTraits traits;
        if (bind_moved_copy(last, source, text, cell, s)) {
            traits = template_traits_[last.template_index];
        } else {
            ast::ParseResult parsed = ast::parse_formula(text);
            uint32_t index = kNoTemplate;
            traits = parsed.ok() ? compile_tree(cell, *parsed.tree, s, &index)
                                 : parse_failure(cell, parsed.error);
            last.template_index = kNoTemplate;
            if (index != kNoTemplate &&
                ast::references_in_text_order(*parsed.tree, last.in_text_order)) {
                last.text = text;
                last.at = CellPosition{source.row, source.column};
                last.tree = std::move(parsed.tree);
                last.template_index = index;
                last.refs = refs_;
                last.address_only = address_only_;
            }
        }
        traits = with_metadata(std::move(traits), formula);
        note(cell.address, traits.problem, traits.detail, [&] { return u"=" + TextString(text); });
    }

    SharedMaster& master_of(const XlsxSheet& sheet, uint32_t index, uint16_t s) {
        SharedMaster& master = shared_[index];
        if (master.compiled) {
            return master;
        }
        master.compiled = true;
        if (!master.cell) {
            master.error = "the shared formula has no master cell";
            return master;
        }
        ast::ParseResult parsed =
            ast::parse_formula(sheet.formula_text(*sheet.formula_of(*master.cell)));
        if (!parsed.ok()) {
            master.error = parsed.error.message;
            master.traits.raise(parsed.error.kind == ast::ParseError::Kind::Syntax
                                    ? FormulaProblem::NotParsed
                                    : FormulaProblem::Unsupported,
                                parsed.error.message);
            return master;
        }
        master.tree = std::move(parsed.tree);
        master.template_index = intern(*master.tree, s);
        if (master.template_index == kNoTemplate) {
            master.traits.raise(refusal_problem_, refusal_);
            return master;
        }
        master.refs = refs_;
        master.address_only = address_only_;
        master.traits = template_traits_[master.template_index];
        return master;
    }

    void compile_shared(const XlsxSheet& sheet, const XlsxCell& source, const XlsxFormula& formula,
                        Cell& cell, uint16_t s) {
        SharedMaster& master = master_of(sheet, formula.shared_index, s);
        const auto row_delta = master.cell.has_value() ? static_cast<int32_t>(source.row) -
                                                             static_cast<int32_t>(master.cell->row)
                                                       : 0;
        const auto column_delta =
            master.cell.has_value()
                ? static_cast<int32_t>(source.column) - static_cast<int32_t>(master.cell->column)
                : 0;
        FormulaTraits traits = master.traits;
        if (!master.tree || master.template_index == kNoTemplate) {
            cell.value.set_error(ErrorCode::Name);
            warn(cell.address, master.error.empty() ? traits.detail : master.error);
        } else if (!bind(cell, master.template_index, master.refs, master.address_only, row_delta,
                         column_delta, s)) {
            // A reference moved off the grid became #REF!: another shape.
            ast::FormulaNodePtr moved = ast::clone_tree(*master.tree);
            ast::shift_relative(*moved, row_delta, column_delta);
            traits = compile_tree(cell, *moved, s, nullptr);
        }
        traits = with_metadata(std::move(traits), formula);
        note(cell.address, traits.problem, traits.detail, [&] {
            if (!master.tree) {
                return TextString(u"=") +
                       (master.cell.has_value()
                            ? TextString(sheet.formula_text(*sheet.formula_of(*master.cell)))
                            : TextString());
            }
            ast::FormulaNodePtr moved = ast::clone_tree(*master.tree);
            ast::shift_relative(*moved, row_delta, column_delta);
            return u"=" + ast::print_formula(*moved);
        });
    }

    void compile_array(const XlsxSheet& sheet, const XlsxCell& source, const XlsxFormula& formula,
                       Cell& anchor, uint16_t s) {
        const TextView text = sheet.formula_text(formula);
        CellBox box = formula.ref;
        if (!formula.has_ref || box.first != CellPosition{source.row, source.column}) {
            box = CellBox{{source.row, source.column}, {source.row, source.column}};
        }
        const uint64_t area =
            uint64_t{box.last.row - box.first.row + 1} * (box.last.column - box.first.column + 1);
        const RangeRef range{CellAddress::make(box.first.row, box.first.column, s),
                             CellAddress::make(box.last.row, box.last.column, s)};
        ast::ParseResult parsed = ast::parse_formula(text);
        uint32_t index = kNoTemplate;
        FormulaTraits traits = parsed.ok() ? compile_tree(anchor, *parsed.tree, s, &index)
                                           : parse_failure(anchor, parsed.error);
        traits = with_metadata(std::move(traits), formula);
        if (area > kMaxRangeCells) {
            traits.raise(
                FormulaProblem::Unsupported,
                "an array formula over more than " + std::to_string(kMaxRangeCells) + " cells");
        }
        auto shown = [&] { return u"{=" + TextString(text) + u"}"; };
        note(anchor.address, traits.problem, traits.detail, shown);
        if (index == kNoTemplate) {
            return;
        }
        anchor.set(kArrayFormula);
        if (area <= 1 || area > kMaxRangeCells) {
            // One cell: an array formula of its own, without a range.
            return;
        }
        anchor.set_array_range(range);
        // The anchor holds the whole array; its members show its elements.
        CellValue whole;
        if (ValueArray* values = whole.set_array(range.columns(), range.rows())) {
            for (uint32_t r = 0; r < range.rows(); ++r) {
                for (uint32_t c = 0; c < range.columns(); ++c) {
                    const XlsxCell* member = sheet.find(box.first.row + r, box.first.column + c);
                    values->cell(c, r) =
                        member != nullptr ? cached_value(book_, *member) : CellValue();
                }
            }
            anchor.value = std::move(whole);
        }
        const uint32_t member_flags = kArrayFormula | (traits.flags & kSubtotalFormula);
        for (uint32_t r = 0; r < range.rows(); ++r) {
            for (uint32_t c = 0; c < range.columns(); ++c) {
                if (r == 0 && c == 0) {
                    continue;
                }
                const CellAddress address =
                    CellAddress::make(box.first.row + r, box.first.column + c, s);
                Cell& member = wb_.get_or_create_cell(address);
                if (const XlsxCell* cached = sheet.find(address.row(), address.column())) {
                    member.value = cached_value(book_, *cached);
                }
                wb_.bind_formula(member, static_cast<int32_t>(index));
                member.set_array_range(range);
                member.flags |= member_flags;
                wb_.add_dependency(member, anchor);
                wb_.register_cell(member);
                note(address, traits.problem, traits.detail, shown);
            }
        }
    }

    void compile_data_table(const XlsxCell& source, const XlsxFormula& formula, uint16_t s) {
        const CellBox& box = formula.ref;
        auto input_text = [&](bool present, bool deleted, const CellPosition& p) -> TextString {
            if (!present) {
                return TextString();
            }
            return deleted ? TextString(u"#REF!")
                           : cell_a1_text(CellAddress::make(p.row, p.column, s));
        };
        // Row input first, then column input, as the host's TABLE() lists them.
        bool row_present = false;
        bool column_present = false;
        bool row_deleted = false;
        bool column_deleted = false;
        CellPosition row_input;
        CellPosition column_input;
        if (formula.two_dimensional) {
            row_present = formula.has_r1;
            row_input = formula.r1;
            row_deleted = formula.first_input_deleted;
            column_present = formula.has_r2;
            column_input = formula.r2;
            column_deleted = formula.second_input_deleted;
        } else if (formula.row_input) {
            row_present = formula.has_r1;
            row_input = formula.r1;
            row_deleted = formula.first_input_deleted;
        } else {
            column_present = formula.has_r1;
            column_input = formula.r1;
            column_deleted = formula.first_input_deleted;
        }
        const TextString shown = u"{=TABLE(" + input_text(row_present, row_deleted, row_input) +
                                 u"," + input_text(column_present, column_deleted, column_input) +
                                 u")}";
        const uint64_t area =
            uint64_t{box.last.row - box.first.row + 1} * (box.last.column - box.first.column + 1);
        const bool valid = formula.has_ref && box.first.row > 0 && box.first.column > 0 &&
                           box.first == CellPosition{source.row, source.column} &&
                           area <= kMaxRangeCells;
        if (!valid) {
            Cell& cell = wb_.get_or_create_cell(CellAddress::make(source.row, source.column, s));
            FormulaTraits traits;
            traits.raise(FormulaProblem::Unsupported,
                         area > kMaxRangeCells ? "a data table of more than " +
                                                     std::to_string(kMaxRangeCells) + " cells"
                                               : "a data table without its top row and column");
            note(cell.address, traits.problem, traits.detail, [&] { return shown; });
            return;
        }
        // The table's range takes in its input values: the row above and
        // the column left of the results.
        const RangeRef table{CellAddress::make(box.first.row - 1, box.first.column - 1, s),
                             CellAddress::make(box.last.row, box.last.column, s)};
        if (std::find(wb_.data_table_ranges.begin(), wb_.data_table_ranges.end(), table) ==
            wb_.data_table_ranges.end()) {
            wb_.data_table_ranges.push_back(table);
        }
        for (uint32_t r = box.first.row; r <= box.last.row; ++r) {
            for (uint32_t c = box.first.column; c <= box.last.column; ++c) {
                Cell& interior = wb_.get_or_create_cell(CellAddress::make(r, c, s));
                interior.set(kDataTableCell);
                interior.set_array_range(table);
                note(interior.address, FormulaProblem::None, std::string(), [&] { return shown; });
            }
        }
        // The cell next to the corner names the input cells.
        auto input_node = [&](bool present, bool deleted, const CellPosition& p) -> NodePtr {
            if (!present) {
                return make_missing();
            }
            if (deleted) {
                return make_error(ErrorCode::Ref);
            }
            const CellAddress address = CellAddress::make(p.row, p.column, s);
            return make_cell_ref(&wb_.get_or_create_cell(address), address,
                                 kRowAbsolute | kColumnAbsolute);
        };
        Cell& first = wb_.get_or_create_cell(CellAddress::make(box.first.row, box.first.column, s));
        FormulaBinding& binding = first.binding_or_create();
        binding.arguments.clear();
        binding.arguments.push_back(input_node(row_present, row_deleted, row_input));
        binding.arguments.push_back(input_node(column_present, column_deleted, column_input));
    }

    /// The cells with a record in each hyperlink's range, found before the
    /// records are compiled (and perhaps released), in the links' order.
    struct LinkedCell {
        size_t link;
        CellPosition at;
    };
    static std::vector<LinkedCell> linked_cells(const XlsxSheet& sheet) {
        std::vector<LinkedCell> linked;
        for (size_t l = 0; l < sheet.hyperlinks.size(); ++l) {
            const XlsxHyperlink& link = sheet.hyperlinks[l];
            const CellBox& box = link.range;
            auto it =
                std::lower_bound(sheet.cells.begin(), sheet.cells.end(), box.first.row,
                                 [](const XlsxCell& cell, uint32_t row) { return cell.row < row; });
            for (; it != sheet.cells.end() && it->row <= box.last.row; ++it) {
                if (it->column >= box.first.column && it->column <= box.last.column) {
                    linked.push_back({l, CellPosition{it->row, it->column}});
                }
            }
        }
        return linked;
    }

    void add_hyperlinks(const XlsxSheet& sheet, uint16_t s, const std::vector<LinkedCell>& linked) {
        auto next = linked.begin();
        for (size_t l = 0; l < sheet.hyperlinks.size(); ++l) {
            const XlsxHyperlink& link = sheet.hyperlinks[l];
            const auto first_linked = next;
            while (next != linked.end() && next->link == l) {
                ++next;
            }
            TextString stored = link.target;
            if (!link.location.empty()) {
                stored += u"#";
                stored += link.location;
            }
            if (stored.empty()) {
                continue;
            }
            const HyperlinkInfo info = HyperlinkInfo::classify(stored);
            const CellBox& box = link.range;
            // The link belongs to the first cell of its range and to the cells
            // of the range that hold something (a range may span whole columns).
            auto give_link = [&](uint32_t row, uint32_t column) {
                Cell& cell = wb_.get_or_create_cell(CellAddress::make(row, column, s));
                cell.extras_or_create().hyperlink = std::make_unique<HyperlinkInfo>(info);
            };
            give_link(box.first.row, box.first.column);
            for (auto it = first_linked; it != next; ++it) {
                give_link(it->at.row, it->at.column);
            }
        }
    }

    const XlsxWorkbook& book_;
    /// The same workbook when its cell records are released as they are
    /// compiled; null when they are kept.
    XlsxWorkbook* releasable_ = nullptr;
    ModelRoot& root_;
    Workbook& wb_;
    const CompileOptions& options_;
    CompileReport& report_;
    /// Compiling a whole workbook (not single formulas added later).
    bool whole_workbook_ = false;
    /// Where reference nodes are made while a cell is bound in bulk.
    RecordStore* store_ = nullptr;
    /// The shared nodes of fully absolute references, by range and kind.
    struct SharedKey {
        RangeRef range;
        bool cell;
        bool operator==(const SharedKey&) const = default;
    };
    struct SharedKeyHash {
        size_t operator()(const SharedKey& key) const {
            const auto word = [](const CellAddress& a) {
                return uint64_t{a.row_word} << 32 | uint64_t{a.column_word} << 16 | a.sheet;
            };
            return std::hash<uint64_t>()(word(key.range.first) * 0x9E3779B97F4A7C15ull ^
                                         word(key.range.last) ^ uint64_t{key.cell});
        }
    };
    std::unordered_map<SharedKey, Node*, SharedKeyHash> shared_references_;
    const FunctionDirectory* directory_;

    std::vector<int32_t> link_index_;
    std::map<std::pair<TextString, int32_t>, uint32_t> name_index_;
    std::vector<FormulaTraits> name_traits_;
    std::vector<std::vector<uint32_t>> name_uses_;
    std::vector<uint8_t> resolved_;

    std::unordered_map<std::string, uint32_t> template_by_key_;
    /// Why the last formula or name could not be built.
    FormulaProblem refusal_problem_ = FormulaProblem::NotParsed;
    std::string refusal_;
    std::vector<FormulaTraits> template_traits_;
    std::string key_;
    std::vector<const FormulaNode*> refs_;
    std::vector<uint8_t> address_only_;
    /// The argument each reference of the formula stands for, in the order
    /// the references come (a repeated one stands for its first mention's).
    std::vector<uint32_t> placeholders_;
    /// Formulas with more distinct references than this are not searched for
    /// repeats (each mention is then its own argument, as is also right).
    static constexpr size_t kMostRefsCompared = 256;
    std::unordered_map<uint32_t, SharedMaster> shared_;
    std::unordered_map<uint32_t, ColumnFormula> column_formulas_;
};

/// The maximum change as mantissa (10 bits) times a power of ten (4 bits).
uint32_t encode_change(double change) {
    if (!(change > 0) || !std::isfinite(change)) {
        return 0;
    }
    for (int exponent = 15; exponent >= 0; --exponent) {
        const double mantissa = std::round(change * std::pow(10.0, exponent));
        if (mantissa <= 1023) {
            return (static_cast<uint32_t>(exponent) << 10) | static_cast<uint32_t>(mantissa);
        }
    }
    return 1023;
}

double decode_change(uint32_t bits) {
    const uint32_t mantissa = bits & 0x3FF;
    const int exponent = static_cast<int>((bits >> 10) & 0xF);
    return mantissa / std::pow(10.0, exponent);
}

}  // namespace

const char* formula_problem_name(FormulaProblem problem) {
    switch (problem) {
        case FormulaProblem::None:
            return "supported";
        case FormulaProblem::Volatile:
            return "volatile";
        case FormulaProblem::NoImplementation:
            return "no implementation";
        case FormulaProblem::ExternalWorkbook:
            return "external workbook";
        case FormulaProblem::Unsupported:
            return "unsupported";
        case FormulaProblem::NotParsed:
            return "not parsed";
    }
    return "unknown";
}

CompileReport compile_workbook(const XlsxWorkbook& book, ModelRoot& root,
                               const CompileOptions& options) {
    CompileReport report;
    Compiler(book, root, options, report).run();
    return report;
}

CompileReport compile_workbook_releasing_cells(XlsxWorkbook& book, ModelRoot& root,
                                               const CompileOptions& options) {
    CompileReport report;
    Compiler(book, root, options, report, &book).run();
    return report;
}

namespace {

/// The compiler of single formulas: over the given workbook, or over an
/// empty one for a root loaded from a model.
template <typename Work>
auto with_additions(const XlsxWorkbook* book, ModelRoot& root, Work work) {
    static const XlsxWorkbook kNoWorkbook;
    const CompileOptions options;
    CompileReport report;
    Compiler compiler(book != nullptr ? *book : kNoWorkbook, root, options, report);
    compiler.prepare_additions();
    return work(compiler);
}

}  // namespace

AddedFormula compile_cell_formula(ModelRoot& root, const XlsxWorkbook* book,
                                  const CellAddress& address, TextView formula) {
    return with_additions(book, root, [&](Compiler& compiler) {
        return compiler.add_cell_formula(address, formula);
    });
}

CompiledExpression compile_expression(ModelRoot& root, const XlsxWorkbook* book, uint16_t sheet,
                                      TextView formula) {
    return with_additions(book, root, [&](Compiler& compiler) {
        return compiler.compile_expression(sheet, formula);
    });
}

uint32_t encode_workbook_settings(const ModelRoot& root) {
    uint32_t word = 0;
    word |= root.date_system_1904 ? 1u : 0u;
    word |= root.iteration_enabled ? 2u : 0u;
    word |= encode_change(root.maximum_change) << 2;
    const int32_t iterations = std::clamp<int32_t>(root.maximum_iterations, 0, 0xFFFF);
    word |= static_cast<uint32_t>(iterations) << 16;
    return word;
}

void apply_workbook_settings(ModelRoot& root) {
    const uint32_t word = root.header_word;
    root.date_system_1904 = (word & 1u) != 0;
    root.iteration_enabled = (word & 2u) != 0;
    root.maximum_change = decode_change((word >> 2) & 0x3FFF);
    root.maximum_iterations = static_cast<int32_t>(word >> 16);
}

}  // namespace vornix
