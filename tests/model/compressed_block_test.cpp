#include "engine/model/compressed_block.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace vornix {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t field(const Bytes& block, size_t offset) {
    return static_cast<uint32_t>(block[offset]) | (static_cast<uint32_t>(block[offset + 1]) << 8) |
           (static_cast<uint32_t>(block[offset + 2]) << 16) |
           (static_cast<uint32_t>(block[offset + 3]) << 24);
}

void set_field(Bytes& block, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        block[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes sample(size_t n, bool random) {
    Bytes data(n);
    std::mt19937 rng(static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        data[i] =
            random ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("spreadsheet"[i % 11]);
    }
    return data;
}

TEST(CompressedBlock, RoundTripAndHeader) {
    for (const size_t n : {size_t{1}, size_t{100}, size_t{70000}}) {
        for (const bool random : {false, true}) {
            SCOPED_TRACE(std::to_string(n) + (random ? " random" : " repetitive"));
            const Bytes data = sample(n, random);
            const auto block = compress_block(data);
            ASSERT_TRUE(block.has_value());
            ASSERT_GE(block->size(), kCompressedBlockHeaderSize);
            EXPECT_EQ(Bytes(block->begin(), block->begin() + 4), (Bytes{'Q', 'Z', 'H', 0}));
            EXPECT_EQ(field(*block, 4), 24u);
            EXPECT_EQ(field(*block, 8), 256u);
            EXPECT_EQ(field(*block, 12), block->size() - kCompressedBlockHeaderSize);
            EXPECT_EQ(field(*block, 16), n);
            EXPECT_EQ(field(*block, 20), 0u);
            EXPECT_TRUE(looks_like_compressed_block(*block));
            const auto back = decompress_block(*block);
            ASSERT_TRUE(back.has_value());
            EXPECT_EQ(*back, data);
        }
    }
}

TEST(CompressedBlock, EmptyInputGivesABlockThatIsRefused) {
    const auto block = compress_block({});
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(field(*block, 16), 0u);
    EXPECT_EQ(decompress_block(*block), std::nullopt);
}

struct DamageCase {
    const char* label;
    Bytes block;
};

TEST(CompressedBlock, DamagedBlocksAreRefused) {
    const Bytes data = sample(5000, false);
    const Bytes good = *compress_block(data);
    auto changed = [&](size_t offset, uint32_t value) {
        Bytes b = good;
        set_field(b, offset, value);
        return b;
    };
    Bytes wrong_magic = good;
    wrong_magic[2] = 'X';
    Bytes cut_short(good.begin(), good.end() - 3);
    Bytes corrupt = good;
    corrupt[good.size() / 2] ^= 0x5A;
    const uint32_t compressed = field(good, 12);
    const DamageCase cases[] = {
        {"nothing", {}},
        {"shorter than a header", Bytes(good.begin(), good.begin() + 23)},
        {"header only", Bytes(good.begin(), good.begin() + 24)},
        {"wrong magic", wrong_magic},
        {"header size 28", changed(4, 28)},
        {"header size 0", changed(4, 0)},
        {"compressed size 0", changed(12, 0)},
        {"uncompressed size 0", changed(16, 0)},
        {"declared size too large", changed(16, 5001)},
        {"declared size too small", changed(16, 4999)},
        {"declared size beyond the limit", changed(16, kMaxBlockSize + 1)},
        {"compressed size beyond the block", changed(12, compressed + 1)},
        {"compressed size huge", changed(12, 0xFFFFFFFFu)},
        {"compressed data cut short", cut_short},
        {"compressed size shorter than the data", changed(12, compressed - 4)},
        {"corrupt data", corrupt},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(decompress_block(c.block), std::nullopt);
    }
    EXPECT_EQ(decompress_block(good), data);
}

TEST(CompressedBlock, SizeZeroIsRefusedEvenWhenTheDataInflatesToNothing) {
    Bytes block = *compress_block({});
    set_field(block, 16, 0);
    EXPECT_EQ(decompress_block(block), std::nullopt);
}

TEST(CompressedBlock, TrailingBytesAfterTheDataAreIgnored) {
    const Bytes data = sample(300, true);
    Bytes block = *compress_block(data);
    block.insert(block.end(), {1, 2, 3});
    EXPECT_EQ(decompress_block(block), data);
}

TEST(CompressedBlock, MagicTest) {
    EXPECT_TRUE(looks_like_compressed_block(Bytes{'Q', 'Z', 'H', 0}));
    EXPECT_FALSE(looks_like_compressed_block(Bytes{'Q', 'Z', 'H'}));
    EXPECT_FALSE(looks_like_compressed_block(Bytes{'Q', 'M', 'S', 'B'}));
    EXPECT_FALSE(looks_like_compressed_block(Bytes{}));
}

}  // namespace
}  // namespace vornix
