// The static side of an engine for the host: its module lists, the modules a module uses or is
// used by, the symbols of a module's tables and the local symbols of one record, with the filter
// and category tables the symbol kinds share.
#include "engine/browse_objects.h"
#include "engine/browse_values.h"
#include "engine/linker.h"
#include "engine/module_manager.h"
#include "module/module_records.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "runtime/text_conversion.h"

namespace vkscript {

namespace {

// ---- Modules -----------------------------------------------------------------------------------

struct ModuleBrowser : BrowseCursor {
    // The list the cursor is on: 0 for all modules, 1 for the compiling ones, 2 for the published
    // ones. The same number picks the link to follow and, as bit 1 << listIndex of options, tells
    // whether the host asked for that list.
    int32_t listIndex;
    Module* cursorModule;
};

// Any number other than 0 or 1 reads the published list, so callers keep the number within 0 to 2.
Module* firstOfList(Engine* engine, int32_t list) {
    return list == 0   ? engine->allModules.first
           : list == 1 ? engine->compilingModules.first
                       : engine->publishedModules.first;
}

// A module carries a separate link for each list. The numbering has to match firstOfList, or a
// cursor taken from one list would run on along another.
Module* nextInList(Module* module, int32_t list) {
    return list == 0   ? module->allModulesLink.next
           : list == 1 ? module->compilingLink.next
                       : module->publishedLink.next;
}

// Places the cursor on the head of the lowest-numbered chosen list that is not empty, both at
// creation and at restart. With options 6, list 0 is skipped, and if nothing is compiling the
// cursor starts at the first published module with listIndex 2. Finding no module still gives ok:
// valid is 0, and next then answers noElement.
ApiStatus initModuleBrowser(ModuleBrowser* self) {
    Engine* engine = self->engine;
    self->options &= 7;
    self->cursorModule = nullptr;
    Module* current = nullptr;
    for (int32_t list = 0; list < 3 && !current; ++list) {
        if (!(self->options & (1u << list))) continue;
        current = firstOfList(engine, list);
        self->listIndex = list;
    }
    self->cursorModule = current;
    self->valid = current != nullptr;
    return status::ok;
}

// The module at the cursor went off every list: the object has no ground left.
bool moduleCursorGone(ModuleBrowser* self) {
    // This kind notes no BrowseStand, so looking the module up among the held ones takes the place
    // of gone(). A null cursor counts as not gone, so callers that read through the cursor test it
    // for null themselves.
    return self->cursorModule && !isHeldModule(self->engine, self->cursorModule);
}

// Starts from the base answers, so an operation not replaced below keeps the base class's
// behaviour.
const BrowseOperationTable moduleBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<ModuleBrowser*>(o);
        if (!self->valid) return status::noElement;
        if (!self->cursorModule) return status::badArgument;
        // Has to come before nextInList, which reads a link stored inside the module itself.
        if (moduleCursorGone(self)) return status::notLive;
        if (self->listIndex < 0 || self->listIndex > 2) return status::outOfRange;
        if (Module* next = nextInList(self->cursorModule, self->listIndex)) {
            self->cursorModule = next;
            return status::ok;
        }
        // The current list is used up, so the walk goes on with the next chosen list that has a
        // module. With options 5 and the cursor at the end of list 0, list 1 is skipped and the
        // cursor lands on the first published module. Nothing remembers the modules already shown,
        // so one that is on two chosen lists is met twice.
        for (int32_t list = self->listIndex + 1; list < 3; ++list) {
            if (!(self->options & (1u << list))) continue;
            if (Module* first = firstOfList(self->engine, list)) {
                self->listIndex = list;
                self->cursorModule = first;
                return status::ok;
            }
        }
        // The cursor stays on the last module and valid stays set, so its name and module can
        // still be asked for after the end.
        return status::noElement;
    };
    t.restart = [](BrowseObject* o) { return initModuleBrowser(static_cast<ModuleBrowser*>(o)); };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<ModuleBrowser*>(o);
        if (!self->valid || !self->cursorModule || moduleCursorGone(self) || !self->cursorModule->name) return nullptr;
        const char16_t* name = self->cursorModule->name;
        char16_t* text = nullptr;
        // Making the string can raise an engine error. The trap keeps it from reaching the host,
        // and text is then still null.
        runTrapped(errorService(o->engine), [&] { text = newStringFromText(o->engine, name, stringLength(name)); });
        return text;
    };
    t.moduleOfElement = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<ModuleBrowser*>(o);
        return self->valid && !moduleCursorGone(self) ? self->cursorModule : nullptr;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::module; };
    // A module has no value to give. The host's Value is left untouched here, whereas the symbol
    // kinds clear it.
    t.getValue = [](BrowseObject* o, Value*) -> ApiStatus { return o->valid ? status::notFound : status::noElement; };
    return t;
}();

