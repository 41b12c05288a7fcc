// Writing a model stream in the layouts the loader reads. The output is cut
// into chunks between records, so that a large model is never held as one
// buffer by whoever stores the pieces.

#include <algorithm>
#include <functional>
#include <tuple>
#include <utility>

#include "engine/model/compressed_block.h"
#include "engine/model/model_stream.h"
#include "engine/model/node_records.h"
#include "engine/values/byte_io.h"
#include "engine/values/serialized_value.h"

namespace vornix {
namespace {

/// Writes records into the current chunk; a full chunk goes to the sink.
///
/// Numbers are gathered in a small staging array and reach the chunk a
/// record (or a text) at a time: appending to the vector byte by byte makes
/// the compiler reload its end after every byte stored, which cost more
/// than everything else the writer does.
class ChunkWriter {
public:
    ChunkWriter(const std::function<void(std::vector<uint8_t>&&)>& sink, size_t expected)
        : sink_(sink) {
        chunk_.reserve(std::min(expected, kModelChunkLimit + kRecordRoom));
    }

    void u8(uint8_t v) { stage(v, 1); }
    void u16(uint16_t v) { stage(v, 2); }
    void u32(uint32_t v) { stage(v, 4); }
    void i32(int32_t v) { stage(static_cast<uint32_t>(v), 4); }
    void address(const CellAddress& a) {
        stage(a.row_word, 4);
        stage(a.column_word, 2);
        stage(a.sheet, 2);
    }
    void zeros(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            stage(0, 1);
        }
    }
    void utf16(TextView text) {
        flush();
        ByteWriter(chunk_).utf16(text);
    }
    void bytes(std::span<const uint8_t> b) {
        flush();
        ByteWriter(chunk_).bytes(b);
    }
    /// Where the next byte goes in the chunk, for a later patch_u32 within
    /// the same record.
    size_t mark() {
        flush();
        return chunk_.size();
    }
    void patch_u32(size_t at, uint32_t v) {
        flush();
        ByteWriter(chunk_).patch_u32(at, v);
    }
    /// The chunk itself, for writers that append to a vector.
    std::vector<uint8_t>& buffer() {
        flush();
        return chunk_;
    }

    /// Called after every record: a full buffer becomes the next chunk.
    /// A sink that only reads the chunk (a file writer) leaves its buffer
    /// here: the next chunk reuses it, so a large model is written through
    /// one buffer whose pages are touched once. A model that fills one
    /// chunk will likely fill the next: a buffer the sink kept is replaced
    /// at its full size rather than grown to it by copies.
    void end_record() {
        flush();
        if (chunk_.size() > kModelChunkLimit) {
            sink_(std::move(chunk_));
            chunk_.clear();
            chunk_.reserve(kModelChunkLimit + kRecordRoom);
        }
    }
    void finish() {
        flush();
        if (!chunk_.empty()) {
            sink_(std::move(chunk_));
            chunk_ = {};
        }
    }

private:
    static constexpr size_t kRecordRoom = size_t{1} << 16;  // past the limit, one record
    static constexpr size_t kStage = 128;

    void stage(uint64_t v, unsigned width) {
        if (staged_ + width > kStage) {
            flush();
        }
        uint8_t* p = stage_ + staged_;
        for (unsigned i = 0; i < width; ++i) {
            p[i] = static_cast<uint8_t>(v >> (8 * i));
        }
        staged_ += width;
    }
    void flush() {
        if (staged_ != 0) {
            ByteWriter(chunk_).bytes(std::span<const uint8_t>(stage_, staged_));
            staged_ = 0;
        }
    }

