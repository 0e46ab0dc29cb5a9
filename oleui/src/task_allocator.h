// The task allocator held for the length of one call (empty when it cannot be obtained).
#pragma once
#include "platform/com.h"

class TaskAllocator {
public:
    TaskAllocator();
    ~TaskAllocator();
    TaskAllocator(const TaskAllocator&) = delete;
    TaskAllocator& operator=(const TaskAllocator&) = delete;
    explicit operator bool() const { return malloc_ != nullptr; }
    IMalloc* operator->() const { return malloc_; }

private:
    IMalloc* malloc_ = nullptr;
};
