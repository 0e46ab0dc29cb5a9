// Raising run-time errors: every failure leaves through the engine's error service, which throws.
// Every layer raises; the run time defines these (runtime_services.cpp). The numbers are named in
// core/error_ids.h, generated from the language module's run-time error texts.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;

// Raises `number` (a run-time error, or a compiler abort code) and does not return.
[[noreturn]] void raiseError(Engine* engine, uint32_t number);
// Records the two diagnostic numbers as the next message's inserts and raises internal error 51.
[[noreturn]] void raiseInternalError(Engine* engine, uint32_t a, uint32_t b);

}  // namespace vkscript
