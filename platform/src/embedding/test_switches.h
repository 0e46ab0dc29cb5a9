// The test switches of the object handlers.
#pragma once
#include "platform/guid.h"

namespace embedding {

bool classSwitchedOff(REFCLSID clsid);
bool serverSwitchedOff(REFCLSID clsid);
bool linkSourcesChangeClass();

}  // namespace embedding
