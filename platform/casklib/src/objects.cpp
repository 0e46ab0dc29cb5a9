// Names, objects, finding objects by property, removing and dropping them.
#include <algorithm>
#include "core.h"

namespace cask {
namespace {

// Defining a text again returns the record already there, so equal texts of one kind share one
// handle. The two kinds have separate tables, so the same text may name both a property and a
// type.
CMWNameRec* defineName(CMWError* err, CMWContainer container, const char* text, uint8_t kind) {
    return guarded<CMWNameRec*>(err, nullptr, nullptr, [&](Operation& op) {
        CMWContainerRec* c = checkedContainer(op, container);
        // The table of contents stores a name's length in 16 bits, hence the limit of 0xFFFF
        // bytes.
        if (!text || !*text || strlen(text) > 0xFFFF) fail(CMW_ERR_BAD_ARGUMENT);
        auto& table = kind == 1 ? c->properties : c->types;
        Str key(text, Alloc<char>(c->session));
        auto found = table.find(key);
        if (found != table.end()) return found->second;
        CMWNameRec* name = addName(c, kind, std::move(key));
        // On a read-only container the name can never be written: it lives in memory only.
        if (!c->writable) op.warn();
        return name;
    });
}

bool hasProperty(const CMWObjectRec* object, const CMWNameRec* property) {
    for (const CMWValueRec* value : object->values)
        if (value->property == property) return true;
    return false;
}

}  // namespace

// The record copies the text, because the original is then moved into the table as its key. The
// handle is registered last, so a failed insertion has only the record to undo. The caller must
// know that the text is not in the table yet.
CMWNameRec* addName(CMWContainerRec* c, uint8_t kind, Str text) {
    auto& table = kind == 1 ? c->properties : c->types;
    CMWNameRec* name = make<CMWNameRec>(c->session, CMWNameRec{c, kind, text, 0});
    try {
        table.emplace(std::move(text), name);
    } catch (...) {
        unmake(c->session, name);
        throw;
    }
    registerHandle(name, Kind::name);
    return name;
}

void checkName(CMWContainerRec* c, CMWNameRec* name, uint8_t kind) {
    if (!isHandle(name, Kind::name)) fail(CMW_ERR_BAD_HANDLE);
    if (name->container != c || name->kind != kind) fail(CMW_ERR_BAD_ARGUMENT);
}

}  // namespace cask

using namespace cask;

CMW_API CMWProperty CMWDefineProperty(CMWError* err, CMWContainer container, const char* name) {
    return defineName(err, container, name, 1);
}

CMW_API CMWType CMWDefineType(CMWError* err, CMWContainer container, const char* name) {
    return defineName(err, container, name, 2);
}

// Calling again with the last result walks through the matches: with ids 3, 5 and 9 and 5 as
// previous, the search starts at 9. A removed object still works as previous, because its record
// stays registered and keeps its id.
CMW_API CMWObject CMWFindObjectByProperty(CMWError* err, CMWContainer container, CMWObject previous,
                                          CMWProperty property) {
    return guarded<CMWObject>(err, nullptr, nullptr, [&](Operation& op) -> CMWObject {
        CMWContainerRec* c = checkedContainer(op, container);
        checkName(c, property, 1);
        uint32_t after = 0;
        if (previous) {
            if (!isHandle(previous, Kind::object)) fail(CMW_ERR_BAD_HANDLE);
            if (previous->container != c) fail(CMW_ERR_BAD_ARGUMENT);
            after = previous->id;
        }
        // Objects are kept by id, and ids grow: the first object made is found first.
        for (auto it = c->objects.upper_bound(after); it != c->objects.end(); ++it) {
            if (hasProperty(it->second, property)) {
                // Each find counts as a use, to be given back with CMWDropObject.
                ++it->second->uses;
                return it->second;
            }
        }
        return nullptr;
    });
}

CMW_API CMWObject CMWCreateObject(CMWError* err, CMWContainer container) {
    return guarded<CMWObject>(err, nullptr, nullptr, [&](Operation& op) {
        CMWContainerRec* c = checkedContainer(op, container);
        requireWritable(c);
        // The last number is never given out, so the counter cannot wrap to an id already used.
        if (c->nextObjectId == 0xFFFFFFFFu) fail(CMW_ERR_FULL);
        CMWObjectRec* object = make<CMWObjectRec>(c->session, c, c->nextObjectId, c->session);
        try {
            c->objects.emplace(object->id, object);
        } catch (...) {
            unmake(c->session, object);
            throw;
        }
        ++c->nextObjectId;
        registerHandle(object, Kind::object);
        object->uses = 1;
        c->dirty = true;
        return object;
    });
}

CMW_API void CMWRemoveObject(CMWError* err, CMWObject object) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        CMWObjectRec* o = checkedObject(op, object);
        CMWContainerRec* c = o->container;
        requireWritable(c);
        // What needs memory comes before the first change: room for the push_back below and for
        // each segment to be released, such as 5 for two values of 3 and 2 segments. A failure
        // here leaves the object whole.
        c->removedObjects.reserve(c->removedObjects.size() + 1);
        size_t pieces = 0;
        for (CMWValueRec* value : o->values) pieces += value->segments.size();
        reserveReleases(c, pieces);
        // Nothing below allocates.
        for (CMWValueRec* value : o->values) {
            releaseSegments(c, value->segments, 0, value->segments.size());
            value->segments.clear();
            value->size = 0;
            value->removed = true;
        }
        // References to the object go with it.
        for (auto& [id, other] : c->objects)
            for (CMWValueRec* value : other->values) {
                auto& refs = value->references;
                // The ids are kept in ascending order, which the binary search needs and the erase
                // preserves.
                auto at = std::lower_bound(refs.begin(), refs.end(), o->id);
                if (at != refs.end() && *at == o->id) refs.erase(at);
            }
        // From here checkedObject and checkedValue refuse the handles with CMW_ERR_REMOVED. The
        // record moves to removedObjects instead of being freed, since callers may still hold it.
        o->removed = true;
        c->objects.erase(o->id);
        c->removedObjects.push_back(o);
        c->dirty = true;
        return 0;
    });
}

// Checks only the handle, so uses of a removed object can be given back too.
CMW_API void CMWDropObject(CMWError* err, CMWObject object) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        if (!isHandle(object, Kind::object)) fail(CMW_ERR_BAD_HANDLE);
        op.bind(object->container->session);
        // The record stays until its container closes, so a later find gives the same handle.
        if (object->uses)
            --object->uses;
        else
            op.warn();
        return 0;
    });
}
