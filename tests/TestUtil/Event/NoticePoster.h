// Posts a notice (EVENT_POST, event 36) straight to a handler, as the event
// system delivers the network client's net codes: the post header {code, no
// target, bytes} followed by a copy of the data. For tests of the modules
// that take the network client's notices without a running event context
// (the handler as the module registered it, e.g. through CMissionHostFake).
#pragma once

#include "Engine/Event/Event.h"

#include <cstdint>
#include <cstring>
#include <vector>

// The handler's answer: whether it hid the event from later handlers.
inline bool NoticePost(EventHandler handler, uint32_t code, const void* data, uint32_t bytes) {
    std::vector<uint64_t> buffer((sizeof(EventPostHdr) + bytes + 7) / 8);
    EventPostHdr hdr{};
    hdr.code = code;
    hdr.bytes = bytes;
    memcpy(buffer.data(), &hdr, sizeof(hdr));
    if (bytes)
        memcpy(reinterpret_cast<uint8_t*>(buffer.data()) + sizeof(hdr), data, bytes);
    uint32_t stop = 0;
    const EventInfo info{0, EVENT_POST, uint32_t(sizeof(hdr) + bytes), &stop, nullptr};
    handler(&info, buffer.data());
    return stop != 0;
}

template <class T>
bool NoticePost(EventHandler handler, uint32_t code, const T& data) {
    return NoticePost(handler, code, &data, uint32_t(sizeof(T)));
}
