// Host requests and class messages: callHost and sendClassMessage with the conversion of their
// texts into the host's character set, and the records the run time sends.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_record.h"
#include "vkscript/host_callback.h"
#include "runtime/value.h"

// Visible outside the library: the test program calls these entry points directly.
#pragma GCC visibility push(default)

namespace vkscript {

inline constexpr int32_t RequestSignal = 2;
inline constexpr int32_t RequestErrorText = 13;
inline constexpr int32_t FirstConvertedRequest = 32;
inline constexpr int32_t RequestClassDeclared = 33;
inline constexpr int32_t RequestInputBox = 34;
inline constexpr int32_t RequestMessageBox = 35;
inline constexpr int32_t RequestCallHostProcedure = 36;
inline constexpr int32_t RequestFindNamedObjects = 37;
inline constexpr int32_t RequestSetHostVariable = 38;
inline constexpr int32_t RequestOutputLine = 50;
inline constexpr int32_t RequestOutputText = 51;
inline constexpr int32_t RequestIsConstantDefined = 52;
inline constexpr int32_t RequestReportError = 53;
inline constexpr int32_t RequestHostConstant = 54;
inline constexpr int32_t RequestLoadModule = 55;
inline constexpr int32_t RequestUseModule = 56;
inline constexpr int32_t RequestCompileHostExpression = 57;
inline constexpr int32_t RequestEvaluateText = 58;

inline constexpr int32_t MessageCreate = 257;
inline constexpr int32_t MessageObjectFromText = 259;
inline constexpr int32_t MessageSetProperty = 264;
inline constexpr int32_t MessageCallMethod = 265;
inline constexpr int32_t MessageFindMember = 270;
inline constexpr int32_t MessageSupportsVersion = 280;

// Argument records are packed: each field follows the one before without a gap.
#pragma pack(push, 1)
struct ClassDeclaredRecord {
  uint16_t kind;
  const char16_t* qualifier;
  const char16_t* className;
  uint8_t classIdentifier[16];
  uint32_t baseValue;
};
struct ValueListRecord {  // requests 36 and class message 257: count, first Value
  uint16_t count;
  Value* first;
};
struct SetHostVariableRecord {
  uint32_t hostValue;
  Value* value;
};
struct FindNamedObjectsRecord {
  const char16_t* name;
  void* entries;
  int32_t firstIndex;
  int32_t lastIndex;
};
// Request 57: the host answers a compiled block for a text of the source.
struct CompileHostExpressionRecord {
  void* block;               // out
  uint16_t length;           // out; 0 refuses
  uint16_t word;             // preset to the engine's creation word; the host may change it
  uint8_t zero[24];
  void* heapService;         // the engine's heap service, which frees the block
  uint16_t releaseFlag;      // out: the engine frees the host's block after copying it
};
struct CallMethodRecord {
  Value* first;
  uint16_t count;
  uint32_t member;
};
#pragma pack(pop)
static_assert(sizeof(ReportErrorRecord) == 22);
static_assert(sizeof(ClassDeclaredRecord) == 30);
static_assert(sizeof(ValueListRecord) == 6);
static_assert(sizeof(CallMethodRecord) == 10);
static_assert(offsetof(FindNamedObjectsRecord, firstIndex) == 8);
static_assert(offsetof(FindNamedObjectsRecord, lastIndex) == 12);
static_assert(offsetof(CompileHostExpressionRecord, heapService) == 32);
static_assert(offsetof(CompileHostExpressionRecord, releaseFlag) == 36);
static_assert(offsetof(ReportErrorRecord, kind) == 20);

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
  virtual uint16_t handleClassMessage(Engine* engine, int32_t message, HostObjectAddress* object,
                                      void* record) = 0;
};

using ClassCallback = uint16_t (*)(Engine* engine, int32_t message, HostObjectAddress* object,
                                   void* record);
// The class callback value that means "served by the engine's host callback".
inline const ClassCallback ServedByHostCallback = reinterpret_cast<ClassCallback>(uintptr_t(1));

uint16_t callHost(Engine* engine, int32_t request, uintptr_t argument, void* record,
                  int32_t charset);
// A numbered request to the host's callback, its texts converted into the engine's character set
// for output (requests 50 and 51) or for requests.
uint16_t sendHostRequest(Engine& engine, int32_t request, uintptr_t argument, void* record);
uint16_t sendClassMessage(Engine* engine, ClassCallback callback, int32_t message,
                          HostObjectAddress* object, void* record, int32_t charset);
uint16_t mapHostStatusToError(Engine* engine, uint16_t status, uint16_t fallback);

// The localized type names (messages 54636..54650, one per ValueType 0..14) and the type
// description templates (54652..54663), loaded once per engine on first use.
inline constexpr uint32_t FirstTypeName = 54636;
inline constexpr uint32_t TypeNameCount = 15;
inline constexpr uint32_t FirstTypeTemplate = 54652;
inline constexpr uint32_t TypeTemplateCount = 12;
void loadTypeNames(Engine* engine);
// Both tables, when they were loaded (engine teardown).
void freeTypeNameTables(Engine& engine);
void freeTypeNames(Engine* engine);
void loadTypeDescriptionTemplates(Engine* engine);
void freeTypeDescriptionTemplates(Engine* engine);

// Closes every open file after an untrapped error.
void closeAllFilesAfterError(Engine* engine);
// Asks the host for the text of a value that carries HostValue (request 7); 0 when the host
// answered (the cell then holds its answer), else the engine's own text is used.
int requestHostValueText(Engine* engine, Value* cell);

}  // namespace vkscript

#pragma GCC visibility pop
