// The module's exports: the calling conventions the host expects (the
// standard one, the callee removing its arguments, and for the two formula
// proxies the C one with a variable argument list), over the portable entry
// points. Nothing thrown leaves an export.

#include <windows.h>

#include <cstdarg>
#include <string>
#include <type_traits>

#include "bridge/entry_points.h"
#include "bridge/xl_records.h"
#include "platform/win32/win32_platform.h"

using vornix::EntryPoints;
using vornix::platform::XLOPER;
using vornix::platform::XLOPER12;

namespace {

EntryPoints* entry_points() {
    try {
        vornix::win32::ensure_platform();
        return &EntryPoints::instance();
    } catch (...) {
        return nullptr;
    }
}

/// The proxies: the code, then as many argument records as it announces
/// (at most the number registered), read from the variable list.
XLOPER12* proxy(bool is_volatile, XLOPER12* code, va_list list) {
    static XLOPER12 unavailable{};
    EntryPoints* entry = entry_points();
    if (entry == nullptr) {
        return &unavailable;
    }
    const XLOPER12* arguments[vornix::kMaxProxyArguments] = {};
    size_t count = 0;
    if (code != nullptr) {
        if (const auto decoded = vornix::decode_formula_code(*code)) {
            count = static_cast<size_t>(decoded->argument_count);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        arguments[i] = va_arg(list, XLOPER12*);
    }
    return entry->proxy(is_volatile, code, {arguments, count});
}

/// An automation string holding a text's bytes in the system code page.
BSTR code_page_string(const std::u16string& text) {
    const auto* wide = reinterpret_cast<const wchar_t*>(text.c_str());
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_ACP, 0, wide, units, converted.data(), bytes, nullptr, nullptr);
    }
    return SysAllocStringByteLen(converted.data(), static_cast<UINT>(converted.size()));
}

}  // namespace

extern "C" {

int __stdcall xlAutoClose() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->auto_close() : 0;
}

void __stdcall xlAutoFree(XLOPER* record) {
    try {
        if (record != nullptr) {
            vornix::release_record(*record);
        }
    } catch (...) {
    }
}

void __stdcall xlAutoFree12(XLOPER12* record) {
    try {
        if (record != nullptr) {
            vornix::release_record(*record);
        }
    } catch (...) {
    }
}

XLOPER* __stdcall DummyFunc0() {
    static XLOPER unavailable{};
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->empty_record_a() : &unavailable;
}

XLOPER* __stdcall DummyFunc1() {
    static XLOPER unavailable{};
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->empty_record_b() : &unavailable;
}

double __stdcall DummyFunc2() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->pass_seconds() : 0;
}

int __stdcall DummyFunc3() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->run_companion_main() : 0;
}

int __stdcall DummyFunc4() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->undo_last_change() : 0;
}

XLOPER* __stdcall DummyFunc5(XLOPER* argument) {
    static XLOPER unavailable{};
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->cells_changed(argument) : &unavailable;
}

int __stdcall DummyFunc6() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->note_data_entry() : 0;
}

XLOPER* __stdcall DummyFunc7(XLOPER* ignored) {
    static XLOPER unavailable{};
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->refresh_menu(ignored) : &unavailable;
}

XLOPER* __stdcall DummyFunc8(int code, XLOPER* argument) {
    static XLOPER unavailable{};
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->command(code, argument) : &unavailable;
}

int __stdcall DummyFunc9(int message, int first, int second) {
    EntryPoints* entry = entry_points();
    // The first parameter may carry an object's address: zero-extended, as
    // a window message's first parameter is.
    return entry != nullptr
               ? entry->relay(message, static_cast<uintptr_t>(static_cast<unsigned>(first)), second)
               : 0;
}

XLOPER12* __cdecl DummyFunc10(XLOPER12* code, ...) {
    va_list list;
    va_start(list, code);
    XLOPER12* result = proxy(false, code, list);
    va_end(list);
    return result;
}

/// A VARIANT result goes back through the hidden first pointer the
/// caller passes, and that pointer is the function's answer.
VARIANT* __stdcall DummyFunc11(VARIANT* result, int id) {
    if (result == nullptr) {
        return result;
    }
    VariantInit(result);
    try {
        EntryPoints* entry = entry_points();
        if (entry == nullptr) {
            return result;
        }
        // Texts as the caller's code page; numbers and booleans as themselves;
        // anything else stays empty.
        const vornix::platform::Variant value = entry->stored_value(id);
        switch (value.type()) {
            case vornix::platform::VarType::String:
                result->vt = VT_BSTR;
                result->bstrVal = code_page_string(value.text());
                break;
            case vornix::platform::VarType::R8:
                result->vt = VT_R8;
                result->dblVal = value.real_value();
                break;
            case vornix::platform::VarType::I4:
                result->vt = VT_I4;
                result->lVal = static_cast<LONG>(value.integer_value());
                break;
            case vornix::platform::VarType::Bool:
                result->vt = VT_BOOL;
                result->boolVal = value.boolean_value() ? VARIANT_TRUE : VARIANT_FALSE;
                break;
            default:
                break;
        }
    } catch (...) {
    }
    return result;
}

