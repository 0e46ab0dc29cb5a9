// Advise holders: the lists of sinks an object tells about closing, saving, renaming and data
// changes, kept for it by the platform.
#pragma once
#include "platform/export.h"
#include "platform/ole_objects.h"

extern "C" {
// Cookies start at 1 and are never reused by one holder; each sink gets a reference until it
// is unadvised (OLE_E_NOCONNECTION for an unknown cookie); sends reach every sink in the order
// advised.
VKPLATFORM_API HRESULT CreateOleAdviseHolder(IOleAdviseHolder** out);
// Each connection keeps its format and flags: ADVF_PRIMEFIRST sends at once, ADVF_NODATA sends
// an empty medium (except at the stop with ADVF_DATAONSTOP), ADVF_ONLYONCE ends the connection
// after its first send. Data is fetched with GetData for sinks that want it and released after
// each send. DV_E_FORMATETC for a malformed format.
VKPLATFORM_API HRESULT CreateDataAdviseHolder(IDataAdviseHolder** out);
}
