#include "engine/values/serialized_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/values/values_test_util.h"

namespace vornix {
namespace {

using testing::array_of;
using Bytes = std::vector<uint8_t>;

Bytes encode(const CellValue& v) {
    Bytes out;
    serialize(v, out);
    return out;
}

struct GoldenCase {
    const char* label;
    CellValue value;
    Bytes bytes;
};

std::vector<GoldenCase> golden_cases() {
    CellValue list;
    list.set_reference_list();
    return {
        {"empty", CellValue(), {0x00}},
        {"integer", CellValue::integer(-2), {0x01, 0xFE, 0xFF, 0xFF, 0xFF}},
        {"number", CellValue::number(1.5), {0x02, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"short text", CellValue::text(u"ab"), {0x03, 0x61, 0, 0x62, 0, 0, 0}},
        {"empty text", CellValue::text(u""), {0x03, 0, 0}},
        {"text",
         CellValue::text(u"hello\u20AC"),
         {0x04, 0x68, 0, 0x65, 0, 0x6C, 0, 0x6C, 0, 0x6F, 0, 0xAC, 0x20, 0, 0}},
        {"true", CellValue::boolean(true), {0x05, 0x01}},
        {"false", CellValue::boolean(false), {0x05, 0x00}},
        {"reference",
         CellValue::reference(RangeRef{CellAddress::make(1, 2, 3), CellAddress::make(4, 5, 3)}),
         {0x06, 1, 0, 0, 0, 2, 0, 3, 0, 4, 0, 0, 0, 5, 0, 3, 0}},
        {"reference list", list, {0x07}},
        {"error", CellValue::error(ErrorCode::NA), {0x09, 0xFA, 0x07, 0x0A, 0x80}},
        // The example of the format: two columns, one row, 1 and "x".
        {"array",
         array_of({{CellValue::integer(1), CellValue::text(u"x")}}),
         {0x08, 2, 0, 0, 0, 1, 0, 0, 0, 0x01, 1, 0, 0, 0, 0x03, 0x78, 0, 0, 0}},
    };
}

TEST(SerializedValue, GoldenBytesAndRoundTrip) {
    for (const GoldenCase& c : golden_cases()) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(encode(c.value), c.bytes);
        CellValue back = CellValue::integer(99);
        ASSERT_EQ(deserialize(c.bytes.data(), c.bytes.size(), back), c.bytes.size());
        EXPECT_EQ(back.kind(), c.value.kind());
        if (!c.value.is_reference_list()) {
            EXPECT_EQ(compare(back, c.value, true), 0);
        }
        if (c.value.is_reference()) {
            EXPECT_EQ(back.range_value(), c.value.range_value());
        }
        // Trailing bytes belong to the next value.
        Bytes longer = c.bytes;
        longer.push_back(0x05);
        EXPECT_EQ(deserialize(longer.data(), longer.size(), back), c.bytes.size());
    }
}

TEST(SerializedValue, NestedArrayRoundTrip) {
    const CellValue inner = array_of({{CellValue::integer(1)}, {CellValue::text(u"long text")}});
    const CellValue outer = array_of({{inner, CellValue::error(ErrorCode::Ref)}});
    const Bytes bytes = encode(outer);
    CellValue back;
    ASSERT_EQ(deserialize(bytes.data(), bytes.size(), back), bytes.size());
    EXPECT_EQ(compare(back, outer, true), 0);
    EXPECT_EQ(back.element(0, 0)->element(0, 1)->text_value(), u"long text");
}

TEST(SerializedValue, EveryCutShortEncodingIsRefused) {
    for (const GoldenCase& c : golden_cases()) {
        if (c.value.is_array()) {
            continue;  // below
        }
        for (size_t n = 0; n < c.bytes.size(); ++n) {
            SCOPED_TRACE(std::string(c.label) + " cut to " + std::to_string(n));
            CellValue back = CellValue::integer(99);
            const size_t used = deserialize(c.bytes.data(), n, back);
            const bool text = c.bytes[0] == 3 || c.bytes[0] == 4;
            if (text && n >= 1 && n <= 2) {
                // One payload byte or none: an empty text.
                EXPECT_EQ(used, n);
                EXPECT_EQ(back.kind(), ValueKind::ShortText);
                EXPECT_EQ(back.text_length(), 0u);
            } else {
                EXPECT_EQ(used, 0u);
                EXPECT_TRUE(back.is_empty());
            }
        }
    }
}

TEST(SerializedValue, CutShortArrays) {
    const Bytes bytes = encode(array_of({{CellValue::integer(1), CellValue::text(u"xy")}}));
    CellValue back;
    for (size_t n = 0; n < 15; ++n) {
        EXPECT_EQ(deserialize(bytes.data(), n, back), 0u) << n;
        EXPECT_TRUE(back.is_empty());
    }
    // A text element with at most one payload byte left reads as empty.
    for (size_t n = 15; n <= 16; ++n) {
        ASSERT_EQ(deserialize(bytes.data(), n, back), n);
        EXPECT_EQ(back.element(1, 0)->text_value(), u"");
    }
    for (size_t n = 17; n < bytes.size(); ++n) {
        EXPECT_EQ(deserialize(bytes.data(), n, back), 0u) << n;
    }
}

TEST(SerializedValue, UnknownKindsAreRefused) {
    for (int kind = 10; kind <= 255; ++kind) {
        const Bytes bytes = {static_cast<uint8_t>(kind), 0, 0, 0, 0, 0, 0, 0, 0};
        CellValue back = CellValue::integer(1);
        EXPECT_EQ(deserialize(bytes.data(), bytes.size(), back), 0u) << kind;
        EXPECT_TRUE(back.is_empty());
    }
}

Bytes array_header(uint32_t columns, uint32_t rows) {
    Bytes b = {0x08};
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(columns >> (8 * i)));
    }
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(rows >> (8 * i)));
    }
    return b;
}

