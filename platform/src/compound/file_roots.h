// Compound files on disk: the file-backed byte source and the path entry points.
#pragma once
#include "platform/types.h"

namespace cfb {
// Deletes a medium's file (a file medium being released); failures are ignored.
void deleteMediumFile(const OLECHAR* name);
}  // namespace cfb