// ---- Dependencies ------------------------------------------------------------------------------

struct DependencyBrowser : BrowseCursor {
    // 1 walks the modules that this one uses; any other number walks the modules that use it.
    uint32_t mode;
    Module* module;
    // The module at the other end of the current entry. In mode 1 it may be null or no longer held
    // while the entry itself is still good. In the other direction it also owns the memory the
    // entry is read from, so it must be held before the entry is touched.
    Module* cursorModule;
    // The current use entry, 0 for none. The data area it counts from depends on the direction:
    // the browsed module's own in mode 1, cursorModule's otherwise. Pairing it with the wrong
    // module reads unrelated bytes.
    uint16_t entryOffset;
};

// Takes the head of one of two chains that run through the same use entries. An entry lies in the
// using module's data area and holds both the offset of that module's next entry and the module
// and offset of the next user of the same target. An empty chain gives noElement with valid 0.
ApiStatus initDependencyBrowser(DependencyBrowser* self) {
    Module* module = self->module;
    self->valid = 0;
    standOnModule(self, module);
    if (self->mode == 1) {
        self->entryOffset = module->useList;
        self->cursorModule = self->entryOffset ? useEntryModule(module, self->entryOffset) : nullptr;
    } else {
        self->cursorModule = module->firstUser;
        self->entryOffset = module->firstUser ? module->firstUserEntry : 0;
    }
    // The offset decides, not cursorModule, so in mode 1 an entry with no module bound to it still
    // counts as an element.
    self->valid = self->entryOffset != 0;
    return self->valid ? status::ok : status::noElement;
}

const BrowseOperationTable dependencyBrowserTable = [] {
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<DependencyBrowser*>(o);
        if (gone(o)) return status::notLive;
        if (!self->entryOffset) return status::notFound;
        if (self->mode == 1) {
            // All entries of mode 1 lie in the browsed module, which gone() has just checked, so
            // no test of cursorModule is needed to move on.
            uint16_t next = recordWord(self->module, self->entryOffset, UseEntryNext);
            if (!next) return status::noElement;
            self->entryOffset = next;
            self->cursorModule = useEntryModule(self->module, next);
            return status::ok;
        }
        Module* user = self->cursorModule;
        // The stand covers the browsed module and not its users. A user can be unloaded by itself,
        // so it is looked up again before its data area is read.
        if (!user || !isHeldModule(o->engine, user)) return status::notFound;
        // The next user is a pair: a module pointer kept as a 32-bit word, and an entry offset
        // inside that module, of which the low 16 bits are used. Both are read before the cursor
        // changes, because the second read still needs the old user and the old offset.
        auto* nextUser = reinterpret_cast<Module*>(readDword(user->dataArea + self->entryOffset + UseEntryNextUser));
        uint16_t nextEntry = uint16_t(readDword(user->dataArea + self->entryOffset + UseEntryNextUserEntry));
        if (!nextUser || !nextEntry) return status::noElement;
        self->cursorModule = nextUser;
        self->entryOffset = nextEntry;
        return status::ok;
    };
    t.restart = [](BrowseObject* o) { return initDependencyBrowser(static_cast<DependencyBrowser*>(o)); };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<DependencyBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        Engine* engine = o->engine;
        char16_t* text = nullptr;
        runTrapped(errorService(engine), [&] {
            Module* bound = self->cursorModule;
            // The bound module's own name comes first. Without a held module, mode 1 falls back on
            // the name stored in the use entry, so a used module that is not loaded can still be
            // named. The other direction has no such fallback and gives null.
            if (bound && isHeldModule(engine, bound) && bound->name) {
                text = newStringFromText(engine, bound->name, stringLength(bound->name));
            } else if (self->mode == 1) {
                uint16_t name = recordWord(self->module, self->entryOffset, UseEntryName);
                const NameTable& names = self->module->nameTable;
                // An index below 2 or past the used part of the name table gives no text, and is
                // refused before the table is read with it.
                if (name >= 2 && name < names.used)
                    text = newStringFromText(engine, nameText(&names, name), nameLength(&names, name));
            }
        });
        return text;
    };
    t.moduleOfElement = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<DependencyBrowser*>(o);
        if (!self->valid || gone(o) || !isHeldModule(o->engine, self->cursorModule)) return nullptr;
        return self->cursorModule;
    };
    t.categoryOfElement = [](BrowseObject*) -> uint32_t { return browse_category::module; };
    return t;
}();