struct HostileArrayCase {
    const char* label;
    uint32_t columns;
    uint32_t rows;
    size_t payload;  // bytes of element data that follow (kind 0 each)
};

TEST(SerializedValue, HostileArraySizesAreRefusedWithoutAllocating) {
    const HostileArrayCase cases[] = {
        {"both maximal", 0xFFFFFFFFu, 0xFFFFFFFFu, 64},
        {"product 2^32", 0x10000u, 0x10000u, 64},
        {"product wraps to 2 in 32 bits", 2, 0x80000001u, 64},
        {"more elements than bytes", 100, 1, 99},
        {"beyond the element limit", 1u << 13, 1u << 12, 64},
    };
    for (const HostileArrayCase& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes = array_header(c.columns, c.rows);
        bytes.insert(bytes.end(), c.payload, 0x00);
        CellValue back = CellValue::integer(1);
        EXPECT_EQ(deserialize(bytes.data(), bytes.size(), back), 0u);
        EXPECT_TRUE(back.is_empty());
    }
}

TEST(SerializedValue, ArraysWithoutElementsReadAsTheEmptyArray) {
    // No elements but a huge height: reading it as such would make every
    // later walk over the rows (text forms, comparisons) run for billions
    // of steps.
    const uint32_t sizes[][2] = {{0, 1}, {0, 0xFFFFFFFFu}, {0xFFFFFFFFu, 0}, {0, 0}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]));
        const Bytes bytes = array_header(size[0], size[1]);
        CellValue back;
        ASSERT_EQ(deserialize(bytes.data(), bytes.size(), back), 9u);
        ASSERT_TRUE(back.is_array());
        EXPECT_EQ(back.count(), 0u);
        EXPECT_EQ(back.columns(), 0u);
        EXPECT_EQ(back.rows(), 1u);
        EXPECT_EQ(to_text(back), u"{}");
    }
}

TEST(SerializedValue, DamagedElementsAndDeepNestingAreRefused) {
    Bytes bad_element = array_header(2, 1);
    bad_element.insert(bad_element.end(), {0x01, 1, 0, 0, 0, 0x0C});
    CellValue back;
    EXPECT_EQ(deserialize(bad_element.data(), bad_element.size(), back), 0u);
    EXPECT_TRUE(back.is_empty());

    Bytes unterminated = {0x04, 0x61, 0, 0x62, 0, 0x63};
    EXPECT_EQ(deserialize(unterminated.data(), unterminated.size(), back), 0u);

    // Arrays nested far deeper than any writer produces.
    Bytes deep;
    for (int i = 0; i < 64; ++i) {
        const Bytes header = array_header(1, 1);
        deep.insert(deep.end(), header.begin(), header.end());
    }
    deep.push_back(0x00);
    EXPECT_EQ(deserialize(deep.data(), deep.size(), back), 0u);
    EXPECT_TRUE(back.is_empty());
}

}  // namespace
}  // namespace vornix
