// GetSystemMetrics: the fixed metrics of a headless screen and the code page's double-byte flag.
#include "platform/system_info.h"
#include "platform/code_page.h"

extern "C" int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CYHSCROLL:
            return 16;
        case SM_CYBORDER:
            return 1;
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_DBCSENABLED:
            return doubleByteTestPageInUse() ? 1 : 0;
        default:
            return 0;
    }
}