// ---- Symbols -----------------------------------------------------------------------------------

struct SymbolBrowser : BrowseCursor {
    // The module's area as it was when the cursor was placed. recordOfElement builds its pointer
    // from this copy, after gone() has shown that the stand still holds.
    uint8_t* dataArea;
    uint8_t* variableArea;
    Module* module;
    // The current record's offset in the module's data area. 0 means no record, as it also does
    // for the links between records.
    uint16_t currentOffset;
    // Nonzero once the cursor has passed from the module's own table into its import table.
    int32_t inSecondTable;
};

struct RecordMemberBrowser : SymbolBrowser {
    // The record whose table is walked, as a module and an offset. Both stay fixed while
    // currentOffset moves, so questions about the container can be answered even when none of its
    // symbols passes the filter.
    Module* container;
    uint16_t containerOffset;
};

bool hidden(uint16_t flags) { return flags & SymbolHidden; }

// Gives each record kind one bit and passes the record when options has that bit. With options
// 0x12, a record of kind 9 (bit 0x10) or kind 10 (bit 0x02) passes and one of kind 11 (bit 0x04)
// does not. A kind missing from the switch gets bit 0 and is refused whatever the options.
uint32_t symbolFilter(uint16_t options, Module* module, uint16_t record) {
    uint16_t kind = recordKind(module, record);
    uint16_t flags = recordWord(module, record, HeadFlags);
    // 0x200 limits the walk to public symbols. It is tested before the kind bits, and a
    // RecordDefinition is exempt from it, so that kind needs no public flag.
    if ((options & 0x200) && kind != RecordDefinition && !(flags & SymbolPublic)) return 0;
    uint16_t bit = 0;
    switch (kind) {
        case 7:
        case 8:
        case 33:
            bit = 0x01;
            break;
        case 18:
            // Bit 0 matches no options, so a hidden record of this kind cannot be asked for. The
            // same form is used for the other kinds where the hidden flag counts; those without
            // the test pass even when hidden.
            bit = hidden(flags) ? 0 : 0x01;
            break;
        case 10:
        case 37:
            bit = 0x02;
            break;
        case 11:
        case 38:
            bit = 0x04;
            break;
        case 16:
            bit = hidden(flags) ? 0 : 0x08;
            break;
        case 9:
        case 35:
        case 36:
            bit = 0x10;
            break;
        case 2:
        case 4:
            bit = 0x20;
            break;
        case 28:
        case 29:
            bit = 0x40;
            break;
        case 3:
        case 5:
        case 17:
        case 21:
            bit = hidden(flags) ? 0 : 0x40;
            break;
        case 12:
        case 15:
        case 34:
            bit = 0x80;
            break;
        case 19:
            bit = 0x100;
            break;
        default:
            bit = 0;
    }
    return (options & bit) ? 1 : 0;
}

