// The model stream: round trips, golden bytes, and the edge cases of the
// format, including damaged and hostile records.

#include "engine/model/model_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "tests/model/model_fixtures.h"
#include "tests/model/stream_bytes.h"

namespace vornix {
namespace {

using namespace vornix::testing;  // NOLINT(google-build-using-namespace): test helpers

// ---------------------------------------------------------------------------
// Round trips

TEST(ModelStreamRoundTrip, RichModelReadsBackAsTheSameModel) {
    // The comparison goes through model_text of each model rather than the bytes. A loaded model
    // can only match if every part the text covers survives writing and reading, and a second pass
    // catches a writer that drifts on its own output.
    const auto original = rich_model();
    const std::string expected = model_text(*original);
    const Bytes bytes = write_model_bytes(*original);
    const Loaded loaded = load_bytes(bytes);
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    // The result's offset is where reading stopped. It equals the input size only when every byte
    // was consumed and nothing trailed the last section.
    EXPECT_EQ(loaded.result.offset, bytes.size());
    EXPECT_EQ(model_text(*loaded.root), expected);
    // Writing the loaded model again gives a model with the same text.
    const Loaded again = load_bytes(write_model_bytes(*loaded.root));
    ASSERT_TRUE(again.result.ok());
    EXPECT_EQ(model_text(*again.root), expected);
}

// Builds the example model, loads the builder's bytes, and compares the result with the builder's
// own root. It then checks one concrete formula: the total in D3.
TEST(ModelStreamRoundTrip, ExampleModel) {
    ModelBuilder b;
    build_example_model(b);
    // The builder marks input cells without entering them into the formula
    // set; loading does, so register them here the same way.
    b.workbook().for_each_cell([&](Cell& cell) { b.workbook().register_cell(cell); });
    // Together with the registration above, this brings the builder's root to the state the
    // comparison expects before the two model texts are set side by side.
    resolve_name_targets(b.root());
    const Loaded loaded = load_bytes(b.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    EXPECT_EQ(model_text(*loaded.root), model_text(b.root()));
    // The loaded D3 holds only a formula index. Its text comes from the template with that index,
    // rendered in a context that names D3 as the current cell. The other sheet's name appears
    // quoted in the result.
    const Cell* total = loaded.root->workbook.find_cell(b.address(u"D3"));
    ASSERT_NE(total, nullptr);
    const FormulaTextContext context{*loaded.root, total, false};
    EXPECT_EQ(
        utf8(formula_text(*loaded.root->workbook.template_root(total->formula_index()), context)),
        "'Prices'!B3*'Prices'!C3");
}

// The loader takes its input as a list of chunks, so a record may start in one chunk and end in
// the next. Each pattern cuts the same stream differently, and every cut must load to the same
// model text.
TEST(ModelStreamRoundTrip, RecordsStraddlingChunkBoundaries) {
    const auto original = rich_model();
    const std::string expected = model_text(*original);
    const Bytes bytes = write_model_bytes(*original);
    // Each list holds the sizes handed to cut. The scoped trace labels each run by its first size
    // only, so a failing run is told apart by that number.
    const std::initializer_list<size_t> patterns[] = {{1}, {2}, {3, 1, 7}, {13}, {64, 5}, {4096}};
    for (const auto& pattern : patterns) {
        SCOPED_TRACE(*pattern.begin());
        std::vector<Bytes> chunks = cut(bytes, pattern);
        // An empty chunk goes after the first and another at the end. Both must be passed over
        // without ending the load or moving the offset.
        chunks.insert(chunks.begin() + 1, Bytes{});  // empty chunks are skipped
        chunks.emplace_back();
        const Loaded loaded = load_chunks(chunks);
        ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
        // The offset counts across all chunks, so it must equal the length of the whole uncut
        // stream.
        EXPECT_EQ(loaded.result.offset, bytes.size());
        EXPECT_EQ(model_text(*loaded.root), expected);
    }
}

// load_model_file_bytes accepts three shapes of input: one compressed block, many compressed
// blocks laid end to end, and the uncompressed stream itself. All three must give the rich model's
// text.
TEST(ModelStreamRoundTrip, ThroughCompressedBlocks) {
    const auto original = rich_model();
    const std::string expected = model_text(*original);

    const Bytes one_block = write_model_compressed(*original);
    ASSERT_FALSE(one_block.empty());
    // The check that the writer's output is recognised as a compressed block. Without it, the load
    // below could pass by reading the bytes as a raw stream.
    ASSERT_TRUE(looks_like_compressed_block(one_block));
    Loaded loaded;
    // A default Loaded already owns a root to load into; only its result is filled in here.
    loaded.result = load_model_file_bytes(*loaded.root, one_block);
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    EXPECT_EQ(model_text(*loaded.root), expected);

    // One block per small chunk, laid end to end, as the pieces are stored.
    Bytes blocks;
    // Chunks of 97 bytes cut records apart at arbitrary places. Each chunk is compressed alone, so
    // the loader must join the decompressed pieces into one stream before parsing records.
    for (const Bytes& chunk : cut(write_model_bytes(*original), {97})) {
        const auto block = compress_block(chunk);
        // compress_block returns an empty optional on failure; the test requires every chunk to
        // compress.
        ASSERT_TRUE(block.has_value());
        blocks.insert(blocks.end(), block->begin(), block->end());
    }
    Loaded pieces;
    pieces.result = load_model_file_bytes(*pieces.root, blocks);
    ASSERT_TRUE(pieces.result.ok()) << ::testing::PrintToString(pieces.result);
    EXPECT_EQ(model_text(*pieces.root), expected);

    // Raw bytes are taken as they are.
    Loaded raw;
    raw.result = load_model_file_bytes(*raw.root, write_model_bytes(*original));
    ASSERT_TRUE(raw.result.ok());
    EXPECT_EQ(model_text(*raw.root), expected);
}

// Three kinds of damage to a compressed file, each with its own status: a cut-short end, bytes
// after the last block, and a flipped byte inside a block.
TEST(ModelStreamRoundTrip, DamagedBlocksInAFileAreReported) {
    const Bytes blocks = write_model_compressed(*rich_model());
    // Dropping the last 5 bytes leaves a block incomplete, which is reported as Truncated rather
    // than Damaged.
    Bytes cut_short(blocks.begin(), blocks.end() - 5);
    Loaded a;
    a.result = load_model_file_bytes(*a.root, cut_short);
    EXPECT_EQ(a.result.status, LoadStatus::Truncated);

    Bytes trailing = blocks;
    // Four magic bytes after a complete set of blocks are not a block. The load fails as Damaged,
    // and the offset points at their start, which is the length of the valid blocks.
    trailing.insert(trailing.end(), {'Q', 'M', 'S', 'B'});
    Loaded b;
    b.result = load_model_file_bytes(*b.root, trailing);
    EXPECT_EQ(b.result.status, LoadStatus::Damaged);
    EXPECT_EQ(b.result.offset, blocks.size());

    Bytes corrupt = blocks;
    // One byte inverted inside the compressed data must be reported as Damaged.
    corrupt[40] ^= 0xFF;
    Loaded c;
    c.result = load_model_file_bytes(*c.root, corrupt);
    EXPECT_EQ(c.result.status, LoadStatus::Damaged);
}

// 45000 cells with 200-character texts make a stream that passes kModelChunkLimit once. The writer
// must still cut only at record boundaries.
TEST(ModelStreamRoundTrip, WriterCutsChunksOnlyBetweenRecords) {
    // Enough cells to pass the chunk limit once.
    ModelBuilder b;
    b.add_sheet(u"S");
    const TextString long_text(200, u'x');
    for (uint32_t r = 0; r < 45000; ++r) {
        b.workbook().get_or_create_cell(CellAddress::make(r, 0, 0)).value.set_text(long_text);
    }
    const std::vector<Bytes> chunks = write_model(b.root());
    // Exactly two chunks come out. The first is over the limit, but by less than 1000 bytes, so
    // the cut comes after the record that crossed the limit and not in the middle of it.
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_GT(chunks[0].size(), kModelChunkLimit);
    EXPECT_LT(chunks[0].size(), kModelChunkLimit + 1000);
    const Loaded loaded = load_chunks(chunks);
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    EXPECT_EQ(loaded.root->workbook.cell_count(), 45000u);
    // The last cell sits in the second chunk, and its full text survives the join at the chunk
    // boundary.
    EXPECT_EQ(loaded.root->workbook.find_cell(CellAddress::make(44999, 0, 0))->value.text_value(),
              long_text);
}

// ---------------------------------------------------------------------------
// Golden bytes

TEST(ModelStreamGolden, EmptyModel) {
    // A default ModelRoot must write exactly these bytes: the header and then every section in a
    // fixed order, each empty one still present with its own head.
    const ModelRoot root;
    const Bytes expected = join({
        // Header: magic, length 28, version 1, no sheets, cells, hint, names; word 0.
        {'Q', 'M', 'S', 'B', 28, 0, 0, 0, 1, 0, 0, 0, 0, 0,
         0,   0,   0,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 0},               // no cell layout records
        {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // annotations
        {12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // value pool
        {8, 0, 0, 0, 0, 0, 0, 0},               // external links
        {8, 0, 0, 0, 0, 0, 0, 0},               // DDE links
        {8, 0, 0, 0, 0, 0, 0, 0},               // labelled ranges
        {8, 0, 0, 0, 0, 0, 0, 0},               // defined names
        {0, 0, 0, 0},                           // no bindings
        {8, 0, 0, 0, 0, 0, 0, 0},               // data tables
        {8, 0, 0, 0, 0, 0, 0, 0},               // shared expressions
        {8, 0, 0, 0, 0, 0, 0, 0},               // templates
    });
    // The comparison runs both ways: the writer's bytes must equal the golden ones, and the golden
    // bytes must load as a model with no cells.
    EXPECT_EQ(write_model_bytes(root), expected);
    const Loaded loaded = load_bytes(expected);
    EXPECT_TRUE(loaded.result.ok());
    EXPECT_EQ(loaded.root->workbook.cell_count(), 0u);
}

// Pins the exact bytes of a model with one sheet, an input cell B3 holding the integer 7, and a
// formula cell C1 built from a number and a reference to B3.
TEST(ModelStreamGolden, SheetCellAndNodeRecords) {
    ModelBuilder b;
    b.add_sheet(u"S");
    Cell& input = b.set(u"B3", CellValue::integer(7));
    // kSilent is set here, yet the golden B3 record below carries the Input flag alone, so the
    // writer leaves kSilent out of the stream.
    input.set(kInput | kSilent);
    b.workbook().register_cell(input);
    b.set_formula_tree(u"C1",
                       make_arithmetic(ArithmeticOp::Add, make_number(1.5), b.cell_ref(u"B3", 3)));
    const Bytes bytes = b.bytes();

    const Bytes header = {'Q', 'M', 'S', 'B', 28, 0, 0, 0, 1, 0, 1, 0, 2, 0,
                          0,   0,   2,   0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The layout section is built field by field with ByteWriter, so its widths follow the
    // writer's helpers rather than a literal byte list.
    const Bytes layout =
        ByteWriter().u32(0).u32(2).u16(0).u16(1).u32(2).u32(2).u16(0).u16(2).u32(0).u32(0);
    const Bytes sheet = {32,   0,    0,    0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0,    0,    0,    0,    2,    0,    2,    0,    'S',  0,    'S',  0};
    const Bytes b3 = {40,   0,    0,    0,    0,    0, 0, 0,  // length, not interpreted
                      2,    0,    0,    0,    1,    0, 0, 0,  // B3 on sheet 0
                      5,    0,    0,    0,    0x10, 0, 0, 0,  // value bytes, flags: Input only
                      0xFF, 0xFF, 0xFF, 0xFF, 0,    0, 0, 0,  // no formula, no hyperlink
                      0,    0,    0,    0,    0,    0, 0, 0,  // no array range
                      1,    7,    0,    0,    0};             // Integer 7
    const Bytes c1 = {40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                      0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Bytes bindings = {0, 0, 0, 0};
    const Bytes templates = join({
        {8, 0, 0, 0, 1, 0, 0, 0},  // one template
        {16, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 0, 0, 0, 0},
        {12, 0, 25, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},        // + (root)
        {16, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F},  // 1.5, parent 0
        {24, 0, 35, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},  // $B$3
    });
    // at is the running position in the written bytes. expect_next compares the next slice with
    // the expected part and then moves past it, so the parts must be checked in stream order.
    size_t at = 0;
    auto expect_next = [&](const Bytes& part, const char* what) {
        // An ASSERT inside a lambda returns only from that lambda. A part that would run past the
        // end stops its own comparison, while the calls after it still run.
        ASSERT_LE(at + part.size(), bytes.size()) << what;
        EXPECT_EQ(Bytes(bytes.begin() + static_cast<ptrdiff_t>(at),
                        bytes.begin() + static_cast<ptrdiff_t>(at + part.size())),
                  part)
            << what;
        at += part.size();
    };
    expect_next(header, "header");
    expect_next(layout, "layout");
    expect_next(sheet, "sheet");
    at += 12 + 12 + 8 + 8 + 8 + 8;  // the empty tables from annotations to names
    expect_next(b3, "cell B3");
    expect_next(c1, "cell C1");
    expect_next(bindings, "bindings");
    at += 8 + 8;  // no data tables, no shared expressions
    expect_next(templates, "templates");
    // After the templates, the checked parts and skipped sections must end exactly at the end of
    // the stream, with no bytes left over.
    EXPECT_EQ(at, bytes.size());
}

// ---------------------------------------------------------------------------
// Edge cases of the format

TEST(ModelStreamEdges, HeaderOnlyIsAnEmptyModel) {
    // The header counts promise 5 cells, 2 names and 3 sheets, but nothing follows the header. The
    // load still succeeds and gives an empty model, so a stream that ends right after its header
    // counts as complete.
    StreamParts parts;
    parts.cell_count = 5;
    parts.name_count = 2;
    parts.sheet_count = 3;
    const Loaded loaded = load_bytes(parts.header());
    ASSERT_TRUE(loaded.result.ok());
    EXPECT_EQ(loaded.root->workbook.cell_count(), 0u);
    EXPECT_TRUE(loaded.root->sheets.empty());
}

// One header case: a label for the trace, the input bytes, and the status the load must report.
struct HeaderCase {
    const char* label;
    Bytes bytes;
    LoadStatus status;
};

TEST(ModelStreamEdges, HeaderIsChecked) {
    StreamParts wrong_magic;
    // Any magic value other than the expected one marks the input as not a model.
    wrong_magic.magic = 0x42534D52;
    StreamParts short_header;
    // A header length of 20 is below the 28 bytes every header has, so the input is not a model.
    short_header.header_length = 20;
    StreamParts long_header;
    // A header length of 36 with 8 filler bytes: the loader must skip the unknown 8 bytes and read
    // on from the declared end.
    long_header.header_length = 36;
    long_header.header_extra = Bytes(8, 0xAB);
    StreamParts overlong_header;
    // A header length near 2^32 points far past the input. It must be reported as Truncated,
    // without wrapping the offset arithmetic.
    overlong_header.header_length = 0xFFFFFFF0u;
    const HeaderCase cases[] = {
        {"nothing", {}, LoadStatus::NotAModel},
        {"shorter than a header", Bytes(27, 0), LoadStatus::NotAModel},
        {"zeros", Bytes(200, 0), LoadStatus::NotAModel},
        {"wrong magic", wrong_magic.bytes(), LoadStatus::NotAModel},
        {"header length below 28", short_header.bytes(), LoadStatus::NotAModel},
        {"longer header is skipped", long_header.bytes(), LoadStatus::Complete},
        {"header length beyond the stream", overlong_header.bytes(), LoadStatus::Truncated},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Loaded loaded = load_bytes(c.bytes);
        EXPECT_EQ(loaded.result.status, c.status) << ::testing::PrintToString(loaded.result);
        // Every status other than Complete must come with a message that explains it.
        if (c.status != LoadStatus::Complete) {
            EXPECT_FALSE(loaded.result.message.empty());
        }
    }
}

// Sheet records may be longer than their fields. The first record is padded to 40 bytes with 8
// unknown bytes, which the loader must skip to reach the next record.
TEST(ModelStreamEdges, LongerSheetRecordsAreAccepted) {
    StreamParts parts;
    parts.with_sheets({sheet_record(4, u"Data", u"wsData", 40, Bytes(8, 0x77)),
                       sheet_record(4, u"Other", u"x"), sheet_record(2, u"It's", u"")});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    // Three records but only two distinct sheet indexes. The second record for index 4 does not
    // replace the first.
    ASSERT_EQ(loaded.root->sheets.size(), 2u);
    EXPECT_EQ(loaded.root->sheets.at(4).name, u"Data");  // the first record of an index stays
    EXPECT_EQ(loaded.root->sheets.at(4).code_name, u"wsData");
    // The name It's is quoted with the inner apostrophe doubled, which is the form a reference to
    // that sheet needs.
    EXPECT_EQ(loaded.root->sheets.at(2).quoted_name, u"'It''s'");
}

// The formula index and the flags of a cell record decide which sets the cell joins when loaded,
// and what happens with deferred formulas and reference values.
TEST(ModelStreamEdges, DeferredFormulaIndexAndReferenceValues) {
    const RangeRef range{CellAddress::make(1, 1, 0), CellAddress::make(3, 2, 0)};
    StreamParts parts;
    // Fields per cell: address, value bytes, flags, formula index. The first cell is a deferred
    // input with formula 3. The second holds a reference value (kind byte 6 followed by a range)
    // and no formula. The third has formula 0 and several flags.
    parts.with_cells({
        {CellAddress::make(0, 0, 0), {}, kDeferredFormulaRecordFlag | kInput, 3},
        {CellAddress::make(1, 0, 0), ByteWriter().u8(6).range(range), 0, -1},
        {CellAddress::make(2, 0, 0), {}, kVolatile | kOnStack | kDirty | kTouched, 0},
    });
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Workbook& wb = loaded.root->workbook;
    const Cell* deferred = wb.find_cell(CellAddress::make(0, 0, 0));
    ASSERT_NE(deferred, nullptr);
    // A deferred formula index is kept on the cell but is not made active.
    EXPECT_EQ(deferred->deferred_formula(), 3);
    EXPECT_FALSE(deferred->has_active_formula());
    EXPECT_TRUE(wb.formula_cells.contains(*deferred));  // an input cell all the same

    const Cell* reference = wb.find_cell(CellAddress::make(1, 0, 0));
    ASSERT_TRUE(reference->value.is_reference());
    EXPECT_EQ(reference->value.range_value(), range);
    // A cell holding a reference value and formula index -1 does not join the formula set.
    EXPECT_FALSE(wb.formula_cells.contains(*reference));

    const Cell* formula = wb.find_cell(CellAddress::make(2, 0, 0));
    EXPECT_EQ(formula->formula_index(), 0);
    EXPECT_TRUE(wb.formula_cells.contains(*formula));
    EXPECT_TRUE(wb.volatile_cells.contains(*formula));
    // Besides the two set-membership flags the loader adds, only kVolatile and kTouched remain.
    // kOnStack and kDirty from the record are cleared on load.
    EXPECT_EQ(formula->flags & ~(kInFormulaSet | kInVolatileSet), kVolatile | kTouched);

    // Without the input flag a deferred cell stays out of the formula set.
    StreamParts plain;
    // The same deferred record with the input flag cleared.
    plain.with_cells({{CellAddress::make(0, 0, 0), {}, kDeferredFormulaRecordFlag, 3}});
    const Loaded second = load_bytes(plain.bytes());
    ASSERT_TRUE(second.result.ok());
    EXPECT_EQ(second.root->workbook.formula_cells.size(), 0u);
}

// A binding's nodes carry parent indexes; -1 starts a new root. Each root becomes one argument:
// the sum of 1 and B1, the number 2 and the text, which makes three arguments.
TEST(ModelStreamEdges, BindingRootsAndChildren) {
    const CellAddress a1 = CellAddress::make(0, 0, 0);
    const CellAddress b1 = CellAddress::make(0, 1, 0);
    StreamParts parts;
    parts.with_cells({{a1, {}, 0, 0}, {b1, ByteWriter().u8(1).i32(5), 0, -1}});
    parts.with_bindings(
        {binding_record(a1,
                        {arithmetic_node(-1, ArithmeticOp::Add), number_node(0, 1),
                         cell_ref_node(0, b1), number_node(-1, 2), text_node(-1, u"third")},
                        {b1, CellAddress::make(9, 9, 0)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Cell* cell = loaded.root->workbook.find_cell(a1);
    ASSERT_NE(cell->binding(), nullptr);
    const auto& args = cell->binding()->arguments;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0]->kind(), NodeKind::Arithmetic);
    ASSERT_EQ(args[0]->child_count(), 2u);
    EXPECT_EQ(args[0]->child(1)->kind(), NodeKind::CellRef);
    EXPECT_EQ(args[1]->kind(), NodeKind::Number);
    EXPECT_EQ(args[2]->kind(), NodeKind::Text);
    // The missing precedent (J10 was never stored) is left out.
    const Cell* precedent = loaded.root->workbook.find_cell(b1);
    // Only B1 is kept as a precedent, and the loader also adds A1 to B1's dependents, so the link
    // is kept in both directions.
    EXPECT_TRUE(cell->precedents().contains(precedent));
    EXPECT_EQ(cell->precedents().size(), 1u);
    EXPECT_TRUE(precedent->dependents.contains(cell));
}

TEST(ModelStreamEdges, PrecedentsAreWrittenByAddress) {
    // A cell keeps its precedents in memory order, which follows the order
    // the cells were made in; the stream must list them by address, or the
    // same workbook would write different bytes from run to run.
    const CellAddress d1 = CellAddress::make(0, 3, 0);
    std::vector<CellAddress> inputs;
    std::vector<CellRecord> cells;
    // The row counts down from 5 to 0, and each address goes to the front. inputs thus ends in
    // ascending order, A1 to A6, while the cells are created from A6 up to A1, the reverse order.
    for (uint32_t row = 6; row-- > 0;) {
        inputs.insert(inputs.begin(), CellAddress::make(row, 0, 0));
        cells.emplace_back(inputs.front(), ByteWriter().u8(1).i32(1));
    }
    cells.emplace_back(d1, Bytes{}, 0, 0);
    StreamParts parts;
    parts.with_cells(cells);
    // D1's binding lists all six inputs as precedents in ascending address order.
    parts.with_bindings({binding_record(d1, {number_node(-1, 1)}, inputs)});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    ASSERT_EQ(loaded.root->workbook.find_cell(d1)->precedents().size(), inputs.size());

    // The six addresses written back to back in ascending order. std::search finds this run in the
    // written stream only if the precedents were written sorted by address and not in creation
    // order.
    ByteWriter listed;
    for (const CellAddress& a : inputs) {
        listed.address(a);
    }
    const Bytes written = write_model_bytes(*loaded.root);
    const Bytes& expected = listed.data();
    EXPECT_NE(std::search(written.begin(), written.end(), expected.begin(), expected.end()),
              written.end());
}

// One binding names a cell that has no record, and another has a null address with no nodes. Both
// must be read in full and dropped without a failed load.
TEST(ModelStreamEdges, BindingOfAMissingCellIsReadAndDropped) {
    StreamParts parts;
    parts.with_bindings({binding_record(CellAddress::make(5, 5, 0), {number_node(-1, 1)},
                                        {CellAddress::make(6, 6, 0)}),
                         binding_record(CellAddress::null(), {}, {})});
    parts.with_templates({template_record({number_node(-1, 4)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    EXPECT_EQ(loaded.root->workbook.cell_count(), 0u);
    // The template section comes after the bindings, so its one template shows the reader stayed
    // in step past the dropped records.
    EXPECT_EQ(loaded.root->workbook.templates.size(), 1u);  // reading went on after it
}

TEST(ModelStreamEdges, BindingArgumentsAreBounded) {
    // A formula's text holds far fewer references than an argument list
    // counts; a stream giving one cell more (in one record or spread over
    // several) is damaged, not a reason to stop the process.
    const CellAddress a1 = CellAddress::make(0, 0, 0);
    // kMaxSize roots in one binding is the largest argument list allowed, and it loads in full.
    const std::vector<Bytes> most(ArgumentList::kMaxSize, number_node(-1, 1));
    StreamParts full;
    full.with_cells({{a1, {}, 0, 0}});
    full.with_bindings({binding_record(a1, most)});
    const Loaded loaded = load_bytes(full.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    EXPECT_EQ(loaded.root->workbook.find_cell(a1)->binding()->arguments.size(),
              ArgumentList::kMaxSize);
    StreamParts over;
    over.with_cells({{a1, {}, 0, 0}});
    // A second binding record for the same cell adds its roots to those already there. One more
    // root than kMaxSize must fail as Damaged, with a message about argument expressions.
    over.with_bindings({binding_record(a1, most), binding_record(a1, {number_node(-1, 2)})});
    const Loaded refused = load_bytes(over.bytes());
    EXPECT_EQ(refused.result.status, LoadStatus::Damaged)
        << ::testing::PrintToString(refused.result);
    EXPECT_NE(refused.result.message.find("argument expressions"), std::string::npos);
}

// Names may have no formula, may refer to a name stored later, or may refer to a name that does
// not exist.
TEST(ModelStreamEdges, NamesWithoutFormulaAndLaterNames) {
    StreamParts parts;
    // Empty has no nodes and an explicit id of 5. The other records take the default id, which
    // loads as -1. Twice refers to entry 2, stored after it. Lost refers to entry 17, which does
    // not exist.
    parts.with_names({name_record(u"Empty", {}, 5),
                      name_record(u"Twice", {arithmetic_node(-1, ArithmeticOp::Multiply),
                                             name_ref_node(0, 2), number_node(0, 2)}),
                      name_record(u"Base", {number_node(-1, 21)}),
                      name_record(u"Lost", {name_ref_node(-1, 17)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const NameTable& names = loaded.root->names;
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names.entry(0)->root, nullptr);
    EXPECT_EQ(names.entry(0)->id, 5);
    EXPECT_EQ(names.entry(1)->id, -1);
    const Node& later = *names.entry(1)->root->child(0);
    ASSERT_EQ(later.kind(), NodeKind::NameRef);
    // The reference in Twice points at Base's root, so name references are resolved only after all
    // names are read.
    EXPECT_EQ(later.as<NameRefNode>().target(), names.entry(2)->root.get());
    EXPECT_EQ(names.entry(3)->root->as<NameRefNode>().target(), nullptr);
    // find matches names without regard to case: base finds Base.
    EXPECT_EQ(names.find(u"base"), names.entry(2));
    const FormulaTextContext context{*loaded.root, nullptr, false};
    // In the text of Twice, the reference to Base shows as Base's own formula, 21, giving 21*2.
    EXPECT_EQ(utf8(formula_text(*names.entry(1)->root, context)), "21*2");
}

TEST(ModelStreamEdges, NamesDefinedThroughEachOtherLoad) {
    // A = B, B = A + 1: a circular definition of the workbook, which stands
    // for the error #NAME? wherever it is used; not a damaged model.
    StreamParts parts;
    // A refers to B, and B refers to A plus 1. The ring passes through names only.
    parts.with_names({name_record(u"A", {name_ref_node(-1, 1)}),
                      name_record(u"B", {arithmetic_node(-1, ArithmeticOp::Add),
                                         name_ref_node(0, 0), number_node(0, 1)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const FormulaTextContext context{*loaded.root, nullptr, false};
    // The text of A shows the circular definition as #NAME?.
    EXPECT_EQ(utf8(formula_text(*loaded.root->names.entry(0)->root, context)), "#NAME?");
    // The table keeps both definitions, to be written back as they came.
    EXPECT_EQ(loaded.root->names.entry(1)->root->kind(), NodeKind::Arithmetic);
}

// External links that name the same file are merged, and every reference in formulas is renumbered
// to follow the merge.
TEST(ModelStreamEdges, DuplicateExternalLinksAreKeptOnceAndReferencesFollow) {
    StreamParts parts;
    // The third link differs from the first only in case and in a trailing backslash, so it merges
    // into link 0. The fourth link then moves from index 3 to 2.
    parts.external_links = join({head8(4), external_link_record(u"C:\\Data", u"Book.xlsx"),
                                 external_link_record(u"D:\\", u"other.xlsx"),
                                 external_link_record(u"c:\\data\\", u"BOOK.XLSX"),
                                 external_link_record(u"E:\\x", u"third.xlsx")});
    parts.with_templates({template_record(
        {call_node(-1, u"SUM"), external_ref_node(0, 0, u"!A1"), external_ref_node(0, 2, u"!B1"),
         external_ref_node(0, 3, u"!C1"), external_ref_node(0, 9, u"!D1")})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const auto& links = loaded.root->external_links;
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].full_path, u"C:\\Data\\Book.xlsx");
    EXPECT_EQ(links[1].full_path, u"D:\\other.xlsx");
    EXPECT_EQ(links[2].full_path, u"E:\\x\\third.xlsx");
    const Node& call = *loaded.root->workbook.template_root(0);
    EXPECT_EQ(call.child(0)->as<ExternalRefNode>().link(), 0);
    EXPECT_EQ(call.child(1)->as<ExternalRefNode>().link(), 0);       // the duplicate
    EXPECT_EQ(call.child(2)->as<ExternalRefNode>().link(), 2);       // shifted down by one
    // Link 9 does not exist. Its reference keeps 0xFFFF and prints as #REF! in the formula text.
    EXPECT_EQ(call.child(3)->as<ExternalRefNode>().link(), 0xFFFF);  // no such link
    const FormulaTextContext context{*loaded.root, nullptr, false};
    EXPECT_EQ(utf8(formula_text(call, context)),
              "SUM('C:\\Data[Book.xlsx]A1,'C:\\Data[Book.xlsx]B1,'E:\\x[third.xlsx]C1,#REF!)");
}

// An array constant with 2 columns and 4 elements loads as 2 rows. The literal separates columns
// with commas and rows with semicolons.
TEST(ModelStreamEdges, ArrayConstants) {
    StreamParts parts;
    parts.with_templates({template_record(
        {array_node(-1, 2,
                    {number_node(-1, 1), text_node(-1, u"two"), boolean_node(-1, true),
                     error_node(-1, static_cast<int32_t>(ErrorCode::NA))})})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const CellValue& value = loaded.root->workbook.template_root(0)->as<ConstantNode>().value();
    ASSERT_TRUE(value.is_array());
    EXPECT_EQ(value.columns(), 2u);
    EXPECT_EQ(value.rows(), 2u);
    EXPECT_EQ(value_literal(value), u"{1,\"two\";TRUE,#N/A}");
}

TEST(ModelStreamEdges, WriterRefusesARecordItCannotExpress) {
    // 2048 numbers and the array's own fields exceed a record's 32767 bytes.
    ValueArray many(2048, 1);
    for (uint32_t c = 0; c < many.columns(); ++c) {
        many.cell(c, 0).set_number(1);
    }
    ModelBuilder b;
    b.add_sheet(u"S");
    b.add_template(make_array(many));
    // Since the array cannot fit in one record, the writer throws std::length_error rather than
    // write a length field that misstates the record.
    EXPECT_THROW(write_model_bytes(b.root()), std::length_error);
}

// Constants that no cell value can hold load without failing. NaN and negative infinity become
// 0.0, and an unknown error code becomes an empty value.
TEST(ModelStreamEdges, ConstantsThatCannotBeValuesLoadQuietly) {
    StreamParts parts;
    parts.with_templates({template_record(
        {call_node(-1, u"F"), number_node(0, std::numeric_limits<double>::quiet_NaN()),
         number_node(0, -std::numeric_limits<double>::infinity()), error_node(0, 12345),
         cell_ref_node(0, CellAddress::null()), name_ref_node(0, 3), node(18, 0)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Node& call = *loaded.root->workbook.template_root(0);
    // Six children: the raw record of kind 18 loads as a Missing node.
    ASSERT_EQ(call.child_count(), 6u);
    EXPECT_EQ(call.child(0)->as<ConstantNode>().value().number_value(), 0.0);
    EXPECT_EQ(call.child(1)->as<ConstantNode>().value().number_value(), 0.0);
    EXPECT_TRUE(call.child(2)->as<ConstantNode>().value().is_empty());
    // A null cell address gives a reference node with no cell. The count below shows that no cell
    // is created for it.
    EXPECT_EQ(call.child(3)->as<CellRefNode>().cell(), nullptr);
    EXPECT_EQ(call.child(4)->as<NameRefNode>().target(), nullptr);
    EXPECT_EQ(call.child(5)->kind(), NodeKind::Missing);
    EXPECT_EQ(loaded.root->workbook.cell_count(), 0u);
}

// Records of unknown kind are skipped with their payload, and no node is made for them. The first
// two roots vanish, so the call becomes the template's root.
TEST(ModelStreamEdges, UnknownNodeTypesCreateNoNode) {
    StreamParts parts;
    parts.with_templates(
        {template_record({node(23, -1, Bytes(4, 0)), node(99, -1), call_node(-1, u"NOW"),
                          node(1000, 2, Bytes(40, 1)), number_node(2, 1)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Node* root = loaded.root->workbook.template_root(0);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind(), NodeKind::Call);
    EXPECT_EQ(root->child_count(), 1u);
}

// Five data table ranges, of which only one is kept. good has its corners reversed, half lacks a
// corner, split spans two sheets, one range is null, and the last equals good once normalized.
TEST(ModelStreamEdges, DataTablesNeedWholeRanges) {
    const RangeRef good{CellAddress::make(5, 5, 0), CellAddress::make(1, 1, 0)};
    const RangeRef half{CellAddress::make(0, 0, 0), CellAddress::null()};
    const RangeRef split{CellAddress::make(0, 0, 0), CellAddress::make(3, 3, 1)};
    StreamParts parts;
    parts.data_tables = ByteWriter()
                            .u32(8)
                            .u32(5)
                            .range(good)
                            .range(half)
                            .range(split)
                            .range(RangeRef::null())
                            .range(normalize_range(good));
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const auto& tables = loaded.root->workbook.data_table_ranges;
    ASSERT_EQ(tables.size(), 1u);
    // The kept range is normalized with first at row 1, column 1 and last at row 5, column 5. The
    // normalized duplicate adds no second entry.
    EXPECT_TRUE(tables[0].first.same_cell(CellAddress::make(1, 1, 0)));
    EXPECT_TRUE(tables[0].last.same_cell(CellAddress::make(5, 5, 0)));
}

// Layout spans give a sheet, a column, and a first and last row. A span whose last row is before
// its first, or that runs past a 65536-row block, is skipped without failing the load.
TEST(ModelStreamEdges, LayoutSpansThatWrapOrCrossBlocksAreSkipped) {
    StreamParts parts;
    parts.layout = layout_section({{0, 0, 0, 0xFFFFFFFFu},
                                   {0, 1, 10, 2},
                                   {0, 2, 65530, 65540},
                                   {0, 3, 4, 8},
                                   {0xFFFF, 0x7FFF, 0, 1}});
    parts.with_cells({{CellAddress::make(5, 0, 0), ByteWriter().u8(1).i32(1), 0, -1},
                      {CellAddress::make(6, 3, 0), ByteWriter().u8(1).i32(2), 0, -1}});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Workbook& wb = loaded.root->workbook;
    EXPECT_EQ(wb.find_cell(CellAddress::make(5, 0, 0))->value.integer_value(), 1);
    EXPECT_EQ(wb.find_cell(CellAddress::make(6, 3, 0))->value.integer_value(), 2);
    // No cell is made at the row the span up to 0xFFFFFFFF would have reached.
    EXPECT_EQ(wb.find_cell(CellAddress::make(0xFFFFF, 0, 0)), nullptr);
    std::string blocks;
    wb.index.for_each_block([&](uint16_t s, uint16_t c, uint32_t f, uint32_t l) {
        blocks += std::to_string(s) + ":" + std::to_string(c) + ":" + std::to_string(f) + "-" +
                  std::to_string(l) + " ";
    });
    // Column 0's block spans only row 5, where its one cell lies, since the span over the whole
    // range was skipped. The blocks list in sheet, column, row order.
    EXPECT_EQ(blocks, "0:0:5-5 0:3:4-8 ");
}

TEST(ModelStreamEdges, AFewBytesClaimLittleMemory) {
    // Layout records of whole 65536-row blocks: 12 bytes may not reserve
    // 512 KB each. What the spans reserve stays within the stream's size.
    std::vector<std::tuple<uint16_t, uint16_t, uint32_t, uint32_t>> spans;
    for (uint16_t column = 0; column < 400; ++column) {
        spans.emplace_back(0, column, 0, 65535);
    }
    StreamParts layout;
    layout.layout = layout_section(spans);
    const Bytes small = layout.bytes();
    const Loaded declared = load_bytes(small);
    ASSERT_TRUE(declared.result.ok()) << ::testing::PrintToString(declared.result);
    // The index may hold at most as many cell pointers as the stream has bytes, however many
    // whole-block spans the layout declares.
    EXPECT_LE(declared.root->workbook.index.slot_count() * sizeof(Cell*), small.size());

    // Cells at the top and the bottom of a block, column after column: each
    // pair of 40-byte records would spread the index over 512 KB. Loading
    // stops with a clear message once the index outgrows a generous bound
    // (64 MiB, or 64 bytes per byte of the stream beyond it).
    std::vector<CellRecord> cells;
    // 300 columns with cells in rows 0 and 65535 give 600 small records, each pair spanning a
    // whole block.
    for (uint16_t column = 0; column < 300; ++column) {
        cells.emplace_back(CellAddress::make(0, column, 0), ByteWriter().u8(1).i32(1));
        cells.emplace_back(CellAddress::make(65535, column, 0), ByteWriter().u8(1).i32(2));
    }
    StreamParts spread;
    spread.with_cells(cells);
    const Bytes bytes = spread.bytes();
    // The stream stays under 40000 bytes, so the bound that applies is the 64 MiB floor and not
    // the per-byte one.
    ASSERT_LT(bytes.size(), 40000u);
    const Loaded loaded = load_bytes(bytes);
    // Loading stops as Damaged with this exact message, not by running out of memory.
    EXPECT_EQ(loaded.result.status, LoadStatus::Damaged);
    EXPECT_EQ(loaded.result.message, "the cells lie too far apart for the size of the stream");
    // Even after the failure, the index must stay below 72 MiB: the 64 MiB bound plus some margin.
    EXPECT_LT(loaded.root->workbook.index.footprint(), size_t{72} << 20);
}

// Each record adds a hyperlink text and the raw bytes of an array range field to the cell fields:
// address, value, flags and formula index.
TEST(ModelStreamEdges, ArrayRangesAndHyperlinksOfCells) {
    const RangeRef range{CellAddress::make(0, 0, 0), CellAddress::make(1, 1, 0)};
    StreamParts parts;
    parts.with_cells({
        // A longer range field: the surplus is skipped.
        {range.first, {}, kArrayFormula, 0, u"http://a.b/", ByteWriter().range(range).u32(0xDEAD)},
        // Half a range: the missing corner stays null, so no range is kept.
        {range.last,
         {},
         kArrayFormula,
         -1,
         u"#Sheet1!A1",
         ByteWriter().address(range.first).data()},
        // A range on two sheets is kept only where a binding exists already.
        {CellAddress::make(0, 1, 0),
         {},
         kArrayFormula,
         0,
         {},
         ByteWriter().address(range.first).address(CellAddress::make(1, 1, 1))},
    });
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Workbook& wb = loaded.root->workbook;
    const Cell* anchor = wb.find_cell(range.first);
    // The anchor keeps the two-corner range. The extra 4 bytes after it were skipped.
    EXPECT_EQ(anchor->array_range(), range);
    EXPECT_EQ(anchor->hyperlink()->kind, HyperlinkInfo::kWeb);
    const Cell* half = wb.find_cell(range.last);
    EXPECT_EQ(half->binding(), nullptr);
    // A location hyperlink has its leading # removed, and the kind of the anchor's link is taken
    // from its text.
    EXPECT_EQ(half->hyperlink()->location, u"Sheet1!A1");
    const Cell* split = wb.find_cell(CellAddress::make(0, 1, 0));
    ASSERT_NE(split->binding(), nullptr);
    // The third cell has formula 0, so its binding exists, but its range with corners on two
    // sheets is not kept.
    EXPECT_FALSE(split->array_range().is_valid());
}

// Shared expressions and templates are referred to by index. A template keeps its raw bytes and
// only its first tree.
TEST(ModelStreamEdges, SharedExpressionsAndTemplatesByIndex) {
    StreamParts parts;
    // Two shared roots: the number 1, and a negation whose child refers to shared expression 0.
    parts.with_shared(
        {number_node(-1, 1), arithmetic_node(-1, ArithmeticOp::Negate), shared_ref_node(1, 0)});
    // Template 0 refers to shared 1 and carries the extra bytes 9 and 8. Template 1 is empty.
    // Template 2 has two roots, of which only the first, a reference to template 0, is kept.
    parts.with_templates({template_record({shared_ref_node(-1, 1)}, {9, 8}), template_record({}),
                          template_record({template_ref_node(-1, 0), number_node(-1, 5)})});
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    const Workbook& wb = loaded.root->workbook;
    ASSERT_EQ(wb.shared_expressions.size(), 2u);
    ASSERT_EQ(wb.templates.size(), 3u);
    EXPECT_EQ(wb.templates[0].bytes, (Bytes{9, 8}));
    // An empty template keeps its slot with a null root, so later templates keep their indexes.
    EXPECT_EQ(wb.templates[1].root, nullptr);
    EXPECT_EQ(wb.templates[2].index, 2);
    EXPECT_EQ(wb.templates[2].root->kind(), NodeKind::TemplateRef);  // the first tree only
    const FormulaTextContext context{*loaded.root, nullptr, false};
    // The text follows template 2 to template 0, then to shared 1, then to shared 0, giving -1.
    EXPECT_EQ(utf8(formula_text(*wb.templates[2].root, context)), "-1");
}

// ---------------------------------------------------------------------------
// Damaged and hostile records

struct DamageCase {
    const char* label;
    Bytes bytes;
    LoadStatus status;
};

// Loads each case and checks its status. The reported offset must never lie past the input, and
// every status other than Complete must carry a message.
void expect_statuses(const std::vector<DamageCase>& cases) {
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.label);
        const Loaded loaded = load_bytes(c.bytes);
        EXPECT_EQ(loaded.result.status, c.status) << ::testing::PrintToString(loaded.result);
        EXPECT_LE(loaded.result.offset, c.bytes.size());
        if (c.status != LoadStatus::Complete) {
            EXPECT_FALSE(loaded.result.message.empty());
        }
    }
}

// A stream whose only content is this one sheet record.
Bytes with_sheet(const Bytes& record) {
    return StreamParts().with_sheets({record}).bytes();
}

// A stream with one template made of the given nodes.
Bytes with_template(const std::vector<Bytes>& nodes) {
    return StreamParts().with_templates({template_record(nodes)}).bytes();
}

// Builds the name record by hand, so the formula length field counts the given bytes exactly.
// Malformed node bytes can then sit inside a name whose own framing is sound.
Bytes with_name_formula(const Bytes& formula) {
    return StreamParts()
        .with_names({ByteWriter()
                         .u16(12)
                         .u16(2)
                         .i32(-1)
                         .u32(static_cast<uint32_t>(formula.size()))
                         .text(u"N")
                         .bytes(formula)})
        .bytes();
}

TEST(ModelStreamDamage, RecordLengths) {
    Bytes negative_sheet = sheet_record(0, u"S", u"S");
    negative_sheet[1] = 0x80;  // length 0x8020 reads as negative
    Bytes negative_name = sheet_record(0, u"S", u"S");
    // Per the case labels, this byte and the one below make the sheet name length and the code
    // name length negative.
    negative_name[29] = 0x80;
    Bytes negative_code = sheet_record(0, u"S", u"S");
    negative_code[31] = 0xFF;
    StreamParts short_cell;
    short_cell.cell_count = 1;
    // A cell record claiming 24 bytes, with 20 zero bytes after its length: less than the fixed
    // cell fields need.
    short_cell.cells = ByteWriter().u32(24).zeros(20);
    StreamParts short_head;
    // A section head claiming 4 bytes, too few for its own fields.
    short_head.pool = ByteWriter().u32(4).u32(0).u32(0);
    StreamParts long_pool;
    // The pool claims 1000 bytes of data, but only one byte follows.
    long_pool.pool = ByteWriter().u32(12).u32(1).u32(1000).u8(0);
    // Throughout these cases, a length too short for its record's fields, zero or negative is
    // Damaged. A length that points past the end of the input is Truncated.
    expect_statuses({
        {"negative sheet record length", with_sheet(negative_sheet), LoadStatus::Damaged},
        {"sheet record shorter than its fields", with_sheet(sheet_record(0, u"S", u"S", 16)),
         LoadStatus::Damaged},
        {"sheet record of length 0", with_sheet(sheet_record(0, u"S", u"S", 0)),
         LoadStatus::Damaged},
        {"sheet record beyond the stream", with_sheet(sheet_record(0, u"S", u"S", 30000)),
         LoadStatus::Truncated},
        {"negative sheet name length", with_sheet(negative_name), LoadStatus::Damaged},
        {"negative code name length", with_sheet(negative_code), LoadStatus::Damaged},
        {"cell record shorter than its fields", short_cell.bytes(), LoadStatus::Damaged},
        {"section head shorter than its fields", short_head.bytes(), LoadStatus::Damaged},
        {"value pool data beyond the stream", long_pool.bytes(), LoadStatus::Truncated},
        {"node record shorter than its prefix", with_template({node(17, -1, {}, 4)}),
         LoadStatus::Damaged},
        {"node record shorter than its fields", with_template({node(17, -1, Bytes(4, 0), 12)}),
         LoadStatus::Damaged},
        {"node record of length 0 in a name", with_name_formula(node(18, -1, {}, 0)),
         LoadStatus::Damaged},
        {"node record overrunning its name", with_name_formula(node(18, -1, Bytes(8, 0), 24)),
         LoadStatus::Damaged},
        {"negative node record length", with_template({node(30, -1, Bytes(8, 0), 0x8010)}),
         LoadStatus::Damaged},
        {"node record beyond the stream", with_template({node(30, -1, {}, 3000)}),
         LoadStatus::Truncated},
    });
}

// Each case sets one length or count far beyond what the input holds. All must stop as Truncated,
// so every such field is checked against the bytes that remain rather than trusted.
TEST(ModelStreamDamage, LengthsBeyondTheStream) {
    StreamParts annotation;
    annotation.annotations = ByteWriter()
                                 .u32(12)
                                 .u32(1)
                                 .u32(0)
                                 .u32(8)
                                 .u32((1u << 24) | 1)
                                 .u32(32)
                                 .u16(0)
                                 .u16(0)
                                 .address(CellAddress::null())
                                 .u32(0xFFFFFFF0u)
                                 .u32(0)
                                 .u32(0)
                                 .u32(0);
    StreamParts dde;
    dde.dde_links =
        ByteWriter().u32(8).u32(1).u32(12).u16(0).u16(0).u32(1).u32(12).u32(0x80000000u).u32(0);
    StreamParts addresses;
    addresses.dde_links =
        ByteWriter().u32(8).u32(1).u32(12).u16(0).u16(0).u32(1).u32(12).u32(0).u32(0x20000000u);
    StreamParts link;
    link.cell_count = 1;
    link.cells = ByteWriter()
                     .u32(40)
                     .u32(0)
                     .address(CellAddress::make(0, 0, 0))
                     .u32(0)
                     .u32(0)
                     .i32(-1)
                     .u32(0x80000000u)
                     .u32(0)
                     .u32(0);
    StreamParts value;
    value.cell_count = 1;
    value.cells = ByteWriter()
                      .u32(40)
                      .u32(0)
                      .address(CellAddress::make(0, 0, 0))
                      .u32(0xFFFFFFFFu)
                      .u32(0)
                      .i32(-1)
                      .u32(0)
                      .u32(0)
                      .u32(0);
    StreamParts array_range;
    array_range.cell_count = 1;
    array_range.cells = ByteWriter()
                            .u32(40)
                            .u32(0)
                            .address(CellAddress::make(0, 0, 0))
                            .u32(0)
                            .u32(0)
                            .i32(-1)
                            .u32(0)
                            .u32(0xFFFFFF00u)
                            .u32(0);
    StreamParts precedents;
    precedents.with_cells({{CellAddress::make(0, 0, 0), {}, 0, 0}});
    precedents.bindings = ByteWriter()
                              .u32(1)
                              .u32(24)
                              .u32(0)
                              .address(CellAddress::make(0, 0, 0))
                              .u32(0)
                              .u32(0x40000000u);
    StreamParts template_bytes;
    template_bytes.templates = ByteWriter().u32(8).u32(1).u32(16).i32(-1).u32(0).u32(0xFFFFFFFFu);
    StreamParts name_formula;
    name_formula.name_count = 1;
    name_formula.names = join({head8(0), ByteWriter().u16(12).u16(0).i32(-1).u32(0xFFFFFF00u)});
    StreamParts counts;
    counts.sheet_count = 0xFFFF;
    counts.cell_count = 0xFFFFFFFFu;
    counts.name_count = 0xFFFFFFFFu;
    counts.formula_hint = 0xFFFFFFFFu;
    // The header counts are at their maximum, and the layout section claims 0xFFFFFFFF records.
    counts.layout = ByteWriter().u32(0).u32(0xFFFFFFFFu);
    expect_statuses({
        {"annotation text", annotation.bytes(), LoadStatus::Truncated},
        {"DDE item text", dde.bytes(), LoadStatus::Truncated},
        {"DDE item addresses", addresses.bytes(), LoadStatus::Truncated},
        {"hyperlink", link.bytes(), LoadStatus::Truncated},
        {"cell value", value.bytes(), LoadStatus::Truncated},
        {"array range", array_range.bytes(), LoadStatus::Truncated},
        {"precedents", precedents.bytes(), LoadStatus::Truncated},
        {"template bytes", template_bytes.bytes(), LoadStatus::Truncated},
        {"name formula", name_formula.bytes(), LoadStatus::Truncated},
        {"record counts", counts.bytes(), LoadStatus::Truncated},
    });
}

// A reference node's record may take 1024 bytes, and no more.
TEST(ModelStreamDamage, LinkRecordsOverTheirLimit) {
    expect_statuses({
        {"external reference over 1024 bytes",
         with_template({external_ref_node(-1, 0, TextString(520, u'x'))}), LoadStatus::Damaged},
        {"DDE reference over 1024 bytes",
         with_template({dde_node(-1, 0, 0, TextString(510, u'x'))}), LoadStatus::Damaged},
        {"external reference of 1024 bytes",
         with_template({external_ref_node(-1, 0, TextString(507, u'x'))}), LoadStatus::Complete},
    });
}

// A node's parent must be an earlier node that can hold children. It may not be the node itself, a
// later node, an index out of range or below -1, a leaf, a forwarding node, or an unknown record.
TEST(ModelStreamDamage, ParentIndexes) {
    expect_statuses({
        {"parent after the node", with_template({number_node(1, 1), number_node(-1, 2)}),
         LoadStatus::Damaged},
        {"parent is the node itself", with_template({call_node(0, u"F")}), LoadStatus::Damaged},
        {"parent out of range", with_template({call_node(-1, u"F"), number_node(7, 1)}),
         LoadStatus::Damaged},
        {"parent below -1", with_template({call_node(-1, u"F"), number_node(-2, 1)}),
         LoadStatus::Damaged},
        {"parent is a leaf", with_template({number_node(-1, 1), number_node(0, 2)}),
         LoadStatus::Damaged},
        {"parent is a forwarding node", with_template({name_ref_node(-1, 0), number_node(0, 2)}),
         LoadStatus::Damaged},
        {"parent is an unknown record", with_template({node(99, -1), number_node(0, 2)}),
         LoadStatus::Damaged},
        {"parent in an earlier tree",
         with_template({call_node(-1, u"F"), call_node(-1, u"G"), number_node(0, 1)}),
         LoadStatus::Complete},
    });
}

// An array constant needs at least one column and a whole number of rows. Its elements must be
// constants that fit within the array. Operators must be known kinds, and nesting depth has a
// limit.
TEST(ModelStreamDamage, ArrayConstantsAndOperators) {
    const Bytes one = number_node(-1, 1);
    expect_statuses({
        {"no columns", with_template({array_node(-1, 0, {one, one})}), LoadStatus::Damaged},
        {"no elements", with_template({array_node(-1, 2, {})}), LoadStatus::Damaged},
        {"partial row", with_template({array_node(-1, 2, {one, one, one})}), LoadStatus::Damaged},
        {"element of another kind", with_template({array_node(-1, 1, {call_node(-1, u"F")})}),
         LoadStatus::Damaged},
        {"element cut short",
         with_template({array_node(-1, 1, {Bytes(one.begin(), one.end() - 1)})}),
         LoadStatus::Damaged},
        {"element longer than the array",
         with_template({array_node(-1, 1, {node(17, -1, Bytes(8, 0), 40)})}), LoadStatus::Damaged},
        {"unknown arithmetic operator", with_template({node(25, -1, Bytes{9, 0, 0, 0})}),
         LoadStatus::Damaged},
        {"arithmetic operator 0", with_template({node(25, -1, Bytes{0, 0, 0, 0})}),
         LoadStatus::Damaged},
        {"unknown comparison operator", with_template({node(33, -1, Bytes{7, 0, 0, 0})}),
         LoadStatus::Damaged},
        {"deep but acceptable", with_template([] {
             std::vector<Bytes> chain;
             // 4000 nested negations load, while 5000 below fail as Damaged, so the depth limit
             // lies between them.
             for (int i = 0; i < 4000; ++i) {
                 chain.push_back(arithmetic_node(i - 1, ArithmeticOp::Negate));
             }
             return chain;
         }()),
         LoadStatus::Complete},
        {"too deep", with_template([] {
             std::vector<Bytes> chain;
             for (int i = 0; i < 5000; ++i) {
                 chain.push_back(arithmetic_node(i - 1, ArithmeticOp::Negate));
             }
             return chain;
         }()),
         LoadStatus::Damaged},
    });
}

// Templates, shared expressions and names may not reach themselves through one another.
// Placeholders are allowed inside templates, but a binding argument may not reach one, directly or
// through a name or a shared expression.
TEST(ModelStreamDamage, FormulasThatReachThemselves) {
    const CellAddress a1 = CellAddress::make(0, 0, 0);
    StreamParts self_template;
    self_template.with_templates({template_record(
        {arithmetic_node(-1, ArithmeticOp::Add), template_ref_node(0, 0), number_node(0, 1)})});
    StreamParts template_cycle;
    template_cycle.with_templates(
        {template_record({template_ref_node(-1, 1)}), template_record({template_ref_node(-1, 0)})});
    StreamParts shared_cycle;
    shared_cycle.with_shared({shared_ref_node(-1, 1), shared_ref_node(-1, 0)});
    StreamParts through_name;
    through_name.with_names({name_record(u"N", {template_ref_node(-1, 0)})});
    through_name.with_templates({template_record({name_ref_node(-1, 0)})});
    StreamParts argument_in_argument;
    argument_in_argument.with_cells({{a1, {}, 0, 0}});
    argument_in_argument.with_bindings({binding_record(
        a1, {arithmetic_node(-1, ArithmeticOp::Add), argument_node(0, 0), number_node(0, 1)})});
    // The template's placeholder is allowed there. The damage is the placeholder inside the
    // binding argument.
    argument_in_argument.with_templates({template_record({argument_node(-1, 0)})});
    StreamParts argument_through_name;
    argument_through_name.with_names({name_record(u"P", {argument_node(-1, 0)})});
    argument_through_name.with_cells({{a1, {}, 0, 0}});
    argument_through_name.with_bindings({binding_record(a1, {name_ref_node(-1, 0)})});
    argument_through_name.with_templates({template_record({argument_node(-1, 0)})});
    StreamParts argument_through_shared;
    argument_through_shared.with_shared({argument_node(-1, 0)});
    argument_through_shared.with_cells({{a1, {}, 0, 0}});
    argument_through_shared.with_bindings({binding_record(a1, {shared_ref_node(-1, 0)})});
    StreamParts placeholders_in_templates;
    placeholders_in_templates.with_shared({argument_node(-1, 1)});
    placeholders_in_templates.with_names({name_record(u"Q", {argument_node(-1, 0)})});
    placeholders_in_templates.with_cells({{a1, {}, 0, 0}});
    // The binding refers to template 1, which holds only a number. The placeholders in template 0,
    // shared 0 and name Q are never reached from an argument, so the model is complete.
    placeholders_in_templates.with_bindings(
        {binding_record(a1, {number_node(-1, 1), template_ref_node(-1, 1)})});
    placeholders_in_templates.with_templates(
        {template_record({call_node(-1, u"F"), argument_node(0, 0), shared_ref_node(0, 0),
                          name_ref_node(0, 0)}),
         template_record({number_node(-1, 5)})});
    expect_statuses({
        {"template refers to itself", self_template.bytes(), LoadStatus::Damaged},
        {"two templates refer to each other", template_cycle.bytes(), LoadStatus::Damaged},
        {"shared expressions refer to each other", shared_cycle.bytes(), LoadStatus::Damaged},
        {"template and name refer to each other", through_name.bytes(), LoadStatus::Damaged},
        {"placeholder inside an argument", argument_in_argument.bytes(), LoadStatus::Damaged},
        {"placeholder reached through a name", argument_through_name.bytes(), LoadStatus::Damaged},
        {"placeholder reached through a shared expression", argument_through_shared.bytes(),
         LoadStatus::Damaged},
        {"placeholders where they belong", placeholders_in_templates.bytes(), LoadStatus::Complete},
    });
}

// Unknown value kinds and pools with fewer values than their count are Damaged. A cell record with
// a null address is skipped.
TEST(ModelStreamDamage, InvalidValues) {
    StreamParts pool;
    // The pool counts two values in 6 bytes: an integer, then a kind byte the loader does not
    // know.
    pool.pool = ByteWriter().u32(12).u32(2).u32(6).u8(1).i32(3).u8(0x0C);
    StreamParts pool_count;
    // The pool counts three values, but its 2 data bytes hold only two.
    pool_count.pool = ByteWriter().u32(12).u32(3).u32(2).u8(0).u8(0);
    StreamParts cell;
    cell.with_cells({{CellAddress::make(0, 0, 0), Bytes{0x0C, 0, 0, 0, 0}, 0, -1}});
    StreamParts short_reference;
    // A reference value with only 4 bytes after its kind, too few for a range.
    short_reference.with_cells({{CellAddress::make(0, 0, 0), Bytes{6, 0, 0, 0, 0}, 0, -1}});
    StreamParts null_cell;
    null_cell.with_cells({{CellAddress::null(), ByteWriter().u8(1).i32(1), 0, -1},
                          {CellAddress::make(0, 0, 0), ByteWriter().u8(1).i32(2), 0, -1}});
    expect_statuses({
        {"pool value of unknown kind", pool.bytes(), LoadStatus::Damaged},
        {"pool holds fewer values than counted", pool_count.bytes(), LoadStatus::Damaged},
        {"cell value of unknown kind", cell.bytes(), LoadStatus::Damaged},
        {"reference value cut short", short_reference.bytes(), LoadStatus::Damaged},
        {"cell record without an address is skipped", null_cell.bytes(), LoadStatus::Complete},
    });
}

}  // namespace
}  // namespace vornix

// ---------------------------------------------------------------------------
// Large tables: the checks run in time linear in the stream.

namespace vornix {
namespace {

// 20000 records per table, enough that a check repeated for each record would take far longer than
// one pass.
constexpr uint32_t kMany = 20000;

// Following each template reference anew would cost time in proportion to the chain's length for
// every template. The test expects the chain to be checked once, in linear time.
TEST(ModelStreamScale, LongChainsOfTemplatesAreCheckedOnce) {
    // T0 -> T1 -> ... -> T(n-1); the last one holds a placeholder, so a
    // cell argument that refers to T0 reaches a placeholder.
    auto chain = [](bool placeholder_at_end) {
        std::vector<Bytes> templates;
        for (uint32_t i = 0; i + 1 < kMany; ++i) {
            templates.push_back(template_record({template_ref_node(-1, i + 1)}));
        }
        templates.push_back(
            template_record({placeholder_at_end ? argument_node(-1, 0) : number_node(-1, 1)}));
        const CellAddress a1 = CellAddress::make(0, 0, 0);
        StreamParts parts;
        parts.with_cells({{a1, {}, 0, 0}});
        parts.with_bindings({binding_record(a1, {template_ref_node(-1, 0)})});
        parts.with_templates(templates);
        return parts.bytes();
    };
    // The binding's argument reaches the placeholder only after 20000 template steps, and that is
    // still reported as Damaged.
    EXPECT_EQ(load_bytes(chain(true)).result.status, LoadStatus::Damaged);
    const Loaded sound = load_bytes(chain(false));
    ASSERT_TRUE(sound.result.ok()) << ::testing::PrintToString(sound.result);
    EXPECT_EQ(sound.root->workbook.templates.size(), kMany);
}

TEST(ModelStreamScale, RingsOfNamesAreCircularDefinitionsNotDamage) {
    // Name i refers to name i + 1 and to name 0: every name closes a cycle.
    std::vector<Bytes> names;
    for (uint32_t i = 0; i < kMany; ++i) {
        // Each name has a raw root of kind 21 with two name references as children: one to the
        // next name in the ring and one to name 0.
        names.push_back(name_record(
            u"N", {node(21, -1), name_ref_node(0, (i + 1) % kMany), name_ref_node(0, 0)}));
    }
    StreamParts parts;
    parts.with_names(names);
    const Loaded ring = load_bytes(parts.bytes());
    // Rings of names are circular definitions, so the model loads as complete.
    ASSERT_TRUE(ring.result.ok()) << ::testing::PrintToString(ring.result);
    // The same ring through one template is a damaged model.
    names.back() = name_record(u"N", {template_ref_node(-1, 0)});
    parts.with_names(names);
    parts.with_templates({template_record({name_ref_node(-1, 0)})});
    EXPECT_EQ(load_bytes(parts.bytes()).result.status, LoadStatus::Damaged);
}

TEST(ModelStreamScale, ManyLinksAddressesAndTables) {
    std::vector<Bytes> links;
    for (uint32_t i = 0; i < kMany; ++i) {
        // Every link twice, the second time in capitals.
        const TextString file = u"book" + integer_text(i / 2) + (i % 2 == 0 ? u".xlsx" : u".XLSX");
        links.push_back(external_link_record(u"C:\\d", file));
    }
    StreamParts parts;
    parts.external_links = join({head8(kMany), join_all(links)});
    ByteWriter dde;
    // One DDE item with 5 * kMany addresses. Each row from 0 to kMany - 1 appears five times.
    dde.u32(8).u32(1).u32(12).u16(0).u16(0).u32(1).u32(12).u32(0).u32(5 * kMany);
    for (uint32_t i = 0; i < 5 * kMany; ++i) {
        dde.address(CellAddress::make(i % kMany, 0, 0));
    }
    parts.dde_links = dde;
    ByteWriter tables;
    tables.u32(8).u32(2 * kMany);
    for (uint32_t i = 0; i < 2 * kMany; ++i) {
        const uint32_t row = i % kMany;
        // Every range appears twice, once for i and once for i + kMany.
        tables.range({CellAddress::make(row, 0, 0), CellAddress::make(row + 1, 1, 0)});
    }
    parts.data_tables = tables;
    const Loaded loaded = load_bytes(parts.bytes());
    ASSERT_TRUE(loaded.result.ok()) << ::testing::PrintToString(loaded.result);
    // The 20000 links merge into 10000. Entry 7 keeps the first spelling, lower case, because the
    // capital spelling comes after it.
    EXPECT_EQ(loaded.root->external_links.size(), kMany / 2);
    EXPECT_EQ(loaded.root->external_links[7].file_name, u"book7.xlsx");
    ASSERT_EQ(loaded.root->dde_links.size(), 1u);
    // The repeated addresses collapse to kMany distinct cells, and the doubled table ranges to
    // kMany ranges.
    EXPECT_EQ(loaded.root->dde_links[0].items[0].cells.size(), kMany);
    EXPECT_EQ(loaded.root->workbook.data_table_ranges.size(), kMany);
}

}  // namespace
}  // namespace vornix
