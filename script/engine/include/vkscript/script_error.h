// The one exception a raise throws, the frame record hosts see, and the allocation flags of the
// error service. A raise never jumps: it throws ScriptError, which unwinds to the innermost
// trapping frame (a try scope); clean-up work of the frames on the way runs from destructors.
#pragma once
#include <cstddef>
#include <cstdint>
#include "vkscript/api_status.h"

namespace vkscript {

// Thrown by ErrorService::raise. The code is a run-time error number (16 bits), or one of the
// compiler's 32-bit codes that travel the same way.
class VKSCRIPT_API ScriptError {
public:
    explicit ScriptError(uint32_t code) : code_(code) {}
    uint32_t code() const { return code_; }
    // The 16-bit number a host entry turns into its status.
    uint16_t number() const { return static_cast<uint16_t>(code_); }

private:
    uint32_t code_;
};

enum class ErrorFrameKind : uint16_t {
    cleanup = 1,   // runs its attached blocks and (after an error) restores guarded words; does not trap
    trapping = 2,  // additionally stops a raise: the scope that opened it catches ScriptError
};

// The frame record on the caller's stack. Link, caught error and jump context sit where hosts
// expect them; in this engine the "jump context" is the resumed word, nonzero once a trapped
// error came back to the frame. hostData belongs to the host's frame bookkeeping.
struct ErrorFrame {
    ErrorFrame* link = nullptr;  // next outer frame (set by the host when opened)
    uint16_t caughtError = 0;    // number of the error that ended the frame, 0 when none
    ErrorFrameKind kind = ErrorFrameKind::cleanup;
    uint16_t reserved = 0;
    uint16_t resumed = 0;      // the jump context: nonzero after a trapped error came back here
    void* hostData = nullptr;  // the host's list of attached blocks and guarded words
};
static_assert(offsetof(ErrorFrame, link) == 0);
static_assert(offsetof(ErrorFrame, caughtError) == 4);
static_assert(offsetof(ErrorFrame, resumed) == 10);
static_assert(offsetof(ErrorFrame, hostData) == 12);
static_assert(sizeof(ErrorFrame) == 16);

// Allocation flags of ErrorService::allocate and MemoryHeapService::allocate.
namespace alloc {
inline constexpr uint32_t frameOwned = 0x001;     // freed when the innermost frame ends, however it ends
inline constexpr uint32_t kept = 0x002;           // an ordinary block, kept until freed
inline constexpr uint32_t nullOnFailure = 0x010;  // answer null instead of raising 14
inline constexpr uint32_t zeroFill = 0x400;
}  // namespace alloc

// Heaps are named by 32-bit handles; 1 is the host's general heap.
using HeapHandle = uint32_t;
inline constexpr HeapHandle generalHeap = 1;

// The "2" that every sub-heap creation passes.
inline constexpr uint32_t subHeapKind = 2;

// Error numbers the engine raises for itself.
namespace runtime_error {
inline constexpr uint16_t outOfMemory = 14;
inline constexpr uint16_t internalError = 51;
}  // namespace runtime_error

}  // namespace vkscript
