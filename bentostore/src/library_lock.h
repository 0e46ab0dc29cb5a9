// The process-wide lock under which every entry point and interface method of the library runs.
#pragma once

void benEnterLock();
void benLeaveLock();

// Holds the library lock for one scope; the lock is recursive, so nested calls are fine.
class BenLockScope {
public:
    BenLockScope() { benEnterLock(); }
    ~BenLockScope() { benLeaveLock(); }
    BenLockScope(const BenLockScope&) = delete;
    BenLockScope& operator=(const BenLockScope&) = delete;
};
