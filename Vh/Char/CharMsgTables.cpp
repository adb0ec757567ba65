// Registration of the game modules' tables, the receive slots and the
// clients. See Vh/Char/CharMsg.h.
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/CharMsgInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <cstring>

#include "Vh/Char/Gen/CharMsgTables.inc"

namespace {

// What is known about one message id, which is the entry's index in s_slots. The built-in stub is
// kept beside the running handler so that a replaced handler can be put back.
struct Slot {
    const MsgRecvDef* def;   // null: no module receives the id
    MsgRecvHandler builtIn;  // the built-in stub, or null
    MsgRecvHandler handler;  // what runs
};
// One entry more than the last id, so CHAR_MSG_RECV_LAST itself is a valid index.
Slot s_slots[CHAR_MSG_RECV_LAST + 1];
// Set once FillSlots has run. Later calls must not fill again, or they would overwrite handlers
// installed through CharMsgSetRecvHandler.
bool s_slotsReady;

// A receiver of calls and the pointer handed back to it on each one. A null proc means nobody
// listens, and CharMsgCallClient then drops the call.
struct Client {
    CharMsgClientProc proc;
    void* user;
};
Client s_clients[CHAR_MSG_CLIENTS];

MsgConn* s_conn;
// Goes up whenever s_conn changes to a different pointer, so a holder of an older serial can tell
// that the connection was switched.
uint32_t s_connSerial;

uint32_t AcceptAndIgnore(const void*, void*) {
    return 1;
}

// A text for the interface: game UI message CHAR_MSG_UI_TEXT with a pointer
// to the text.
uint32_t UiTextStub(const void* record, void*) {
    const uint32_t msgId = CharMsgRecordId(record);
    const MsgRecvDef* def = CharMsgFindRecvDef(msgId);
    // The text starts right after the 4-byte id. words[1] describes that first field, and its
    // count is in 2-byte characters, hence the factor 2: a count of 20 gives 40 bytes, the full
    // slot and not the length of the text.
    const CharMsgArg args[] = {CharMsgArg::Value(CHAR_MSG_UI_TEXT),
                               CharMsgArg::Ptr(static_cast<const uint8_t*>(record) + 4,
                                               2 * MSG_FIELD_COUNT_GET(def->words[1])),
                               CharMsgArg::Value(0)};
    CharMsgCallClient(CHAR_MSG_CLIENT_INTERFACE, msgId, args, 3);
    return 1;
}

// Builds the slots on first use, so lookups work before CharMsgRegister has been called. The steps
// depend on their order: tables first, then the two special id lists, then the running handlers.
void FillSlots() {
    if (s_slotsReady)
        return;
    for (const CharMsgModuleTables& module : CHAR_MSG_MODULE_TABLES) {
        for (unsigned i = 0; i < module.recvCount; ++i) {
            // The first word of a definition is its message id and is used as the index. If two
            // modules listed the same id, the later one's definition would stay.
            Slot& slot = s_slots[module.recv[i].words[0]];
            slot.def = &module.recv[i];
            // Modules are told apart by their place in the table. Ids of the other modules keep a
            // null stub here, which CharMsgDispatch treats as accepted.
            if (&module == &CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULE_CHARACTER])
                slot.builtIn = CharMsgCharacterStub;
        }
    }
    // Runs after the module loop so that these stubs replace CharMsgCharacterStub where an id is
    // in both.
    for (uint32_t id : CHAR_MSG_RECV_IGNORED)
        s_slots[id].builtIn = AcceptAndIgnore;
    for (uint32_t id : CHAR_MSG_RECV_UI_TEXT)
        s_slots[id].builtIn = UiTextStub;
    // Copied last, once every built-in stub is final; done earlier, the two lists above would not
    // reach the handlers.
    for (Slot& slot : s_slots)
        slot.handler = slot.builtIn;
    s_slotsReady = true;
}

}  // namespace

void CharMsgRegister() {
    // Needed before any message can arrive: CharMsgDispatch reads the slots without filling them
    // itself.
    FillSlots();
    for (const CharMsgModuleTables& module : CHAR_MSG_MODULE_TABLES)
        MsgChannelRegister(CHAR_MSG_PROTOCOL, 0, module.send, module.sendCount, module.recv,
                           module.recvCount);
}

const MsgRecvDef* CharMsgFindRecvDef(uint32_t msgId) {
    FillSlots();
    // The range test comes first because msgId is used as an index; an id that is too large and
    // one no module receives both give null.
    return msgId <= CHAR_MSG_RECV_LAST ? s_slots[msgId].def : nullptr;
}

uint32_t CharMsgDispatch(const void* record, void* param) {
    const uint32_t msgId = CharMsgRecordId(record);
    // The message layer only dispatches ids of the registered tables.
    ASSERT_TEXT(msgId <= CHAR_MSG_RECV_LAST && s_slots[msgId].def, "a registered game message");
    const MsgRecvHandler handler = s_slots[msgId].handler;
    // An id without a handler returns 1, the same result as AcceptAndIgnore.
    return handler ? handler(record, param) : 1;
}

void CharMsgSetRecvHandler(uint32_t msgId, MsgRecvHandler handler) {
    FillSlots();
    ASSERT_TEXT(msgId <= CHAR_MSG_RECV_LAST && s_slots[msgId].def,
                "a message some game module receives");
    // Passing null restores the built-in stub, which may itself be null.
    s_slots[msgId].handler = handler ? handler : s_slots[msgId].builtIn;
}

