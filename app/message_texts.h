#pragma once
/// \file
/// The application's numbered message texts (resource 1035): the author's
/// texts replace the runtime's built-in ones number by number. The resource
/// comes from the executable, so every entry's length is checked and the
/// reading stops at the first entry that does not fit.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

namespace vornix::app {

/// Numbers of the texts the lifecycle shows.
namespace text {
inline constexpr uint32_t kCaption = 7;
inline constexpr uint32_t kCloseCaption = 21;
inline constexpr uint32_t kSaveRefused = 22;
inline constexpr uint32_t kExportQuestion = 23;
}  // namespace text

class MessageTexts {
public:
    /// Reads the table (entries: number, byte length, text in the system
    /// code page); answers false when it stopped early at a damaged entry
    /// (the entries before it are kept).
    bool read(std::span<const uint8_t> bytes);
    /// The author's text, else the localised one, else the built-in one;
    /// "\n" written as two characters becomes a line break.
    std::u16string text(uint32_t number) const;
    /// The runtime's texts in the user's language, standing in for the
    /// built-in English ones.
    void set_localised(std::map<uint32_t, std::u16string> texts) { localised_ = std::move(texts); }
    size_t localised_count() const { return localised_.size(); }
    bool empty() const { return texts_.empty(); }

private:
    std::map<uint32_t, std::u16string> texts_;
    std::map<uint32_t, std::u16string> localised_;
};

/// The numbered localised texts (resource 1043): a table of lines ended by
/// CR LF with cells separated by ';'; the first line names one language per
/// cell, every further line starts with a text number. The cell in the
/// column of `language` (compared case-insensitively) is kept per number;
/// lines without a number, without that cell or with an empty one are
/// skipped, and a table without the language's column gives nothing.
std::map<uint32_t, std::u16string> read_localised_texts(std::u16string_view table,
                                                        std::u16string_view language);

/// The table's bytes for the given texts (the application producer's side).
std::vector<uint8_t> write_message_texts(const std::map<uint32_t, std::u16string>& texts);

}  // namespace vornix::app
