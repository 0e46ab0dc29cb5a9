// Values of browsed variables: a variable record's cell read into a Value for the host (strings
// counted, script and host objects lent) and a host's Value stored into it, and the text forms
// every kind shares.
#pragma once
#include <cstdint>

#include "engine/browse_objects.h"

namespace vkscript {

// Where a variable's storage begins for each storage class.
struct ValueBases {
    uint8_t* moduleArea = nullptr;  // class 0 and statics
    Value* arguments = nullptr;     // class 1: 16-byte cells, maybe references
    uint8_t* locals = nullptr;      // class 2
};

// 0 or a status; the Value is cleared first and stays cleared on failure.
ApiStatus readVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, Value* value);
ApiStatus writeVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, const Value* value);
// A cell of a declared type word (its extra: the fixed text length or type record).
ApiStatus readCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, Value* value,
                   Module* module = nullptr);
ApiStatus writeCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, const Value* value);
// Constants (kinds 1, 2, 4).
ApiStatus readConstant(Engine* engine, Module* module, uint16_t record, Value* value);

// The operations every kind takes over from these.
char16_t* valueTextOf(BrowseObject* self);
ApiStatus setValueFromTextOf(BrowseObject* self, const void* text);

}  // namespace vkscript
