// The code generator's shared state: the module compiled into, the procedure being generated,
// open blocks, labels and the operand depth, and the entry points of its parts.
#pragma once
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "compiler/compile_context.h"
#include "module/member_bytes.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "compiler/semantic_actions.h"
#include "runtime/opcodes.h"
#include "runtime/value.h"

namespace vkscript {

// Types with typed load, store and arithmetic forms.
inline bool isScalarType(std::uint16_t t) { return t >= TypeInteger && t <= TypeDouble; }
inline bool isNumericCompileType(std::uint16_t t) { return t >= TypeInteger && t <= TypeCurrency; }
// ValueType of a compile type: the byte after 139, 141, 167 and the scalar access opcodes.
std::uint8_t typeCodeOf(std::uint16_t compileType);

// A loop, procedure or With block that Exit statements leave (kinds as the block statements).
enum BlockKind : std::uint16_t { BlockForAll = 0, BlockFor = 1, BlockDo = 2, BlockProcedure = 7 };
struct OpenBlock {
    BlockKind kind;
    std::uint16_t exitChain = 0;  // operand positions of pending exit jumps, chained
    std::uint16_t alias = 0;      // a ForAll loop's alias variable, bound while its body compiles
};

struct Generator {
    Generator(CompileContext& context, Module* module) : context(context), module(module) {}

    CompileContext& context;
    Module* module;
    std::uint16_t procedure = 0;     // record being generated, 0 for the module's top level
    std::uint16_t currentClass = 0;  // class whose members are declared or generated, 0 outside
    SyntaxNode* baseCall = nullptr;  // the base-constructor clause of the constructor generated
    std::uint16_t procedureKind = 0;
    std::uint16_t localSize = 0;  // bytes of the local area so far
    std::int32_t operandDepth = 0;
    std::int32_t maxOperandDepth = 0;
    std::vector<OpenBlock> blocks;
    std::map<std::uint16_t, std::u16string> labelSpellings;  // label record -> name as written
    std::uint16_t withDepth = 0;
    // Main-source line of the newest numbered statement marker in the procedure: a later
    // statement on that line gets a plain marker.
    std::uint16_t lastStatementLine = 0;
    std::vector<std::uint16_t> withObjects;   // hidden variables of the open With blocks
    std::vector<std::uint16_t> withClasses;   // their classes when known while compiling, else 0
    bool declareRequired = false;             // Option Declare
    bool implicitDeclared = false;            // a variable was declared implicitly
    std::set<std::uint16_t> implicitRecords;  // the variables declared by their first use
    std::uint8_t lowerBound = 0;              // Option Base: 1 for 0, 2 for 1
    bool compareSet = false;
    bool defaultPublic = false;         // Option Public
    std::uint16_t fixedTextLength = 0;  // of the last `String * n` type clause
    std::uint16_t lastTypeRecord = 0;   // of the last type clause naming a user-defined type
    bool declarationSeen = false;
    bool allLocalsStatic = false;  // the procedure was declared Static
    bool folding = false;          // a constant expression's code is being made to run it
    bool silent = false;           // a dry generation: no diagnostics, no constant records
    bool forwardTypeUse = false;   // a type only declared may be named (parameters)
    // The modifiers written on the forward declarations of types and classes not yet defined.
    std::map<std::uint16_t, std::uint16_t> forwardModifiers;
    // `Base..Member` being generated (base_class_members.cpp): the record the next lookup of
    // the member's name answers, and the procedure record called directly (48), not through the
    // object's class.
    std::uint16_t baseMember = 0;
    std::u16string baseMemberName;
    std::uint16_t directCall = 0;

    // Depth bookkeeping.
    void grow(int n) {
        operandDepth += n;
        if (operandDepth > maxOperandDepth) maxOperandDepth = operandDepth;
    }
    void shrink(int n) { operandDepth -= n; }

    // Emission.
    std::uint16_t op(std::uint8_t opcode) { return emitByte(module, opcode); }
    void word(std::uint16_t w) { emitWord(module, w); }
    std::uint16_t forwardJump(std::uint8_t opcode, std::uint16_t chain = 0);
    void backwardJump(std::uint8_t opcode, std::uint16_t target);
    void patchHere(std::uint16_t operand);
    void patchChainHere(std::uint16_t chain);

