// The Stat rule both wrappers share.
#include "element_stat.h"

#include "platform/task_memory.h"

// Resets an info, or fills it from a statistic whose own name is then freed.
void clearElementInfo(COmxElementInfo* info) {
    info->Clear();
    info->nameBorrowed = FALSE;
    STATSTG empty = {};
    info->Assign(&empty);
}

void takeStatistic(COmxElementInfo* info, STATSTG* statistic, COmxString* wrapperName) {
    info->Assign(statistic);
    CoTaskMemFree(statistic->pwcsName);
    statistic->pwcsName = nullptr;
    if (wrapperName->Wide()) {
        // Assign's copy must go before the pointer is replaced; nameBorrowed then keeps Clear from
        // freeing the wrapper's text.
        info->Clear();
        info->name = wrapperName->Wide();
        info->nameBorrowed = TRUE;
    } else if (info->name) {
        wrapperName->Copy(info->name);
    }
}
