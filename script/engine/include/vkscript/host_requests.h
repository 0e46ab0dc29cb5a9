// Everything the engine asks of its host outside the ten services: the numbered requests that
// reach the HostCallback, the run events and the answers that stop a run, the run statuses a run
// entry returns, and the records requests and class messages carry. Request numbers not named
// here are never sent.
//
// Texts: requests below 32 always carry the engine's own 16-bit text. From 32 up, a host whose
// request character set (createEngine's charsetTag) is not 1 receives converted copies in that
// set; "measured" texts end with a zero, String texts are engine strings whose length is in their
// header. The converted copies belong to the engine: a host keeps none of them after answering.
// Answers: 0 means success for every request whose answer the engine examines.
#pragma once
#include <cstddef>
#include <cstdint>
#include "vkscript/api_status.h"
#include "vkscript/host_callback.h"
#include "vkscript/value_cell.h"

namespace vkscript {

// ---- Requests ----------------------------------------------------------------------------------
// Each: argument; record; what the engine does with the answer.

// Built-in Signal: null; null; ignored.
inline constexpr int32_t RequestSignal = 2;
// The host's own text (Command): null; a cell the host fills with the address of a zero-ended
// text (preset null); nonzero or null: the empty string.
inline constexpr int32_t RequestHostText = 5;
// The show value of a program the script starts and waits for: null; a 32-bit cell the host
// fills (preset 1); nonzero: nothing is started.
inline constexpr int32_t RequestLaunchShow = 6;
// A module was created by compileModule: null; the new Module; ignored. While it runs, host
// definitions made in answer go into that module.
inline constexpr int32_t RequestModuleCreated = 3;
// A module was unloaded: null; the module's host data word (the record argument itself); ignored.
inline constexpr int32_t RequestModuleUnloaded = 4;

// Run events, asked while a run entry (callModuleProcedure) runs: null; the ExecContext. Answer 0
// to go on, or RunStoppedByHost / RunStopped to end the run with that status; any other answer
// abandons the run (RunAbandoned).
// 8: the time slice ran out. The engine asks at statement boundaries, about once a millisecond of
// running, so a host stops a runaway loop by answering it.
inline constexpr int32_t RequestSliceOver = 8;
inline constexpr int32_t RequestDebugBreak = 9;
inline constexpr int32_t RequestBreakpoint = 10;
inline constexpr int32_t RequestStep = 11;
inline constexpr int32_t RequestOtherStop = 12;

// The error text of an error number 222 and above: the number; a cell the host fills with the
// address of a text (preset null); nonzero or null text: the engine's own message.
inline constexpr int32_t RequestErrorText = 13;

// A host variable is read: null; GetHostVariableRecord (the variable's host value, the result
// Value, cleared, out); nonzero raises error 159. 16 asks for an object (anything else: 91).
inline constexpr int32_t RequestGetHostVariable = 14;
inline constexpr int32_t RequestGetHostObjectVariable = 16;

// A block of the module's data compiled by the host (request 57) is evaluated when code runs:
// null; EvaluateRecord; nonzero raises an error (221 unless the status maps to one).
inline constexpr int32_t RequestEvaluateCompiled = 17;

// Host definitions added (record 1) or removed (record 0), when notify option bit 0 is set
// (removals are always sent): null; 1 or 0; ignored.
inline constexpr int32_t RequestConstantsChanged = 18;
inline constexpr int32_t RequestVariablesChanged = 19;
inline constexpr int32_t RequestProceduresChanged = 20;
inline constexpr int32_t RequestClassesChanged = 21;

// The first request whose texts travel in the host's set.
inline constexpr int32_t FirstConvertedRequest = 32;
// A class of the module being compiled: null; ClassDeclaredRecord; handed back to the compiler.
inline constexpr int32_t RequestClassDeclared = 33;
// InputBox and MessageBox: null; their records (prompt, title, default... and the answer, out).
inline constexpr int32_t RequestInputBox = 34;
inline constexpr int32_t RequestMessageBox = 35;
// A procedure the host defined is called: its number; ValueListRecord (count, the call's first
// cell, which receives the result, the argument cells after it); nonzero raises error 5.
inline constexpr int32_t RequestCallHostProcedure = 36;
// Objects of a name: the name or null; FindNamedObjectsRecord; nonzero raises an error.
inline constexpr int32_t RequestFindNamedObjects = 37;
// A host variable is assigned: null; SetHostVariableRecord; returned to the assignment.
inline constexpr int32_t RequestSetHostVariable = 38;

// Print and Write without a file number. The argument is the text (16-bit characters of the
// output set, not ending with a zero); the record argument itself is the text's length in 16-bit
// characters (0 for an empty line). 50 is a complete line, 51 text the next output continues on
// the same line. The answer is ignored.
inline constexpr int32_t RequestOutputLine = 50;
inline constexpr int32_t RequestOutputText = 51;
// Is a platform constant defined: the name (measured); a 16-bit flag the host sets nonzero (out,
// preset 0); ignored.
inline constexpr int32_t RequestIsConstantDefined = 52;
// A run-time error no handler took: the error text (measured); ReportErrorRecord, whose
// statementNumber is the line of the innermost frame that has one; returned to the caller. The
// run then ends with RunUntrappedError.
inline constexpr int32_t RequestReportError = 53;
// A constant the host supplies, at compile time: the name (a String); 16-bit found flag (out,
// preset 0), then the syntax node receiving the value.
inline constexpr int32_t RequestHostConstant = 54;
// A module named by Use, at compile time (55) or when code runs (56): the module name
// (measured); the packed record {Module out, 16-bit clash check flag, asking Module, 16-bit
// naming choice out} at offsets 0, 4, 6 and 10.
inline constexpr int32_t RequestLoadModule = 55;
inline constexpr int32_t RequestUseModule = 56;
// A text of the source whose data the host compiles: the text (measured);
// CompileHostExpressionRecord; a length of 0 refuses it.
inline constexpr int32_t RequestCompileHostExpression = 57;
// A text the host evaluates when code runs: the text (a String); as 17.
inline constexpr int32_t RequestEvaluateText = 58;

// Class messages, to a class callback or the object's ClassHandler.
inline constexpr int32_t MessageCreate = 257;
inline constexpr int32_t MessageObjectFromText = 259;
inline constexpr int32_t MessageSetProperty = 264;
inline constexpr int32_t MessageCallMethod = 265;
inline constexpr int32_t MessageFindMember = 270;
inline constexpr int32_t FoundMemberProperty = 1;  // answer kinds of message 270
inline constexpr int32_t FoundMemberMethod = 2;
inline constexpr uint16_t FoundMemberReadOnly = 0x0001;
inline constexpr int32_t MessageGetAutomationObject = 275;  // record: an interface pointer, out (with a reference)
inline constexpr int32_t MessageSupportsVersion = 280;

// ---- Run statuses ------------------------------------------------------------------------------
// What a run entry (callModuleProcedure, resumeCurrentContext) returns besides the refusals of
// api_status.h.
inline constexpr uint16_t RunOk = 0;
inline constexpr uint16_t RunStoppedByHost = 2;  // the host answered 2 to a run event
inline constexpr uint16_t RunStopped = 3;        // the host answered 3 to a run event
inline constexpr uint16_t RunEndedByEnd = 10;    // the script ran an End statement
inline constexpr uint16_t RunAbandoned = 11;     // the host gave another answer to a run event
// A run-time error no handler took ended the run; request 53 reported it first.
inline constexpr uint16_t RunUntrappedError = 12;
inline constexpr uint16_t RunContextStackFull = 21;

// Arguments a host passes to a procedure are refused before it runs: more values than the
// procedure has parameters (38; a count other than the parameter count is status 38 too), a value
// whose type a typed parameter does not take (39), an object where none may go (37).
inline constexpr uint16_t RunArgumentObject = 37;
inline constexpr uint16_t RunTooManyArguments = 38;
inline constexpr uint16_t RunArgumentType = 39;

// ---- Records -----------------------------------------------------------------------------------
// Argument records are packed: each field follows the one before without a gap.
#pragma pack(push, 1)
struct ClassDeclaredRecord {  // request 33
    uint16_t kind;
    const char16_t* qualifier;
    const char16_t* className;
    uint8_t classIdentifier[16];
    uint32_t baseValue;
};
struct ValueListRecord {  // request 36 and class message 257: count, first Value
    uint16_t count;
    Value* first;
};
struct EvaluateRecord {  // requests 17 and 58 (58: no block, length 0)
    const void* block;
    uint16_t length;
    uint16_t word;
    uint8_t classIdentifier[16];  // of the object operand, else the null identifier
    uint32_t hostHandle;          // of the object operand, else 0
    Value* result;                // cleared, out
};
struct GetHostVariableRecord {  // requests 14 and 16
    uint32_t hostValue;
    Value* result;
};
struct SetHostVariableRecord {  // request 38
    uint32_t hostValue;
    Value* value;
};
struct MessageBoxRecord {  // request 35: the answer (out) is the button chosen
    const char16_t* text;
    const char16_t* title;  // null when none is given
    int32_t flags;
    int16_t answer;
};
struct InputBoxRecord {  // request 34: texts are Strings (title and default may be null)
    const char16_t* prompt;
    const char16_t* title;
    const char16_t* defaultText;
    int32_t x, y;  // 0 when not given
    // In: the engine's empty string. Out: the answer, a String the host made with
    // newStringForHost (the engine takes it over), or left as it was.
    char16_t* answer;
};
struct FindNamedObjectsRecord {  // request 37: entries are {32-bit host handle, 16-byte class id}
    const char16_t* name;
    void* entries;       // out
    int32_t firstIndex;  // out, preset -1
    int32_t lastIndex;   // out, preset -1
};
struct CompileHostExpressionRecord {  // request 57
    void* block;                      // out
    uint16_t length;                  // out; 0 refuses
    uint16_t word;                    // preset to the engine's creation word; the host may change it
    uint8_t zero[24];
    void* heapService;     // the engine's heap service, which frees the block
    uint16_t releaseFlag;  // out: the engine frees the host's block after copying it
};
struct CallMethodRecord {  // class message 265
    Value* first;
    uint16_t count;
    uint32_t member;
};
// Class message 270: a member the class's records do not name, found by the host.
struct FindMemberRecord {
    const char16_t* name;     // zero-terminated; null after the call when it was converted
    uint32_t reserved;        // 0
    int32_t answerKind;       // out, preset 0: FoundMemberProperty, FoundMemberMethod, else unknown
    uint32_t member;          // out: the number messages 263 to 265 carry
    uint16_t type;            // out: a property's type word, a method's result word (10: none)
    uint16_t typeExtra;       // out: the class record of a host-class type
    uint16_t parameterCount;  // out: a method's
    uint16_t flags;           // out: FoundMemberReadOnly
    uint16_t reserved2;
};
#pragma pack(pop)
static_assert(sizeof(ReportErrorRecord) == 22);
static_assert(sizeof(FindMemberRecord) == 26);
static_assert(offsetof(ReportErrorRecord, kind) == 20);
static_assert(sizeof(ClassDeclaredRecord) == 30);
static_assert(sizeof(ValueListRecord) == 6);
static_assert(sizeof(CallMethodRecord) == 10);
static_assert(offsetof(FindNamedObjectsRecord, firstIndex) == 8);
static_assert(offsetof(FindNamedObjectsRecord, lastIndex) == 12);
static_assert(offsetof(CompileHostExpressionRecord, heapService) == 32);
static_assert(offsetof(CompileHostExpressionRecord, releaseFlag) == 36);

// The 28-byte address by which class messages name a host object.
struct HostObjectAddress {
    uint32_t hostHandle;
    Engine* engine;
    uint32_t classValue;
    uint8_t classIdentifier[16];
};
static_assert(sizeof(HostObjectAddress) == 28);

// The interface behind every host handle; operation 3 receives the object's class messages.
class ClassHandler {
public:
    virtual int32_t queryInterface(const void* iid, void** result) = 0;
    virtual uint32_t addRef() = 0;
    virtual uint32_t release() = 0;
    virtual uint16_t handleClassMessage(Engine* engine, int32_t message, HostObjectAddress* object, void* record) = 0;
};

using ClassCallback = uint16_t (*)(Engine* engine, int32_t message, HostObjectAddress* object, void* record);
// The class callback value that means "served by the engine's host callback".
inline const ClassCallback ServedByHostCallback = reinterpret_cast<ClassCallback>(uintptr_t(1));

}  // namespace vkscript