    // Names: the upper-cased name of a name node, its spelling as written, its module offset.
    std::u16string nameOf(const SyntaxNode* node) const;
    std::u16string spellingOf(const SyntaxNode* node) const;
    std::uint16_t moduleName(const std::u16string& name);
    void diagnostic(std::uint16_t id, const SyntaxNode* at, const std::u16string* name = nullptr);
    // A diagnostic at the statement that ends the compile (a dry generation only goes on).
    void fatalDiagnostic(std::uint16_t id, const SyntaxNode* at, const std::u16string* name = nullptr);
};

// Lines of nodes: the first line under a node.
std::uint16_t lineOf(const SyntaxNode* node);

// ---- Declarations (declaration_actions.cpp) ----------------------------------------------
// Type word of a type clause node (kind 11), or the suffix type of the name; 0 when none.
std::uint16_t declaredTypeWord(Generator& g, const SyntaxNode* name, const SyntaxNode* typeClause);
// The shape record of a fixed array and the bytes of its elements.
struct ArrayShape {
    std::uint16_t record = 0;
    std::uint16_t bytes = 0;
};
// Declares a variable in the current scope (module or procedure); its record. A fixed array
// takes its shape's bytes of storage and a record that links the shape.
std::uint16_t declareVariable(Generator& g, const SyntaxNode* name, std::uint16_t typeWord, bool isPublic,
                              bool isStatic = false, const ArrayShape* shape = nullptr);
// ---- Fixed arrays (array_bounds.cpp) -----------------------------------------------------
// Bytes of one element of the declared type (0 for a type no element can have).
std::uint16_t arrayElementSize(Generator& g, std::uint16_t typeWord, std::uint16_t typeRecord,
                               std::uint16_t fixedLength);
// Checks the bounds after `name` in a declarator and records them in a new shape record;
// false with the diagnostic reported.
bool declareArrayShape(Generator& g, const SyntaxNode* name, std::uint16_t typeWord, std::uint16_t typeRecord,
                       std::uint16_t fixedLength, ArrayShape& out);
// Declares the procedures of a program before any code is made (so calls may go forward).
void declareProcedures(Generator& g, SyntaxNode* program);
void declareConstant(Generator& g, const SyntaxNode* item, bool isPublic = false);
// Looks a name up in the procedure's locals, then the module; 0 when not found.
std::uint16_t findSymbol(Generator& g, const std::u16string& name);
// A variable reference: the record, declaring it implicitly when unknown (0 when refused).
std::uint16_t resolveVariable(Generator& g, const SyntaxNode* name);
// A type suffix on a name must be the type of the record it names (0xD009 otherwise).
bool checkSuffix(Generator& g, const SyntaxNode* name, std::uint16_t record);
// Storage bytes of a hidden loop-state record in the current scope.
std::uint16_t declareLoopState(Generator& g);
// A nameless variable of the current scope that no name reaches (flag 0x8000): a With block's
// object.
std::uint16_t declareHiddenVariable(Generator& g, std::uint16_t typeWord);
// The alias variable of a ForAll loop (kind 5), typed when the loop binds it.
std::uint16_t declareAliasVariable(Generator& g, const SyntaxNode* name);
void declareStatement(Generator& g, SyntaxNode* statement);  // Dim, Static, Public, Private
void declareUserType(Generator& g, SyntaxNode* statement);
std::uint16_t findUserType(Generator& g, const std::u16string& name);
std::uint16_t findScriptClass(Generator& g, const std::u16string& name);
// The class or user type a type name stands for: the name node `first`, or with a name after
// it, the class or type of the module used under the first name (`M.C`, `M.T`), looked up once
// for both kinds; its spelling for messages.
std::uint16_t findNamedType(Generator& g, const SyntaxNode* first, std::uint16_t kind);
std::uint16_t findNamedClass(Generator& g, const SyntaxNode* first);
std::uint16_t findNamedUserType(Generator& g, const SyntaxNode* first);
std::u16string spellingOfTypeName(Generator& g, const SyntaxNode* first);
// The name no user type or class may take (an upper-cased name).
bool isReservedTypeName(Generator& g, const std::u16string& upperName);
// A member of a class, or of its base classes along word 82 when asked.
std::uint16_t findClassMember(Generator& g, std::uint16_t classRecord, const std::u16string& name, bool withBases);
std::uint16_t findTypeMember(Generator& g, std::uint16_t typeRecord, const std::u16string& name);
void optionStatement(Generator& g, SyntaxNode* statement);
// The parts of a procedure, property or declared-procedure header node.
struct ProcedureHead {
    SyntaxNode* name = nullptr;
    SyntaxNode* parameters = nullptr;  // node 45
    SyntaxNode* typeClause = nullptr;  // nodes 11 to 13
    SyntaxNode* half = nullptr;        // node 46 of a property: Get or Set
    SyntaxNode* baseCall = nullptr;    // node 52 of a sub
    bool isPublic = false;
    bool isPrivate = false;
    bool isStatic = false;
};
ProcedureHead readProcedureHead(SyntaxNode* head);
// A sub or function header (node 23 or 24) into the module's table (owner 0) or a class's member
// table: its record, in the procedure node's value.
// `existing`: a forward declaration's record, completed in place.
void declareSubOrFunction(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t ownerClass,
                          std::uint16_t flags, std::uint16_t existing = 0);

// ---- Forward declarations (forward_declarations.cpp) -------------------------------------
// `Declare Sub|Function name (...)` without a library: allowed in prototype mode only. A
// forward-declared function's node (kind 55 with extra 1).
bool isForwardFunction(const SyntaxNode* node);
// In prototype mode: a declared-only record (flag 0x04) that a later definition completes; in
// the module's table (owner 0) or, with the member's flags, in a class's member table.
void declareForwardProcedure(Generator& g, SyntaxNode* statement, std::uint16_t ownerClass = 0,
                             std::uint16_t flags = SymbolPublic);
// A definition of a name already declared: completes `known` when it is a forward declaration
// (its kind, modifiers, parameters and result checked against it) and answers true; false when
// `known` is no forward declaration.
bool completeForwardDeclaration(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t known,
                                std::uint16_t ownerClass = 0);
// A Declare statement in a class body: the member procedure or property half it declares, or
// null when it may not stand there (a library procedure 0xD08A; outside prototype mode 0xD0DC;
// reported).
SyntaxNode* forwardMemberNode(Generator& g, SyntaxNode* statement);
// A procedure, or a property with a half, declared and not yet defined.
bool isDeclaredOnlyMember(Generator& g, std::uint16_t record);
// A constructor or destructor left only declared: it becomes the class's default one.
void completeAsDefaultMember(Generator& g, std::uint16_t record);
// The modifiers written on a header (Public, Private, Static) as one word, to compare a
// definition with its forward declaration.
std::uint16_t writtenModifiers(const ProcedureHead& parts);
// `Declare Property Get|Set name As type` in prototype mode: a half that has a declaration and no
// body (flag 0x04). A definition of a half so declared completes it: true when `half` was one
// (refused: `refused` set, the diagnostic given); false when the half was defined before.
bool completeForwardHalf(Generator& g, SyntaxNode* head, std::uint16_t half, std::uint16_t type,
                         std::uint16_t classRecord, bool& refused);
// Head flag of a property half that is declared (with its body, or ahead of it with flag 0x04).
inline constexpr std::uint16_t PropertyHalfDefined = 0x0008;
// ---- Forward declarations of types and classes (forward_types.cpp) -----------------------
// A Declare statement declaring a user type or a class ahead of its definition.
bool isForwardTypeDeclaration(const SyntaxNode* statement);
// In prototype mode: the type or class record flagged 0x0400 (declared, not yet defined), made
// with the class headers, in the order written. `typesAbove`: the user types written before it,
// whose records are made later.
void declareForwardType(Generator& g, SyntaxNode* statement, const std::set<std::u16string>& typesAbove);
bool isForwardOnly(Generator& g, std::uint16_t typeRecord);
// The forward-declared record a definition of that name and kind completes (its flag cleared);
// 0 when there is none; RefusedCompletion when the definition disagrees (reported).
inline constexpr std::uint16_t RefusedCompletion = 0xFFFF;
std::uint16_t completeForwardType(Generator& g, SyntaxNode* statement, const SyntaxNode* name, std::uint16_t kind);
// Where a class's definition is needed (its creation, a base class): true, 0xD00A reported at
// `at`, when the class is only declared.
bool refuseForwardOnly(Generator& g, std::uint16_t typeRecord, const SyntaxNode* at);
// A new record in the class and type table: a user type (always public) or a script class.
std::uint16_t newUserTypeRecord(Generator& g, const std::u16string& upper, bool isPublic);
std::uint16_t newClassRecord(Generator& g, const std::u16string& upper, bool isPublic);
// A record inserted into the module's table (procedure 0) or a procedure's local table.
std::uint16_t insertRecord(Generator& g, std::uint16_t procedure, std::uint16_t size, std::uint16_t alignMask,
                           const std::u16string& name, std::uint16_t kind, std::uint16_t flags);
// Bytes of a member of a record or class layout by its type word (and its type record).
std::uint32_t memberLayoutBytes(Generator& g, std::uint16_t type, std::uint16_t typeRecord);
// The largest record or class layout, in bytes.
inline constexpr std::uint32_t MaxLayoutBytes = 0xFFFF;
// A record or class body being laid out: its record, the bytes so far, the largest alignment.
struct MemberLayout {
    std::uint16_t record;
    std::uint32_t size;
    std::uint32_t alignment;
};
// True when the body's own members have no member of that name yet; else 0xD006 is reported.
bool memberNameFree(Generator& g, const MemberLayout& body, const SyntaxNode* name);
// A member variable laid out after the members before it at its alignment, into the body's
// member table: its record, or 0 with 0xD050 reported when the layout would pass 65,535 bytes.
std::uint16_t layOutMember(Generator& g, MemberLayout& body, const SyntaxNode* name, std::uint16_t type,
                           std::uint16_t typeRecord, std::uint16_t flags);
// A fixed array member of a user type (type_array_members.cpp): its bounds after `name`, its
// elements inside the record at the element's alignment; its record, or 0 with the diagnostic.
std::uint16_t layOutArrayMember(Generator& g, MemberLayout& body, const SyntaxNode* name, std::uint16_t type,
                                std::uint16_t typeRecord, std::uint16_t flags);
// Module variable storage; a full variable area ends the compile with the name that asked.
std::uint16_t allocateModuleStorage(Generator& g, std::uint16_t bytes, const SyntaxNode* at);
// Storage of a new variable of the current scope (local area or module variable area).
std::uint16_t allocateStorage(Generator& g, std::uint16_t bytes, const SyntaxNode* at);

// ---- Properties (property_declarations.cpp) ----------------------------------------------
// A property header (node kind 25) of the module level: its half, in the procedure node's value.
void declareProperty(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t ownerClass);
// Reading a property: its read half called; the compile type of its value.
std::uint16_t generatePropertyRead(Generator& g, std::uint16_t property, const SyntaxNode* at);
// An assignment (Set for an object assignment) whose target is a property: its write half
// called with the value. False when the target is no property.
bool generatePropertyAssignment(Generator& g, SyntaxNode* statement, bool objectAssignment);

// ---- Declared procedures (external_declarations.cpp) -------------------------------------
// A Declare statement (node kind 68) of the module level: a kind-15 record.
void declareExternalProcedure(Generator& g, SyntaxNode* statement);
// A call of a declared procedure with its arguments (first of the chain, may be null); a call
// used as a value must have a result. Answers the result's compile type (TypeNoValue for none).
std::uint16_t generateDeclaredCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                                   bool asValue);
// A host class's method (the module's copy of it) on the object on top: its frame (44), the
// arguments checked against its parameters as a declared call's are, then 37. Answers the
// result's compile type (TypeNoValue for none).
std::uint16_t generateHostMethodCall(Generator& g, std::uint16_t method, SyntaxNode* arguments, const SyntaxNode* at);
// New of a host class through its creation member: the member's frame and the object cell (43),
// the arguments checked against its parameters as a declared call's are, then 36.
void generateHostCreationCall(Generator& g, std::uint16_t classRecord, std::uint16_t creator, SyntaxNode* arguments,
                              const SyntaxNode* at);

