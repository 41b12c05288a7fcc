#include "engine/model/function_directory.h"

namespace vornix {
namespace {
const FunctionDirectory*& directory_slot() {
    static const FunctionDirectory* directory = nullptr;
    return directory;
}
}  // namespace

ArgumentClass argument_class_of_letter(char letter) {
    switch (letter) {
        case 'V':
            return ArgumentClass::Value;
        case 'R':
            return ArgumentClass::Reference;
        case 'A':
            return ArgumentClass::Array;
        case 'N':
            return ArgumentClass::RefKeep;
        default:
            return ArgumentClass::None;
    }
}

ArgumentClass FunctionDescriptor::argument_class(int position) const {
    if (position < 0 || position >= max_args || classes == nullptr || class_length == 0) {
        return ArgumentClass::None;
    }
    const int at = position < class_length ? position : class_length - 1;
    return argument_class_of_letter(classes[at]);
}

const FunctionDirectory* function_directory() {
    return directory_slot();
}
void set_function_directory(const FunctionDirectory* directory) {
    directory_slot() = directory;
}

}  // namespace vornix
