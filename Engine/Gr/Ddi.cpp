// The DDI entry and the buffer walk shared by every back end.
#include "Engine/Gr/Ddi.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"

namespace {

// Passes buffers of command records to the chosen interface's back end and gives the back ends the
// bounds checks for walking them. DdiExecute prefers an entry set by DdiSetBackEnd, then the one
// from DdiSetProductEntry, and otherwise falls back to a built-in answer. The back end walks the
// buffer through DdiWalk or DdiWalkEach, which ask DdiRecordExtent for the size of each record
// before executing it; zero stops the walk. The table below is indexed by command type, so its
// order must follow EDdiCmd.
constexpr uint32_t MIN_BYTES[DDI_CMDS] = {
    sizeof(DdiCmdClear),
    sizeof(DdiCmdSetClipPlanes),
    sizeof(DdiCmdDestroyWindow),
    sizeof(DdiCmdCopyBackBuffer),
    sizeof(DdiCmdSetCursor),
    sizeof(DdiCmdDestroy),
    sizeof(DdiCmdDisableCaps),
    sizeof(DdiCmdGetDescription),
    sizeof(DdiCmdGetWindow),
    sizeof(DdiCmdSetFog),
    sizeof(DdiCmdSetHaze),
    sizeof(DdiCmdWindow),
    sizeof(DdiCmdCreate),
    sizeof(DdiCmdReset),
    sizeof(DdiCmdSetStatsDisplay),
    sizeof(DdiCmdEndFrame),
    sizeof(DdiCmdReadPixels),
    sizeof(DdiCmdValidate),
    sizeof(DdiCmdSetRenderTarget),
    0,
    sizeof(DdiCmdSetViewport),
    sizeof(DdiCmdDrawBatch),
    sizeof(DdiCmdSetTextureSet),
    sizeof(DdiCmdDraw),
    sizeof(DdiCmdDraw),
    sizeof(DdiCmdSetShader),
    sizeof(DdiCmdEnumerate),
    sizeof(DdiCmdEnumerateMode),
    sizeof(DdiCmdReleaseId),
    sizeof(DdiCmdSetLight),
    sizeof(DdiCmdPerfGraph),
    0,
    sizeof(DdiCmdValidateMaterial),
    sizeof(DdiCmdTextureReferences),
    sizeof(DdiCmdTextureUpdate),
};

// Lets ProductEntry return a callable address even when nothing is installed, so DdiExecute needs
// no null test on that path.
uint32_t Unavailable(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_UNAVAILABLE;
}

// Both tables are indexed by interface id and start out null, which means no entry; slot 0 is
// never a valid interface.
DdiBackEndProc s_products[DDI_INTERFACES];
DdiBackEndProc s_entries[DDI_INTERFACES];

void CheckInterface(uint32_t interfaceId) {
    switch (interfaceId) {
        case DDI_INTERFACE_DX9:
        case DDI_INTERFACE_GLES3:
        case DDI_INTERFACE_NULL:
            return;
        default:
            FATAL_SWITCH(interfaceId);
    }
}

// Resolves an interface without looking at s_entries, which DdiExecute has already tried by the
// time it calls this.
DdiBackEndProc ProductEntry(uint32_t interfaceId) {
    CheckInterface(interfaceId);
    if (interfaceId == DDI_INTERFACE_NULL)
        return DdiNullExecute;
    return s_products[interfaceId] ? s_products[interfaceId] : Unavailable;
}

// Words of the record header that the walk reads, copied so that an odd
// buffer address is no concern of the caller.
uint32_t ReadWord(const void* data, unsigned index) {
    uint32_t word;
    std::memcpy(&word, static_cast<const uint8_t*>(data) + 4 * index, 4);
    return word;
}

}  // namespace

uint32_t DdiCmdMinBytes(uint32_t type) {
    // A type past the table gets 0, so its size alone does not refuse it: an 8-byte record of type
    // 40 passes the walk and reaches the record procedure.
    return type < DDI_CMDS ? MIN_BYTES[type] : 0;
}

namespace {

// Every check of a record, with the cause of a refusal logged.
[[gnu::noinline]] uint32_t CheckedExtent(const void* data, uint32_t bytesLeft) {
    if (bytesLeft < sizeof(DdiCommand)) {
        LogMsg(LOG_ERROR, "DDI: %u bytes left are too few for a record", bytesLeft);
        return 0;
    }
    uint32_t bytes = ReadWord(data, 0);
    uint32_t type = ReadWord(data, 1);
    uint32_t extent = bytes;
    // A batch header must be exactly 16 bytes and lie within the bytes left before word 3, at
    // offset 12, may be read. A batch nesting a texture set (16) and one draw (52) has extent 16 +
    // 16 + 52 = 84.
    if (type == DDI_CMD_DRAW_BATCH) {
        if (bytes != sizeof(DdiCmdDrawBatch) || bytesLeft < bytes) {
            LogMsg(LOG_ERROR, "DDI: draw batch header of %u bytes refused (%u bytes left)", bytes,
                   bytesLeft);
            return 0;
        }
        extent = ReadWord(data, 3);
    }
    // For every type but the batch, extent equals bytes, so bytes > extent only catches a batch
    // whose word 3 is smaller than its own header.
    if (extent < sizeof(DdiCommand) || extent % 4 || extent > bytesLeft || bytes > extent ||
        bytes < DdiCmdMinBytes(type)) {
        LogMsg(LOG_ERROR,
               "DDI: record of type %u with size %u and extent %u refused (%u bytes left)", type,
               bytes, extent, bytesLeft);
        return 0;
    }
    if (type == DDI_CMD_SET_CLIP_PLANES) {
        uint32_t count = ReadWord(data, 3);
        // The minimum size was checked above, so the subtraction cannot wrap. A record of 48 bytes
        // has room for (48 - 16) / 16 = 2 planes.
        if (count > (bytes - sizeof(DdiCmdSetClipPlanes)) / sizeof(DdiClipPlane)) {
            LogMsg(LOG_ERROR, "DDI: %u clip planes do not fit a record of %u bytes", count, bytes);
            return 0;
        }
    } else if (type == DDI_CMD_TEXTURE_REFERENCES) {
        uint32_t count = ReadWord(data, 2);
        // A record of 20 bytes holds at most (20 - 12) / 4 = 2 words after its fixed part.
        if (count > (bytes - sizeof(DdiCmdTextureReferences)) / 4) {
            LogMsg(LOG_ERROR, "DDI: %u reference words do not fit a record of %u bytes", count,
                   bytes);
            return 0;
        }
    }
    return extent;
}

}  // namespace

