// GetErrorText: a readable text for any HRESULT, in one buffer of the library.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/types.h"

// The text lives in a 512-byte buffer shared by all callers; each call overwrites it.
OMX_API const char* GetErrorText(HRESULT hr);
