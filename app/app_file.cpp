#include "app/app_file.h"

#include <algorithm>

#include "engine/model/compressed_block.h"
#include "engine/values/byte_io.h"
#include "engine/values/text.h"

namespace vornix::app {
namespace {

constexpr uint8_t kMagic[4] = {'V', 'X', 'A', 'P'};
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntryHeader = 12;
constexpr size_t kLongestType = 255;

bool same_resource(const AppResource& r, std::u16string_view type, uint32_t id) {
    return r.id == id && equals_case_insensitive(r.type, type);
}

}  // namespace

const AppResource* AppFile::find(std::u16string_view type, uint32_t id) const {
    for (const AppResource& r : resources) {
        if (same_resource(r, type, id)) {
            return &r;
        }
    }
    return nullptr;
}

void AppFile::set(std::u16string type, uint32_t id, std::vector<uint8_t> bytes, uint16_t language) {
    for (AppResource& r : resources) {
        if (same_resource(r, type, id)) {
            r.bytes = std::move(bytes);
            r.language = language;
            return;
        }
    }
    resources.push_back(AppResource{std::move(type), id, language, std::move(bytes)});
}

std::optional<AppFile> read_app_file(std::span<const uint8_t> bytes, std::string& error) {
    ByteReader reader(bytes);
    const std::span<const uint8_t> magic = reader.bytes(sizeof kMagic);
    const uint16_t version = reader.u16();
    const uint16_t header_size = reader.u16();
    const uint32_t count = reader.u32();
    reader.skip(4);
    if (!reader.ok() || !std::equal(magic.begin(), magic.end(), kMagic)) {
        error = "not an application file";
        return std::nullopt;
    }
    if (version != 1 || header_size != kHeaderSize) {
        error = "an application file of an unknown format version";
        return std::nullopt;
    }
    if (count > reader.remaining() / kEntryHeader) {
        error = "the application file lists more resources than it holds";
        return std::nullopt;
    }
    AppFile file;
    file.resources.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (reader.remaining() < kEntryHeader) {
            error = "the application file ends inside a resource";
            return std::nullopt;
        }
        const uint64_t type_length = reader.u16();
        const uint16_t language = reader.u16();
        const uint32_t id = reader.u32();
        const uint64_t size = reader.u32();
        if (type_length == 0 || type_length > kLongestType ||
            type_length * 2 + size > reader.remaining()) {
            error = "resource " + std::to_string(id) + " runs past the end of the application file";
            return std::nullopt;
        }
        std::u16string type = reader.utf16(type_length);
        if (file.find(type, id) != nullptr) {
            error = "resource " + std::to_string(id) + " appears twice in the application file";
            return std::nullopt;
        }
        const std::span<const uint8_t> content = reader.bytes(size);
        file.resources.push_back(AppResource{std::move(type), id, language,
                                             std::vector<uint8_t>(content.begin(), content.end())});
    }
    if (!reader.at_end()) {
        error = "the application file has bytes after its last resource";
        return std::nullopt;
    }
    return file;
}

std::vector<uint8_t> write_app_file(const AppFile& file) {
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    ByteWriter writer(out);
    writer.u16(1);
    writer.u16(static_cast<uint16_t>(kHeaderSize));
    writer.u32(static_cast<uint32_t>(file.resources.size()));
    writer.u32(0);
    for (const AppResource& r : file.resources) {
        writer.u16(static_cast<uint16_t>(r.type.size()));
        writer.u16(r.language);
        writer.u32(r.id);
        writer.u32(static_cast<uint32_t>(r.bytes.size()));
        writer.utf16(r.type);
        writer.bytes(r.bytes);
    }
    return out;
}

bool apply_changes(AppFile& file, std::span<const platform::ResourceChange> changes) {
    AppFile updated = file;
    for (const platform::ResourceChange& change : changes) {
        if (change.type.empty() || change.type.size() > kLongestType ||
            (change.bytes && change.bytes->size() > 0xFFFFFFFFu)) {
            return false;
        }
        if (change.bytes) {
            updated.set(change.type, change.id, *change.bytes, change.language);
        } else {
            std::erase_if(updated.resources, [&](const AppResource& r) {
                return same_resource(r, change.type, change.id);
            });
        }
    }
    file = std::move(updated);
    return true;
}

Piece unpack_piece(std::optional<std::vector<uint8_t>> raw) {
    Piece piece;
    if (!raw || raw->empty()) {
        return piece;
    }
    if (!looks_like_compressed_block(*raw)) {
        piece.state = PieceState::Ready;
        piece.bytes = std::move(*raw);
        return piece;
    }
    std::optional<std::vector<uint8_t>> inflated = decompress_block(*raw);
    if (!inflated) {
        piece.state = PieceState::Corrupt;
        return piece;
    }
    piece.state = PieceState::Ready;
    piece.bytes = std::move(*inflated);
    return piece;
}

}  // namespace vornix::app
