// Literal names (error names, TRUE, FALSE) and their translation table.

#include <gtest/gtest.h>

#include "engine/values/conversions.h"
#include "engine/values/error_code.h"
#include "tests/values/values_test_util.h"

namespace vornix {
namespace {

struct LanguageCase {
    int id;
    TextView name;
};

TEST(LanguageName, KnownIdsAndEnglishOtherwise) {
    const LanguageCase cases[] = {
        {5, u"Czech"},       {6, u"Danish"},     {7, u"German"},     {8, u"Greek"},
        {10, u"Spanish"},    {11, u"Finnish"},   {12, u"French"},    {14, u"Hungarian"},
        {16, u"Italian"},    {19, u"Dutch"},     {20, u"Norwegian"}, {21, u"Polish"},
        {22, u"Portuguese"}, {24, u"Romanian"},  {25, u"Russian"},   {29, u"Swedish"},
        {31, u"Turkish"},    {36, u"Slovenian"}, {9, u"English"},    {0, u"English"},
        {-1, u"English"},    {1033, u"English"},
    };
    for (const LanguageCase& c : cases) {
        EXPECT_EQ(language_name(c.id), c.name) << c.id;
    }
}

constexpr TextView kTable =
    u"English;german;French\r\n"
    u"#DIV/0!;#DIV/0!;#DIV/0!\r\n"
    u"#NAME?;#NAME?;#NOM?\r\n"
    u"TRUE;WAHR;VRAI\r\n"
    u"false;FALSCH;FAUX\r\n"
    u"#N/A;#NV\r\n"
    u"Something else;x;y\r\n"
    u"#VALUE!;#WERT!;#VALEUR!";  // the last line may lack its CR LF

struct TranslationCase {
    const char* label;
    int language;
    TextString true_text;
    TextString false_text;
    TextString name_error;
    TextString na_error;
    TextString value_error;
};

TEST(TranslationTable, SelectsTheLanguageColumn) {
    const TranslationCase cases[] = {
        {"German (header matched in any case)", 7, u"WAHR", u"FALSCH", u"#NAME?", u"#NV",
         u"#WERT!"},
        // The #N/A line has no French cell, so #N/A keeps its English name.
        {"French", 12, u"VRAI", u"FAUX", u"#NOM?", u"#N/A", u"#VALEUR!"},
        {"English column", 9, u"TRUE", u"false", u"#NAME?", u"#N/A", u"#VALUE!"},
        {"no column for Russian", 25, u"TRUE", u"FALSE", u"#NAME?", u"#N/A", u"#VALUE!"},
    };
    for (const TranslationCase& c : cases) {
        SCOPED_TRACE(c.label);
        const LiteralNames names = load_translation_table(kTable, c.language);
        EXPECT_EQ(names.true_text, c.true_text);
        EXPECT_EQ(names.false_text, c.false_text);
        EXPECT_EQ(names.errors[4], c.name_error);
        EXPECT_EQ(names.errors[6], c.na_error);
        EXPECT_EQ(names.errors[2], c.value_error);
        EXPECT_EQ(names.errors[0], u"#NULL!");  // no line: stays English
    }
}

TEST(TranslationTable, EmptyOrHeaderOnlyTablesChangeNothing) {
    const LiteralNames english = LiteralNames::english();
    for (const TextView table :
         {TextView(u""), TextView(u"German"), TextView(u"\r\n\r\n"), TextView(u"German\r\nTRUE")}) {
        const LiteralNames names = load_translation_table(table, 7);
        EXPECT_EQ(names.true_text, english.true_text);
        EXPECT_EQ(names.errors, english.errors);
    }
}

TEST(TranslationTable, AppliedNamesDriveTextAndRecognition) {
    const LiteralNames german = load_translation_table(kTable, 7);
    testing::LiteralNamesGuard guard(german);
    EXPECT_EQ(to_text(CellValue::boolean(true)), u"WAHR");
    EXPECT_EQ(to_text(CellValue::error(ErrorCode::NA)), u"#NV");
    EXPECT_EQ(CellValue::error(ErrorCode::Value).text_value(), u"#WERT!");
    EXPECT_EQ(error_of_text(u"#NV"), ErrorCode::NA);
    EXPECT_EQ(error_of_text(u"#N/A"), std::nullopt);
    EXPECT_TRUE(is_boolean_text(u"wahr"));
    EXPECT_FALSE(is_boolean_text(u"TRUE"));
    EXPECT_TRUE(to_boolean(CellValue::text(u"Wahr")));
    EXPECT_TRUE(needs_text_marker(u"falsch"));
}

TEST(TranslationTable, GuardRestoresEnglish) {
    { testing::LiteralNamesGuard guard(load_translation_table(kTable, 12)); }
    EXPECT_EQ(to_text(CellValue::boolean(true)), u"TRUE");
    EXPECT_EQ(error_name(ErrorCode::Name), u"#NAME?");
}

}  // namespace
}  // namespace vornix
