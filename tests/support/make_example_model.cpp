// Writes the example model (a small price list) as a model stream.

#include <cstdio>
#include <fstream>

#include "tests/support/model_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example_model OUTPUT\n");
        return 2;
    }
    vornix::testing::ModelBuilder builder;
    vornix::testing::build_example_model(builder);
    const std::vector<uint8_t> bytes = builder.bytes();
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "make_example_model: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
