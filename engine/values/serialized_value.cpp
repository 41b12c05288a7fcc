#include "engine/values/serialized_value.h"

#include <cstring>

namespace vornix {
namespace {

// Arrays do not nest in the host program; a little depth tolerates odd
// writers while keeping hostile input from recursing without bound.
constexpr int kMaxNesting = 4;

template <typename T>
void put(std::vector<uint8_t>& sink, T value) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));  // the engine runs little-endian only
    sink.insert(sink.end(), bytes, bytes + sizeof(T));
}

template <typename T>
T get(const uint8_t* data) {
    T value;
    std::memcpy(&value, data, sizeof(T));
    return value;
}

size_t decode(const uint8_t* data, size_t available, CellValue& value, int depth) {
    value.set_empty();
    if (available < 1) {
        return 0;
    }
    const uint8_t kind = data[0];
    const uint8_t* p = data + 1;
    const size_t left = available - 1;
    switch (kind) {
        case 0:
            return 1;
        case 1:
            if (left < 4) {
                return 0;
            }
            value.set_integer(get<int32_t>(p));
            return 5;
        case 2:
            if (left < 8) {
                return 0;
            }
            value.set_number(get<double>(p));
            return 9;
        case 3:
        case 4: {
            if (left <= 1) {
                value.set_text(TextView());
                return 1 + left;
            }
            const size_t units = left / 2;
            for (size_t i = 0; i < units; ++i) {
                if (get<uint16_t>(p + 2 * i) == 0) {
                    TextString text(i, u'\0');
                    for (size_t k = 0; k < i; ++k) {
                        text[k] = static_cast<char16_t>(get<uint16_t>(p + 2 * k));
                    }
                    value.set_text(text);
                    return 1 + 2 * (i + 1);
                }
            }
            return 0;  // no terminator within the bytes available
        }
        case 5:
            if (left < 1) {
                return 0;
            }
            value.set_boolean(p[0] != 0);
            return 2;
        case 6: {
            if (left < 16) {
                return 0;
            }
            RangeRef r;
            r.first.row_word = get<uint32_t>(p);
            r.first.column_word = get<uint16_t>(p + 4);
            r.first.sheet = get<uint16_t>(p + 6);
            r.last.row_word = get<uint32_t>(p + 8);
            r.last.column_word = get<uint16_t>(p + 12);
            r.last.sheet = get<uint16_t>(p + 14);
            value.set_reference(r);
            return 17;
        }
        case 7:
            value.set_reference_list();
            return 1;
        case 8: {
            if (left < 8 || depth >= kMaxNesting) {
                return 0;
            }
            const uint64_t columns = get<uint32_t>(p);
            const uint64_t rows = get<uint32_t>(p + 4);
            const uint64_t total = columns * rows;
            // Every element takes at least one byte.
            if (total > left - 8 || total > ValueArray::kMaxElements) {
                return 0;
            }
            if (total == 0) {
                // Writers store the empty array as 0 x 1; any other empty
                // shape reads as that too, so that no walk over its rows can
                // run for billions of steps.
                value.adopt_array(new ValueArray());
                return 9;
            }
            ValueArray* array = value.set_array(columns, rows);
            if (array == nullptr) {
                return 0;
            }
            size_t consumed = 9;
            for (uint64_t i = 0; i < total; ++i) {
                const size_t n =
                    decode(data + consumed, available - consumed, (*array)[i], depth + 1);
                if (n == 0) {
                    value.set_empty();
                    return 0;
                }
                consumed += n;
            }
            return consumed;
        }
        case 9:
            if (left < 4) {
                return 0;
            }
            value.set_error_code(get<int32_t>(p));
            return 5;
        default:
            return 0;
    }
}

}  // namespace

void serialize(const CellValue& value, std::vector<uint8_t>& sink) {
    sink.push_back(static_cast<uint8_t>(value.kind()));
    switch (value.kind()) {
        case ValueKind::Empty:
        case ValueKind::ReferenceList:
            return;
        case ValueKind::Integer:
            put<int32_t>(sink, value.integer_value());
            return;
        case ValueKind::Number:
            put<double>(sink, value.number_value());
            return;
        case ValueKind::ShortText:
        case ValueKind::Text:
            for (char16_t c : value.text_value()) {
                put<uint16_t>(sink, c);
            }
            put<uint16_t>(sink, 0);
            return;
        case ValueKind::Boolean:
            sink.push_back(value.boolean_value() ? 1 : 0);
            return;
        case ValueKind::Reference: {
            const RangeRef& r = value.range_value();
            put<uint32_t>(sink, r.first.row_word);
            put<uint16_t>(sink, r.first.column_word);
            put<uint16_t>(sink, r.first.sheet);
            put<uint32_t>(sink, r.last.row_word);
            put<uint16_t>(sink, r.last.column_word);
            put<uint16_t>(sink, r.last.sheet);
            return;
        }
        case ValueKind::Array: {
            const ValueArray& array = *value.array_value();
            put<uint32_t>(sink, array.columns());
            put<uint32_t>(sink, array.rows());
            const size_t total = static_cast<size_t>(array.columns()) * array.rows();
            for (size_t i = 0; i < total; ++i) {
                if (i < array.elements().size()) {
                    serialize(array[i], sink);
                } else {
                    sink.push_back(0);
                }
            }
            return;
        }
        case ValueKind::Error:
            put<int32_t>(sink, static_cast<int32_t>(value.error_value()));
            return;
    }
}

size_t deserialize(const uint8_t* data, size_t available, CellValue& value) {
    return decode(data, available, value, 0);
}

}  // namespace vornix