uint32_t DdiRecordExtent(const void* data, uint32_t bytesLeft) {
    // The common record: a fixed size of a known type without nested
    // records or counts, whole words within the bytes left. Anything else
    // takes every check.
    if (bytesLeft >= sizeof(DdiCommand)) {
        const uint32_t bytes = ReadWord(data, 0);
        const uint32_t type = ReadWord(data, 1);
        // The unused types 19 and 31 have a minimum of 0, so the header size is tested separately;
        // otherwise a size of 4 would be accepted and the walk would step into the middle of a
        // header.
        if (type < DDI_CMDS && type != DDI_CMD_DRAW_BATCH && type != DDI_CMD_SET_CLIP_PLANES &&
            type != DDI_CMD_TEXTURE_REFERENCES && bytes >= MIN_BYTES[type] &&
            bytes >= sizeof(DdiCommand) && !(bytes % 4) && bytes <= bytesLeft)
            return bytes;
    }
    return CheckedExtent(data, bytesLeft);
}

uint32_t DdiRefuseMissingBuffer(uint32_t bytes) {
    LogMsg(LOG_ERROR, "DDI: %u bytes without a buffer refused", bytes);
    return DDI_RESULT_FAILED;
}

uint32_t DdiWalk(const void* buffer, uint32_t bytes, DdiRecordProc proc, void* param) {
    return DdiWalkEach(buffer, bytes, [proc, param](const DdiCommand* record, uint32_t extent) {
        return proc(param, record, extent);
    });
}

uint32_t DdiWalkBatch(const DdiCommand* batch, uint32_t extent, DdiRecordProc proc, void* param) {
    ASSERT_TEXT(batch->type == DDI_CMD_DRAW_BATCH && extent >= sizeof(DdiCmdDrawBatch),
                "a draw batch of its extent");
    // Nested records start right after the 16-byte header: an extent of 84 leaves 68 bytes to
    // walk, and an extent of 16 leaves none, which yields DDI_RESULT_OK.
    return DdiWalk(reinterpret_cast<const uint8_t*>(batch) + sizeof(DdiCmdDrawBatch),
                   extent - sizeof(DdiCmdDrawBatch), proc, param);
}

uint32_t DdiExecute(uint32_t interfaceId, uint32_t contextIndex, uint32_t bytes,
                    const void* buffer) {
    // An installed entry or the product's, without the checks of the slow
    // path: every frame's flushes come here. The null interface never has a
    // product entry.
    if (interfaceId - 1 < DDI_INTERFACES - 1) {
        if (DdiBackEndProc entry = s_entries[interfaceId])
            return entry(contextIndex, bytes, buffer);
        if (DdiBackEndProc entry = s_products[interfaceId])
            return entry(contextIndex, bytes, buffer);
    }
    return ProductEntry(interfaceId)(contextIndex, bytes, buffer);  // asserts the interface id
}

void DdiSetProductEntry(uint32_t interfaceId, DdiBackEndProc entry) {
    CheckInterface(interfaceId);
    ASSERT_TEXT(interfaceId != DDI_INTERFACE_NULL, "the null device's entry is built in");
    s_products[interfaceId] = entry;
}

DdiBackEndProc DdiSetBackEnd(uint32_t interfaceId, DdiBackEndProc entry) {
    CheckInterface(interfaceId);
    // Null here means the product's entry was in effect, so handing the returned value back to
    // this function restores the earlier state in either case.
    DdiBackEndProc previous = s_entries[interfaceId];
    s_entries[interfaceId] = entry;
    return previous;
}

uint32_t DdiNullExecute(uint32_t, uint32_t, const void*) {
    return DDI_RESULT_NOT_SUPPORTED;
}

void CDdiThreadLatch::Latch() {
    std::thread::id threadId = std::this_thread::get_id();
    // Forget clears only the flag, so the thread id left from before is stale until it is
    // overwritten here.
    if (!m_latched) {
        m_latched = true;
        m_threadId = threadId;
        return;
    }
    ASSERT_TEXT(m_threadId == threadId, "s_threadId == threadId");
}
