// Beside lower.h in the same layer.
#pragma once
