// Inside the library: the language library's state, the load-on-use rule, and the numbers the
// library registered for its dialogs.
#pragma once
#include "oleui/language.h"

// The handle's states: 0 nothing chosen, this value chosen but not loaded, else the loaded module.
inline HINSTANCE const kLibraryChosenNotLoaded = reinterpret_cast<HINSTANCE>(~uintptr_t(0));
// The value "VERIFICATION" holds in its first word in every library built for this one.
inline constexpr WORD kResourceLibraryProof = 0x4F55;

HINSTANCE resourceLibraryHandle();
// The load-on-use rule: loads a chosen library; OLEUI_SUCCESS with the module to read (0 meaning
// the program's own module, through resourceModuleFor), else the loading failure.
UINT useResourceLibrary(HINSTANCE* module);
// The module resources are read from for a handle of useResourceLibrary.
HINSTANCE resourceModuleFor(HINSTANCE handle);

const char* resourceLibraryPath();
// The help file name with its window suffix (what owners are handed) and the whole help path.
const char* helpFileName();
const char* helpPath();
// Set when the platform reports major version 4 or more.
bool newShellInUse();
// True once after each load of a library: the verb menu reloads its texts.
bool takeVerbMenuReload();

struct OleUIRegisteredMessages {
    UINT help, dialogEntry, dialogExit, endDialog, browse, changeIcon, closeBusyDialog, changeSource, browseOfn,
        fileNameOK, commdlgHelp;
};
const OleUIRegisteredMessages& oleuiMessages();

struct OleUIClipboardFormats {
    UINT objectDescriptor, linkSourceDescriptor, embedSource, embeddedObject, linkSource, ownerLink, fileName;
};
const OleUIClipboardFormats& oleuiClipboardFormats();

// The icon box control of the Change Icon dialog.
inline constexpr char OLEUI_ICONBOX_CLASS[] = "ole2uiIBCls";
BOOL RegisterIconBoxClass(HINSTANCE module);