// ---- Object creation (object_creation.cpp) -----------------------------------------------
// `Set x = New C(...)` (node 59).
void generateObjectCreation(Generator& g, SyntaxNode* statement);
// `Dim x As New C(...)`: the variable's object made where the declaration stands.
void generateDeclaredCreation(Generator& g, std::uint16_t variable, std::uint16_t classRecord, SyntaxNode* typeClause);
// `Dim x As New H` of a host class H: the host's new object stored into the variable.
void generateDeclaredHostCreation(Generator& g, std::uint16_t variable, std::uint16_t classRecord,
                                  SyntaxNode* typeClause);

// ---- Names the host defined (host_names.cpp) -----------------------------------------------
// A host class of the module, or one the host defined (copied into the module): its record.
std::uint16_t findHostClass(Generator& g, const std::u16string& name);
// A host variable's value (122), or a reference that stores go to the host through (124).
std::uint16_t generateHostVariableValue(Generator& g, std::uint16_t record);
void generateHostVariableTarget(Generator& g, std::uint16_t record);
// `Set x = New HostClass`: the target, the host's new object (43), the object assignment.
void generateHostObjectCreation(Generator& g, SyntaxNode* target, std::uint16_t classRecord, SyntaxNode* className,
                                SyntaxNode* arguments);

