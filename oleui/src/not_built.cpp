// What this library lacks yet: entries of dialogs not built, each refusing with one result.
#include "oleui/dialogs.h"

// The Busy dialog needs the language library, which is not chosen in this build.
extern "C" UINT OleUIBusy(LPOLEUIBUSY /*busy*/) { return OLEUI_ERR_NOLIBRARYPATH; }
