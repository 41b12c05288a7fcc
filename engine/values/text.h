#pragma once
/// \file
/// UTF-16 text helpers shared by the engine: conversion to and from UTF-8,
/// case folding and the two case-insensitive comparisons the engine uses.

#include <cstdint>
#include <string>
#include <string_view>

namespace vornix {

using TextString = std::u16string;
using TextView = std::u16string_view;

/// UTF-8 to UTF-16; invalid sequences become U+FFFD.
TextString utf16(std::string_view utf8);
/// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf8(TextView text);

/// Simple one-to-one case mapping for ASCII, Latin-1, Latin Extended-A,
/// Greek and Cyrillic; other code units map to themselves.
char16_t fold_lower(char16_t c);
char16_t fold_upper(char16_t c);
TextString to_upper(TextView text);
TextString to_lower(TextView text);

/// The runtime's case-insensitive comparison: both texts folded to lower
/// case, then compared code unit by code unit (shorter prefix first).
int compare_folded(TextView a, TextView b);

/// The comparison used for literal, sheet and name lookups. Equal texts up
/// to case compare 0; the ordering at the first difference follows the code
/// units unless the difference looks like a case difference.
int compare_case_insensitive(TextView a, TextView b);
inline bool equals_case_insensitive(TextView a, TextView b) {
    return a.size() == b.size() && compare_case_insensitive(a, b) == 0;
}

/// Decimal digits of a signed 64-bit integer.
TextString integer_text(int64_t value);

}  // namespace vornix
