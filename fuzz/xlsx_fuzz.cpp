// Fuzz target: the workbook reader as a whole (zip archive, XML parts,
// compilation, first calculation). An input that starts as a zip archive
// ("PK") is read as one. Any other input is a set of parts: each line
// "==> name" starts a part of that name; text before the first such line
// (or the whole input, without any) is the first worksheet. The parts fill a
// small workbook skeleton and are stored in an archive, so that mutations
// work on the XML rather than on compressed bytes. Besides "no crash, no
// hang, no leak", reading must end in a workbook or a message, never both.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/compile.h"
#include "compiler/xlsx_reader.h"
#include "engine/formula/recalc.h"
#include "engine/functions/catalog.h"
#include "fuzz/fuzz_input.h"
#include "tools/vornix/standalone_host.h"

namespace {

using Parts = std::map<std::string, std::string>;

constexpr std::string_view kPartMarker = "==> ";

Parts skeleton() {
    const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string package = "http://schemas.openxmlformats.org/package/2006/relationships";
    Parts parts;
    parts["[Content_Types].xml"] =
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
    parts["_rels/.rels"] = "<Relationships xmlns=\"" + package +
                           "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
    parts["xl/workbook.xml"] = "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                               "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
                               "<sheet name=\"T\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"
                               "<definedNames><definedName name=\"Rate\">S!$A$1</definedName>"
                               "</definedNames></workbook>";
    parts["xl/_rels/workbook.xml.rels"] =
        "<Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
        "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
        "/worksheet\" Target=\"worksheets/sheet2.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
        "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>";
    parts["xl/sharedStrings.xml"] =
        "<sst xmlns=\"" + main + "\"><si><t>text</t></si><si><t>B2</t></si></sst>";
    parts["xl/worksheets/sheet1.xml"] =
        "<worksheet xmlns=\"" + main + "\"><sheetData/></worksheet>";
    parts["xl/worksheets/sheet2.xml"] =
        "<worksheet xmlns=\"" + main +
        "\"><sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
        "</row></sheetData></worksheet>";
    return parts;
}

/// The parts named in the input over the skeleton.
Parts parts_of(std::string_view input) {
    Parts parts = skeleton();
    std::string name = "xl/worksheets/sheet1.xml";
    std::string content;
    bool any = false;
    while (!input.empty()) {
        const std::string_view line = vornix::fuzz::next_line(input);
        if (line.substr(0, kPartMarker.size()) == kPartMarker) {
            if (any || !content.empty()) {
                parts[name] = content;
            }
            name = std::string(line.substr(kPartMarker.size()));
            content.clear();
            any = true;
            continue;
        }
        content.append(line);
        content.push_back('\n');
    }
    parts[name] = content;
    return parts;
}

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

/// The parts as a zip archive whose files are stored, not compressed.
std::string stored_zip(const Parts& parts) {
    std::string archive;
    std::string directory;
    for (const auto& [name, content] : parts) {
        const auto crc = static_cast<uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const auto offset = static_cast<uint32_t>(archive.size());
        const auto size = static_cast<uint32_t>(content.size());
        put32(archive, 0x04034b50);
        put16(archive, 20);  // version needed
        put16(archive, 0);   // flags
        put16(archive, 0);   // stored
        put32(archive, 0);   // time and date
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<uint32_t>(name.size()));
        put16(archive, 0);
        archive += name;
        archive += content;
        put32(directory, 0x02014b50);
        put16(directory, 20);
        put16(directory, 20);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, 0);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<uint32_t>(name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    const auto directory_offset = static_cast<uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    put16(archive, static_cast<uint32_t>(parts.size()));
    put16(archive, static_cast<uint32_t>(parts.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directory_offset);
    put16(archive, 0);
    return archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = (vornix::install_function_catalog(), true);
    (void)installed;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string archive =
        input.substr(0, 2) == "PK" ? std::string(input) : stored_zip(parts_of(input));
    // Small limits: a few kilobytes may not make the reader inflate more
    // than a few megabytes.
    vornix::XlsxReadLimits limits;
    limits.least_inflated = 4 << 20;
    vornix::XlsxReadResult result = vornix::read_xlsx_bytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(archive.data()), archive.size()),
        "fuzzed.xlsx", limits);
    if (result.ok() == !result.error.empty()) {
        std::fprintf(stderr, "xlsx_fuzz: a result that is both or neither: %s\n",
                     result.error.c_str());
        std::abort();
    }
    if (!result.ok()) {
        return 0;
    }
    vornix::ModelRoot root;
    // As vornix calc compiles: the cell records released as they are passed.
    vornix::compile_workbook_releasing_cells(*result.workbook, root);
    vornix::cli::StandaloneHost host(false);
    root.set_host(&host);
    vornix::attach_host(root);
    vornix::calculate_everything(root);
    return 0;
}
