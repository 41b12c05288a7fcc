#include "app/external_data_file.h"

#include <gtest/gtest.h>

#include "engine/values/byte_io.h"

namespace vornix::app {
namespace {

constexpr uint32_t kCheck = 0xC0FFEE11;

ExternalDataFile sample() {
    return ExternalDataFile{{1, 2, 3}, {'P', 'K', 3, 4, 9}, {7, 7}};
}

TEST(ExternalDataFile, WhatIsWrittenIsReadBack) {
    const std::vector<uint8_t> bytes = write_external_data_file(sample(), kCheck);
    ASSERT_EQ(bytes.size(), kExternalHeaderSize + 10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QMSH");
    const ExternalDataRead read = read_external_data_file(bytes, kCheck);
    ASSERT_EQ(read.status, ExternalDataStatus::Ok) << read.problem;
    EXPECT_EQ(read.file.settings, sample().settings);
    EXPECT_EQ(read.file.workbook, sample().workbook);
    EXPECT_EQ(read.file.model, sample().model);
    // Empty parts are not stored.
    EXPECT_EQ(read_external_data_file(write_external_data_file({}, kCheck), kCheck).status,
              ExternalDataStatus::Ok);
    // Another application's file is sound but not this one's.
    EXPECT_EQ(read_external_data_file(bytes, kCheck + 1).status, ExternalDataStatus::Foreign);
    EXPECT_NE(external_check_word(1), external_check_word(2));
}

TEST(ExternalDataFile, ADamagedFileIsRefusedWhole) {
    const std::vector<uint8_t> good = write_external_data_file(sample(), kCheck);
    for (size_t size = 0; size < good.size(); ++size) {
        const ExternalDataRead read = read_external_data_file(std::span(good).first(size), kCheck);
        EXPECT_EQ(read.status, ExternalDataStatus::Damaged) << size;
        EXPECT_TRUE(read.file.settings.empty() && read.file.model.empty());
    }
    struct Case {
        const char* what;
        size_t at;  // 32-bit field patched
        uint32_t value;
        const char* problem;
    };
    const Case cases[] = {
        {"another magic", 0, 0x48534D52, "not an application data file"},
        {"a longer header", 4, 44, "unknown layout"},
        {"a later version", 12, 2, "unknown layout"},
        {"a part longer than the file", 20, 6, "cut short"},
        {"sizes that wrap in 32 bits", 24, 0xFFFFFFFE, "cut short"},
        {"a part shorter than the file", 24, 1, "bytes after its parts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        ByteWriter(bytes).patch_u32(c.at, c.value);
        const ExternalDataRead read = read_external_data_file(bytes, kCheck);
        EXPECT_EQ(read.status, ExternalDataStatus::Damaged);
        EXPECT_NE(read.problem.find(c.problem), std::string::npos) << read.problem;
    }
}

TEST(ExternalDataFile, LivesBesideTheExecutable) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"C:\\Apps\\Budget.exe", u"C:\\Apps\\Budget.wbst"},
        {u"C:\\Apps.v2\\Budget", u"C:\\Apps.v2\\Budget.wbst"},
        {u"Budget.1.EXE", u"Budget.1.wbst"},
    };
    for (const auto& [executable, expected] : cases) {
        EXPECT_EQ(external_data_path(executable), expected);
    }
}

}  // namespace
}  // namespace vornix::app
