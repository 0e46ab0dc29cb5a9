// An object's entry in a container's menu: one item for a single verb, a pop-up of its verbs, an
// optional Convert item, or a grayed item when there is nothing to offer.
#include <string>
#include <vector>

#include "dialog_framework.h"
#include "oleui/ole_std.h"
#include "platform/code_page.h"
#include "resource_library.h"

namespace {

// The texts, loaded again after each load of a library (each at most 256 bytes).
struct VerbMenuTexts {
    // Set only when each of the seven required texts came in non-empty; while it is false, the
    // next call tries the whole load again.
    bool loaded = false;  // all but Convert's
    bool hasConvert = false;
    std::string fallback, linkSingle, embeddingSingle, linkGroup, embeddingGroup, convert, object, objectShort;
};
VerbMenuTexts texts;

const size_t kTextLimit = 255;

bool loadText(UINT id, std::string& into) {
    char buffer[kTextLimit + 1];
    // Only the returned count of bytes is kept; zero or less leaves the string empty and counts as
    // a failed load.
    int length = OleUILoadString(id, buffer, sizeof buffer);
    into.assign(buffer, size_t(length > 0 ? length : 0));
    return length > 0;
}

bool loadTexts(bool wantConvert) {
    // The reload check stands first in the condition, so it is called even when nothing has been
    // loaded yet.
    if (takeVerbMenuReload() || !texts.loaded) {
        // Clearing everything first keeps texts of two libraries from mixing when the chain below
        // stops at its first failure.
        texts = VerbMenuTexts{};
        texts.loaded = loadText(32309, texts.fallback) && loadText(32305, texts.linkSingle) &&
                       loadText(32306, texts.embeddingSingle) && loadText(32307, texts.linkGroup) &&
                       loadText(32308, texts.embeddingGroup) && loadText(32300, texts.object) &&
                       loadText(32303, texts.objectShort);
        // Kept apart from the chain, so a library without this text fails only the callers that
        // want Convert.
        texts.hasConvert = loadText(32304, texts.convert);
    }
    return texts.loaded && (!wantConvert || texts.hasConvert);
}

std::string withoutAmpersands(const std::string& text) {
    std::string plain;
    for (char c : text)
        if (c != '&') plain += c;
    return plain;
}

// The Convert text as a verb: no "&", nothing from the first "." on.
std::string convertAsVerb(const std::string& text) {
    std::string verb;
    // CharNextA steps by whole characters, so the second byte of a double-byte character is never
    // taken for "." or "&". "&Convert..." gives "Convert".
    for (const char* p = text.c_str(); *p; p = CharNextA(p)) {
        if (*p == '.') break;
        if (*p == '&') continue;
        verb.append(p, size_t(CharNextA(p) - p));
    }
    return verb;
}

std::string ansi(LPCOLESTR wide) { return wide ? wideToAnsi(wide) : std::string(); }

// The single verb's item: the format's first character is "0" when the verb comes before the
// type, anything else when the type comes first; that character is never shown.
std::string singleItemText(const std::string& format, const std::string& verb, const std::string& type) {
    if (format.empty()) return verb;
    std::string rest = format.substr(1);
    return format[0] == '0' ? formatWithStrings(rest, {verb, type}, kTextLimit)
                            : formatWithStrings(rest, {type, verb}, kTextLimit);
}

}  // namespace

