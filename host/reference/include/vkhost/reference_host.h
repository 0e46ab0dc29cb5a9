// The reference host: the ten host services of a real Linux process, gathered in the table
// createEngine takes. One object per host; the services live as long as it does.
#pragma once
#include "vkhost/file_service.h"
#include "vkhost/host_heaps.h"
#include "vkhost/memory_services.h"
#include "vkhost/resource_service.h"
#include "vkhost/small_services.h"
#include "vkhost/system_service.h"
#include "vkhost/text_converter.h"

namespace vkhost {

class ReferenceHost {
public:
    ReferenceHost();
    ReferenceHost(const ReferenceHost&) = delete;
    ReferenceHost& operator=(const ReferenceHost&) = delete;

    // The table for createEngine; entries may be replaced (tests put their own in).
    vkscript::HostServices* services() { return &table_; }

    HostHeaps heaps;
    MemoryService memory{heaps};
    ErrorFrames errors{heaps};
    SystemServiceImpl system{heaps, errors};
    LibraryLoaderImpl libraries;
    FileServiceImpl files;
    TextConverterImpl stringConverter;
    TextConverterImpl fileNameConverter;
    LocaleServiceImpl locale;
    ResourceServiceImpl resources;
    LaunchServiceImpl launcher;

private:
    vkscript::HostServices table_;
};

}  // namespace vkhost