// Maps a record to the category number the host sees. Several record kinds share a number: 35 and
// 36 answer as 9, 34 as 15, 37 as 10 and 38 as 11. Members of a class get numbers of their own,
// from 67 up. walksScriptClass matters just for members of kinds 3, 28 and 29, which answer 67 in
// a script class and 70 elsewhere.
uint32_t symbolCategory(Module* module, uint16_t record, bool walksScriptClass) {
    uint16_t kind = recordKind(module, record);
    uint16_t flags = recordWord(module, record, HeadFlags);
    bool member = (flags & StorageClassMask) == StorageMember;
    switch (kind) {
        case 1:
        case 2:
        case 6:
            return 4;
        case 3:
        case 28:
        case 29:
            return member ? (walksScriptClass ? 67 : 70) : 3;
        case 5:
            return 5;
        case 7:
        case 8:
            return member ? 68 : kind;
        case 9:
            if (!member) return kind;
            // The flag word tested here lies directly behind the fixed procedure record, not in
            // the record's own head. 325 is 69 with 0x100 added, so the low byte is the same in
            // both answers.
            return (recordWord(module, uint16_t(record + ProcedureRecordSize), HeadFlags) & 0x08) ? 69 : 325;
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 18:
        case 19:
        case 21:
            return kind;
        case 17:
            // The flag adds 0x100 to the plain category: 17 becomes 273.
            return (flags & 0x100) ? 273 : 17;
        case 30:
            return 21;
        case 33:
            // Kind 33 covers what kinds 7 and 8 keep apart, so outside a class the type word
            // decides: type 10 answers as 8, any other as 7.
            return member ? 68 : (recordWord(module, record, HeadType) == 10 ? 8 : 7);
        case 34:
            return 15;
        case 35:
        case 36:
            return member ? 69 : 9;
        case 37:
            return 10;
        case 38:
            return 11;
        default:
            return 0;
    }
}

// The object's kind chooses between the type tables and the procedure tables, so both symbol
// browsers can share one walk.
const SymbolTable* tableOf(SymbolBrowser* self, bool second) {
    Module* m = self->module;
    if (self->kind == BrowseTypeSymbols) return second ? &m->typeImportTable : &m->typeTable;
    return second ? &m->importTable : &m->procedureTable;
}

// Goes through the object's own table instead of calling symbolFilter, so a kind that replaces
// acceptsElement changes its walk and its restart together.
bool symbolAccepts(SymbolBrowser* self, uint16_t record) { return self->operations->acceptsElement(self, record) != 0; }

// Moves along the insertion lists (into the import table with 0x1000) to one that passes.
ApiStatus advanceSymbol(SymbolBrowser* self, uint16_t from) {
    // A zero from means the head of the table that inSecondTable names; otherwise the walk goes on
    // behind that record.
    uint16_t at = from ? recordWord(self->module, from, HeadNextInList) : tableOf(self, self->inSecondTable)->first;
    int32_t second = self->inSecondTable;
    for (;;) {
        if (!at) {
            // The end of the first table is the end of the walk unless 0x1000 asked for the
            // imports too.
            if (second || !(self->options & 0x1000)) return status::noElement;
            second = 1;
            at = tableOf(self, true)->first;
            // Back to the test for zero: an empty import table then ends the walk instead of
            // having offset 0 read as a record.
            continue;
        }
        // The cursor and its table are stored together, and just for a record that passes. A walk
        // that finds nothing more leaves the object on its last element.
        if (symbolAccepts(self, at)) {
            self->currentOffset = at;
            self->inSecondTable = second;
            return status::ok;
        }
        at = recordWord(self->module, at, HeadNextInList);
    }
}