// `On Event e From object Call handler` and `Off Event ...` (node 70): by the event's number when
// the source's host class is known here, else by its name when the code runs (event_statements.cpp).
void generateEventBinding(Generator& g, SyntaxNode* statement);
// `Set x = Bind [HostClass](text)` (node 164): the host object the text names (host_object_binding.cpp).
void generateObjectBinding(Generator& g, SyntaxNode* statement);

// ---- Classes (class_declarations.cpp) ----------------------------------------------------
// A class statement (node 40): its kind-11 record, in the node's value (0 when refused).
void declareClassHeader(Generator& g, SyntaxNode* statement);
// The members of the classes, each laid out after its base class's.
void declareClassBodies(Generator& g, const std::vector<SyntaxNode*>& classes);
// The code of a class's member procedures, and of its default constructor and destructor.
void generateClassProcedures(Generator& g, SyntaxNode* statement);
// At a member's start and ends: the base class's constructor and destructor called.
void beginClassMember(Generator& g);
void endClassMember(Generator& g);

// ---- Record results (record_results.cpp) -------------------------------------------------
// A function whose result is a record: its result variable (first local) and, after its
// parameters, the module storage the result is handed over in.
void declareRecordResult(Generator& g, std::uint16_t function, const std::u16string& name, std::uint16_t type);
void completeRecordResult(Generator& g, std::uint16_t function, std::uint16_t type);
// The generator's hooks at a procedure's start, and before each of its ends (End and Exit).
void beginProcedureBody(Generator& g);
void endProcedureBody(Generator& g);
// Around a call of a record function (this module's or another's): before its frame, a
// reference to a new record of the calling scope (0 when the result is no record); after the
// call, the result as that record (copy 0: a call whose frame takes an object from the stack).
std::uint16_t beginRecordResult(Generator& g, std::uint16_t function);
void takeRecordResult(Generator& g, std::uint16_t function, std::uint16_t copy);
// The user-defined type of a function's result (another module's: this module's import of it),
// 0 for another result.
std::uint16_t recordResultType(Generator& g, std::uint16_t function);

