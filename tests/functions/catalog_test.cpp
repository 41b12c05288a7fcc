#include "engine/functions/catalog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vornix {
namespace {

const FunctionCatalog& catalog() {
    return FunctionCatalog::instance();
}

TEST(Catalog, HoldsEveryFunctionOnceWithSoundRows) {
    const auto& descriptors = catalog().descriptors();
    EXPECT_EQ(descriptors.size(), 453u);
    std::set<std::string> names;
    std::set<int> numbers;
    for (const FunctionDescriptor& d : descriptors) {
        EXPECT_TRUE(names.insert(d.name).second) << d.name;
        EXPECT_TRUE(numbers.insert(d.number).second) << d.name;
        for (const char* p = d.name; *p != 0; ++p) {
            EXPECT_FALSE(*p >= 'a' && *p <= 'z') << d.name;
        }
        EXPECT_EQ(catalog().descriptor_of(d.number), &d);
    }
}

TEST(Catalog, AliasesShareNumberAndImplementation) {
    EXPECT_EQ(catalog().number_of(u"IFERROR"), 480);
    EXPECT_EQ(catalog().number_of(u"_XLFN.IFERROR"), 480);
    EXPECT_EQ(catalog().number_of(u"_XLFN.COUNTIFS"), 481);
    EXPECT_EQ(catalog().native_of(u"IFERROR"), catalog().native_of(u"_XLFN.IFERROR"));
    // Lookups are exact: names are stored upper-cased.
    EXPECT_EQ(catalog().number_of(u"iferror"), -1);
    // A number with two names keeps the one that sorts last.
    EXPECT_EQ(catalog().name_of(480), TextView(u"_XLFN.IFERROR"));
    EXPECT_EQ(catalog().descriptor_of(-1), nullptr);
    EXPECT_EQ(catalog().descriptor_of(712), nullptr);
}

TEST(Catalog, ArgumentClassesRepeatTheirLastLetterUpToTheLimit) {
    struct Row {
        const char16_t* name;
        int position;
        ArgumentClass expected;
    };
    const Row rows[] = {
        {u"BETA.DIST", 5, ArgumentClass::Value},
        {u"BETA.DIST", 6, ArgumentClass::None},
        {u"CHOOSE", 0, ArgumentClass::Value},
        {u"CHOOSE", 1, ArgumentClass::Reference},
        {u"CHOOSE", 29, ArgumentClass::Reference},
        {u"ROW", 0, ArgumentClass::RefKeep},
        {u"SUMPRODUCT", 3, ArgumentClass::Array},
        // Ranges that the host needs as ranges stay references.
        {u"AVERAGEIFS", 3, ArgumentClass::Reference},
        {u"AVERAGEIFS", 4, ArgumentClass::Value},
        {u"TEXTJOIN", 5, ArgumentClass::Reference},
        {u"NETWORKDAYS", 2, ArgumentClass::Reference},
        {u"XNPV", 2, ArgumentClass::Reference},
        {u"FVSCHEDULE", 1, ArgumentClass::Reference},
        {u"COVARIANCE.S", 1, ArgumentClass::Array},
    };
    for (const Row& row : rows) {
        const FunctionDescriptor* d = catalog().descriptor_of(catalog().number_of(row.name));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->argument_class(row.position), row.expected)
            << d->name << " position " << row.position;
    }
}

TEST(Catalog, VariadicFunctionsTakeUpTo255Arguments) {
    for (const char16_t* name : {u"SUM", u"COUNT", u"MAX", u"CONCATENATE", u"AND"}) {
        EXPECT_EQ(catalog().descriptor_of(catalog().number_of(name))->max_args, 255);
    }
}

TEST(Catalog, KindMarksArrayAndReferenceClasses) {
    const FunctionDescriptor* sum = catalog().descriptor_of(4);
    EXPECT_NE(sum->kind & kKindHasReferenceClass, 0u);
    EXPECT_EQ(sum->kind & kKindHasArrayClass, 0u);
    const FunctionDescriptor* abs = catalog().descriptor_of(24);
    EXPECT_EQ(abs->kind & (kKindHasReferenceClass | kKindHasArrayClass), 0u);
}

}  // namespace
}  // namespace vornix
