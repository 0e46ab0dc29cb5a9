// Type information of exported classes that have no key function (every virtual is pure or
// inline): a compiler emits it only where it needs it, which an optimized build of the library may
// never do. Naming it here emits it in every build, so hosts that derive from these classes find it
// exported whatever the build.
#include <typeinfo>

#include "oletoolkit/control.h"
#include "oletoolkit/element_walker.h"
#include "oletoolkit/part_bases.h"

namespace {
[[gnu::used]] const std::type_info* const exportedTypeInfo[] = {
    &typeid(COmxElementWalker),
    &typeid(COmxIDataObjectPartBase),
    &typeid(COmxNoticeTarget),
    &typeid(COmxSessionMember),
};
}  // namespace