// ---- Expressions (expression_codegen.cpp) ------------------------------------------------
// The code of an expression typed for the expected type word: its compile type. A type
// mismatch is reported (0xD30D) and nothing is made for it. `foldable`: it is a constant.
std::uint16_t compileExpression(Generator& g, SyntaxNode* expression, std::uint16_t expected, bool* foldable = nullptr);
// The code of an expression already typed, with its conversions and folding; true when foldable.
bool generateExpression(Generator& g, SyntaxNode* expression);
// Emits the value of an expression; answers its compile type (TypeVariant when not known).
std::uint16_t generateValue(Generator& g, SyntaxNode* expression);
// The value converted to the compile type `want` (none for TypeVariant).
void generateValueAs(Generator& g, SyntaxNode* expression, std::uint16_t want);
// Emits a reference to the target of an assignment; answers the record (0 when refused), or
// MemberTarget for a late-bound member.
inline constexpr std::uint16_t MemberTarget = 0xFFFF;
void generateMemberAccess(Generator& g, SyntaxNode* reference, bool target);
// Members of user-defined types: the type of a record-valued reference (0 when it is none), and
// the member's code (76 or 95 after the record); the member record, 0 when refused.
std::uint16_t recordTypeOf(Generator& g, SyntaxNode* reference);
// The member record a reference to a member of a record names (0 when it is none).
std::uint16_t recordMemberOf(Generator& g, SyntaxNode* reference);
std::uint16_t generateRecordMember(Generator& g, SyntaxNode* reference, bool target);
// A member of a record with subscripts; the record array member it names (0 when it is none),
// and an element of it: the member, its subscripts and 100 (0x80 in the count for a target); the member record.
bool isRecordMemberSubscript(Generator& g, SyntaxNode* reference);
std::uint16_t recordArrayMemberOf(Generator& g, SyntaxNode* reference);
std::uint16_t generateRecordArrayElement(Generator& g, SyntaxNode* reference, bool target);
// An assignment whose target the parser took for a call of a record's array member
// (`r.a(i) = v`, `r.a(i).m = v`) gets its target as the element reference it is.
void recordArrayTargetAsReference(Generator& g, SyntaxNode* statement);
// A member call statement: head is node 64 (object reference and member name, or the name of a
// member of the With object).
void generateMemberCall(Generator& g, SyntaxNode* head, SyntaxNode* arguments);
// The object a member works on: the object expression, else the innermost With object, else the
// host's named objects (200).
void pushMemberObject(Generator& g, SyntaxNode* object);
std::uint16_t generateTarget(Generator& g, SyntaxNode* reference);
// The built-in library: the number an undeclared (upper-case) name or a keyword calls (-1 for
// none; textForm tells a keyword's `$` form), a call with its operands, and a statement.
int builtinNumberOfName(Generator& g, const std::u16string& upperName);
int builtinNumberOfKeyword(std::uint16_t keyword, bool* textForm);
// The built-in an undeclared name stands for at the start of a statement (MsgBox, AppActivate,
// Run, Shell), or -1.
int statementBuiltinOfName(const std::u16string& upperName);
std::uint16_t generateLibraryCall(Generator& g, std::uint8_t number, SyntaxNode* arguments, const SyntaxNode* at,
                                  bool textForm);
