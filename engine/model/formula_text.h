#pragma once
/// \file
/// Formula text of trees. The text is always in English notation ("," between
/// arguments, "." as decimal point, English literals), because it is handed
/// to the host to evaluate in English and printed by the tools; values are
/// written as literals that read back as the same value.

#include "engine/model/function_directory.h"
#include "engine/model/model_root.h"

namespace vornix {

struct FormulaTextContext {
    const ModelRoot& root;
    /// The cell whose argument expressions placeholders stand for.
    const Cell* current = nullptr;
    /// Render name references by their names (tools) instead of their
    /// formulas (text handed to the host, which may not know the names).
    bool show_names = false;
};

/// The formula text of a tree.
TextString formula_text(const Node& node, const FormulaTextContext& context);

/// The text of a call with its evaluated arguments: reference arguments by
/// their formula text, every other argument as the literal of its value.
TextString call_text_with_values(const CallNode& call, ArgList values,
                                 const FormulaTextContext& context);

/// A value as a formula literal: quoted text, round-trip numbers, English
/// booleans and error names, array constants in braces.
TextString value_literal(const CellValue& value);

/// The catalogued or stored name of a call, without host-private prefixes.
TextString call_display_name(const CallNode& call);

/// Sheet-qualified A1 text of a range ("#REF!" when it is not valid).
TextString reference_text(const ModelRoot& root, const RangeRef& range);

/// Quoted sheet name and "!" for a reference, or "#REF!" for an unknown sheet.
TextString sheet_prefix(const ModelRoot& root, uint16_t sheet);

}  // namespace vornix
