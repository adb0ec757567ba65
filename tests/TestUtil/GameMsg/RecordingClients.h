// A recording stand-in for the game modules' clients that are not built yet.
// Installed, it takes every client call of the stubs (character, cinematic,
// gadget, interface texts) and every record meant for a module client
// (trade, account, communication, guild, item, mission, party), and keeps a
// deep copy of each: the arguments with the bytes behind every pointer, or
// the record's bytes. A received message can so be checked down to the
// handler's arguments after the call has returned.
#pragma once

#include "Net/Msg/Msg.h"
#include "Vh/Char/CharMsg.h"

#include <cstring>
#include <string>
#include <vector>

struct RecordedArg {
    CharMsgArg::EKind kind = CharMsgArg::U32;
    uint32_t u = 0;
    float f = 0.0f;
    bool null = false;  // a PTR argument without a pointer
    std::string bytes;  // a PTR argument's bytes

    // Readers of the bytes of a PTR argument.
    uint32_t Word(size_t index) const {
        uint32_t v = 0;
        memcpy(&v, bytes.data() + 4 * index, 4);
        return v;
    }
    std::u16string Text() const {
        std::u16string text(bytes.size() / 2, u'\0');
        memcpy(text.data(), bytes.data(), 2 * text.size());
        return text.substr(0, text.find(u'\0'));
    }
};

struct RecordedCall {
    static constexpr uint32_t RECORD = CHAR_MSG_CLIENTS;  // a record for a module client
    uint32_t client = RECORD;
    uint32_t msgId = 0;
    std::vector<RecordedArg> args;
    std::string record;  // the record's bytes (RECORD calls)
};

class CRecordingGameClients {
public:
    CRecordingGameClients() {
        s_current = this;
        CharMsgSetClient(CHAR_MSG_CLIENT_CHARACTER, ClientProc<CHAR_MSG_CLIENT_CHARACTER>, this);
        CharMsgSetClient(CHAR_MSG_CLIENT_CINEMATIC, ClientProc<CHAR_MSG_CLIENT_CINEMATIC>, this);
        CharMsgSetClient(CHAR_MSG_CLIENT_GADGET, ClientProc<CHAR_MSG_CLIENT_GADGET>, this);
        CharMsgSetClient(CHAR_MSG_CLIENT_INTERFACE, ClientProc<CHAR_MSG_CLIENT_INTERFACE>, this);
        for (uint32_t m : RECORD_MODULES) {
            const CharMsgModuleTables& module = CHAR_MSG_MODULE_TABLES[m];
            for (unsigned i = 0; i < module.recvCount; ++i) {
                const uint32_t id = module.recv[i].words[0];
                if (!IsBuiltIn(id))
                    CharMsgSetRecvHandler(id, RecordProc);
            }
        }
    }
    ~CRecordingGameClients() {
        for (uint32_t c = 0; c < CHAR_MSG_CLIENTS; ++c)
            CharMsgSetClient(ECharMsgClient(c), nullptr, nullptr);
        for (uint32_t m : RECORD_MODULES) {
            const CharMsgModuleTables& module = CHAR_MSG_MODULE_TABLES[m];
            for (unsigned i = 0; i < module.recvCount; ++i)
                CharMsgSetRecvHandler(module.recv[i].words[0], nullptr);
        }
        s_current = nullptr;
    }
    CRecordingGameClients(const CRecordingGameClients&) = delete;
    CRecordingGameClients& operator=(const CRecordingGameClients&) = delete;

    std::vector<RecordedCall> calls;
    bool acceptRecords = true;  // what the module clients' handler answers

private:
    static constexpr ECharMsgModule RECORD_MODULES[] = {
        CHAR_MSG_MODULE_COMMUNICATION, CHAR_MSG_MODULE_ACCOUNT, CHAR_MSG_MODULE_GUILD,
        CHAR_MSG_MODULE_ITEM,          CHAR_MSG_MODULE_MISSION, CHAR_MSG_MODULE_PARTY,
        CHAR_MSG_MODULE_TRADE};

    static bool IsBuiltIn(uint32_t id) {
        for (uint32_t other : CHAR_MSG_RECV_IGNORED)
            if (other == id)
                return true;
        for (uint32_t other : CHAR_MSG_RECV_UI_TEXT)
            if (other == id)
                return true;
        return false;
    }
    template <uint32_t CLIENT>
    static void ClientProc(void* user, uint32_t msgId, const CharMsgArg* args, unsigned count) {
        auto* self = static_cast<CRecordingGameClients*>(user);
        RecordedCall call;
        call.msgId = msgId;
        call.client = CLIENT;
        for (unsigned i = 0; i < count; ++i) {
            RecordedArg arg;
            arg.kind = args[i].kind;
            arg.u = args[i].u;
            arg.f = args[i].f;
            if (args[i].kind == CharMsgArg::PTR) {
                arg.null = !args[i].p;
                if (args[i].p)
                    arg.bytes.assign(static_cast<const char*>(args[i].p), args[i].bytes);
            }
            call.args.push_back(std::move(arg));
        }
        self->calls.push_back(std::move(call));
    }
    static uint32_t RecordProc(const void* record, void*) {
        CRecordingGameClients* self = s_current;
        uint32_t id;
        memcpy(&id, record, 4);
        const MsgRecvDef* def = CharMsgFindRecvDef(id);
        RecordedCall call;
        call.msgId = id;
        call.record.assign(static_cast<const char*>(record),
                           MsgDefValidate(def->words, def->count, MSG_FIELD_BYTES_LARGE));
        self->calls.push_back(std::move(call));
        return self->acceptRecords ? 1 : 0;
    }

    static inline CRecordingGameClients* s_current = nullptr;
};
