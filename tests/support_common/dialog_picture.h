// Pictures for people: the pixels of a window and its visible children written to a PNG file, so
// that a failing dialog test shows what the dialog looked like. Tests compare probe pixels, never
// these pictures.
#pragma once
#include <string>
#include "platform/windows.h"

// False when the window has no pixels or the file cannot be written.
bool writeWindowPicture(HWND window, const std::string& path);
// Where the picture of the running test goes: $VK_TEST_PICTURES or /tmp, named after the test.
std::string testPicturePath();
