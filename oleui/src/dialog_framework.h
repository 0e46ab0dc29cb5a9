// Inside the library: the small steps every dialog procedure takes with the framework.
#pragma once
#include <initializer_list>
#include <string>
#include "oleui/dialogs.h"

// A dialog ends itself by sending (or posting) itself the end message with its result.
void endDialogWith(HWND dialog, UINT result);
void postDialogEnd(HWND dialog, UINT result);
bool isEndDialogMessage(UINT message);
// Sends a registered notice to the owner when there is one.
void notifyOwner(HWND owner, UINT message, WPARAM wParam, LPARAM lParam);
// A text of the language library with each "%s" replaced by the next argument (none left: nothing)
// and "%%" by "%", cut to `limit` bytes; the text is never used as a format of the run-time library.
std::string formatWithStrings(const std::string& format, std::initializer_list<std::string> arguments, size_t limit);
inline std::string formatWithOneString(const std::string& format, const std::string& argument, size_t limit) {
    return formatWithStrings(format, {argument}, limit);
}

// Moves the dialog over its owner.
extern "C" OMX_API void PlaceDialogOnOwner(HWND dialog, HWND owner);