BSTR __stdcall DummyFunc12(int id) {
    try {
        EntryPoints* entry = entry_points();
        std::u16string text;
        if (entry != nullptr && entry->stored_text(id, false, text)) {
            return code_page_string(text);
        }
        return SysAllocStringByteLen("", 0);
    } catch (...) {
        return nullptr;
    }
}

int __stdcall DummyFunc13() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->run_closing_macros() : 0;
}

XLOPER12* __stdcall DummyFunc14(int code, XLOPER12* key) {
    static XLOPER12 unavailable{};
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->query(code, key) : &unavailable;
}

int __stdcall DummyFunc15() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->full_recalculation() : 0;
}

int __stdcall DummyFunc16(XLOPER* sheet, XLOPER* control, XLOPER* address) {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->repoint_control(sheet, control, address)
                            : vornix::entry_status::kFailed;
}

int __stdcall DummyFunc17(XLOPER* sheet) {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->refresh_control_links(sheet) : 0;
}

XLOPER12* __cdecl DummyFunc18(XLOPER12* code, ...) {
    va_list list;
    va_start(list, code);
    XLOPER12* result = proxy(true, code, list);
    va_end(list);
    return result;
}

int __stdcall DummyFunc19() {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->clear_list() : 1;
}

int __stdcall DummyFunc20(XLOPER* source, XLOPER* destination, XLOPER* move) {
    EntryPoints* entry = entry_points();
    return entry != nullptr ? entry->copy_formulas(source, destination, move) : 0;
}

}  // extern "C"

// Every export has exactly the type the host (or the registration's type
// text) expects of it.
template <typename Expected, typename Actual>
constexpr bool has_type(Actual) {
    return std::is_same_v<Expected, Actual>;
}
using RecordEntry = XLOPER*(__stdcall*)();
using RecordOfRecord = XLOPER*(__stdcall*)(XLOPER*);
using Status = int(__stdcall*)();
using Proxy = XLOPER12*(__cdecl*)(XLOPER12*, ...);
using ThreeRecords = int(__stdcall*)(XLOPER*, XLOPER*, XLOPER*);
static_assert(has_type<int(__stdcall*)()>(&xlAutoClose));
static_assert(has_type<void(__stdcall*)(XLOPER*)>(&xlAutoFree));
static_assert(has_type<void(__stdcall*)(XLOPER12*)>(&xlAutoFree12));
static_assert(has_type<RecordEntry>(&DummyFunc0) && has_type<RecordEntry>(&DummyFunc1));
static_assert(has_type<double(__stdcall*)()>(&DummyFunc2));
static_assert(has_type<Status>(&DummyFunc3) && has_type<Status>(&DummyFunc4) &&
              has_type<Status>(&DummyFunc6) && has_type<Status>(&DummyFunc13) &&
              has_type<Status>(&DummyFunc15) && has_type<Status>(&DummyFunc19));
static_assert(has_type<RecordOfRecord>(&DummyFunc5) && has_type<RecordOfRecord>(&DummyFunc7));
static_assert(has_type<XLOPER*(__stdcall*)(int, XLOPER*)>(&DummyFunc8));
static_assert(has_type<int(__stdcall*)(int, int, int)>(&DummyFunc9));
static_assert(has_type<Proxy>(&DummyFunc10) && has_type<Proxy>(&DummyFunc18));
static_assert(has_type<VARIANT*(__stdcall*)(VARIANT*, int)>(&DummyFunc11));
static_assert(has_type<BSTR(__stdcall*)(int)>(&DummyFunc12));
static_assert(has_type<XLOPER12*(__stdcall*)(int, XLOPER12*)>(&DummyFunc14));
static_assert(has_type<ThreeRecords>(&DummyFunc16) && has_type<ThreeRecords>(&DummyFunc20));
static_assert(has_type<int(__stdcall*)(XLOPER*)>(&DummyFunc17));
// The records the host shares with the module.
static_assert(sizeof(void*) != 4 || (sizeof(XLOPER) == 16 && offsetof(XLOPER, type) == 8));
static_assert(sizeof(void*) != 4 || (sizeof(XLOPER12) == 32 && offsetof(XLOPER12, type) == 24));
static_assert(sizeof(VARIANT) == (sizeof(void*) == 4 ? 16 : 24));