extern "C" BOOL OleUIAddVerbMenu(IOleObject* object, LPCOLESTR shortType, HMENU menu, UINT position, UINT firstVerbId,
                                 UINT lastVerbId, BOOL addConvert, UINT convertId, HMENU* popupOut) {
    if (popupOut) *popupOut = nullptr;
    bool wantConvert = addConvert && convertId != 0;
    // Failing here leaves the caller's menu untouched, because the old entry is deleted only
    // afterwards.
    if (useResourceLibrary(nullptr) != OLEUI_SUCCESS || !loadTexts(wantConvert)) return FALSE;

    // DeleteMenu also destroys a pop-up attached to the old entry, so a handle given out for it
    // earlier is no longer valid.
    DeleteMenu(menu, position, MF_BYPOSITION);
    UINT itemId = firstVerbId;
    bool usable = false;
    LPOLESTR fetchedType = nullptr;
    HMENU popup = object ? CreatePopupMenu() : nullptr;
    // A null object takes the same path as a failed CreatePopupMenu: the grayed fallback item at
    // the end.
    bool failed = popup == nullptr;
    if (!failed) {
        if (!shortType && object->GetUserType(USERCLASSTYPE_SHORT, &fetchedType) == S_OK) shortType = fetchedType;
        bool isLink = OleStdIsLinkObject(object) != FALSE;
        std::string type = ansi(shortType);
        std::string singleVerb;
        int verbs = 0;
        IEnumOLEVERB* enumerator = nullptr;
        if (object->EnumVerbs(&enumerator) == S_OK && enumerator) {
            OLEVERB verb{};
            ULONG fetched = 0;
            while (!failed && enumerator->Next(1, &verb, &fetched) == S_OK && fetched == 1) {
                std::string name = ansi(verb.lpszVerbName);
                // The name has been copied, and freeing it before the filters below means that
                // skipped verbs do not leak theirs.
                OleStdFreeBlock(verb.lpszVerbName);
                // Negative numbers are OLE's predefined verbs, which do not belong in a menu.
                if (verb.lVerb < 0 || !(verb.grfAttribs & OLEVERBATTRIB_ONCONTAINERMENU)) continue;
                // The id encodes the verb number, so skipped verbs leave gaps: with firstVerbId
                // 100, verb 2 gets 102 and is dropped if lastVerbId is 101. A lastVerbId of 0 sets
                // no upper limit.
                UINT id = firstVerbId + UINT(verb.lVerb);
                if (lastVerbId && id > lastVerbId) continue;
                if (!AppendMenuA(popup, MF_STRING | verb.fuFlags, id, name.c_str())) {
                    failed = true;
                    break;
                }
                // Holds the last verb added, which matters only when it turns out to be the only
                // one.
                singleVerb = name;
                ++verbs;
            }
            enumerator->Release();
        }
        if (!failed && wantConvert) {
            if (verbs > 0) {
                // One verb, the separator and Convert make three items, so a verb together with
                // Convert always ends as a pop-up; Convert alone makes one item and becomes a
                // single entry.
                failed = !AppendMenuA(popup, MF_SEPARATOR, 0, nullptr) ||
                         !AppendMenuA(popup, MF_STRING, convertId, texts.convert.c_str());
            } else {
                failed = !AppendMenuA(popup, MF_STRING, convertId, texts.convert.c_str());
                singleVerb = convertAsVerb(texts.convert);
            }
        }
        // After a failure, -1 matches none of the branches below and leaves the pop-up to the
        // cleanup at the end.
        int items = failed ? -1 : GetMenuItemCount(popup);
        if (items == 0) {
            DestroyMenu(popup);
            popup = nullptr;
            std::string text = formatWithStrings(isLink ? texts.linkGroup : texts.embeddingGroup, {type}, kTextLimit);
            // This is not a failure, so the fallback text stays out, but usable remains false and
            // the caller gets FALSE.
            InsertMenuA(menu, position, MF_BYPOSITION | MF_STRING | MF_GRAYED, firstVerbId, text.c_str());
        } else if (items == 1) {
            // The item keeps the command of the verb it stands for (the Convert id for Convert).
            itemId = GetMenuItemID(popup, 0);
            DestroyMenu(popup);
            popup = nullptr;
            // With Convert wanted, a single item can only be Convert itself, whose text
            // convertAsVerb has already stripped; its dots return after the type is filled in.
            std::string verb = wantConvert ? singleVerb : withoutAmpersands(singleVerb);
            std::string text = singleItemText(isLink ? texts.linkSingle : texts.embeddingSingle, verb, type);
            if (wantConvert) text += "...";
            // The dots can push the text past the limit: 254 bytes become 257 and are cut to 255.
            if (text.size() > kTextLimit) text.resize(kTextLimit);
            usable = InsertMenuA(menu, position, MF_BYPOSITION | MF_STRING, itemId, text.c_str()) != FALSE;
            failed = !usable;
        } else if (items > 1) {
            std::string text = formatWithStrings(isLink ? texts.linkGroup : texts.embeddingGroup, {type}, kTextLimit);
            // Once inserted, the pop-up belongs to the menu and is destroyed with it; the handle
            // passed out below is for use, not for the caller to destroy.
            usable = InsertMenuA(menu, position, MF_BYPOSITION | MF_POPUP, UINT(reinterpret_cast<uintptr_t>(popup)),
                                 text.c_str()) != FALSE;
            failed = !usable;
            if (usable && popupOut) *popupOut = popup;
        }
    }
    if (failed) {
        // The single-item branch has already destroyed its pop-up and set it to null, so it is not
        // destroyed twice.
        if (popup && !usable) DestroyMenu(popup);
        if (popupOut) *popupOut = nullptr;
        InsertMenuA(menu, position, MF_BYPOSITION | MF_STRING | MF_GRAYED, itemId, texts.fallback.c_str());
    }
    // Freed only here because shortType may point to this block; it stays null when the caller
    // supplied the type.
    OleStdFreeBlock(fetchedType);
    return usable ? TRUE : FALSE;
}
