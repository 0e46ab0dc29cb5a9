// The process-wide count of what keeps the library loaded: live enumerators and message filters,
// and each hold on the outside dialogs library.
#pragma once

void lockOleUILibrary();
void unlockOleUILibrary();
