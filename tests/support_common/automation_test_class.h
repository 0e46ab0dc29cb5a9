// A test automation class under a program id, for automation clients (the script engine's among
// them): properties, methods taking any type, exceptions with and without texts, any failure on
// demand, a null object result, a child object, an array and collections that can be walked with
// IEnumVARIANT. It also loads from a file through IPersistFile, so it can be bound by path, and
// one instance can run as the class's active object. Every Invoke it receives is logged.
//
// Members (names ignore case):
//   Value        property, any VARIANT (the default member, DISPID_VALUE); starts Empty
//   Name         property, a string only (other types: DISP_E_TYPEMISMATCH)
//   Path         read-only: the file last loaded, Empty before
//   Add(a, b)    method: a + b as Long (Integer or Long arguments; overflow: DISP_E_OVERFLOW)
//   Join(a, b)   method: the two strings joined
//   Fail         method: DISP_E_EXCEPTION with the source and description texts below
//   FailQuietly  method: DISP_E_EXCEPTION with no texts at all
//   Nothing      read-only: VT_DISPATCH holding a null object
//   Child        read-only: a new test object whose Name is "child"
//   Numbers      read-only: a Long array (1 To 3) = 10, 20, 30
//   Items        read-only: the collection (Count, Item(i) from 1 as the default member, which
//                a put replaces, Add(value), and DISPID_NEWENUM for IEnumVARIANT); starts with
//                "one", "two", "three"
//   NoItems      read-only: a collection of the same kind without elements
//   Echo(x)      method: x as it came (a reference followed, an array copied)
//   TypeOf(x)    method: the VARIANT type of x as it came, as Long
//   Raise(code)  method: fails with the HRESULT given (a Long), nothing else filled in
#pragma once
#include <string>
#include <vector>

#include "platform/automation.h"
#include "platform/com.h"

inline constexpr char16_t kTestAutomationProgId[] = u"VkTest.Automation";
// Plain files with this extension are of the test class (GetClassFile through the registry).
inline constexpr char16_t kTestAutomationExtension[] = u".vkauto";
inline constexpr CLSID CLSID_TestAutomation = {
    0x7E571D0C, 0x0A11, 0x4A70, {0x8C, 0x13, 0x6F, 0x2B, 0x44, 0x01, 0x00, 0x01}};
inline constexpr char16_t kTestAutomationErrorSource[] = u"VkTest.Automation";
inline constexpr char16_t kTestAutomationErrorText[] = u"The test object failed as it was asked to";

// Registers the program id and the file extension in the registry and the class's factory in the class table for
// `context` (CLSCTX_INPROC_SERVER by default). Undone by the leak-check fixture's resets, or by
// unregisterTestAutomationClass.
HRESULT registerTestAutomationClass(DWORD context = CLSCTX_INPROC_SERVER);
void unregisterTestAutomationClass();

// A new test object with one reference, outside the class table.
IDispatch* newTestAutomationObject();

// One Invoke as the object (or its collection) received it.
struct TestAutomationCall {
    DISPID id;
    WORD flags;
    std::vector<DISPID> named;
    std::vector<VARIANT> arguments;  // copies, in the order of rgvarg (the last argument first)
    bool resultAsked;
};
const std::vector<TestAutomationCall>& testAutomationCalls();
// Forgets the log, freeing its copies.
void clearTestAutomationCalls();

// A new test object whose Name is "running", registered as the class's active object; the
// registration holds the object. Undone by revokeActiveTestAutomationObject or the fixture's resets.
HRESULT registerActiveTestAutomationObject(DWORD* cookie);
void revokeActiveTestAutomationObject(DWORD cookie);
// Test objects, collections and enumerators not yet destroyed.
long testAutomationObjectsAlive();

// A test's use of the server, for the fixtures of its clients: `countFromHere` (before the
// fixture's own set-up) takes the leak counts the end compares with; `start` registers the class
// and makes one object; `stop` (before the fixture's own tear-down) releases it and forgets the
// calls; `finish` unregisters the class and answers what the leak check finds left since the
// counts ("" when nothing).
class TestAutomationServerUse {
public:
    void countFromHere();
    HRESULT start();
    void stop();
    std::string finish();

    IDispatch* object = nullptr;

private:
    std::vector<long> before_;
};