    const std::function<void(std::vector<uint8_t>&&)>& sink_;
    std::vector<uint8_t> chunk_;
    uint8_t stage_[kStage] = {};
    size_t staged_ = 0;
};

/// A first guess at the stream's size, to size the first chunk: a cell's
/// record with a short value and its binding, plus the fixed sections.
size_t expected_stream_size(const ModelRoot& root) {
    return 4096 + root.workbook.cell_count() * 112;
}

// Text lengths have limited widths in the records; texts are cut to fit.
TextView fit16(TextView text) {
    return text.substr(0, std::min<size_t>(text.size(), 16383));
}
TextView fit_chars16(TextView text) {
    return text.substr(0, std::min<size_t>(text.size(), 65535));
}

size_t tree_node_count(const NodePtr& tree) {
    return tree ? tree_shape(*tree).nodes : 0;
}

void write_tree(ChunkWriter& w, const Node& tree, int32_t& next_index) {
    append_tree_records(tree, -1, next_index, w.buffer());
    w.end_record();
}

void write_header(ChunkWriter& w, const ModelRoot& root) {
    const Workbook& wb = root.workbook;
    w.u32(kModelMagic);
    w.u32(kModelHeaderSize);
    w.u16(1);
    w.u16(static_cast<uint16_t>(root.sheets.size()));
    w.u32(static_cast<uint32_t>(wb.cell_count()));
    w.u32(static_cast<uint32_t>(wb.formula_cells.size()));
    w.u32(static_cast<uint32_t>(root.names.size()));
    w.u32(root.header_word);
    w.end_record();
}

void write_layout(ChunkWriter& w, const Workbook& wb) {
    uint32_t count = 0;
    wb.index.for_each_block([&](uint16_t, uint16_t, uint32_t, uint32_t) { ++count; });
    w.u32(0);
    w.u32(count);
    w.end_record();
    wb.index.for_each_block([&](uint16_t sheet, uint16_t column, uint32_t first, uint32_t last) {
        w.u16(sheet);
        w.u16(column);
        w.u32(first);
        w.u32(last);
        w.end_record();
    });
}

void write_sheets(ChunkWriter& w, const ModelRoot& root) {
    for (const auto& [index, sheet] : root.sheets) {
        const TextView name = fit16(sheet.name);
        const TextView code = fit16(sheet.code_name);
        w.u16(32);
        w.u16(index);
        w.u32(0);
        w.address(sheet.first_corner);
        w.address(sheet.last_corner);
        w.u8(sheet.flag & 1);
        w.zeros(3);
        w.u16(static_cast<uint16_t>(name.size() * 2));
        w.u16(static_cast<uint16_t>(code.size() * 2));
        w.utf16(name);
        w.utf16(code);
        w.end_record();
    }
}

void write_annotations(ChunkWriter& w, const ModelRoot& root) {
    w.u32(12);
    w.u32(static_cast<uint32_t>(root.annotations.groups.size()));
    w.u32(0);
    w.end_record();
    for (const auto& [id, group] : root.annotations.groups) {
        w.u32(8);
        const auto count = static_cast<uint32_t>(std::min<size_t>(group.by_name.size(), 0xFFFF));
        w.u32((static_cast<uint32_t>(id & 0xFF) << 24) | count);
        w.end_record();
        uint32_t written = 0;
        for (const auto& [name, a] : group.by_name) {
            if (written++ == count) {
                break;
            }
            w.u32(32);
            w.u16(a.carried_value1);
            w.u16(a.carried_value2);
            w.address(a.address);
            const TextView texts[4] = {fit_chars16(a.control_name), fit_chars16(a.carried_text),
                                       fit_chars16(a.macro_name), fit_chars16(a.group_text)};
            for (const TextView t : texts) {
                w.u32(static_cast<uint32_t>(t.size() * 2));
            }
            for (const TextView t : texts) {
                w.utf16(t);
            }
            w.end_record();
        }
    }
}

void write_value_pool(ChunkWriter& w, const ModelRoot& root) {
    std::vector<uint8_t> data;
    for (const CellValue& value : root.value_pool) {
        serialize(value, data);
    }
    w.u32(12);
    w.u32(static_cast<uint32_t>(root.value_pool.size()));
    w.u32(static_cast<uint32_t>(data.size()));
    w.bytes(data);
    w.end_record();
}

void write_external_links(ChunkWriter& w, const ModelRoot& root) {
    w.u32(8);
    w.u32(static_cast<uint32_t>(root.external_links.size()));
    w.end_record();
    for (const ExternalLink& link : root.external_links) {
        const TextView directory = fit16(link.directory);
        const TextView file = fit16(link.file_name);
        w.u32(8);
        w.u16(static_cast<uint16_t>(directory.size() * 2));
        w.u16(static_cast<uint16_t>(file.size() * 2));
        w.utf16(directory);
        w.utf16(file);
        w.end_record();
    }
}

void write_dde_links(ChunkWriter& w, const ModelRoot& root) {
    w.u32(8);
    w.u32(static_cast<uint32_t>(root.dde_links.size()));
    w.end_record();
    for (const DdeLink& link : root.dde_links) {
        const TextView service = fit16(link.service);
        const TextView topic = fit16(link.topic);
        w.u32(12);
        w.u16(static_cast<uint16_t>(service.size() * 2));
        w.u16(static_cast<uint16_t>(topic.size() * 2));
        w.u32(static_cast<uint32_t>(link.items.size()));
        w.utf16(service);
        w.utf16(topic);
        w.end_record();
        for (const DdeItem& item : link.items) {
            const TextView text = fit_chars16(item.item);
            w.u32(12);
            w.u32(static_cast<uint32_t>(text.size() * 2));
            w.u32(static_cast<uint32_t>(item.cells.size()));
            w.utf16(text);
            for (const CellAddress& a : item.cells) {
                w.address(a);
            }
            w.end_record();
        }
    }
}

void write_labels(ChunkWriter& w, const ModelRoot& root) {
    w.u32(8);
    w.u32(static_cast<uint32_t>(root.range_labels.size()));
    w.end_record();
    for (const auto& [text, label] : root.range_labels) {
        const TextView fitted = fit_chars16(text);
        w.u16(32);
        w.zeros(6);
        w.address(label.range.first);
        w.address(label.range.last);
        w.u16(static_cast<uint16_t>(fitted.size()));
        w.zeros(6);
        w.utf16(fitted);
        w.end_record();
    }
}

void write_names(ChunkWriter& w, const ModelRoot& root) {
    w.u32(8);
    w.u32(0);
    w.end_record();
    for (const NameEntry& entry : root.names.entries()) {
        std::vector<uint8_t> formula;
        if (entry.root) {
            int32_t next = 0;
            append_tree_records(*entry.root, -1, next, formula);
        }
        const TextView name = fit16(entry.name);
        w.u16(12);
        w.u16(static_cast<uint16_t>(name.size() * 2));
        w.i32(entry.id);
        w.u32(static_cast<uint32_t>(formula.size()));
        w.utf16(name);
        w.bytes(formula);
        w.end_record();
    }
}

/// Whether a cell's binding carries an array range worth storing: more than
/// one cell, one sheet.
bool stores_array_range(const Cell& cell) {
    const RangeRef range = cell.array_range();
    return range.is_valid() && !range.is_single_cell();
}

void write_cells(ChunkWriter& w, const Workbook& wb) {
    std::vector<uint8_t> value_bytes;
    wb.for_each_cell([&](const Cell& cell) {
        uint32_t flags = cell.flags & kStoredCellFlags;
        int32_t formula_index = cell.formula_index();
        if (formula_index < 0 && cell.deferred_formula() >= 0) {
            flags |= kDeferredFormulaRecordFlag;
            formula_index = cell.deferred_formula();
        }
        value_bytes.clear();
        // Members of an array formula take their values from the anchor;
        // only the anchor stores the array.
        const bool member_array =
            cell.has(kArrayFormula) && cell.value.is_array() &&
            !(stores_array_range(cell) && cell.array_range().first.same_cell(cell.address));
        if (!cell.value.is_empty() && !member_array) {
            serialize(cell.value, value_bytes);
        }
        const HyperlinkInfo* link = cell.hyperlink();
        const TextView link_text = link != nullptr ? fit_chars16(link->stored) : TextView();
        const uint32_t link_units =
            link_text.empty() ? 0 : static_cast<uint32_t>(link_text.size() + 1);
        const bool range = stores_array_range(cell);
        w.u32(40);
        w.u32(0);
        w.address(cell.address);
        w.u32(static_cast<uint32_t>(value_bytes.size()));
        w.u32(flags);
        w.i32(formula_index);
        w.u32(link_units);
        w.u32(range ? 16 : 0);
        w.u32(0);
        w.bytes(value_bytes);
        if (link_units != 0) {
            w.utf16(link_text);
            w.u16(0);
        }
        if (range) {
            w.address(cell.array_range().first);
            w.address(cell.array_range().last);
        }
        w.end_record();
    });
}

void write_bindings(ChunkWriter& w, const Workbook& wb) {
    auto has_record = [](const Cell& cell) {
        const FormulaBinding* b = cell.binding();
        return (b != nullptr && !b->arguments.empty()) || !cell.precedents().empty();
    };
    uint32_t count = 0;
    wb.for_each_cell([&](const Cell& cell) { count += has_record(cell) ? 1 : 0; });
    w.u32(count);
    w.end_record();
    // A cell keeps its precedents ordered by where they sit in memory; the
    // stream lists them by address, so that the same workbook always writes
    // the same bytes however its cells were laid out.
    std::vector<CellAddress> precedents;
    wb.for_each_cell([&](const Cell& cell) {
        if (!has_record(cell)) {
            return;
        }
        const FormulaBinding* binding = cell.binding();
        w.u32(24);
        w.u32(0);
        w.address(cell.address);
        // The node count is known once the nodes are written (each takes
        // the next index).
        const size_t nodes_at = w.mark();
        w.u32(0);
        w.u32(cell.precedents().size());
        int32_t nodes = 0;
        if (binding != nullptr) {
            for (const NodePtr& argument : binding->arguments) {
                if (argument) {
                    append_tree_records(*argument, -1, nodes, w.buffer());
                }
            }
        }
        w.patch_u32(nodes_at, static_cast<uint32_t>(nodes));
        precedents.clear();
        for (const Cell* precedent : cell.precedents()) {
            precedents.push_back(precedent->address);
        }
        std::sort(precedents.begin(), precedents.end(),
                  [](const CellAddress& a, const CellAddress& b) {
                      return std::tie(a.sheet, a.row_word, a.column_word) <
                             std::tie(b.sheet, b.row_word, b.column_word);
                  });
        for (const CellAddress& precedent : precedents) {
            w.address(precedent);
        }
        w.end_record();
    });
}

void write_data_tables(ChunkWriter& w, const Workbook& wb) {
    w.u32(8);
    w.u32(static_cast<uint32_t>(wb.data_table_ranges.size()));
    for (const RangeRef& range : wb.data_table_ranges) {
        w.address(range.first);
        w.address(range.last);
    }
    w.end_record();
}

void write_shared_expressions(ChunkWriter& w, const Workbook& wb) {
    size_t nodes = 0;
    for (const NodePtr& tree : wb.shared_expressions) {
        nodes += tree_node_count(tree);
    }
    w.u32(8);
    w.u32(static_cast<uint32_t>(nodes));
    w.end_record();
    int32_t next = 0;
    for (const NodePtr& tree : wb.shared_expressions) {
        if (tree) {
            write_tree(w, *tree, next);
        }
    }
}

void write_templates(ChunkWriter& w, const Workbook& wb) {
    w.u32(8);
    w.u32(static_cast<uint32_t>(wb.templates.size()));
    w.end_record();
    for (const FormulaTemplate& formula : wb.templates) {
        w.u32(16);
        w.i32(-1);
        w.u32(static_cast<uint32_t>(tree_node_count(formula.root)));
        w.u32(static_cast<uint32_t>(formula.bytes.size()));
        if (formula.root) {
            int32_t next = 0;
            append_tree_records(*formula.root, -1, next, w.buffer());
        }
        w.bytes(formula.bytes);
        w.end_record();
    }
}

}  // namespace

