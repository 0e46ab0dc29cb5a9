// Includes the layer below, as it may.
#pragma once
#include "low/sibling.h"
