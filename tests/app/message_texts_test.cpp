#include "app/message_texts.h"

#include <gtest/gtest.h>

#include <map>

#include "engine/values/byte_io.h"

namespace vornix::app {
namespace {

TEST(MessageTexts, TheAuthorsTextsReplaceTheBuiltInOnesAndDamageEndsTheTable) {
    const std::vector<uint8_t> good =
        write_message_texts({{text::kCaption, u"Budget"}, {40, u"line one\\nline two"}});
    MessageTexts texts;
    ASSERT_TRUE(texts.read(good));
    EXPECT_EQ(texts.text(text::kCaption), u"Budget");
    EXPECT_EQ(texts.text(40), u"line one\nline two");
    EXPECT_EQ(texts.text(text::kCloseCaption), u"Closing the application");

    // Every truncation, and lengths that lie: the entries before the damage stay.
    for (size_t size = 0; size < good.size(); ++size) {
        MessageTexts cut;
        EXPECT_FALSE(cut.read(std::span(good).first(size))) << size;
    }
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        bool earlier_entries_kept;
    };
    const Case lies[] = {
        {"a header shorter than its fields", 0, 11, false},
        {"a header longer than the table", 0, 0xFFFFFFF0, false},
        {"more entries than there are", 4, 3, true},
        {"a text longer than the table", 16, 0x7FFFFFFF, false},
        {"a text longer than the reader's buffer", 16, 131070, false},
    };
    for (const Case& c : lies) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        ByteWriter(bytes).patch_u32(c.at, c.value);
        MessageTexts damaged;
        EXPECT_FALSE(damaged.read(bytes));
        EXPECT_EQ(damaged.text(40).empty(), !c.earlier_entries_kept);
    }
}

TEST(MessageTexts, LocalisedTextsAreTakenFromTheLanguagesColumn) {
    const std::u16string table =
        u"Number;English;German;French\r\n"
        u"7;Application;Anwendung;Application\r\n"
        u"22;Cannot save;Kann nicht speichern\\nNie;\r\n"
        u"x1;not a number;keine Zahl;pas un nombre\r\n"
        u"99999999999;too large;zu gross;trop grand\r\n"
        u"23;Export?\r\n"
        u"21;Close;Schliessen;Fermer";
    struct Case {
        const char16_t* language;
        std::map<uint32_t, std::u16string> expected;
    };
    const Case cases[] = {
        {u"german", {{7, u"Anwendung"}, {21, u"Schliessen"}, {22, u"Kann nicht speichern\\nNie"}}},
        {u"French", {{7, u"Application"}, {21, u"Fermer"}}},  // an empty cell is no text
        {u"Italian", {}},                                     // no column: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(utf8(c.language));
        EXPECT_EQ(read_localised_texts(table, c.language), c.expected);
    }
    EXPECT_TRUE(read_localised_texts(u"", u"German").empty());

    // They stand in for the built-in texts; the author's own texts come first.
    MessageTexts texts;
    texts.set_localised(read_localised_texts(table, u"German"));
    ASSERT_TRUE(texts.read(write_message_texts({{21, u"Ende"}})));
    EXPECT_EQ(texts.text(7), u"Anwendung");
    EXPECT_EQ(texts.text(22), u"Kann nicht speichern\nNie");
    EXPECT_EQ(texts.text(21), u"Ende");
    EXPECT_EQ(texts.text(text::kExportQuestion).substr(0, 10), u"The values");
}

}  // namespace
}  // namespace vornix::app
