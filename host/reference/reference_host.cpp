// Gathers the reference host's services into the table an engine is created with.
#include "vkhost/reference_host.h"

namespace vkhost {

ReferenceHost::ReferenceHost()
    : table_{&system, &memory,    &errors,  &libraries, &files, &stringConverter, &fileNameConverter,
             &locale, &resources, &launcher} {
    stringConverter.memory = &memory;
    fileNameConverter.memory = &memory;
}

}  // namespace vkhost
