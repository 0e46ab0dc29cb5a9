// `On Event E From source Call handler` and `Off Event E From source [Call handler]`. A source
// of a known host class has its event found and its handler checked here, and binds by the
// event's number (203, 205); any other object source binds by the event's name when it runs
// (204, 206), where the same checks are made.
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/event_signatures.h"
#include "runtime/host_objects.h"

namespace vkscript {

static_assert(HandlerShapeMismatch == diagnostic::HandlerSignatureDoesNotMatch);
static_assert(HandlerTypeMismatch == diagnostic::HandlerDoesNotMatchEvent);

namespace {

// The host class a plain variable or parameter of that class names; 0 for any other source.
std::uint16_t hostClassOfSource(Generator& g, const SyntaxNode* source) {
    std::uint16_t record = namedRecord(g, source);
    if (!record || recordKind(g.module, record) != RecordVariable) return 0;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    if ((type & CompileTypeMask) != CompileTypeObject || !(type & DeclaredHostClass) ||
        (type & (DeclaredArray | DeclaredList)))
        return 0;
    std::uint16_t classRecord = recordWord(g.module, record, VariableTypeRecord);
    return classRecord && recordKind(g.module, classRecord) == RecordHostClass ? classRecord : 0;
}

// Events come from objects of host classes: a value that is no object, or a variable of a script
// class, cannot raise any.
bool mayRaiseEvents(Generator& g, const SyntaxNode* source, std::uint16_t type) {
    if (std::uint16_t record = namedRecord(g, source))
        if (recordWord(g.module, record, HeadType) & DeclaredScriptClass) return false;
    return type == TypeVariant || type == TypeUnknown || (type & CompileTypeMask) == CompileTypeObject;
}

}  // namespace

void generateEventBinding(Generator& g, SyntaxNode* statement) {
    SyntaxNode* event = statement->firstChild;
    SyntaxNode* source = event ? event->nextSibling : nullptr;
    SyntaxNode* handler = source ? source->nextSibling : nullptr;
    if (!source) return;
    bool unbind = statement->extra != 0;
    std::uint16_t procedure = 0;
    std::u16string handlerText = handler ? g.spellingOf(handler) : std::u16string();
    if (handler) {
        procedure = findSymbol(g, g.nameOf(handler));
        if (!procedure || recordKind(g.module, procedure) != RecordSub) {
            g.diagnostic(diagnostic::NotEventHandler, handler, &handlerText);
            return;
        }
    }
    std::u16string eventName = g.nameOf(event);
    std::u16string eventText = g.spellingOf(event);
    std::int32_t depth = g.operandDepth;
    if (std::uint16_t classRecord = hostClassOfSource(g, source); classRecord && g.module->engine) {
        Engine* engine = g.module->engine;
        Module* eventModule = nullptr;
        auto length = static_cast<std::uint16_t>(eventName.size());
        std::uint16_t found = findEventOfClass(engine, g.module, classRecord, eventName.data(), length, &eventModule);
        if (!found) {
            // A member of that name that is no event, or no such name at all.
            Module* memberModule = nullptr;
            Module* definition = g.module;
            std::uint16_t record = classRecord;
            if (ClassRegistryEntry* bound = boundClassOfRecord(engine, g.module, classRecord)) {
                definition = bound->definingModule;
                record = bound->recordOffset;
            }
            if (findHostClassMember(engine, definition, record, eventName.data(), length, &memberModule))
                g.diagnostic(diagnostic::NotEvent, event, &eventText);
            else
                g.fatalDiagnostic(diagnostic::NoSuchEvent, event, &eventText);
            return;
        }
        if (procedure) {
            GUID sourceClass;
            std::memcpy(&sourceClass, g.module->dataArea + classRecord + HostClassId, sizeof sourceClass);
            if (std::uint16_t misfit =
                    checkEventHandler(engine, eventModule, found, sourceClass, g.module, procedure)) {
                g.diagnostic(misfit, handler, &handlerText);
                return;
            }
        }
        generateValue(g, source);
        g.op(unbind ? opUnbindEvent : opBindEvent);
        emitDword(g.module, readDword(eventModule->dataArea + found + HostEventNumber));
        g.word(procedure);
        g.operandDepth = depth;
        return;
    }
    std::uint16_t type = generateValue(g, source);
    if (!mayRaiseEvents(g, source, type)) {
        g.operandDepth = depth;
        const SyntaxNode* name = plainName(source);
        std::u16string sourceText = name ? g.spellingOf(name) : std::u16string();
        g.diagnostic(diagnostic::IllegalEventSource, source, &sourceText);
        return;
    }
    g.op(unbind ? opUnbindEventByName : opBindEventByName);
    g.word(g.moduleName(eventName));
    g.word(procedure);
    g.operandDepth = depth;
}

}  // namespace vkscript
