// Includes its own layer and the one above it.
#pragma once
#include "low/sibling.h"
#include "high/upper.h"
