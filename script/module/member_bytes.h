// The bytes a member or an array element takes in a record's or class's layout, by its type
// word: one rule for the compiler that lays layouts out and the loader that checks them.
#pragma once

#include <cstdint>
#include "module/module_records.h"

namespace vkscript {

// Compile types (low four bits of a type word).
enum CompileType : uint16_t {
    TypeVariant = 0,
    TypeInteger = 1,
    TypeLong = 2,
    TypeSingle = 3,
    TypeDouble = 4,
    TypeCurrency = 5,
    TypeString = 6,
    TypeDate = 7,
    TypeNoValue = 10,
    TypeUnknown = 14,
};

// Bytes of a cell of a plain value type (a Variant's 16), 0 for any other compile type.
inline uint32_t plainCellBytes(uint16_t compileType) {
    switch (compileType) {
        case TypeInteger:
            return 2;
        case TypeLong:
        case TypeSingle:
        case TypeString:
            return 4;
        case TypeDouble:
        case TypeCurrency:
        case TypeDate:
            return 8;
        case TypeVariant:
            return 16;
        default:
            return 0;
    }
}

// Whether `memberCellBytes` reads the storage size of the record the second word names.
inline bool memberSizeFromTypeRecord(uint16_t type, uint16_t second) {
    return !(type & (DeclaredArray | DeclaredList | DeclaredFixedText | DeclaredScriptClass | DeclaredHostClass)) &&
           (type & CompileTypeMask) == CompileTypeObject && second != 0;
}

// Bytes of a member other than a fixed array's elements. `second` is its second word: a fixed
// text's length or its user type's record.
inline uint32_t memberCellBytes(const Module* module, uint16_t type, uint16_t second) {
    if (type & (DeclaredArray | DeclaredList)) return 16;  // the array's or List's cell
    if (type & DeclaredFixedText) return 2u * second;
    if (type & (DeclaredScriptClass | DeclaredHostClass)) return 4;  // an object reference
    if (memberSizeFromTypeRecord(type, second)) return recordWord(module, second, TypeStorageSize);
    uint32_t bytes = plainCellBytes(type & CompileTypeMask);
    return bytes ? bytes : 16;
}

// Whether `arrayElementBytes` reads the storage size of the record the second word names.
inline bool elementSizeFromTypeRecord(uint16_t type, uint16_t second) {
    return !(type & DeclaredFixedText) && (type & DeclaredUserType) && second != 0;
}

// Bytes of an element of a fixed array by its element type word (without the array bit) and
// second word; 0 for a type without a fixed element size.
inline uint32_t arrayElementBytes(const Module* module, uint16_t type, uint16_t second) {
    if (type & DeclaredFixedText) return 2u * second;
    if (type & DeclaredUserType) return second ? recordWord(module, second, TypeStorageSize) : 0;
    if (type & (DeclaredHostClass | DeclaredScriptClass)) return 4;
    return plainCellBytes(type & CompileTypeMask);
}

}  // namespace vkscript
