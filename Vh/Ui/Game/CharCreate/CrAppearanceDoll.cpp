// The creation model's dresser and its download strip. See
// CrAppearanceDoll.h.
#include "Vh/Ui/Game/CharCreate/CrAppearanceDoll.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Download/Download.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Pregame/UiPregame.h"

#include <algorithm>

namespace {

constexpr uint32_t CRDL_LABEL_STYLES = 0x22000;
constexpr uint32_t CRDL_ART_TEX_OP = 7;
constexpr uint32_t CRDL_ART_FLAGS = 18;
constexpr float CRDL_FADE = 0.5f;
// This number is an equip slot, the kind CrContext::GetEquipSlot returns, not the context's own
// slot index that the CR_MSG_SLOT_ITEM_CHANGED message carries.
constexpr uint32_t CRDL_SLOT_HEAD = 4;
constexpr uint32_t CRDL_WEAPON_SLOTS = 2;  // equip slots 0 and 1
constexpr uint32_t CRDL_FILES_GROWTH = 16;

// ---------------------------------------------------------------------------
// File records: one per file asked for, shared by every dresser.

struct CrDlFile : THashKeyVal<uint32_t> {
    static void* operator new(size_t bytes) {
        return MemAlloc(bytes, 0, __FILE__, __LINE__);
    }
    static void operator delete(void* block) {
        MemFree(block);
    }
    // Sticky: once set it is not taken back, so the archive is no longer asked about this file. It
    // starts false even for a file the archive already holds; the first call of CrDlFileReady
    // corrects that at once.
    bool ready = false;
    THashLink<CrDlFile> link;
};

THash<CrDlFile>& CrDlFiles() {
    // Built on the first call and emptied explicitly when CrAppearanceDollProc gets
    // FRAME_MSG_PROC_SHUTDOWN, not when a single dresser goes, because dressers share the records.
    static THash<CrDlFile> s_files(&CrDlFile::link);
    return s_files;
}

// A file is ready once the archive holds it whole (the received-file writer
// adds a file only when all of it arrived); the first question asks for it.
bool CrDlFileReady(uint32_t fileId) {
    // File id 0 counts as ready and gets neither a record nor a request.
    if (!fileId)
        return true;
    THash<CrDlFile>& files = CrDlFiles();
    CrDlFile* record = files.Find(fileId);
    // The record is what keeps the request single. CrDlFrame comes back here for every file of a
    // waiting slot, and a second slot or dresser may need the same file; all of them find this
    // record and only read its state.
    if (!record) {
        record = new CrDlFile;
        record->SetKey(fileId);
        files.Add(record);
        DownloadRequest(1, &fileId, CR_DOWNLOAD_REQUEST_FLAGS);
    }
    // Without a default archive the file simply stays not ready, and a later call looks again.
    if (!record->ready && FileArchiveHasDefault())
        record->ready = FileExists(nullptr, fileId, 0);
    return record->ready;
}

// ---------------------------------------------------------------------------
// The dresser.

struct CrDlDoll {
    // The dresser's state, owned by the frame through its param. Context messages lead to
    // CrDlReappear or CrDlUpdateSlot, which dress the scene's model at once when the files are
    // there and otherwise mark the slot as pending; CrDlFrame then retries the pending slots until
    // their files have arrived.
    FrameId frameId;
    CrContext* context;
    // What the scene's model was last dressed for. CrDlReappear compares these with the context to
    // tell a new character from a mere change of looks.
    uint32_t profession, race, sex;
    // One bit per equip slot, not per context slot, whose item still waits for files.
    // CrDlUpdateSlot sets a bit; CrDlSetSlotItem clears it when given an item, and CrDlFrame when
    // the item has gone.
    uint32_t pendingSlots;
    // 0 or 1, the last seen CR_FLAG_SHOW_HEAD, so that a change of other flags dresses nothing
    // again.
    uint32_t showHead;
    uint32_t loggedItem;  // the last unknown item logged
    bool shownSent;       // the scene was told to show the model
    // Scratch list of CrDlItemFilesReady, kept here to reuse its storage; its contents mean
    // nothing between calls.
    TArray<uint32_t> files{CRDL_FILES_GROWTH};
};

// The dresser keeps the model in step only in its own states (appearance,
// body, name); it catches up when one of them begins.
bool CrDlInItsStates(const CrDlDoll& doll) {
    const uint32_t state = doll.context->GetState();
    return state >= CREATE_STATE_APPEARANCE && state <= CREATE_STATE_NAME;
}

bool CrDlWaitingToPlay(const CrDlDoll& doll) {
    // The root answers by writing through the pointer in p1. With no parent the zero stands,
    // meaning that nobody waits.
    uint32_t playing = 0;
    if (const FrameId root = FrameGetParent(doll.frameId))
        FrameSendMsg(root, CHAR_CREATE_MSG_QUERY_PLAYING, reinterpret_cast<uintptr_t>(&playing), 0);
    return playing != 0;
}

// Dropped silently when there is no pregame frame. Callers pass pointers to local arrays in p1, so
// these hold only for the duration of the send.
void CrDlToScene(const CrDlDoll& doll, uint32_t msg, uintptr_t p1) {
    if (const FrameId scene = doll.context->GetPregameFrame())
        FrameSendMsg(scene, msg, p1, 0);
}

void CrDlToStrip(const CrDlDoll& doll, uint32_t msg, uint32_t equipSlot) {
    if (const FrameId strip = FrameGetChild(doll.frameId, CR_DOLL_CHILD_DOWNLOAD))
        FrameSendMsg(strip, msg, equipSlot, 0);
}

bool CrDlItemFilesReady(CrDlDoll* doll, uint32_t item) {
    if (CrDlWaitingToPlay(*doll))
        return false;
    // An unknown item counts as ready on purpose: the caller goes on to CrDlSetSlotItem, which
    // logs it and shows the slot empty, where a false would leave the slot pending for good.
    const ItemData* data = ItemCliValidate(item) ? ItemCliGetData(item) : nullptr;
    if (!data)
        return true;  // nothing to wait for: the slot shows empty
    doll->files.SetCount(0);
    // A composite item's file id stands for a list of files, which the manifest supplies; another
    // item needs just the one file.
    if (data->flags & ITEM_FLAG_COMPOSITE)
        CompositeGetManifest(1, &data->fileId, &doll->files);
    else
        doll->files.Add(data->fileId);
    // Every file is asked after, so that all downloads start at once.
    bool ready = true;
    // The call must stay left of the &&. With `ready` first, the first missing file would
    // short-circuit the rest, and they would be requested only one after another.
    for (unsigned i = 0; i < doll->files.Count(); ++i)
        ready = CrDlFileReady(doll->files[i]) && ready;
    return ready;
}

void CrDlSetSlotItem(CrDlDoll* doll, uint32_t equipSlot, uint32_t item) {
    // An item of 0 leaves the pending bit and the icon alone, because CrDlUpdateSlot also passes 0
    // to bare a slot that is about to wait. A caller that wants the wait ended has to clear the
    // bit itself, as CrDlFrame does.
    if (item) {
        doll->pendingSlots &= ~(1u << equipSlot);
        CrDlToStrip(*doll, CR_DOWNLOAD_MSG_REMOVE_ICON, equipSlot);
    }
    const uint32_t state = doll->context->GetState();
    // The filters below change only what the scene shows. The pending bit is already settled by
    // the real item, so an item hidden by the state needs a new CrDlUpdateSlot when the state
    // changes.
    uint32_t shown = item;
    if (state != CREATE_STATE_BODY && equipSlot < CRDL_WEAPON_SLOTS)
        shown = 0;
    // The head piece needs both the body state and the show-head flag; either one missing empties
    // the slot.
    if (equipSlot == CRDL_SLOT_HEAD && !(state == CREATE_STATE_BODY && doll->showHead))
        shown = 0;
    // Tested after the filters, so a hidden item is not logged. The same id coming again is logged
    // once, as loggedItem remembers it.
    if (shown && !ItemCliValidate(shown)) {
        if (doll->loggedItem != shown)
            LogMsg(LOG_ERROR, "Invalid item id %u set on slot %u", shown, equipSlot);
        doll->loggedItem = shown;
        shown = 0;
    }
    // The scene reads the item first and the equip slot second; CrDlReappear sends the same pair.
    const uint32_t words[2] = {shown, equipSlot};
    CrDlToScene(*doll, PREGAME_MSG_SET_CREATE_ITEM, reinterpret_cast<uintptr_t>(words));
}

void CrDlUpdateSlot(CrDlDoll* doll, uint32_t slot) {
    // While the root waits to play the created character the model keeps
    // what it wears (a slot emptied here would never be filled again).
    if (!CrDlInItsStates(*doll) || doll->context->IsSlotBusy(slot) || CrDlWaitingToPlay(*doll))
        return;
    // From here on two numberings are in play: the context is asked by `slot`, while the scene,
    // the strip and pendingSlots go by equipSlot.
    const uint32_t equipSlot = CrContext::GetEquipSlot(slot);
    if (equipSlot == CR_EQUIP_SLOT_NONE)
        return;
    const uint32_t item = doll->context->GetSlotItem(slot);
    if (item && !CrDlItemFilesReady(doll, item)) {
        // The model is bared first and the bit set after it. For equip slot 4 the bit is 1 << 4 =
        // 16. An update repeated while the slot waits is harmless: the bit is already set and the
        // strip ignores a second icon for the same slot.
        CrDlSetSlotItem(doll, equipSlot, 0);
        doll->pendingSlots |= 1u << equipSlot;
        CrDlToStrip(*doll, CR_DOWNLOAD_MSG_ADD_ICON, equipSlot);
    } else {
        CrDlSetSlotItem(doll, equipSlot, item);
    }
}

void CrDlUpdateAll(CrDlDoll* doll) {
    for (uint32_t slot = 0; slot < CR_EQUIPMENT_SLOTS; ++slot)
        CrDlUpdateSlot(doll, slot);
}

void CrDlReappear(CrDlDoll* doll) {
    if (!CrDlInItsStates(*doll))
        return;
    const CrContext& c = *doll->context;
    const bool differs = c.GetSex() != doll->sex || c.GetProfession() != doll->profession ||
                         c.GetRace() != doll->race;
    // For a different character the order matters: all equip slots are emptied, then the new
    // appearance word is sent, and only then are the items put on again, so the new body is not
    // shown in the old one's equipment. A change of hair or face alone sends just the word.
    if (differs) {
        doll->sex = c.GetSex();
        doll->profession = c.GetProfession();
        doll->race = c.GetRace();
        for (uint32_t e = 0; e < CR_EQUIPMENT_SLOTS; ++e) {
            const uint32_t words[2] = {0, e};
            CrDlToScene(*doll, PREGAME_MSG_SET_CREATE_ITEM, reinterpret_cast<uintptr_t>(words));
        }
    }
    CrDlToScene(*doll, PREGAME_MSG_SET_CREATE_APPEARANCE, c.GetAppearance());
    if (differs)
        CrDlUpdateAll(doll);
}

void CrDlFrame(CrDlDoll* doll) {
    if (!CrDlInItsStates(*doll) || CrDlWaitingToPlay(*doll))
        return;
    // The loop ends as soon as no bit is left, so a frame with nothing pending costs no slot
    // lookups.
    for (uint32_t slot = 0; slot < CR_EQUIPMENT_SLOTS && doll->pendingSlots; ++slot) {
        const uint32_t equipSlot = CrContext::GetEquipSlot(slot);
        if (equipSlot == CR_EQUIP_SLOT_NONE || !((doll->pendingSlots >> equipSlot) & 1))
            continue;
        // Read afresh on each frame, so a slot whose item was exchanged while it waited gets the
        // present item.
        const uint32_t item = doll->context->GetSlotItem(slot);
        if (!item) {
            // The item went while it waited: its icon goes too.
            doll->pendingSlots &= ~(1u << equipSlot);
            CrDlToStrip(*doll, CR_DOWNLOAD_MSG_REMOVE_ICON, equipSlot);
            CrDlSetSlotItem(doll, equipSlot, 0);
        } else if (CrDlItemFilesReady(doll, item)) {
            CrDlSetSlotItem(doll, equipSlot, item);
        }
    }
    // Runs on every frame in the dresser's states, pending slots or not.
    CompositeProcessPending();
}

void CrDlCreate(const FrameMsgHdr* hdr, uintptr_t p1) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    // p1 points to the create parameter, which is itself the context pointer, hence the double
    // step. The context is borrowed: the dresser does not delete it.
    auto* context =
        p1 ? reinterpret_cast<CrContext*>(*reinterpret_cast<const uintptr_t*>(p1)) : nullptr;
    ASSERT_TEXT(context, "m_context");
    // The values go by position: profession 0, race 3, sex 2, then no pending slots, head hidden,
    // no logged item and no show sent. `files` takes its default initializer. A field inserted in
    // the struct shifts this list.
    auto* doll = new CrDlDoll{hdr->frameId, context, 0, 3, 2, 0, 0, 0, false};
    *hdr->param = reinterpret_cast<uintptr_t>(doll);
    // Stays off for the dresser's lifetime; FRAME_MSG_DESTROY turns it on again.
    GrTextureSetThrottle(false);
    // Has to exist before the first slot update below, since CrDlToStrip drops icon messages when
    // the child is missing.
    FrameCreate(hdr->frameId, 0, CR_DOLL_CHILD_DOWNLOAD, CrDownloadProc, 0, u"Download");
    for (uint32_t msg : {CR_MSG_APPEARANCE_CHANGED, CR_MSG_SEX_CHANGED, CR_MSG_SLOT_ITEM_CHANGED,
                         CR_MSG_FLAGS_CHANGED, CR_MSG_STATE_CHANGED, uint32_t(FRAME_MSG_PREPARE)})
        FrameRegisterMsg(hdr->frameId, msg);
    CrDlReappear(doll);
    const uint32_t showHead = context->TestFlags(CR_FLAG_SHOW_HEAD) ? 1 : 0;
    // The flag must be stored before CrDlUpdateAll, because CrDlSetSlotItem reads it to decide on
    // the head piece.
    if (showHead != doll->showHead) {
        doll->showHead = showHead;
        CrDlUpdateSlot(doll, 0);
    }
    CrDlUpdateAll(doll);
    FrameApplyForm(hdr->frameId, u"CharCreate-Doll");
}

