#pragma once
/// \file
/// CompressedBlock: the 24-byte-header zlib container in which the
/// application stores its pieces (model stream chunks, resources, data files).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vornix {

inline constexpr size_t kCompressedBlockHeaderSize = 24;
/// Largest uncompressed size a block may declare (bounds the allocation a
/// damaged or hostile header can cause).
inline constexpr uint32_t kMaxBlockSize = 512u * 1024u * 1024u;

/// Compresses bytes into a block; none when zlib fails.
std::optional<std::vector<uint8_t>> compress_block(std::span<const uint8_t> data);

/// Inflates a block; none unless the header is sound (magic "QZH\0", header
/// size 24, non-zero sizes within the input and the size limit) and the data
/// inflate to exactly the declared size.
std::optional<std::vector<uint8_t>> decompress_block(std::span<const uint8_t> block);

/// Whether the bytes start with the block magic.
bool looks_like_compressed_block(std::span<const uint8_t> bytes);

}  // namespace vornix
