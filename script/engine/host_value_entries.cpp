// Host entries on strings and values: engine strings made from host text, their counts and
// sizes, and a value converted in place to a scalar type.
#include "engine/not_built.h"
#include "runtime/coercions.h"
#include "runtime/number_text.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Targets are accepted as one unbroken range of type numbers from Integer to String.
constexpr uint16_t FirstConvertibleTarget = uint16_t(ValueType::Integer);
constexpr uint16_t LastConvertibleTarget = uint16_t(ValueType::String);

// A string the host hands back must be one of this engine's: a foreign pointer is never touched.
bool ownString(Engine* engine, const char16_t* string) { return string && isEngineString(engine, string); }

// Boolean and Error are named separately because they lie beyond String; they can be converted
// from, but not to.
bool convertibleSource(ValueType type) {
    return type <= ValueType::String || type == ValueType::Boolean || type == ValueType::Error;
}

}  // namespace

// The host sees null both for a missing engine and for a trapped error; the error's number is not
// passed on.
char16_t* newStringForHost(Engine* engine, const void* text, uint32_t length, int32_t set) {
    if (!engine) return nullptr;
    char16_t* made = nullptr;
    if (runTrapped(errorService(engine), [&] { made = newStringFromSet(engine, text, set, length); })) return nullptr;
    return made;
}

// Works the other way from newStringForHost: the text is in the engine's set and the result in
// targetSet.
char16_t* newConvertedStringForHost(Engine* engine, const char16_t* text, uint32_t length, int32_t targetSet) {
    if (!engine) return nullptr;
    char16_t* made = nullptr;
    if (runTrapped(errorService(engine),
                   [&] { made = newHostStringConverted(engine, text, charset::engine, targetSet, length); }))
        return nullptr;
    return made;
}

// A string that is not the engine's answers 0, the same as an empty one.
uint32_t stringLengthForHost(Engine* engine, const char16_t* string) {
    return engine && ownString(engine, string) ? stringLength(string) : 0;
}

char16_t* addStringRefForHost(Engine* engine, char16_t* string) {
    if (!engine || !ownString(engine, string)) return nullptr;
    return addStringRef(engine, string);
}

// A trapped error's number is itself returned as the status.
ApiStatus releaseStringForHost(Engine* engine, char16_t* string) {
    if (!engine || !ownString(engine, string)) return status::badArgument;
    uint16_t trapped = runTrapped(errorService(engine), [&] { releaseString(engine, string); });
    return trapped ? trapped : status::ok;
}

char16_t* resizeStringForHost(Engine* engine, char16_t* string, uint32_t length) {
    if (!engine || !ownString(engine, string)) return nullptr;
    char16_t* resized = nullptr;
    if (runTrapped(errorService(engine), [&] { resized = resizeString(engine, string, length); })) return nullptr;
    return resized;
}

// A refused type leaves the value untouched, and a value already of the target type succeeds
// unchanged.
ApiStatus convertValueForHost(Engine* engine, Value* value, uint16_t targetType) {
    if (!engine || !value) return status::badArgument;
    ValueType from = valueType(*value);
    if ((value->type & ContainerMask) || !convertibleSource(from) || targetType < FirstConvertibleTarget ||
        targetType > LastConvertibleTarget)
        return status::notConvertible;
    if (uint16_t(from) == targetType) return status::ok;
    uint16_t answer = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        if (targetType == uint16_t(ValueType::String)) {
            if (numberToText(engine, value) != 0) answer = status::notConvertible;
        } else if (from == ValueType::String && targetType == uint16_t(ValueType::Date)) {
            Value parsed{};
            const char16_t* text = value->payload.string;
            // The text still belongs to value while it is parsed, so the result goes to a separate
            // cell and the old string is released only after success. A failed parse leaves the
            // host's string in place.
            if (engine->operations->parseDateForHost(engine, text, nullptr, 0, &parsed, charset::engine) !=
                status::ok) {
                answer = status::notConvertible;
                // This leaves only the trapped body; the final return still reports answer.
                return;
            }
            releaseValue(engine, value);
            *value = parsed;
        } else if (int error = tryCoerce(value, engine, ValueType(targetType))) {
            answer = uint16_t(error);  // 13 for text that is no number, 6 for a value out of range
        }
    });
    // A trap takes precedence, since answer may still read ok when the body was cut short.
    return trapped ? trapped : answer;
}

}  // namespace vkscript