void write_model(const ModelRoot& root, const std::function<void(std::vector<uint8_t>&&)>& sink) {
    ChunkWriter w(sink, expected_stream_size(root));
    write_header(w, root);
    write_layout(w, root.workbook);
    write_sheets(w, root);
    write_annotations(w, root);
    write_value_pool(w, root);
    write_external_links(w, root);
    write_dde_links(w, root);
    write_labels(w, root);
    write_names(w, root);
    write_cells(w, root.workbook);
    write_bindings(w, root.workbook);
    write_data_tables(w, root.workbook);
    write_shared_expressions(w, root.workbook);
    write_templates(w, root.workbook);
    w.finish();
}

std::vector<std::vector<uint8_t>> write_model(const ModelRoot& root) {
    std::vector<std::vector<uint8_t>> chunks;
    write_model(root, [&](std::vector<uint8_t>&& chunk) { chunks.push_back(std::move(chunk)); });
    return chunks;
}

std::vector<uint8_t> write_model_bytes(const ModelRoot& root) {
    std::vector<uint8_t> out;
    write_model(root, [&](std::vector<uint8_t>&& chunk) {
        if (out.empty()) {
            out = std::move(chunk);
        } else {
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
    });
    return out;
}

std::vector<uint8_t> write_model_compressed(const ModelRoot& root) {
    std::vector<uint8_t> out;
    for (const auto& chunk : write_model(root)) {
        auto block = compress_block(chunk);
        if (!block) {
            return {};
        }
        out.insert(out.end(), block->begin(), block->end());
    }
    return out;
}

}  // namespace vornix
