// The script engine's public interface: everything a host includes.
#pragma once
#include "vkscript/api_status.h"
#include "vkscript/script_error.h"
#include "vkscript/host_services.h"
#include "vkscript/error_frames.h"
#include "vkscript/host_callback.h"
#include "vkscript/value_cell.h"
#include "vkscript/operation_table.h"
#include "vkscript/engine_api.h"