void generateLibraryStatement(Generator& g, std::uint8_t number, SyntaxNode* statement);
// The element access of a List (or Variant) element in value form: false, emitting nothing, for
// a reference of another kind.
bool generateListElementRead(Generator& g, SyntaxNode* reference);
// `Err` as an assignment target, when no declaration took the name.
bool isErrorNumberTarget(Generator& g, const SyntaxNode* target);
// `Time = t`: a bare undeclared TIME as an assignment's target sets the clock.
bool isClockTimeTarget(Generator& g, const SyntaxNode* target);
void emitConversion(Generator& g, std::uint16_t from, std::uint16_t to);
void emitConstant(Generator& g, const Value& v);
void emitVariableAccess(Generator& g, std::uint16_t record, bool reference);
// Calls a procedure record with the argument nodes (first of the chain, may be null); the
// result stays on the stack for a function. Answers the result type (TypeNoValue for a sub).
std::uint16_t generateCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at);
// The same for a member of a script class on the object the stack holds (opcode 44).
// resultCopy: for a function with a record result, the record `beginRecordResult` pushed below the
// object, so that the result of the member that runs (an override too) is copied into it.
std::uint16_t generateMethodCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                                 std::uint16_t resultCopy = 0);
// A new object of a script class and the call of its constructor with the argument nodes; the
// object stays on the stack.
std::uint16_t generateConstructorCall(Generator& g, std::uint16_t classRecord, SyntaxNode* arguments,
                                      const SyntaxNode* at);
// The literal value of a constant expression node; false when it is not constant.
bool evaluateConstant(Generator& g, SyntaxNode* expression, Value& out, std::uint16_t& textName);
// The text of a string literal node without its delimiters, doubled closing delimiters single.
std::u16string stringLiteral(Generator& g, const SyntaxNode* node);
// The variable record an argument names when it is a plain variable name (no arguments), else 0.
std::uint16_t plainVariable(Generator& g, SyntaxNode* expression);
// The same with arrays and Lists.
std::uint16_t namedVariable(Generator& g, SyntaxNode* expression);
// The variable is the running function's own result: its name inside it, where a call by that
// name is a recursive call.
bool isOwnResult(Generator& g, std::uint16_t record);

// ---- Statements (statement_codegen.cpp) --------------------------------------------------
// The items of a Print statement (host or file): their count, and whether a separator ends them.
int generatePrintItems(Generator& g, SyntaxNode* first, const SyntaxNode* statement, bool& endsWithSeparator);
// File statements and file functions (opcode 5). A function call answers false when the name or
// keyword is no file function; else its result type.
void generateFileStatement(Generator& g, SyntaxNode* statement);
bool generateFileFunctionCall(Generator& g, const SyntaxNode* name, SyntaxNode* arguments, std::uint16_t* type);
bool generateFileFunctionKeyword(Generator& g, const SyntaxNode* keyword, SyntaxNode* arguments, std::uint16_t* type);
// The target of Set and Bind: Me is refused (it can only be read), an element too (0xD061 for
// anything but a name or a member); the target's reference is generated, and a variable whose type
// word `takes` refuses is 0xD075. Its record, MemberTarget, or 0 when refused.
std::uint16_t generateObjectTarget(Generator& g, SyntaxNode* statement, SyntaxNode* target,
                                   bool (*takes)(std::uint16_t type));
