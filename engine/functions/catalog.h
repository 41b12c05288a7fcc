#pragma once
/// \file
/// The function catalog: every worksheet function the engine knows, with its
/// number, arity, argument classes, result class and, for the functions the
/// engine computes itself, the native implementation. The catalog is one
/// table (catalog_table.inc); the lookups are built from it once.

#include <map>
#include <span>
#include <vector>

#include "engine/model/function_directory.h"

namespace vornix {

/// One row of the catalog table.
struct CatalogRow {
    const char* name;
    int number;
    int16_t min_args;
    int16_t max_args;
    const char* classes;
    char return_class;
    uint32_t kind;
    NativeFunction native;
};

/// Highest function number the catalog may hold.
inline constexpr int kMaxFunctionNumber = 711;

class FunctionCatalog final : public FunctionDirectory {
public:
    /// The process-wide catalog, built on first use and installed as the
    /// function directory that binds call nodes.
    static const FunctionCatalog& instance();

    int number_of(TextView name) const override;
    const FunctionDescriptor* descriptor_of(int number) const override;
    NativeFunction native_of(TextView name) const override;
    TextView name_of(int number) const override;

    /// Every descriptor, in the table's (alphabetical) order.
    const std::vector<FunctionDescriptor>& descriptors() const { return descriptors_; }
    /// The rows of the table.
    static std::span<const CatalogRow> rows();

private:
    FunctionCatalog();

    std::vector<FunctionDescriptor> descriptors_;
    std::vector<const FunctionDescriptor*> by_number_;
    std::map<TextString, int> numbers_;
    std::map<TextString, NativeFunction> natives_;
    std::vector<TextString> names_;
};

/// Builds the catalog (once) and installs it; call before models are read.
void install_function_catalog();

}  // namespace vornix