void CharMsgSetClient(ECharMsgClient client, CharMsgClientProc proc, void* user) {
    ASSERT_TEXT(client < CHAR_MSG_CLIENTS, "client < CHAR_MSG_CLIENTS");
    s_clients[client] = {proc, user};
}

void CharMsgCallClient(ECharMsgClient client, uint32_t msgId, const CharMsgArg* args,
                       unsigned count) {
    ASSERT_TEXT(client < CHAR_MSG_CLIENTS, "client < CHAR_MSG_CLIENTS");
    // The argument array lives on the sender's stack, as in UiTextStub and CharMsgForward, so a
    // client has to copy what it wants to keep after returning.
    if (s_clients[client].proc)
        s_clients[client].proc(s_clients[client].user, msgId, args, count);
}

void CharMsgSetConn(MsgConn* conn) {
    // Setting the same connection again leaves the serial alone, while null counts as a change:
    // from a serial of 0, setting A, A, null, B gives 1, 1, 2, 3.
    if (conn != s_conn)
        ++s_connSerial;
    s_conn = conn;
}

uint32_t CharMsgGetConnSerial() {
    return s_connSerial;
}

MsgConn* CharMsgGetConn() {
    return s_conn;
}

void CharMsgSendRecord(const void* record, uint32_t bytes) {
    // With no connection the record is dropped and the caller gets no sign of it.
    if (s_conn)
        MsgConnSend(s_conn, bytes, record);
}

// ---------------------------------------------------------------------------
// Standard forwarding

unsigned CharMsgStandardArgs(const void* record, CharMsgArg* args, unsigned count) {
    const uint8_t* base = static_cast<const uint8_t*>(record);
    const MsgRecvDef* def = CharMsgFindRecvDef(CharMsgRecordId(record));
    ASSERT_TEXT(def, "a registered game message");
    // Skips the message id at the head of the record; the loop below starts at word 1 for the same
    // reason.
    uint32_t offset = 4;
    unsigned n = 0;
    auto put = [&](const CharMsgArg& arg) {
        ASSERT_TEXT(n < count, "room for the arguments");
        args[n++] = arg;
    };
    for (uint32_t i = 1; i < def->count; ++i) {
        const uint32_t word = def->words[i];
        switch (MSG_FIELD_TYPE_GET(word)) {
            case MSG_FIELD_DWORD:
            case MSG_FIELD_VECTOR1:
            case MSG_FIELD_INT:
            case MSG_FIELD_INT_ALT:
                put(CharMsgArg::Value(CharMsgLoadU32(base + offset)));
                offset += 4;
                break;
            case MSG_FIELD_VECTOR2:
            case MSG_FIELD_VECTOR3:
            case MSG_FIELD_BYTES:
            case MSG_FIELD_BYTES_ALT:
            case MSG_FIELD_STRING: {
                // Advances by the slot's full size, since fields sit at fixed offsets however
                // short the string or blob is. The argument points into the record and is not a
                // copy.
                const uint32_t bytes = MsgFieldRecordBytes(word, 0);
                put(CharMsgArg::Ptr(base + offset, bytes));
                offset += bytes;
                break;
            }
            case MSG_FIELD_VAR_COUNT: {
                const uint32_t elements = CharMsgLoadU32(base + offset);
                const unsigned code = MSG_FIELD_INDEX_GET(word);
                put(CharMsgArg::Value(elements));
                // The argument covers the elements in use, but the offset moves past the array's
                // whole capacity. With capacity 8, code 2 and 3 elements, the pointer spans 12
                // bytes and the offset grows by 4 + 32 = 36.
                put(CharMsgArg::Ptr(base + offset + 4, elements << code));
                offset += 4 + (MSG_FIELD_COUNT_GET(word) << code);
                ++i;  // the array's data word
                break;
            }
            case MSG_FIELD_STRUCT: {
                // The group's items follow the count back to back; the group
                // runs to the end of the definition.
                const uint32_t items = CharMsgLoadU32(base + offset);
                // Sums the sizes of one item's fields. An array inside an item takes two words, so
                // varSlot carries the capacity in bytes from the count word to the data word after
                // it: count 4 with index 1 gives 8. Any other word resets it to 0.
                uint32_t itemBytes = 0;
                uint32_t varSlot = 0;
                for (uint32_t k = i + 1; k < def->count; ++k) {
                    const uint32_t itemWord = def->words[k];
                    itemBytes += MsgFieldRecordBytes(itemWord, varSlot);
                    varSlot = MSG_FIELD_TYPE_GET(itemWord) == MSG_FIELD_VAR_COUNT
                                  ? MSG_FIELD_COUNT_GET(itemWord) << MSG_FIELD_INDEX_GET(itemWord)
                                  : 0;
                }
                put(CharMsgArg::Value(items));
                put(CharMsgArg::Ptr(base + offset + 4, items * itemBytes));
                // The remaining words describe the item just measured, not further fields, so the
                // walk ends here.
                return n;
            }
            default:
                FATAL_SWITCH(MsgField);
        }
    }
    return n;
}

void CharMsgForward(ECharMsgClient client, const void* record) {
    // The array ends with this call and its pointers refer to the received record, so neither
    // outlives the forwarding.
    CharMsgArg args[CHAR_MSG_MAX_ARGS];
    const unsigned n = CharMsgStandardArgs(record, args, CHAR_MSG_MAX_ARGS);
    CharMsgCallClient(client, CharMsgRecordId(record), args, n);
}
