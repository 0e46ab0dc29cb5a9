// Marks the toolkit's exported classes and functions; everything else stays inside the library.
#pragma once

#define OMX_API __attribute__((visibility("default")))