ApiStatus initSymbolBrowser(SymbolBrowser* self) {
    Module* module = self->module;
    self->valid = 0;
    self->currentOffset = 0;
    self->dataArea = module->dataArea;
    self->variableArea = module->variableArea;
    // Must be reset before advanceSymbol, which starts at the head of the table this names.
    // Otherwise a restart made from among the imports would begin there and skip the module's own
    // symbols.
    self->inSecondTable = 0;
    standOnModule(self, module);
    ApiStatus found = advanceSymbol(self, 0);
    self->valid = found == status::ok;
    return found;
}

// Fills in the module's variable area and leaves the other bases at their defaults. The area is
// read from the module at each call, so callers check gone() first.
ValueBases moduleBases(SymbolBrowser* self) {
    ValueBases b;
    b.moduleArea = self->module->variableArea;
    return b;
}

// Operations of every symbol kind (and those derived from them).
BrowseOperationTable symbolOperations() {
    // The operations below cast the object to SymbolBrowser, so a kind that builds on this table
    // has to derive from it.
    BrowseOperationTable t = baseBrowseTable();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        return advanceSymbol(self, self->currentOffset);
    };
    t.restart = [](BrowseObject* o) { return initSymbolBrowser(static_cast<SymbolBrowser*>(o)); };
    t.acceptsElement = [](BrowseObject* o, uint16_t record) -> uint32_t {
        auto* self = static_cast<SymbolBrowser*>(o);
        return symbolFilter(self->options, self->module, record);
    };
    t.nameOfElement = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        return recordName(self->module, self->currentOffset);
    };
    t.offsetOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<SymbolBrowser*>(o);
        return self->valid && !gone(o) ? self->currentOffset : 0;
    };
    t.recordOfElement = [](BrowseObject* o) -> void* {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o) || !self->dataArea || !self->currentOffset) return nullptr;
        return self->dataArea + self->currentOffset;
    };
    t.moduleOfElement = [](BrowseObject* o) -> Module* {
        // Does not ask for valid, unlike its neighbours: the module is known even when no symbol
        // passed the filter.
        return gone(o) ? nullptr : static_cast<SymbolBrowser*>(o)->module;
    };
    t.typeModule = [](BrowseObject* o) -> Module* {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        if (!(recordWord(self->module, self->currentOffset, HeadFlags) & SymbolDefinedElsewhere)) return self->module;
        // Resolving overwrites both the offset and the module, so it works on copies and the
        // cursor stays where it was. A reference that cannot be resolved raises an error, which is
        // trapped and answered with null.
        uint16_t at = self->currentOffset;
        Module* defining = self->module;
        uint16_t trapped =
            runTrapped(errorService(o->engine), [&] { resolveExternalReference(self->module, &at, &defining); });
        return trapped ? nullptr : defining;
    };
    t.typeOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o)) return 10;
        return recordFullType(self->module, self->currentOffset);
    };
    t.typeText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        char16_t* text = nullptr;
        runTrapped(errorService(o->engine), [&] { text = recordTypeText(self->module, self->currentOffset); });
        return text;
    };
    t.containerText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o)) return nullptr;
        Module* m = self->module;
        uint16_t at = self->currentOffset;
        // Names the type a variable was declared with, for variables whose type is a user type,
        // host class or script class. The variable's type record is looked up in this same module;
        // without one there is no text.
        if (recordKind(m, at) != RecordVariable) return nullptr;
        uint16_t type = recordWord(m, at, HeadType);
        uint16_t extra = recordWord(m, at, VariableTypeRecord);
        if (!(type & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass)) || !extra) return nullptr;
        return recordName(m, extra);
    };
    t.categoryOfElement = [](BrowseObject* o) -> uint32_t {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid || gone(o)) return 0;
        bool scriptClass = false;
        // A kind other than the two plain symbol kinds is taken to be a RecordMemberBrowser here.
        // A new kind built on symbolOperations must derive from that struct or replace this
        // operation, or the cast reads fields that are not there.
        if (o->kind != BrowseSymbols && o->kind != BrowseTypeSymbols) {
            auto* walker = static_cast<RecordMemberBrowser*>(o);
            scriptClass = recordKind(walker->container, walker->containerOffset) == RecordScriptClass;
        }
        return symbolCategory(self->module, self->currentOffset, scriptClass);
    };
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!value) return status::badArgument;
        *value = Value{};
        // The Value has been cleared by this point, so the host finds an empty one on each failure
        // below, not what it passed in.
        if (gone(o)) return status::notLive;
        if (!self->dataArea || !self->valid || !self->currentOffset) return status::notFound;
        Module* m = self->module;
        uint16_t at = self->currentOffset;
        uint16_t kind = recordKind(m, at);
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            if (kind == RecordConstantAlternate || kind == RecordConstantValue || kind == RecordConstant)
                result = readConstant(o->engine, m, at, value);
            else if (kind == RecordVariable || kind == RecordHostVariable || kind == RecordAliasVariable)
                result = readVariable(o->engine, m, at, moduleBases(self), value);
        });
        // The number of the trapped error is handed back as the status, in place of whatever the
        // read had set.
        if (trapped) result = trapped;
        // A read that failed halfway may have filled part of the Value, so it is emptied again.
        if (result != status::ok) *value = Value{};
        return result;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!value) return status::badArgument;
        if (gone(o)) return status::notLive;
        if (!self->dataArea || !self->valid || !self->currentOffset) return status::notFound;
        uint16_t kind = recordKind(self->module, self->currentOffset);
        // Narrower than getValue: constants and alias variables can be read through this object
        // but not written.
        if (kind != RecordVariable && kind != RecordHostVariable) return status::notFound;
        ApiStatus result = status::notFound;
        uint16_t trapped = runTrapped(errorService(o->engine), [&] {
            result = writeVariable(o->engine, self->module, self->currentOffset, moduleBases(self), value);
        });
        return trapped ? trapped : result;
    };
    t.valueText = valueTextOf;
    t.setValueFromText = setValueFromTextOf;
    t.seekElement = [](BrowseObject* o, const char16_t* name) -> ApiStatus {
        auto* self = static_cast<SymbolBrowser*>(o);
        if (!self->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        if (!name) return status::badArgument;
        uint16_t flags = (self->options & 0x0E) ? 0x101 : 0x100;
        uint32_t length = o->engine->operations->stringLengthForHost(o->engine, name);
        // Keeps the loop below inside its 256-character buffer and refuses an empty name.
        if (length == 0 || length > 255) return status::notFound;
        // Names are kept upper-cased; the host's is looked up as the language compares them.
        char16_t upper[256];
        for (uint32_t i = 0; i < length; ++i) upper[i] = wideCharUpper(name[i], o->engine->stringConverter);
        // The copy has no terminating zero, so its length goes into the key with it.
        NameKey key{};
        initNameKey(&key, upper, uint16_t(length), flags);
        int found = searchModuleForName(self->module, &key);
        if (!found && (self->options & 0x1000)) found = searchModuleForName(self->module, &key);
        // A name found in another module, or one that the filter refuses, counts as not found, and
        // the cursor stays where it was. Without the filter test a search could land on a symbol
        // that next would have skipped.
        if (!found || key.module != self->module || !key.record || !symbolAccepts(self, key.record))
            return status::notFound;
        self->currentOffset = key.record;
        return status::ok;
    };
    return t;
}

