// Puts the COM base back as a fresh process has it, for tests.
#include "com_internal.h"
#include "platform/com.h"

void comReset() {
    resetClassTable();
    resetExternalLocks();
    resetMessageFilter();
    comFailGetMalloc(false);
}
