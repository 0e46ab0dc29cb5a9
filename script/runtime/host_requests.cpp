// callHost and sendClassMessage: texts of requests from 32 up go to the host in its character
// set as copies that this file makes and releases again after the callback, on every path.
#include "runtime/host_requests.h"

#include <cstring>
#include <vector>

#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "vkscript/host_collections.h"

namespace vkscript {

namespace {

// The copies one call makes, in the host's set; released when the call is over, however it ends.
class ConvertedCopies {
public:
    ConvertedCopies(Engine* engine, int32_t charset) : engine_(engine), charset_(charset) {}
    // Before the copies are released, cells that still hold one of them are emptied, because the
    // caller would otherwise own a pointer to a released string. A cell in which the callback has
    // put a string of its own matches no copy and keeps it.
    ~ConvertedCopies() {
        for (Value* cell : cells_) {
            if ((cell->type & TypeMask) == uint16_t(ValueType::String) && owned(cell->payload.string))
                cell->type = 0, cell->payload.bits = 0;
        }
        for (char16_t* copy : copies_) releaseString(engine_, copy);
    }
    ConvertedCopies(const ConvertedCopies&) = delete;
    ConvertedCopies& operator=(const ConvertedCopies&) = delete;

    // A copy of a zero-terminated 16-bit text.
    const void* measured(const void* text) {
        if (!text) return nullptr;
        return keep(newHostStringFromInternal(engine_, static_cast<const char16_t*>(text), charset_, MeasureText));
    }
    // A copy of a string, its length taken from the string's header.
    const void* string(const void* text) {
        if (!text) return nullptr;
        const char16_t* source = static_cast<const char16_t*>(text);
        return keep(newHostStringFromInternal(engine_, source, charset_, stringLength(source)));
    }
    // Strings held by count Values are replaced by converted copies; the originals are released.
    void values(uint32_t count, Value* first) {
        for (uint32_t i = 0; i < count; ++i) {
            Value* cell = first + i;
            // InVariant is the one flag ignored here: a reference to a string, or a container, is
            // passed on unconverted, as is a null string.
            if ((cell->type & ~InVariant) != uint16_t(ValueType::String) || !cell->payload.string) continue;
            char16_t* old = cell->payload.string;
            // A string already in the wanted set is passed as it is. It is not entered in cells_,
            // so the caller's cell still holds it after the call.
            if (stringHeader(old)->charset == charset_) continue;
            // The copy is made before the original is released, since the conversion reads it;
            // were the conversion to raise, the cell would still hold its original. The cell is
            // then noted so that the destructor can empty it.
            cell->payload.string = const_cast<char16_t*>(static_cast<const char16_t*>(string(old)));
            releaseString(engine_, old);
            cells_.push_back(cell);
        }
    }

private:
    const void* keep(char16_t* copy) {
        copies_.push_back(copy);
        return copy;
    }
    bool owned(const char16_t* text) const {
        for (char16_t* copy : copies_)
            if (copy == text) return true;
        return false;
    }