// ---------------------------------------------------------------------------
// The download strip.

struct CrDlIcon {
    // The icon slides from `from` to `to` as progress runs from 0 to 1.
    float from, to, progress;
    // Identifies the entry and also gives the icon frame its child id, equipSlot + 1: equip slot 4
    // is child 5.
    uint32_t equipSlot;
};
struct CrDlStrip {
    FrameId frameId;
    float size[2];
    uint32_t count;
    // The first `count` entries are in use, in order of arrival. The array cannot overflow, since
    // CrDlAddIcon refuses slots out of range and duplicates.
    CrDlIcon icons[CR_EQUIPMENT_SLOTS];
};

uint32_t CrDlIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw->invalidLayers & 0x1) {
                // The param of an icon frame is the cell number itself, not a pointer, so there is
                // nothing to free on destroy.
                const auto cell = uint32_t(*hdr->param);
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(CR_DOWNLOAD_ICON_ART, path);
                const float dims[2] = {128, 64};
                // The art is 128 by 64 units, four cells of 32 across and two down. Cell 6 gives
                // row 1, column 2, thus position (64, 32).
                const uint32_t row = cell / 4, column = cell % 4;
                const float pos[2] = {float(column) * 32, float(row) * 32};
                const float size[2] = {32, 32};
                FrameContentAddArt(hdr->frameId, draw->frame, path, dims, pos, size,
                                   CRDL_ART_TEX_OP, CRDL_ART_FLAGS, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_HIT_TEST:
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

float CrDlIconX(const CrDlIcon& icon) {
    // Linear: from 40 to 20 at progress 0.25 gives 35.
    return icon.from + (icon.to - icon.from) * icon.progress;
}

void CrDlArrange(CrDlStrip* strip, bool newLast) {
    float labelWidth = 0;
    if (const FrameId label = FrameGetChild(strip->frameId, CR_DOWNLOAD_CHILD_LABEL)) {
        float size[2] = {};
        FrameGetPlacement(label, nullptr, size, nullptr, nullptr);
        labelWidth = size[0];
    }
    // Icons follow the label with a gap of 4: a label 60 wide puts the first at 64. Without a
    // label they start at 4.
    float x = labelWidth + 4;
    for (uint32_t i = 0; i < strip->count; ++i) {
        CrDlIcon& icon = strip->icons[i];
        const bool fresh = newLast && i + 1 == strip->count;
        // Must be computed before `to` and `progress` are overwritten, because CrDlIconX needs the
        // old values. An icon caught in mid-slide thus continues from where it is seen, while a
        // new one starts at its target and only fades in.
        icon.from = fresh ? x : CrDlIconX(icon);
        icon.to = x;
        icon.progress = 0;
        x += CR_DOWNLOAD_ICON_PITCH;
    }
}

void CrDlPlaceIcons(const CrDlStrip& strip) {
    for (uint32_t i = 0; i < strip.count; ++i)
        if (const FrameId icon = FrameGetChild(strip.frameId, strip.icons[i].equipSlot + 1)) {
            const float at[2] = {CrDlIconX(strip.icons[i]), 0};
            const float size[2] = {CR_DOWNLOAD_ICON_SIZE, CR_DOWNLOAD_ICON_SIZE};
            FrameSetRect(icon, at, size);
        }
}

void CrDlFadeLabel(const CrDlStrip& strip, float from, float to) {
    if (const FrameId label = FrameGetChild(strip.frameId, CR_DOWNLOAD_CHILD_LABEL))
        FrameFadeOpacity(label, from, to, CRDL_FADE, 0);
}

void CrDlAddIcon(CrDlStrip* strip, uint32_t equipSlot) {
    // The range test comes first because it guards the table index. A negative cell means that the
    // slot has no icon.
    if (equipSlot >= CR_EQUIPMENT_SLOTS || CR_DOWNLOAD_ICON_CELLS[equipSlot] < 0)
        return;
    for (uint32_t i = 0; i < strip->count; ++i)
        if (strip->icons[i].equipSlot == equipSlot)
            return;
    // Tested before the count rises, so the label fades in with the first icon only.
    if (!strip->count)
        CrDlFadeLabel(*strip, 0, 1);
    // The zeros are placeholders; CrDlArrange sets the slide of this last entry.
    strip->icons[strip->count++] = {0, 0, 0, equipSlot};
    // A frame of the same slot may still be fading out after CrDlRemoveIcon. It holds the child id
    // the new icon needs, so it goes at once.
    if (const FrameId old = FrameGetChild(strip->frameId, equipSlot + 1))
        FrameDestroy(old);
    if (const FrameId icon = FrameCreate(strip->frameId, 0, equipSlot + 1, CrDlIconProc,
                                         uintptr_t(CR_DOWNLOAD_ICON_CELLS[equipSlot]), u"Icon"))
        FrameFadeOpacity(icon, 0, 1, CRDL_FADE, 0);
    CrDlArrange(strip, true);
    CrDlPlaceIcons(*strip);
}

void CrDlRemoveIcon(CrDlStrip* strip, uint32_t equipSlot) {
    uint32_t at = strip->count;
    for (uint32_t i = 0; i < strip->count; ++i)
        if (strip->icons[i].equipSlot == equipSlot)
            at = i;
    // `at` still equal to the count means that the slot has no icon. This is common:
    // CrDlSetSlotItem sends a removal with every item it sets.
    if (at == strip->count)
        return;
    // The frame outlives its entry: it fades out and is destroyed at the end of the fade, while
    // the other icons already close the gap.
    if (const FrameId icon = FrameGetChild(strip->frameId, equipSlot + 1))
        FrameFadeOpacity(icon, 1, 0, CRDL_FADE, FRAME_FADE_DESTROY);
    // Closes the gap and keeps the order. The ranges overlap, which std::copy allows here as the
    // target begins before the source. Removing entry 0 of 3 moves entries 1 and 2 to 0 and 1.
    std::copy(strip->icons + at + 1, strip->icons + strip->count, strip->icons + at);
    --strip->count;
    CrDlArrange(strip, false);
    if (!strip->count)
        CrDlFadeLabel(*strip, 1, 0);
}

}  // namespace

uint32_t CrAppearanceDollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Null before create and after destroy, hence the tests in the cases below.
    auto* doll = reinterpret_cast<CrDlDoll*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_SHUTDOWN:
            CrDlFiles().DeleteAll();
            break;
        case FRAME_MSG_CREATE:
            CrDlCreate(hdr, p1);
            break;
        case FRAME_MSG_DESTROY:
            GrTextureSetThrottle(true);
            delete doll;
            *hdr->param = 0;
            break;
        case FRAME_MSG_SHOW:
            // The root hides the dresser at once in the first states: the
            // scene hears of a hide only after a show.
            if (doll && (p1 || doll->shownSent)) {
                doll->shownSent = p1 != 0;
                CrDlToScene(*doll, PREGAME_MSG_FOCUS_CREATE, p1 ? 1 : 0);
            }
            break;
        case FRAME_MSG_PREPARE:
            if (doll)
                CrDlFrame(doll);
            return 0;
        // Both messages share one path, as CrDlReappear finds out for itself whether sex,
        // profession or race changed.
        case CR_MSG_APPEARANCE_CHANGED:
        case CR_MSG_SEX_CHANGED:
            if (doll)
                CrDlReappear(doll);
            return 0;
        case CR_MSG_SLOT_ITEM_CHANGED:
            // Compared at full width before the cast, so a large value cannot be cut down to a
            // valid slot.
            if (doll && p1 < CR_EQUIPMENT_SLOTS)
                CrDlUpdateSlot(doll, uint32_t(p1));
            return 0;
        case CR_MSG_FLAGS_CHANGED:
            if (doll) {
                const uint32_t showHead = doll->context->TestFlags(CR_FLAG_SHOW_HEAD) ? 1 : 0;
                if (showHead != doll->showHead) {
                    doll->showHead = showHead;
                    CrDlUpdateSlot(doll, 0);
                }
            }
            return 0;
        case CR_MSG_STATE_CHANGED:
            if (doll) {
                // The slots are updated even when the character is the same, because the weapon
                // and head filters depend on the state, and changes made outside the dresser's
                // states were skipped.
                CrDlReappear(doll);
                CrDlUpdateAll(doll);
            }
            return 0;
        case CR_DOLL_MSG_GET_PENDING:
            if (doll && p2)
                *reinterpret_cast<uint32_t*>(p2) = doll->pendingSlots;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t CrDownloadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* strip = reinterpret_cast<CrDlStrip*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!strip, "!*hdr.param");
            strip = new CrDlStrip{hdr->frameId, {0, 0}, 0, {}};
            *hdr->param = reinterpret_cast<uintptr_t>(strip);
            if (const FrameId label =
                    FrameCreate(hdr->frameId, CRDL_LABEL_STYLES, CR_DOWNLOAD_CHILD_LABEL,
                                CtlTextProc, 0, u"Label")) {
                CtlTextSetText(label, TextEncodeId(CR_DOWNLOAD_LABEL_TEXT));
                // Invisible until CrDlAddIcon fades it in.
                FrameSetOpacity(label, 0);
            }
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
            break;
        }
        case FRAME_MSG_DESTROY:
            delete strip;
            *hdr->param = 0;
            break;
        case FRAME_MSG_LAYOUT:
            if (strip && p1) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                strip->size[0] = layout->clientWidth;
                strip->size[1] = layout->clientHeight;
                if (const FrameId label = FrameGetChild(hdr->frameId, CR_DOWNLOAD_CHILD_LABEL)) {
                    const float at[2] = {0, 0};
                    const float size[2] = {0, layout->clientHeight};
                    FrameSetRect(label, at, size);
                }
                // Puts the icons where their slides stand at present; a layout neither restarts a
                // slide nor sets new targets.
                CrDlPlaceIcons(*strip);
            }
            break;
        case FRAME_MSG_PREPARE:
            if (strip && p1) {
                const float elapsed = *reinterpret_cast<const float*>(p1);
                bool moved = false;
                for (uint32_t i = 0; i < strip->count; ++i) {
                    CrDlIcon& icon = strip->icons[i];
                    // Looks at the progress before the step, so the step that completes a slide is
                    // still drawn. At 0.9 with 0.25 elapsed, progress is capped at 1 and the icons
                    // are placed once more; the next frame finds nothing moving.
                    moved = moved || icon.progress < 1;
                    icon.progress = std::min(icon.progress + elapsed, 1.0f);
                }
                if (moved)
                    CrDlPlaceIcons(*strip);
            }
            return 0;
        case CR_DOWNLOAD_MSG_ADD_ICON:
            if (strip)
                CrDlAddIcon(strip, uint32_t(p1));
            return 0;
        case CR_DOWNLOAD_MSG_REMOVE_ICON:
            if (strip)
                CrDlRemoveIcon(strip, uint32_t(p1));
            return 0;
        case CR_DOWNLOAD_MSG_GET_ICONS:
            if (strip && p2) {
                // Bits by equip slot, as in pendingSlots. An icon that is only fading out has no
                // entry any more and is not reported.
                uint32_t bits = 0;
                for (uint32_t i = 0; i < strip->count; ++i)
                    bits |= 1u << strip->icons[i].equipSlot;
                *reinterpret_cast<uint32_t*>(p2) = bits;
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
