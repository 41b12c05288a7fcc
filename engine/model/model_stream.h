#pragma once
/// \file
/// The model stream: the compiled workbook's binary form (magic "QMSB"), a
/// 28-byte header and nine sections of little-endian records. The loader
/// treats its input as untrusted: every length is checked against its record
/// and the bytes left, every index against its table, and a damaged stream
/// is reported with the offset where the damage was found.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/model/model_root.h"

namespace vornix {

inline constexpr uint32_t kModelMagic = 0x42534D51;  // "QMSB"
inline constexpr uint32_t kModelHeaderSize = 28;
/// The writer starts a new chunk once its buffer holds more than this.
inline constexpr size_t kModelChunkLimit = 0x11FFFFF;
/// Deepest formula tree accepted (a formula of the host is at most 8192
/// characters, so real trees stay far below).
inline constexpr size_t kMaxTreeDepth = 4096;

enum class LoadStatus {
    Complete,   // the whole stream was read and is sound
    Truncated,  // the stream ended inside a section; the model is partial
    Damaged,    // a record is inconsistent; loading stopped there
    NotAModel,  // the magic or header is wrong; nothing was loaded
};

struct LoadResult {
    LoadStatus status = LoadStatus::Complete;
    uint64_t offset = 0;  // stream offset of the damage (or of the end)
    std::string message;  // empty when complete
    bool ok() const { return status == LoadStatus::Complete; }
};

/// Reads a stream given as chunks (records may straddle chunk boundaries)
/// into an empty root. Only a Complete result is a model to run.
LoadResult load_model(ModelRoot& root, std::span<const std::vector<uint8_t>> chunks);
LoadResult load_model(ModelRoot& root, std::span<const uint8_t> stream);

/// Reads a stream stored as compressed blocks, one block per chunk, laid
/// end to end (each block's header gives its size), or as raw bytes when the
/// data does not start with a block.
LoadResult load_model_file_bytes(ModelRoot& root, std::span<const uint8_t> bytes);

/// Writes the model chunk by chunk: each chunk, cut between records once it
/// exceeds kModelChunkLimit, goes to the sink as soon as it is full, so the
/// whole stream need not be held at once.
void write_model(const ModelRoot& root, const std::function<void(std::vector<uint8_t>&&)>& sink);
/// The same, answering the list of chunks.
std::vector<std::vector<uint8_t>> write_model(const ModelRoot& root);
/// The chunks joined into one stream.
std::vector<uint8_t> write_model_bytes(const ModelRoot& root);
/// The chunks as compressed blocks laid end to end; empty on failure.
std::vector<uint8_t> write_model_compressed(const ModelRoot& root);

const char* load_status_name(LoadStatus status);

}  // namespace vornix
