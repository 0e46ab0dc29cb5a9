// The Stat rule both wrappers share: the statistic into the caller's info, named by the wrapper.
#pragma once
#include "oletoolkit/element_info.h"
#include "oletoolkit/omx_string.h"

// Clears `info` before the call; after a good one takes the statistic and lends it the wrapper's
// name, or gives the wrapper the statistic's name when it has none.
void takeStatistic(COmxElementInfo* info, STATSTG* statistic, COmxString* wrapperName);
void clearElementInfo(COmxElementInfo* info);
