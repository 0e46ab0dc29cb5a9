// The resets of the COM base's parts, called together by comReset.
#pragma once

void resetClassTable();
void resetExternalLocks();
void resetMessageFilter();
