// Input listeners: a priority-ordered list of input sources of other layers.
// See Base/Os/Input.h. Changed and read on one thread; no lock.
#include "Base/Os/Input.h"

#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"

#include <new>

namespace {

// Keeps registered listeners in a linked list, highest priority first, and passes polling and
// on-screen keyboard requests to them. Polling reaches the whole list, while a keyboard request
// goes to the first listener that says it is available at that moment. A node owns only itself:
// the listener is a bare pointer and must stay alive until it is removed.
struct ListenerNode {
    OsInputListener* listener;
    uint32_t priority;
    TLink<ListenerNode> link;
};

TList<ListenerNode>& Listeners() {
    static TList<ListenerNode> s_list(&ListenerNode::link);
    return s_list;
}

OsInputListener* FirstAvailable() {
    for (ListenerNode* node = Listeners().Head(); node; node = Listeners().Next(node)) {
        if (node->listener->IsOskAvailable())
            return node->listener;
    }
    return nullptr;
}

}  // namespace

void OsInputAddListener(OsInputListener* listener, uint32_t priority) {
    void* block = MEM_ALLOC(sizeof(ListenerNode), 0);
    auto* node = new (block) ListenerNode{listener, priority, {}};
    TList<ListenerNode>& list = Listeners();
    ListenerNode* before = list.Head();
    // Passing equals as well keeps equal priorities in the order they were added. before ends as
    // null when no node has a lower priority, and the new node then belongs at the end.
    while (before && before->priority >= priority)
        before = list.Next(before);
    list.Link(node, LIST_LINK_BEFORE, before);
}

void OsInputRemoveListener(OsInputListener* listener) {
    TList<ListenerNode>& list = Listeners();
    for (ListenerNode* node = list.Head(); node; node = list.Next(node)) {
        if (node->listener == listener) {
            node->~ListenerNode();
            MemFree(node);
            // Only the first match goes, so a listener added twice needs two removals.
            return;
        }
    }
}

void OsInputPollListeners(OsInputDeliverProc deliver, void* context) {
    TList<ListenerNode>& list = Listeners();
    for (ListenerNode* node = list.Head(); node;) {
        // A listener may remove itself while it polls.
        ListenerNode* next = list.Next(node);
        node->listener->Poll(deliver, context);
        node = next;
    }
}

uint32_t OsInputOskShow(uint32_t mode, const char16_t* text, uint32_t first, uint32_t second,
                        const float rect[4], uint32_t* id) {
    OsInputListener* listener = FirstAvailable();
    // With no listener available the result is 0 and *id is not written.
    return listener ? listener->ShowOsk(mode, text, first, second, rect, id) : 0;
}

void OsInputOskHide() {
    if (OsInputListener* listener = FirstAvailable())
        listener->HideOsk();
}