const BrowseOperationTable symbolBrowserTable = symbolOperations();

// ---- Local symbols of one record ---------------------------------------------------------------

ApiStatus initRecordMemberBrowser(RecordMemberBrowser* self) {
    // The inherited symbol operations read module and dataArea, so these are set from the
    // container before the first record is tested.
    Module* module = self->container;
    self->module = module;
    self->dataArea = module->dataArea;
    self->variableArea = module->variableArea;
    self->valid = 0;
    self->currentOffset = 0;
    standOnModule(self, module);
    // The record's own table follows its head (procedures, types and classes alike).
    uint16_t at = recordWord(module, self->containerOffset, ProcedureFirstLocal);
    // Starts at the first local and stops at the first one that passes. When none does, valid
    // stays 0 and the answer is noElement, but the container can still be asked about.
    for (; at; at = recordWord(module, at, HeadNextInList)) {
        if (symbolAccepts(self, at)) {
            self->currentOffset = at;
            self->valid = 1;
            return status::ok;
        }
    }
    return status::noElement;
}

const BrowseOperationTable recordMemberBrowserTable = [] {
    BrowseOperationTable t = symbolOperations();
    t.next = [](BrowseObject* o) -> ApiStatus {
        auto* self = static_cast<RecordMemberBrowser*>(o);
        if (!self->valid) return status::noElement;
        if (gone(o)) return status::notLive;
        // Stays on the one chain of the record. There is no second table here, so 0x1000 has no
        // effect on this walk.
        for (uint16_t at = recordWord(self->module, self->currentOffset, HeadNextInList); at;
             at = recordWord(self->module, at, HeadNextInList))
            if (symbolAccepts(self, at)) {
                self->currentOffset = at;
                return status::ok;
            }
        return status::noElement;
    };
    t.restart = [](BrowseObject* o) { return initRecordMemberBrowser(static_cast<RecordMemberBrowser*>(o)); };
    // These are the declarations of a record, and this kind gives no values for them. The Value is
    // still cleared, and a stand that went is told apart from a plain notFound.
    t.getValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        if (!value) return status::badArgument;
        *value = Value{};
        return gone(o) ? status::notLive : status::notFound;
    };
    t.setValue = [](BrowseObject* o, Value* value) -> ApiStatus {
        if (!value) return status::badArgument;
        return gone(o) ? status::notLive : status::notFound;
    };
    t.seekElement = [](BrowseObject*, const char16_t*) -> ApiStatus { return status::notFound; };
    // Either pointer may be null when the host wants just one of the two. Once the stand is gone,
    // both answers are null and 0, so no stale offset is given out.
    t.definitionLocation = [](BrowseObject* o, Module** module, uint16_t* offset) {
        auto* self = static_cast<RecordMemberBrowser*>(o);
        bool live = !gone(o);
        if (module) *module = live ? self->container : nullptr;
        if (offset) *offset = live ? self->containerOffset : 0;
    };
    // Replaces the inherited answer, which names a variable's type: here it is the name of the
    // record being walked.
    t.containerText = [](BrowseObject* o) -> char16_t* {
        auto* self = static_cast<RecordMemberBrowser*>(o);
        return gone(o) ? nullptr : recordName(self->container, self->containerOffset);
    };
    t.containerRecord = [](BrowseObject* o) -> void* {
        auto* self = static_cast<RecordMemberBrowser*>(o);
        return gone(o) ? nullptr : self->container->dataArea + self->containerOffset;
    };
    return t;
}();

