// Drag and drop: the targets registered for windows and the modal drag loop over a script of
// pointer events.
#include <deque>
#include <map>
#include <mutex>
#include "platform/drag_drop.h"

namespace {

// Guards both the target map and the script. It is not recursive, so DragEnter, DragOver,
// DragLeave, Drop and Release on a target run without it; a target may call RevokeDragDrop from
// inside them.
std::mutex dragLock;
// Holds one reference per entry, taken by RegisterDragDrop and given back by RevokeDragDrop.
std::map<HWND, IDropTarget*> targets;
std::deque<DragEvent> script;

// The target of the window under the point or of its nearest parent that has one, with a reference.
IDropTarget* targetAt(POINT point) {
    std::lock_guard<std::mutex> hold(dragLock);
    for (HWND w = WindowFromPoint(point); w; w = GetParent(w)) {
        auto found = targets.find(w);
        if (found != targets.end()) {
            // Taken under the lock, so a RevokeDragDrop on another thread cannot release the
            // target before the caller has its own reference.
            found->second->AddRef();
            return found->second;
        }
    }
    return nullptr;
}

bool nextEvent(DragEvent& event) {
    std::lock_guard<std::mutex> hold(dragLock);
    if (script.empty()) return false;
    event = script.front();
    script.pop_front();
    return true;
}

}  // namespace

extern "C" HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
    if (!IsWindow(window)) return DRAGDROP_E_INVALIDHWND;
    if (!target) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(dragLock);
    if (targets.count(window)) return DRAGDROP_E_ALREADYREGISTERED;
    target->AddRef();
    targets[window] = target;
    return S_OK;
}

extern "C" HRESULT RevokeDragDrop(HWND window) {
    IDropTarget* target = nullptr;
    {
        std::lock_guard<std::mutex> hold(dragLock);
        auto found = targets.find(window);
        // The window is tested here just to choose the error: a registration whose window is
        // already destroyed can still be revoked.
        if (found == targets.end()) return IsWindow(window) ? DRAGDROP_E_NOTREGISTERED : DRAGDROP_E_INVALIDHWND;
        target = found->second;
        targets.erase(found);
    }
    // Outside the lock, as the last release may run the target's destructor.
    target->Release();
    return S_OK;
}

extern "C" HRESULT DoDragDrop(IDataObject* data, IDropSource* source, DWORD allowed, DWORD* effect) {
    if (!data || !source || !effect) return E_INVALIDARG;
    *effect = DROPEFFECT_NONE;
    IDropTarget* current = nullptr;
    DWORD lastEffect = DROPEFFECT_NONE;
    auto leave = [&current] {
        if (!current) return;
        current->DragLeave();
        current->Release();
        current = nullptr;
    };
    // The target under the point: entered when it is new (the old one left), else told of the move.
    auto moveTo = [&](const DragEvent& e) {
        POINTL at{e.point.x, e.point.y};
        IDropTarget* under = targetAt(e.point);
        DWORD answer = allowed;
        if (under != current) {
            leave();
            current = under;
            if (current && FAILED(current->DragEnter(data, e.keys, at, &answer))) answer = DROPEFFECT_NONE;
        } else {
            // targetAt added a second reference to a target that current already holds.
            if (under) under->Release();
            if (current && FAILED(current->DragOver(e.keys, at, &answer))) answer = DROPEFFECT_NONE;
        }
        // With allowed = DROPEFFECT_COPY (1), an answer of copy and move (3) becomes 1; the scroll
        // bit passes through for GiveFeedback.
        lastEffect = current ? answer & (allowed | DROPEFFECT_SCROLL) : DROPEFFECT_NONE;
    };
    DragEvent event{};
    while (nextEvent(event)) {
        HRESULT go = source->QueryContinueDrag(event.escape ? TRUE : FALSE, event.keys);
        if (go == DRAGDROP_S_DROP) {
            moveTo(event);
            // A scroll bit alone is no effect to drop with, so it ends as a cancel, with
            // DragLeave.
            if (!current || (lastEffect & ~DROPEFFECT_SCROLL) == DROPEFFECT_NONE) {
                leave();
                return DRAGDROP_S_CANCEL;
            }
            IDropTarget* target = current;
            // Drop ends the visit in place of DragLeave, so the reference moves out of current and
            // is released after the call.
            current = nullptr;
            DWORD dropped = allowed;
            POINTL at{event.point.x, event.point.y};
            HRESULT hr = target->Drop(data, event.keys, at, &dropped);
            target->Release();
            if (FAILED(hr)) return hr;
            *effect = dropped & allowed;
            return DRAGDROP_S_DROP;
        }
        if (go != S_OK) {
            leave();
            // Success codes other than S_OK and DRAGDROP_S_DROP end as a cancel; a failure goes
            // back unchanged.
            return SUCCEEDED(go) ? DRAGDROP_S_CANCEL : go;
        }
        moveTo(event);
        source->GiveFeedback(lastEffect);
    }
    leave();
    return DRAGDROP_S_CANCEL;
}

void scriptDragEvents(const std::vector<DragEvent>& events) {
    std::lock_guard<std::mutex> hold(dragLock);
    script.assign(events.begin(), events.end());
}

long dragDropRegistrations() {
    std::lock_guard<std::mutex> hold(dragLock);
    return long(targets.size());
}
