// Members of host objects that the class's records do not name, found by asking the host
// (message 270) and called through the engine's nameless member records.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

struct HostObject;
struct FindMemberRecord;

// Member access (79..85) on a host object whose class has no record of the member: the host is
// asked, and its answer becomes a frame of the engine's property or method record.
void hostFoundMemberAccess(ExecContext* context, uint8_t letter, HostObject* object, const char16_t* name,
                           uint16_t length, uint8_t suffix, uint16_t convertType, uint16_t convertExtra);
// Message 270 for the name, when the object's class lets the host name members: 0 when the host
// named a property or a method (in `found`), else the error the access gives (182, or the mapped
// refusal).
uint16_t askHostForMember(Engine* engine, HostObject* object, const char16_t* name, uint16_t length,
                          FindMemberRecord* found);
// The access with the member the host named for it.
void accessFoundMember(ExecContext* context, uint8_t letter, HostObject* object, const FindMemberRecord& found,
                       uint8_t suffix, uint16_t convertType, uint16_t convertExtra);
// The pending frame of one of those records with its arguments (or, for an assignment, the
// value): messages 263, 264 or 265 with the member number the frame carries.
void callHostFoundMember(ExecContext* context);

}  // namespace vkscript