bool isOwnModule(Engine* engine, Module* module) { return module && isHeldModule(engine, module); }

// A record offset from the host: inside the data area, 4-aligned, with a table of its own.
bool isTableRecord(Module* module, uint16_t record) {
    // The range tests come first, because recordKind reads at this offset. The sum is taken in 32
    // bits, so a record near 0xFFFF cannot wrap round to a small number and pass. It also takes in
    // the two bytes of the first-local word, which initRecordMemberBrowser reads.
    if (record < DataAreaStart || (record & 3) || uint32_t(record) + ProcedureFirstLocal + 2 > module->dataSize)
        return false;
    // The kinds whose head has a first-local word at ProcedureFirstLocal. In any other record that
    // word would be something else, and the walk would follow it as a link.
    uint16_t kind = recordKind(module, record);
    return kind == RecordFunction || kind == RecordSub || kind == RecordProperty || kind == RecordUserType ||
           kind == RecordScriptClass || kind == RecordHostClass;
}

}  // namespace

uint32_t symbolPassesFilter(uint16_t options, Module* module, uint16_t record) {
    return symbolFilter(options, module, record);
}

uint32_t symbolCategoryOf(Module* module, uint16_t record, bool walksScriptClass) {
    return symbolCategory(module, record, walksScriptClass);
}

