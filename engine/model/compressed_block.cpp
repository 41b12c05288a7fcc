#include "engine/model/compressed_block.h"

#include <zlib.h>

#include <cstring>

namespace vornix {
namespace {

constexpr uint8_t kMagic[4] = {'Q', 'Z', 'H', 0};

void put_u32(uint8_t* out, uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t get_u32(const uint8_t* in) {
    return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
           (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

}  // namespace

bool looks_like_compressed_block(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), kMagic, 4) == 0;
}

std::optional<std::vector<uint8_t>> compress_block(std::span<const uint8_t> data) {
    if (data.size() > 0xFFFFFFFFu) {
        return std::nullopt;
    }
    uLongf bound = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(kCompressedBlockHeaderSize + bound);
    const int status = compress(out.data() + kCompressedBlockHeaderSize, &bound, data.data(),
                                static_cast<uLong>(data.size()));
    if (status != Z_OK) {
        return std::nullopt;
    }
    out.resize(kCompressedBlockHeaderSize + bound);
    std::memcpy(out.data(), kMagic, 4);
    put_u32(out.data() + 4, kCompressedBlockHeaderSize);
    put_u32(out.data() + 8, 256);
    put_u32(out.data() + 12, static_cast<uint32_t>(bound));
    put_u32(out.data() + 16, static_cast<uint32_t>(data.size()));
    put_u32(out.data() + 20, 0);
    return out;
}

std::optional<std::vector<uint8_t>> decompress_block(std::span<const uint8_t> block) {
    if (block.size() < kCompressedBlockHeaderSize || !looks_like_compressed_block(block) ||
        get_u32(block.data() + 4) != kCompressedBlockHeaderSize) {
        return std::nullopt;
    }
    const uint32_t compressed = get_u32(block.data() + 12);
    const uint32_t size = get_u32(block.data() + 16);
    if (compressed == 0 || size == 0 || size > kMaxBlockSize ||
        compressed > block.size() - kCompressedBlockHeaderSize) {
        return std::nullopt;
    }
    std::vector<uint8_t> out(size);
    uLongf inflated = size;
    const int status =
        uncompress(out.data(), &inflated, block.data() + kCompressedBlockHeaderSize, compressed);
    // A short inflate reports success too; only the exact declared size is whole.
    if (status != Z_OK || inflated != size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace vornix
