// Records of host classes in a host-definitions module: the class record (kind 16) with its
// members (kinds 17 and 18) and events (kind 19). Byte offsets within each record.
#pragma once
#include <cstdint>

#include "module/module_records.h"

namespace vkscript {

// Class record, 144 bytes; its member table sits where a script class keeps its own.
inline constexpr uint16_t HostClassRecordSize = 144;
inline constexpr uint16_t HostClassParentRecord = 12;
inline constexpr uint16_t HostClassFlags = 14;
inline constexpr uint16_t HostClassMembers = TypeMembers;  // SymbolTable
inline constexpr uint16_t HostClassId = 76;                // 16 bytes
inline constexpr uint16_t HostClassParentId = 92;          // 16 bytes
inline constexpr uint16_t HostClassVersion = 108;          // 32-bit
inline constexpr uint16_t HostClassCallback = 112;         // 32-bit: 0 unbound, 1 the host callback
inline constexpr uint16_t HostClassCharset = 116;          // 32-bit
inline constexpr uint16_t HostClassLibrary = 120;
inline constexpr uint16_t HostClassCallbackEntry = 122;  // ordinal or entry-name offset
inline constexpr uint16_t HostClassCallbackFlags = 124;  // 0x01 by ordinal
inline constexpr uint16_t HostClassEvents = 126;         // first event record
inline constexpr uint16_t HostClassCreator = 128;        // creation member (a method record), 0 none
inline constexpr uint16_t HostClassDefaultName = 130;
inline constexpr uint16_t HostClassDefaultValue = 132;
inline constexpr uint16_t HostClassNext = 134;  // next host class of the module
inline constexpr uint16_t HostClassItemType = 136;
inline constexpr uint16_t HostClassItemExtra = 138;
inline constexpr uint16_t HostClassKeyType = 140;
inline constexpr uint16_t HostClassKeyExtra = 142;

// HostClassFlags bits.
inline constexpr uint16_t HostClassAsksHost = 0x04;    // unknown members are asked of the host (270)
inline constexpr uint16_t HostClassCollection = 0x08;  // items by key (271)

// Property record (kind 17), 36 bytes: head (flag 0x100 read-only); member number; declaring
// class identifier; the host's value; the class record of an object-typed property.
inline constexpr uint16_t HostPropertyRecordSize = 36;
inline constexpr uint16_t HostPropertyMember = 12;  // 32-bit
inline constexpr uint16_t HostPropertyClassId = 16;
inline constexpr uint16_t HostPropertyValue = 32;
inline constexpr uint16_t HostPropertyTypeRecord = 34;
inline constexpr uint16_t HostPropertyReadOnly = 0x0100;  // head flag

// Method record (kind 18): the host-procedure layout (a DLL method keeps its library, ordinal or
// entry name where a declared procedure does); word 28, which that layout leaves free, holds its
// flags.
inline constexpr uint16_t HostMethodMember = 16;  // 32-bit
inline constexpr uint16_t HostMethodFlags = 28;
inline constexpr uint16_t HostMethodObject = 0x04;  // served by the host on the object (265), else a DLL entry
inline constexpr uint16_t NoResultType = 10;        // the result type word of a sub

// Event record (kind 19): next event of the class; name; flags; event number; parameter words.
inline constexpr uint16_t HostEventNext = 2;
inline constexpr uint16_t HostEventName = 4;
inline constexpr uint16_t HostEventFlags = 6;
inline constexpr uint16_t HostEventNumber = 8;  // 32-bit
inline constexpr uint16_t HostEventTypeCount = 12;
inline constexpr uint16_t HostEventTypes = 16;

}  // namespace vkscript
