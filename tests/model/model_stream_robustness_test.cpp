// The loader against cut-short and randomly damaged streams: it must never
// crash, hang or report a partial model as complete, and whatever it does
// report as complete must be a model that can be written and read again.

#include <gtest/gtest.h>

#include <random>

#include "engine/model/model_stream.h"
#include "tests/model/model_fixtures.h"
#include "tests/model/stream_bytes.h"

namespace vornix {
namespace {

using testing::Bytes;

TEST(ModelStreamRobustness, EveryPrefixIsTruncatedOrNotAModel) {
    const Bytes bytes = write_model_bytes(*testing::rich_model());
    for (size_t n = 0; n < bytes.size(); ++n) {
        // Every cut in the heads of the stream and at its end; a sample of
        // the cuts in between, where the records repeat.
        if (n > 400 && n + 400 < bytes.size() && n % 3 != 0) {
            continue;
        }
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        const LoadResult result = testing::load_bytes(prefix).result;
        if (n < kModelHeaderSize) {
            ASSERT_EQ(result.status, LoadStatus::NotAModel) << n;
        } else if (n == kModelHeaderSize) {
            ASSERT_EQ(result.status, LoadStatus::Complete) << n;  // a bare header: empty model
        } else {
            ASSERT_EQ(result.status, LoadStatus::Truncated) << n << ": " << result.message;
        }
        ASSERT_LE(result.offset, n);
    }
}

TEST(ModelStreamRobustness, PrefixesCutIntoSmallChunks) {
    const Bytes bytes = write_model_bytes(*testing::rich_model());
    for (size_t n = kModelHeaderSize + 1; n < bytes.size(); n += 11) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
        const LoadResult result = testing::load_chunks(testing::cut(prefix, {5, 1, 3})).result;
        ASSERT_EQ(result.status, LoadStatus::Truncated) << n;
    }
}

/// One random edit of the kinds that damage real files: flipped bits,
/// boundary values in length and count fields, bytes inserted or lost.
void mutate(Bytes& bytes, std::mt19937& rng) {
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    if (bytes.empty()) {
        bytes.push_back(static_cast<uint8_t>(rng()));
        return;
    }
    static constexpr uint32_t kWords[] = {
        0,      1,      2,      7,       8,          12,         16,         24,
        0x7FFF, 0x8000, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE};
    const size_t at = pick(bytes.size());
    switch (pick(7)) {
        case 0:
            bytes[at] ^= static_cast<uint8_t>(1u << pick(8));
            break;
        case 1:
            bytes[at] = static_cast<uint8_t>(rng());
            break;
        case 2: {
            const uint32_t word = kWords[pick(std::size(kWords))];
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
                bytes[at + i] = static_cast<uint8_t>(word >> (8 * i));
            }
            break;
        }
        case 3: {
            const uint16_t half = static_cast<uint16_t>(kWords[pick(std::size(kWords))]);
            bytes[at] = static_cast<uint8_t>(half);
            if (at + 1 < bytes.size()) {
                bytes[at + 1] = static_cast<uint8_t>(half >> 8);
            }
            break;
        }
        case 4: {
            const size_t n = 1 + pick(16);
            Bytes noise(n);
            for (uint8_t& b : noise) {
                b = static_cast<uint8_t>(rng());
            }
            bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), noise.begin(), noise.end());
            break;
        }
        case 5: {
            const size_t n = std::min(bytes.size() - at, 1 + pick(16));
            bytes.erase(bytes.begin() + static_cast<ptrdiff_t>(at),
                        bytes.begin() + static_cast<ptrdiff_t>(at + n));
            break;
        }
        default: {
            const size_t n = std::min(bytes.size() - at, 1 + pick(40));
            const Bytes copy(bytes.begin() + static_cast<ptrdiff_t>(at),
                             bytes.begin() + static_cast<ptrdiff_t>(at + n));
            bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(pick(bytes.size())), copy.begin(),
                         copy.end());
            break;
        }
    }
}

TEST(ModelStreamRobustness, RandomDamageNeverCrashesAndCompleteModelsWriteBack) {
    const Bytes original = write_model_bytes(*testing::rich_model());
    std::mt19937 rng(20240611);
    int complete = 0;
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes = original;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            mutate(bytes, rng);
        }
        const testing::Loaded loaded = testing::load_bytes(bytes);
        ASSERT_LE(loaded.result.offset, bytes.size()) << round;
        if (!loaded.result.ok()) {
            ASSERT_FALSE(loaded.result.message.empty()) << round;
            continue;
        }
        ++complete;
        // A model accepted as complete is sound enough to write and read
        // back, and a second round changes nothing more.
        const testing::Loaded second = testing::load_bytes(write_model_bytes(*loaded.root));
        ASSERT_TRUE(second.result.ok()) << round << ": " << second.result.message;
        const testing::Loaded third = testing::load_bytes(write_model_bytes(*second.root));
        ASSERT_TRUE(third.result.ok()) << round;
        ASSERT_EQ(testing::model_text(*second.root), testing::model_text(*third.root)) << round;
    }
    // Some damage (in texts, values, spare fields) leaves a readable model;
    // the write-back check must have had something to check.
    EXPECT_GT(complete, 20);
}

TEST(ModelStreamRobustness, RandomBlocksOfCompressedPieces) {
    const Bytes original = write_model_compressed(*testing::rich_model());
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = original;
        mutate(bytes, rng);
        ModelRoot root;
        const LoadResult result = load_model_file_bytes(root, bytes);
        if (!result.ok()) {
            ASSERT_FALSE(result.message.empty()) << round;
        }
    }
}

}  // namespace
}  // namespace vornix
