// Fuzz target: arbitrary bytes as a model stream, as compressed blocks and
// as one serialized value. Besides "no crash, no hang, no leak", it checks
// what the loader promises:
//   - the result does not depend on how the stream is cut into chunks;
//   - a model loaded as complete writes back to a stream that loads as
//     complete, and a second round trip reproduces the same bytes;
//   - a decoded value encodes to bytes that decode to the same encoding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "engine/values/serialized_value.h"

namespace {

using Bytes = std::vector<uint8_t>;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "load_model_fuzz: %s\n", what);
    std::abort();
}

/// The stream cut into chunks of 1 to 16 bytes (sizes taken from the data).
std::vector<Bytes> chunked(std::span<const uint8_t> data) {
    std::vector<Bytes> chunks;
    size_t at = 0;
    size_t turn = 0;
    while (at < data.size()) {
        const size_t n = std::min<size_t>(1 + (data[turn % data.size()] % 16), data.size() - at);
        chunks.emplace_back(data.begin() + static_cast<ptrdiff_t>(at),
                            data.begin() + static_cast<ptrdiff_t>(at + n));
        at += n;
        ++turn;
    }
    return chunks;
}

void check_write_back(const vornix::ModelRoot& loaded) {
    const Bytes first = vornix::write_model_bytes(loaded);
    vornix::ModelRoot second;
    if (!vornix::load_model(second, first).ok()) {
        broken("a complete model wrote a stream that does not load");
    }
    const Bytes again = vornix::write_model_bytes(second);
    vornix::ModelRoot third;
    if (!vornix::load_model(third, again).ok()) {
        broken("a written model does not load the second time");
    }
    if (vornix::write_model_bytes(third) != again) {
        broken("writing a loaded model is not stable");
    }
}

void fuzz_stream(std::span<const uint8_t> data) {
    vornix::ModelRoot whole;
    const vornix::LoadResult result = vornix::load_model(whole, data);
    if (result.offset > data.size()) {
        broken("reported offset beyond the stream");
    }
    // Every model takes a few large allocations; the chunked reading is
    // compared for a quarter of the inputs (chosen by the input, so that a
    // finding reproduces) to keep the rate of executions up.
    if (data.size() % 4 == 0) {
        vornix::ModelRoot pieces;
        const vornix::LoadResult cut = vornix::load_model(pieces, chunked(data));
        if (cut.status != result.status || cut.offset != result.offset) {
            broken("the result depends on how the stream is cut into chunks");
        }
        if (result.ok() && vornix::write_model_bytes(whole) != vornix::write_model_bytes(pieces)) {
            broken("chunked and whole streams give different models");
        }
    }
    if (result.ok()) {
        check_write_back(whole);
    }
}

void fuzz_value(std::span<const uint8_t> data) {
    vornix::CellValue value;
    const size_t used = vornix::deserialize(data.data(), data.size(), value);
    if (used > data.size()) {
        broken("a value consumed more bytes than it was given");
    }
    if (used == 0) {
        return;
    }
    Bytes encoded;
    vornix::serialize(value, encoded);
    vornix::CellValue back;
    if (vornix::deserialize(encoded.data(), encoded.size(), back) != encoded.size()) {
        broken("an encoded value does not decode");
    }
    Bytes again;
    vornix::serialize(back, again);
    if (again != encoded) {
        broken("encoding a decoded value is not stable");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    fuzz_stream(bytes);
    if (vornix::looks_like_compressed_block(bytes)) {
        vornix::ModelRoot root;
        const vornix::LoadResult result = vornix::load_model_file_bytes(root, bytes);
        if (result.ok()) {
            check_write_back(root);
        }
        if (const auto inflated = vornix::decompress_block(bytes)) {
            if (inflated->empty()) {
                broken("a block inflated to nothing");
            }
        }
    }
    fuzz_value(bytes);
    return 0;
}
