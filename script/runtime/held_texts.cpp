// The literal texts held beside a module's code: made on the first run of each text push.
#include "runtime/held_texts.h"

#include <cstddef>

#include "module/module_memory.h"
#include "module/module_store.h"
#include "runtime/fused_forms.h"

namespace vkscript {

namespace {

uint32_t tableBytes(uint32_t capacity) { return uint32_t(offsetof(HeldTexts, strings) + capacity * sizeof(char16_t*)); }

}  // namespace

uint32_t noteHeldText(Module* module, const uint8_t* at, uint16_t name) {
    Engine* engine = module->engine;
    CodeNotesHead* head = codeNotesHead(module->codeArea);
    HeldTexts* texts = head->heldTexts;
    // The table grows before the string is made: a failure then leaves nothing unheld.
    if (!texts || texts->count == texts->capacity) {
        uint32_t old = texts ? texts->capacity : 0;
        uint32_t capacity = old ? old * 2 : 8;
        if (capacity > 0x10000) return NotePlain;
        texts =
            static_cast<HeldTexts*>(texts ? resizeModuleArea(engine, texts, tableBytes(old), tableBytes(capacity), true)
                                          : allocModuleArea(engine, tableBytes(capacity), true));
        texts->capacity = capacity;
        head->heldTexts = texts;
    }
    const NameTable* names = &module->nameTable;
    texts->strings[texts->count] = newSharedStringFromText(engine, nameText(names, name), nameLength(names, name));
    uint32_t note = NoteHeldText | texts->count++ << 16;
    setCodeNote(module->codeArea, at, note);
    return note;
}

void releaseHeldTexts(Engine* engine, HeldTexts* texts) {
    for (uint32_t i = 0; i < texts->count; ++i) releaseString(engine, texts->strings[i]);
    freeModuleArea(engine, texts);
}

}  // namespace vkscript
