#pragma once
/// \file
/// Helpers of the compiler and command-line tests: a scratch folder, and
/// workbooks written with the project's xlsx writer, compiled and calculated
/// with the standalone host of the command line.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "compiler/compile.h"
#include "compiler/xlsx_writer.h"
#include "engine/functions/catalog.h"
#include "tools/vornix/session.h"

namespace vornix::testing {

/// A folder of its own for each test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        path_ = std::filesystem::temp_directory_path() /
                ("vornix_tools_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

/// Saves a workbook into the folder and answers its path.
inline std::string save_workbook(const XlsxBuilder& book, const ScratchFolder& folder,
                                 const std::string& name = "book.xlsx") {
    const std::string path = folder.file(name);
    std::string error;
    EXPECT_TRUE(book.save(path, error)) << error;
    return path;
}

/// Opens (reads and compiles) a saved workbook, the formula cells collected.
inline bool open_workbook(const std::string& path, cli::Session& session) {
    install_function_catalog();
    CompileOptions options;
    options.collect_formula_cells = true;
    std::string error;
    const bool ok = cli::open_input(path, options, session, error);
    EXPECT_TRUE(ok) << error;
    return ok;
}

/// The cell at "Sheet1!A1" (created when absent).
inline Cell& cell_at(cli::Session& session, const std::string& reference) {
    RangeRef range;
    std::string error;
    EXPECT_TRUE(cli::parse_range_argument(*session.root, reference, range, error)) << error;
    return session.root->workbook.get_or_create_cell(range.first);
}

/// What a cell shows, in the engine's text form.
inline std::string shown(cli::Session& session, const std::string& reference) {
    return cli::value_text(cli::shown_value(session.root->workbook, cell_at(session, reference)));
}

}  // namespace vornix::testing
