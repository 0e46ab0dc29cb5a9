// The script engine's public interface: everything a host includes. This folder, with the few
// platform headers it names (platform/types.h, guid.h, result_codes.h, unknown.h, export.h), is the
// whole include tree a host needs; the build assembles them in build/<preset>/include.
#pragma once
#include "vkscript/api_status.h"
#include "vkscript/script_error.h"
#include "vkscript/host_services.h"
#include "vkscript/error_frames.h"
#include "vkscript/host_callback.h"
#include "vkscript/host_requests.h"
#include "vkscript/value_cell.h"
#include "vkscript/host_class_description.h"
#include "vkscript/operation_table.h"
#include "vkscript/browse.h"
#include "vkscript/engine_api.h"
