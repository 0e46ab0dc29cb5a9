// The test host's own definitions: constants, variables kept in the host's storage (read by
// request 14 or 16, assigned by request 38), procedures it serves (request 36) and classes, all
// made through the engine's define entries, with every request that reaches them counted.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vkscript.h"

namespace vkhost {

class TestHostDefinitions {
public:
    explicit TestHostDefinitions(vkscript::Engine* engine) : engine_(engine) {}

    // A public constant; the entry's status.
    uint16_t constantLong(const char16_t* name, int32_t value, vkscript::Module* module = nullptr);
    uint16_t constantText(const char16_t* name, const char16_t* value, vkscript::Module* module = nullptr);
    // A public variable of a simple type (1..6, or 0 for a Variant) held here, starting empty
    // (text) or 0; the entry's status.
    uint16_t variable(const char16_t* name, uint16_t type);
    // A public procedure the host serves under `number`: the body receives the call's cells
    // (the result cell first, the arguments after it) and answers the request's status.
    using Body = std::function<uint16_t(uint16_t count, vkscript::Value* cells)>;
    uint16_t procedure(const char16_t* name, uint16_t number, std::vector<uint32_t> types,
                       const GUID* const* identifiers, Body body);

    // Answers requests 14, 16, 36 and 38 (true, the answer in *status); false for any other.
    bool answer(int32_t request, uintptr_t argument, void* record, uint16_t* status);

    // What a variable holds now, as the host keeps it: its number or its text.
    double number(const char16_t* name) const;
    std::u16string text(const char16_t* name) const;
    void setNumber(const char16_t* name, double value);
    int reads(const char16_t* name) const;
    int writes(const char16_t* name) const;
    const std::vector<uint16_t>& calls() const { return calls_; }

private:
    struct Variable {
        std::u16string name;
        uint16_t type;
        double number = 0;
        std::u16string text;
        int reads = 0;
        int writes = 0;
    };
    const Variable* find(const char16_t* name) const;
    vkscript::Engine* engine_;
    std::vector<Variable> variables_;  // the host value of variable i is i + 1
    std::map<uint16_t, Body> procedures_;
    std::vector<uint16_t> calls_;
    std::vector<std::vector<uint32_t>> typeLists_;
};

}  // namespace vkhost
