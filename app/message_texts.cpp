#include "app/message_texts.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/values/byte_io.h"
#include "engine/values/text.h"
#include "platform/platform.h"

namespace vornix::app {
namespace {

/// Texts are read into a buffer of 131070 bytes with its terminating zero.
constexpr uint32_t kLongestText = 131070;

const std::map<uint32_t, std::u16string>& built_in() {
    static const std::map<uint32_t, std::u16string> kTexts = {
        {text::kCaption, u"Application"},
        {text::kCloseCaption, u"Closing the application"},
        {text::kSaveRefused,
         u"This workbook cannot be saved.\nUse Export Data to keep the values you entered."},
        {text::kExportQuestion,
         u"The values you entered have not been exported.\nExport them before closing?"},
    };
    return kTexts;
}

/// The cells of a table's line, separated by ';'.
std::vector<TextView> cells_of(TextView line) {
    std::vector<TextView> cells(1, TextView());
    size_t begin = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == u';') {
            cells.back() = line.substr(begin, i - begin);
            if (i < line.size()) {
                cells.emplace_back();
            }
            begin = i + 1;
        }
    }
    return cells;
}

/// A text number: decimal digits only, within 32 bits.
std::optional<uint32_t> text_number(TextView cell) {
    if (cell.empty() || cell.size() > 10) {
        return std::nullopt;
    }
    uint64_t n = 0;
    for (const char16_t c : cell) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<uint64_t>(c - u'0');
    }
    return n <= UINT32_MAX ? std::optional<uint32_t>(static_cast<uint32_t>(n)) : std::nullopt;
}

std::u16string with_line_breaks(std::u16string text) {
    for (size_t at = text.find(u"\\n"); at != std::u16string::npos; at = text.find(u"\\n", at)) {
        text.replace(at, 2, u"\n");
        ++at;
    }
    return text;
}

}  // namespace

bool MessageTexts::read(std::span<const uint8_t> bytes) {
    ByteReader reader(bytes);
    const uint32_t header = reader.u32();
    const uint32_t count = reader.u32();
    if (bytes.size() < 12 || header < 12 || header > bytes.size()) {
        return false;
    }
    reader.skip(header - 8);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = reader.u32();
        const uint32_t size = reader.u32();
        if (!reader.ok() || size >= kLongestText) {
            return false;
        }
        const std::span<const uint8_t> text = reader.bytes(size);
        if (!reader.ok()) {
            return false;
        }
        if (size != 0) {
            texts_[number] = platform::installed() && platform::current().system != nullptr
                                 ? platform::system().from_code_page(text)
                                 : std::u16string(text.begin(), text.end());
        }
    }
    return true;
}

std::u16string MessageTexts::text(uint32_t number) const {
    const auto own = texts_.find(number);
    if (own != texts_.end() && !own->second.empty()) {
        return with_line_breaks(own->second);
    }
    const auto localised = localised_.find(number);
    if (localised != localised_.end()) {
        return with_line_breaks(localised->second);
    }
    const auto fallback = built_in().find(number);
    return fallback == built_in().end() ? std::u16string() : fallback->second;
}

std::map<uint32_t, std::u16string> read_localised_texts(std::u16string_view table,
                                                        std::u16string_view language) {
    std::map<uint32_t, std::u16string> texts;
    std::vector<std::u16string_view> lines;
    for (size_t start = 0; start < table.size();) {
        const size_t end = table.find(u"\r\n", start);
        lines.push_back(table.substr(start, end == std::u16string_view::npos ? end : end - start));
        start = end == std::u16string_view::npos ? table.size() : end + 2;
    }
    if (lines.empty()) {
        return texts;
    }
    const std::vector<TextView> header = cells_of(lines[0]);
    const auto column = std::find_if(header.begin(), header.end(), [&](TextView name) {
        return equals_case_insensitive(name, language);
    });
    if (column == header.end()) {
        return texts;
    }
    const size_t wanted = static_cast<size_t>(column - header.begin());
    for (size_t l = 1; l < lines.size(); ++l) {
        const std::vector<TextView> cells = cells_of(lines[l]);
        const std::optional<uint32_t> number = cells.empty() ? std::nullopt : text_number(cells[0]);
        if (number && wanted < cells.size() && !cells[wanted].empty()) {
            texts[*number] = std::u16string(cells[wanted]);
        }
    }
    return texts;
}

std::vector<uint8_t> write_message_texts(const std::map<uint32_t, std::u16string>& texts) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.u32(12);
    writer.u32(static_cast<uint32_t>(texts.size()));
    writer.u32(0);
    for (const auto& [number, text] : texts) {
        std::vector<uint8_t> bytes;
        for (const char16_t c : text) {
            bytes.push_back(c < 0x100 ? static_cast<uint8_t>(c) : uint8_t{'?'});
        }
        writer.u32(number);
        writer.u32(static_cast<uint32_t>(bytes.size()));
        writer.bytes(bytes);
    }
    return out;
}

}  // namespace vornix::app