ApiStatus createModuleBrowser(Engine* engine, uint32_t lists, int32_t charset, BrowseObject** result) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    return createBrowseObject<ModuleBrowser>(engine, &moduleBrowserTable, BrowseModules, charset, result,
                                             [lists](ModuleBrowser* self) {
                                                 // Options are stored before the initialisation,
                                                 // which already needs them to choose the first list.
                                                 // A bit above the lowest three is dropped there.
                                                 self->options = uint16_t(lists);
                                                 return initModuleBrowser(self);
                                             });
}

ApiStatus createDependencyBrowser(Engine* engine, Module* module, uint32_t mode, int32_t charset,
                                  BrowseObject** result) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    // The module is looked up among the engine's own before the object is made, because the
    // initialisation reads its chains at once.
    if (!isOwnModule(engine, module)) return status::badArgument;
    return createBrowseObject<DependencyBrowser>(engine, &dependencyBrowserTable, BrowseDependencies, charset, result,
                                                 [module, mode](DependencyBrowser* self) {
                                                     self->module = module;
                                                     self->mode = mode;
                                                     return initDependencyBrowser(self);
                                                 });
}

namespace {

ApiStatus createSymbols(Engine* engine, Module* module, uint32_t options, int32_t charset, BrowseObject** result,
                        int32_t kind) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    // The value 1 in place of a module stands for the module of the context now running. With no
    // context it becomes null, which the next check turns into badArgument.
    if (module == reinterpret_cast<Module*>(1))
        module = engine->currentContext ? engine->currentContext->regs.module : nullptr;
    if (!isOwnModule(engine, module) || !module->engine) return status::badArgument;
    return createBrowseObject<SymbolBrowser>(engine, &symbolBrowserTable, kind, charset, result,
                                             [module, options](SymbolBrowser* self) {
                                                 // Module and options must be in place first, since
                                                 // initSymbolBrowser filters records while looking
                                                 // for the first element.
                                                 self->module = module;
                                                 self->options = uint16_t(options);
                                                 return initSymbolBrowser(self);
                                             });
}

}  // namespace

ApiStatus createSymbolBrowser(Engine* engine, Module* module, uint32_t options, int32_t charset,
                              BrowseObject** result) {
    return createSymbols(engine, module, options, charset, result, BrowseSymbols);
}

ApiStatus createTypeSymbolBrowser(Engine* engine, Module* module, uint32_t options, int32_t charset,
                                  BrowseObject** result) {
    return createSymbols(engine, module, options, charset, result, BrowseTypeSymbols);
}

ApiStatus createRecordMemberBrowser(Engine* engine, Module* module, uint16_t record, uint32_t options, int32_t charset,
                                    BrowseObject** result) {
    if (!engine || !result) return status::badArgument;
    *result = nullptr;
    // The offset comes from the host, so it is checked in full here; initRecordMemberBrowser
    // follows it without a further test.
    if (!isOwnModule(engine, module) || !record || !isTableRecord(module, record)) return status::badArgument;
    return createBrowseObject<RecordMemberBrowser>(engine, &recordMemberBrowserTable, BrowseRecordMembers, charset,
                                                   result, [module, record, options](RecordMemberBrowser* self) {
                                                       self->container = module;
                                                       self->containerOffset = record;
                                                       self->options = uint16_t(options);
                                                       return initRecordMemberBrowser(self);
                                                   });
}

}  // namespace vkscript