    Engine* engine_;
    int32_t charset_;
    std::vector<char16_t*> copies_;
    std::vector<Value*> cells_;
};

template <class Record>
Record* as(void* record) {
    return static_cast<Record*>(record);
}

// The request with its texts converted; its caller holds the cleanup frame.
uint16_t callHostWithCopies(Engine* engine, int32_t request, uintptr_t argument, void* record, int32_t charset) {
    // The guard lives until the callback has answered, so the addresses written into the record
    // are valid during the callback. They end with this function: a caller may not read the
    // converted text fields of its record afterwards.
    ConvertedCopies copies(engine, charset);
    // The text slots of a record are taken to be four bytes apart, the first at its start:
    // field(2) is the slot at byte 8.
    auto field = [record](int index) -> const void** {
        return reinterpret_cast<const void**>(static_cast<uint8_t*>(record) + 4 * index);
    };
    const void* converted = reinterpret_cast<const void*>(argument);
    switch (request) {
        case RequestClassDeclared: {
            auto* r = as<ClassDeclaredRecord>(record);
            r->qualifier = static_cast<const char16_t*>(copies.measured(r->qualifier));
            r->className = static_cast<const char16_t*>(copies.measured(r->className));
            break;
        }
        case RequestInputBox:
            for (int i = 0; i < 3; ++i) *field(i) = copies.string(*field(i));
            break;
        case RequestMessageBox:
            for (int i = 0; i < 2; ++i) *field(i) = copies.string(*field(i));
            break;
        case RequestCallHostProcedure: {
            auto* r = as<ValueListRecord>(record);
            copies.values(r->count, r->first);
            break;
        }
        case RequestFindNamedObjects: {
            auto* r = as<FindNamedObjectsRecord>(record);
            r->name = static_cast<const char16_t*>(copies.measured(r->name));
            break;
        }
        case RequestSetHostVariable:
            copies.values(1, as<SetHostVariableRecord>(record)->value);
            break;
        case RequestOutputLine:
        case RequestOutputText: {
            // For output the argument is the address of the characters and record is their count,
            // not an address. The characters need not end in a zero, so they are copied and one is
            // added before measured reads them: five characters make a line of six units. The
            // count passed on stays that of the original text.
            const char16_t* text = reinterpret_cast<const char16_t*>(argument);
            std::vector<char16_t> line(text, text + uintptr_t(record));
            line.push_back(0);
            converted = copies.measured(line.data());
            break;
        }
        case RequestIsConstantDefined:
        case RequestHostConstant:
        case RequestLoadModule:
        case RequestUseModule:
        case RequestCompileHostExpression:
            converted = copies.measured(converted);
            break;
        case RequestReportError: {
            converted = copies.measured(converted);
            auto* r = as<ReportErrorRecord>(record);
            r->moduleName = static_cast<const char16_t*>(copies.measured(r->moduleName));
            break;
        }
        case RequestEvaluateText:
            converted = copies.string(converted);
            break;
        default:
            break;
    }
    return engine->hostCallback(engine, request, reinterpret_cast<uintptr_t>(converted), record);
}

}  // namespace

uint16_t callHost(Engine* engine, int32_t request, uintptr_t argument, void* record, int32_t charset) {
    // Without conversion there is nothing to release, so the cleanup frame and the guard are
    // spared and an error from the callback passes straight through.
    if (request < FirstConvertedRequest || charset == charset::engine)
        return engine->hostCallback(engine, request, argument, record);
    ErrorFrameScope frame(errorService(engine), ErrorFrameKind::cleanup);
    try {
        return callHostWithCopies(engine, request, argument, record, charset);
    } catch (...) {
        // When this handler runs, unwinding has already destroyed the guard, so the copies are
        // gone; the frame is told that an error left it before the error travels on.
        frame.leftByError();
        throw;
    }
}

namespace {

// The message with its texts converted; its caller holds the cleanup frame.
uint16_t sendClassMessageWithCopies(Engine* engine, ClassCallback callback, int32_t message, HostObjectAddress* object,
                                    void* record, int32_t charset) {
    ConvertedCopies copies(engine, charset);
    // What the receiver gets is the record itself, except for MessageObjectFromText, whose record
    // is the text and is replaced by its copy.
    void* passed = record;
    const char16_t* nameBefore = nullptr;
    if (charset != charset::engine) {
        switch (message) {
            case MessageCreate: {
                auto* r = as<ValueListRecord>(record);
                copies.values(r->count, r->first);
                break;
            }
            case MessageObjectFromText:
                passed = const_cast<void*>(copies.string(record));
                break;
            case MessageSetProperty:
                copies.values(1, *static_cast<Value**>(record));
                break;
            case MessageCallMethod: {
                auto* r = as<CallMethodRecord>(record);
                copies.values(r->count, r->first);
                break;
            }
            case MessageGetItem:  // a String key in the class's set
                copies.values(1, as<GetItemRecord>(record)->key);
                break;
            case MessageFindMember: {
                auto** name = static_cast<const char16_t**>(record);
                // nameBefore serves as a sign that the slot now holds a copy; it stays null for an
                // absent name.
                nameBefore = *name;
                *name = static_cast<const char16_t*>(copies.measured(*name));
                break;
            }
            default:
                break;
        }
    }
    uint16_t answer;
    // These three go to the class's callback, or to the host's callback when the class has none,
    // with the caller's own address record, so a handle written there reaches the caller. For the
    // other messages the handle must already be the address of a ClassHandler.
    if (message == MessageCreate || message == MessageObjectFromText || message == MessageSupportsVersion) {
        if (callback == ServedByHostCallback || !callback)
            answer = engine->hostCallback(engine, message, reinterpret_cast<uintptr_t>(object), passed);
        else
            answer = callback(engine, message, object, passed);
    } else {
        // The handler works on a copy, so nothing it writes into the address changes the caller's.
        HostObjectAddress copy = *object;
        auto* handler = reinterpret_cast<ClassHandler*>(uintptr_t(copy.hostHandle));
        answer = handler->handleClassMessage(engine, message, &copy, passed);
    }
    // The slot would point at a copy that ends with this call, so it is cleared instead of being
    // left to the caller.
    if (nameBefore) *static_cast<const char16_t**>(record) = nullptr;
    return answer;
}

}  // namespace

uint16_t sendClassMessage(Engine* engine, ClassCallback callback, int32_t message, HostObjectAddress* object,
                          void* record, int32_t charset) {
    ErrorFrameScope frame(errorService(engine), ErrorFrameKind::cleanup);
    try {
        return sendClassMessageWithCopies(engine, callback, message, object, record, charset);
    } catch (...) {
        frame.leftByError();
        throw;
    }
}

uint16_t sendHostRequest(Engine& engine, int32_t request, uintptr_t argument, void* record) {
    bool output = request == RequestOutputLine || request == RequestOutputText;
    return callHost(&engine, request, argument, record, output ? engine.outputCharset : engine.requestCharset);
}

uint16_t mapHostStatusToError(Engine*, uint16_t status, uint16_t fallback) {
    if (status == 14) return 7;
    if (status == 37) return 13;
    return fallback;
}

}  // namespace vkscript