void generateStatementLines(Generator& g, SyntaxNode* first);
void generateStatement(Generator& g, SyntaxNode* statement);
void generateProcedure(Generator& g, SyntaxNode* procedure);

// ---- Reference checks (reference_checks.cpp) ---------------------------------------------
// A compile type that can hold an object: untyped, late-bound or an object.
bool mayBeObject(std::uint16_t compileType);
// A ForAll alias variable whose loop is open; others may not be used (0xD073).
bool isBoundAlias(Generator& g, std::uint16_t record);
bool checkAliasBound(Generator& g, const SyntaxNode* name, std::uint16_t record);
// The object before a dot: no array or List (0xD091), no typed value that is no object (0xD028);
// both end the compile.
void checkQualifier(Generator& g, const SyntaxNode* object);
// The name node of an expression that is a plain name (null for any other), the record it
// stands for (0 when none), and whether that is a whole array or List.
const SyntaxNode* plainName(const SyntaxNode* expression);
std::uint16_t namedRecord(Generator& g, const SyntaxNode* expression);
bool isWholeContainer(Generator& g, const SyntaxNode* expression);
// An operand that must be an element: a whole array or List is 0xD091.
void checkArrayUse(Generator& g, const SyntaxNode* operand);
// Subscripts of an array or List element: a List takes one key (0xD01F), an array at most eight
// subscripts (0xD01D) and a fixed one as many as its dimensions (0xD01E).
inline constexpr int MaxArrayDimensions = 8;
bool checkSubscripts(Generator& g, const SyntaxNode* name, std::uint16_t record, const SyntaxNode* arguments);
// A record that cannot take an assignment: 0xD0DB for subscripts on an object whose host class
// has items by key (they reach into its default member), 0xD01B for another variable given
// subscripts (or a name that would be declared by it), 0xD022 for anything else.
void refuseAssignmentTarget(Generator& g, const SyntaxNode* at, std::uint16_t record, const std::u16string& text);

// ---- Base-class members (base_class_members.cpp) -----------------------------------------
// `Base..Member` inside a class (nodes 190 and 191, alone, with subscripts, or as a call
// statement's head): the member as the named class has it, that class being the current one or
// one of its bases. While the scope stands, the generators take the reference's plain form: a
// name reference (its subscripts kept), or for a call head the member's name node; that name's
// next lookup answers the member, and a procedure it names is called directly. Refused (plain
// form null, the diagnostic given): outside a class (0xD06F), a qualifier that is not the class
// or a base (0xD09A), the constructor or terminator (0xD095), no such member (0xD029, which
// ends the compile).
class BaseMemberScope {
public:
    BaseMemberScope(Generator& g, SyntaxNode* reference);
    ~BaseMemberScope();
    BaseMemberScope(const BaseMemberScope&) = delete;
    BaseMemberScope& operator=(const BaseMemberScope&) = delete;
    // The reference is a base-class member (any other is left to the generators as it is).
    bool active() const { return active_; }
    SyntaxNode* plain() const { return plain_; }

private:
    Generator& g_;
    bool active_ = false;
    SyntaxNode* plain_ = nullptr;
    SyntaxNode* made_[2] = {};
    std::uint16_t savedMember_, savedCall_;
    std::u16string savedName_;
};
// `Base..a(i) = v`: the parser takes the target for a call; it becomes the element reference
// it is (node 190 with subscripts).
void baseMemberTargetAsReference(SyntaxNode* statement);
// The frame opcode that calls a procedure or property half: 41 at module level, 47 for a member
// of the current class (the object's class decides which runs), 48 for the one a base-class
// member reference names.
std::uint8_t callFrameOpcode(Generator& g, std::uint16_t procedure);

// ---- Program (program_codegen.cpp) -------------------------------------------------------
// Generates the module's code from the tree of an accepted text.
void generateProgram(CompileContext& context, SyntaxNode* program);

}  // namespace vkscript
