// The test host's definitions made through the engine's define entries, and the requests that
// read and assign its variables and call its procedures.
#include "vkhost/test_host_definitions.h"

#include <cstring>

#include "vkscript/engine_api.h"
#include "vkscript/host_requests.h"

namespace vkhost {

using vkscript::Value;
using vkscript::ValueType;

namespace {
constexpr int32_t engineText = vkscript::charset::engine;

// Strips the flags, such as ByRef, and leaves the bare type.
uint16_t typeOf(const Value& v) { return v.type & vkscript::TypeMask; }

// A cell's number, following a reference the engine passed.
const Value& held(const Value& v) {
    // Follows one level, and only for a reference to a Variant; any other cell is handed back as
    // it is.
    if ((v.type & vkscript::ByRef) && typeOf(v) == uint16_t(ValueType::Variant))
        return *static_cast<const Value*>(v.payload.ref.target);
    return v;
}
}  // namespace

uint16_t TestHostDefinitions::constantLong(const char16_t* name, int32_t value, vkscript::Module* module) {
    // The number goes in by its address with type word 2, while constantText below passes the text
    // pointer itself with type word 6.
    return vkscript::operationsOf(engine_)->defineConstant(engine_, engineText, name, 2, 1, &value, 0, module);
}

uint16_t TestHostDefinitions::constantText(const char16_t* name, const char16_t* value, vkscript::Module* module) {
    return vkscript::operationsOf(engine_)->defineConstant(engine_, engineText, name, 6, 1, value, 0, module);
}

uint16_t TestHostDefinitions::variable(const char16_t* name, uint16_t type) {
    // Added before the define call so that size() is already the variable's host value: the first
    // gets 1, the second 2.
    variables_.push_back({name, type});
    uint16_t answer = vkscript::operationsOf(engine_)->defineVariable(
        engine_, engineText, name, type, uint32_t(variables_.size()), 1, nullptr, nullptr, 0, nullptr);
    // Taken out again on failure, so the next variable reuses the number and host value i + 1
    // still leads to entry i.
    if (answer) variables_.pop_back();
    return answer;
}

uint16_t TestHostDefinitions::procedure(const char16_t* name, uint16_t number, std::vector<uint32_t> types,
                                        const GUID* const* identifiers, Body body) {
    // Kept as a member so the words passed to the engine stay in place after this call; they do
    // not move when typeLists_ grows.
    typeLists_.push_back(std::move(types));
    const std::vector<uint32_t>& words = typeLists_.back();
    // The first word is the result's type, so three words mean two parameters. The list must hold
    // at least that one word, or the subtraction wraps round.
    uint16_t answer = vkscript::operationsOf(engine_)->defineProcedure(
        engine_, engineText, name, nullptr, nullptr, number, 0, uint16_t(words.size() - 1), words.data(), identifiers,
        nullptr, nullptr, 0, nullptr);
    // The body is stored only when the engine accepts the procedure; a number used again gets the
    // new body.
    if (!answer) procedures_[number] = std::move(body);
    return answer;
}

// True means the request is one of those served here, even when *status reports a failure.
bool TestHostDefinitions::answer(int32_t request, uintptr_t argument, void* record, uint16_t* status) {
    switch (request) {
        case vkscript::RequestGetHostVariable:
        case vkscript::RequestGetHostObjectVariable: {
            auto* r = static_cast<vkscript::GetHostVariableRecord*>(record);
            // Host values start at 1, so 0 and numbers past the last variable get status 1 and are
            // not counted as reads.
            if (r->hostValue == 0 || r->hostValue > variables_.size()) {
                *status = 1;
                return true;
            }
            Variable& v = variables_[r->hostValue - 1];
            ++v.reads;
            Value& out = *r->result;
            if (v.type == 6) {
                out.type = uint16_t(ValueType::String);
                // Each read makes a new engine string, so the script never holds a pointer into
                // v.text.
                out.payload.string = vkscript::operationsOf(engine_)->newStringForHost(
                    engine_, v.text.c_str(), uint32_t(v.text.size()), engineText);
            } else {
                out.type = uint16_t(ValueType::Double);
                out.payload.dbl = v.number;
                // Numbers are kept as Double, so type 4 needs no conversion and a Variant (0)
                // reads as a Double. Engine value types lie one above the define types: a Long
                // variable, type 2, is converted to value type 3.
                if (v.type != 0 && v.type != 4)
                    vkscript::operationsOf(engine_)->convertValueForHost(engine_, &out, v.type + 1);
            }
            *status = 0;
            return true;
        }
        case vkscript::RequestSetHostVariable: {
            auto* r = static_cast<vkscript::SetHostVariableRecord*>(record);
            if (r->hostValue == 0 || r->hostValue > variables_.size()) {
                *status = 1;
                return true;
            }
            Variable& v = variables_[r->hostValue - 1];
            ++v.writes;
            Value copy = held(*r->value);
            if (typeOf(copy) == uint16_t(ValueType::String)) {
                // The length comes from the engine rather than from a search for the closing zero,
                // so a zero inside the text does not cut it short.
                v.text.assign(copy.payload.string ? copy.payload.string : u"",
                              vkscript::operationsOf(engine_)->stringLengthForHost(engine_, copy.payload.string));
            } else {
                // The conversion works on a local copy, so the engine's own cell keeps its type. A
                // Long 5 is stored as 5.0.
                Value number{};
                std::memcpy(static_cast<void*>(&number), &copy, sizeof number);
                if (typeOf(number) != uint16_t(ValueType::Double))
                    vkscript::operationsOf(engine_)->convertValueForHost(engine_, &number, uint16_t(ValueType::Double));
                v.number = number.payload.dbl;
            }
            *status = 0;
            return true;
        }
        case vkscript::RequestCallHostProcedure: {
            auto* r = static_cast<vkscript::ValueListRecord*>(record);
            uint16_t number = uint16_t(argument);
            // Noted before the lookup, so a call to a number with no body shows in calls() as
            // well, although it gets status 1.
            calls_.push_back(number);
            auto found = procedures_.find(number);
            *status = found == procedures_.end() ? 1 : found->second(r->count, r->first);
            return true;
        }
        default:
            return false;
    }
}

// Names are compared exactly, case included. The pointer is good only until the next variable()
// call, which may move the vector's entries.
const TestHostDefinitions::Variable* TestHostDefinitions::find(const char16_t* name) const {
    for (const Variable& v : variables_)
        if (v.name == name) return &v;
    return nullptr;
}

double TestHostDefinitions::number(const char16_t* name) const {
    const Variable* v = find(name);
    // An unknown name gives 0, the same as a variable never assigned, so a misspelt name in a test
    // does not show by itself.
    return v ? v->number : 0;
}

std::u16string TestHostDefinitions::text(const char16_t* name) const {
    const Variable* v = find(name);
    return v ? v->text : std::u16string();
}

// Changes the value behind the script's back: it does not count as a write, and an unknown name
// does nothing.
void TestHostDefinitions::setNumber(const char16_t* name, double value) {
    for (Variable& v : variables_)
        if (v.name == name) v.number = value;
}

int TestHostDefinitions::reads(const char16_t* name) const {
    const Variable* v = find(name);
    return v ? v->reads : 0;
}

int TestHostDefinitions::writes(const char16_t* name) const {
    const Variable* v = find(name);
    return v ? v->writes : 0;
}

}  // namespace vkhost
