#pragma once
/// \file
/// The seven error values, the nine literal texts (error names, TRUE, FALSE)
/// and their localisation.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/values/text.h"

namespace vornix {

/// Error codes equal the host's automation error codes: 0x800A0000 + 2000 +
/// the host's C API error number.
enum class ErrorCode : int32_t {
    Null = static_cast<int32_t>(0x800A07D0u),
    Div0 = static_cast<int32_t>(0x800A07D7u),
    Value = static_cast<int32_t>(0x800A07DFu),
    Ref = static_cast<int32_t>(0x800A07E7u),
    Name = static_cast<int32_t>(0x800A07EDu),
    Num = static_cast<int32_t>(0x800A07F4u),
    NA = static_cast<int32_t>(0x800A07FAu),
};

inline constexpr std::array<ErrorCode, 7> kAllErrors = {
    ErrorCode::Null, ErrorCode::Div0, ErrorCode::Value, ErrorCode::Ref,
    ErrorCode::Name, ErrorCode::Num,  ErrorCode::NA};

/// The code when the number is one of the seven, none otherwise.
std::optional<ErrorCode> error_from_code(int64_t number);
/// The host's C API error number (0, 7, 15, 23, 29, 36, 42).
int host_error_number(ErrorCode code);

/// The nine process-wide literal texts. English until start-up replaces them.
struct LiteralNames {
    std::array<TextString, 7> errors;  // in the order of kAllErrors
    TextString true_text;
    TextString false_text;

    static LiteralNames english();
};

/// The literal names in force.
const LiteralNames& literal_names();
/// Replaces the literal names in force (start-up only).
void set_literal_names(const LiteralNames& names);

/// The current name text of an error.
TextView error_name(ErrorCode code);

/// Error named by a text (exact, case-sensitive), checked in the order
/// #VALUE!, #N/A, #NUM!, #REF!, #NAME?, #DIV/0!, #NULL!; none otherwise.
std::optional<ErrorCode> error_of_text(TextView text);

/// Language ids with their English language names; every other id is English.
TextView language_name(int language_id);

/// Reads a translation table (lines ended by CR LF, cells separated by ';',
/// first line the language names) and answers the literal names for the
/// language; English literals where the table has no line, and the English
/// set when no column matches.
LiteralNames load_translation_table(TextView table, int language_id);

/// Installs translated literal names. Number parsing and formatting keep the
/// C locale: separators come from LocaleSettings, so the runtime locale must
/// not be switched underneath them.
void apply_literal_names(const LiteralNames& names);

}  // namespace vornix
