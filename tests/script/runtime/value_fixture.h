// An engine on the test host for the value, string and operator tests, with helpers to make
// cells and to catch what a routine raises.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "core/engine_record.h"
#include "platform/unknown.h"
#include "runtime/script_string.h"
#include "runtime/value.h"
#include "engine/engine_fixture.h"
#include "vkhost/test_host.h"
#include "vkscript/engine_api.h"

namespace vkscript::testing {

// An interface that only counts its references (one at creation).
class CountingInterface final : public IUnknown {
public:
    HRESULT QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
    ULONG count = 1;
};

// On the engine fixture, which owns the host and the engine.
class ValueTest : public EngineTest {
protected:
    void SetUp() override {
        ASSERT_EQ(createFor(nullptr, &engine, "EN", charset::engine, nullptr, nullptr, 0, 0), status::ok);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override {
        destroy(engine);
        EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
        EXPECT_EQ(host.heaps.badReleases(), 0u);
    }

    // The error number body raised, 0 when it returned.
    template <class Body>
    int raised(Body&& body) {
        try {
            body();
        } catch (const ScriptError& error) {
            return error.number();
        }
        return 0;
    }

    char16_t* text(const std::u16string& s) { return newStringFromText(engine, s.data(), uint32_t(s.size())); }

    Value stringCell(const std::u16string& s, uint16_t flags = 0) {
        Value v;
        v.payload.bits = 0;
        v.payload.string = text(s);
        v.type = uint16_t(ValueType::String) | flags;
        return v;
    }
    static Value integerCell(int16_t n, uint16_t flags = 0) {
        Value v;
        setInteger(v, n, flags);
        return v;
    }
    static Value longCell(int32_t n, uint16_t flags = 0) {
        Value v;
        setLong(v, n, flags);
        return v;
    }
    static Value doubleCell(double d, uint16_t flags = 0) {
        Value v;
        setDouble(v, d, flags);
        return v;
    }
    static Value singleCell(float f, uint16_t flags = 0) {
        Value v;
        v.payload.bits = 0;
        v.payload.single = f;
        v.type = uint16_t(ValueType::Single) | flags;
        return v;
    }
    static Value currencyCell(int64_t amount, uint16_t flags = 0) {
        Value v;
        v.payload.currency = amount;
        v.type = uint16_t(ValueType::Currency) | flags;
        return v;
    }
    static Value typed(ValueType t, uint16_t flags = 0) {
        Value v;
        v.payload.bits = 0;
        v.type = uint16_t(t) | flags;
        return v;
    }

    static std::u16string textOf(const char16_t* s) { return s ? std::u16string(s, stringLength(s)) : u""; }
    // Releases whatever the cells still own, as the interpreter's pops would.
    void releaseCells(Value* cells, int n) {
        for (int i = 0; i < n; ++i) releaseOperandCell(engine, &cells[i]);
    }

    Engine* engine = nullptr;
};

}  // namespace vkscript::testing
