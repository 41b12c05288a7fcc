// Writes the seed corpus of the model-stream fuzz target into a directory:
// small models built in code, raw and as compressed blocks, so that the
// corpus needs no binary files in the repository.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "tests/model/model_fixtures.h"
#include "tests/support/model_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool write_seed(const std::filesystem::path& dir, const std::string& name, const Bytes& bytes) {
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

/// The stream as several compressed blocks laid end to end.
Bytes in_blocks(const Bytes& stream, size_t piece) {
    Bytes out;
    for (size_t at = 0; at < stream.size(); at += piece) {
        const size_t n = std::min(piece, stream.size() - at);
        const auto block = vornix::compress_block(std::span<const uint8_t>(stream).subspan(at, n));
        if (block) {
            out.insert(out.end(), block->begin(), block->end());
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code error;
    std::filesystem::create_directories(dir, error);

    const vornix::ModelRoot empty;
    vornix::testing::ModelBuilder example;
    vornix::testing::build_example_model(example);
    const auto rich = vornix::testing::rich_model();

    const Bytes empty_stream = vornix::write_model_bytes(empty);
    const Bytes example_stream = example.bytes();
    const Bytes rich_stream = vornix::write_model_bytes(*rich);
    bool ok = true;
    ok = write_seed(dir, "empty.model", empty_stream) && ok;
    ok = write_seed(dir, "header_only.model",
                    Bytes(empty_stream.begin(), empty_stream.begin() + vornix::kModelHeaderSize)) &&
         ok;
    ok = write_seed(dir, "example.model", example_stream) && ok;
    ok = write_seed(dir, "rich.model", rich_stream) && ok;
    ok = write_seed(dir, "example.blocks", vornix::write_model_compressed(example.root())) && ok;
    ok = write_seed(dir, "rich.blocks", in_blocks(rich_stream, 700)) && ok;
    if (!ok) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
