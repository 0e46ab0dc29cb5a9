// The export mark of the storage library's entry points.
#pragma once
#define OMXCASK_API __attribute__((visibility("default")))
