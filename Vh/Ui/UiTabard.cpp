// Guild tabard pictures: the shared registry and the frame that shows one.
#include "Vh/Ui/UiTabard.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a tabard description into an id that equal descriptions share, then into a material
// painted when first asked for. Show builds the description from a source and the frame's styles,
// takes the id with TabardAcquire and gives back the one held before. OnFrameDraw later fetches
// the material by that id and adds it to the frame as one quad. Registry and frames are tied by
// the reference count alone, so an acquired id needs exactly one TabardRelease and must not be
// used after it.
constexpr uint32_t TABARD_LAYER_FLAGS = 2048;
constexpr uint32_t TABARD_OVERLAY_FLAGS = 16;
constexpr uint32_t TABARD_TEXTURE_SIDE = 256;  // full resolution; half is 128
constexpr uint32_t TABARD_CONTENT_LAYER = 5;
constexpr float TABARD_MAX_WIDTH = 64;
constexpr uint32_t UI_TABARD_MSG_GET_ID = FRAME_MSG_EX + 1;  // p2 uint32_t*

// The count covers acquired ids, not material handles. The material stays null until
// TabardGetMaterial first needs it, so an entry that is never drawn costs no texture.
struct TabardEntry {
    TabardDesc desc;
    uint32_t hash;
    uint32_t m_refCount;
    uint32_t tabardId;
    HGrMaterial material;
};

// The registry: entries by id (slot 0 never used), the freed ids.
struct TabardRegistry {
    TArray<TabardEntry*> byId;
    TArray<uint32_t> freeIds;
    // Runs at program exit and frees entries whatever their count. Slot 0 and freed slots hold
    // null, which the test skips and delete accepts.
    ~TabardRegistry() {
        for (TabardEntry* entry : byId) {
            if (entry && entry->material)
                HandleClose(HandleFrom(entry->material));
            delete entry;
        }
    }
};
TabardRegistry s_tabards;

// Hashes the raw bytes, which works because the nine 32-bit words leave no padding. A field added
// with padding would make equal descriptions differ here and in the memcmp of TabardAcquire.
uint32_t TabardHash(const TabardDesc& desc) {
    return ByteHash(&desc, sizeof(desc));
}

TabardEntry* TabardEntryOf(uint32_t tabardId) {
    // Catches 0, an id past the end and a freed id whose slot is still null. A stale id whose slot
    // has been reused passes, and then names the new tabard.
    ASSERT_TEXT(tabardId && tabardId < s_tabards.byId.Count() && s_tabards.byId[tabardId],
                "m_idMgr.Validate(tabardId)");
    return s_tabards.byId[tabardId];
}

HGrMaterial TabardMakeMaterial(const TabardEntry& entry) {
    // The value is both the shift for the side and the resolution handed to the painter: 0 gives
    // 256 >> 0 = 256, 1 gives 256 >> 1 = 128.
    const uint32_t resolution = (entry.desc.flags & TABARD_FLAG_FULL_RESOLUTION) ? 0 : 1;
    const uint32_t side = TABARD_TEXTURE_SIDE >> resolution;
    HGrTexture tabard =
        GrTextureCreateEmpty(GR_FORMAT_ARGB8888, Coord2u{side, side}, 1,
                             GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS);
    if (!tabard)
        return nullptr;
    CompositeDrawTabard(tabard, resolution,
                        (entry.desc.flags & TABARD_FLAG_NO_EMBLEM) ? nullptr : entry.desc.emblem,
                        entry.desc.teamColorId);
    HGrTexture overlay = nullptr;
    if (entry.desc.flags & TABARD_FLAG_OVERLAY) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(TABARD_ART_OVERLAY, path);
        overlay = GrTextureLoad(path, TABARD_OVERLAY_FLAGS);
    }
    const HGrTexture textures[2] = {tabard, overlay};
    const uint32_t ops[2] = {7, 13};
    const uint32_t layerFlags[2] = {TABARD_LAYER_FLAGS, TABARD_LAYER_FLAGS};
    // A null overlay, whether not asked for or not loaded, gives a material of one layer, so the
    // second element of the arrays is then not counted.
    HGrMaterial material = GrMaterialCreate(overlay ? 2 : 1, textures, ops, layerFlags, nullptr,
                                            nullptr, FRAME_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    // The two texture handles belong to this function and are closed whether or not the material
    // was made.
    HandleClose(HandleFrom(tabard));
    if (overlay)
        HandleClose(HandleFrom(overlay));
    return material;
}

}  // namespace

uint32_t TabardAcquire(const TabardDesc& desc) {
    const uint32_t hash = TabardHash(desc);
    for (TabardEntry* entry : s_tabards.byId) {
        // The hash is a cheap first test. The byte comparison decides, so two descriptions with
        // the same hash still get separate entries.
        if (entry && entry->hash == hash && !std::memcmp(&entry->desc, &desc, sizeof(desc))) {
            ++entry->m_refCount;
            return entry->tabardId;
        }
    }
    if (!s_tabards.byId.Count())
        s_tabards.byId.Add(nullptr);  // id 0 is none
    uint32_t tabardId;
    if (s_tabards.freeIds.Count()) {
        // Takes the id freed last: after releasing 3 and then 5, the next new tabard gets 5 and
        // the one after it 3.
        tabardId = s_tabards.freeIds[s_tabards.freeIds.Count() - 1];
        s_tabards.freeIds.Pop();
    } else {
        tabardId = s_tabards.byId.Count();
        s_tabards.byId.Add(nullptr);
    }
    // The new entry starts with the caller's reference counted, so the caller must not add one of
    // its own.
    s_tabards.byId[tabardId] = new TabardEntry{desc, hash, 1, tabardId, nullptr};
    return tabardId;
}

// The pointer holds until the last reference is released. Entries are allocated one by one, so
// growth of the id array does not move them.
const TabardDesc* TabardGet(uint32_t tabardId) {
    return &TabardEntryOf(tabardId)->desc;
}

void TabardRelease(uint32_t tabardId) {
    TabardEntry* entry = TabardEntryOf(tabardId);
    ASSERT_TEXT(entry->m_refCount, "m_refCount");
    if (--entry->m_refCount)
        return;
    // Runs for the last reference only. The slot is emptied before the entry is deleted, so
    // neither the search in TabardAcquire nor TabardCount meets a dangling pointer.
    s_tabards.byId[tabardId] = nullptr;
    s_tabards.freeIds.Add(tabardId);
    if (entry->material)
        HandleClose(HandleFrom(entry->material));
    delete entry;
}

HGrMaterial TabardGetMaterial(uint32_t tabardId) {
    ASSERT_TEXT(tabardId, "m_tabardId");
    TabardEntry* entry = TabardEntryOf(tabardId);
    if (!entry->material)
        entry->material = TabardMakeMaterial(*entry);
    ASSERT_TEXT(entry->material, "material");
    // The caller gets a handle of its own and must close it, as OnFrameDraw does. The entry keeps
    // the original for later draws.
    return HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(entry->material)));
}

uint32_t TabardCount() {
    uint32_t count = 0;
    for (TabardEntry* entry : s_tabards.byId)
        count += entry != nullptr;
    return count;
}

namespace {

class CUiTabard : public CUiCtlInstance {
public:
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        // Without a frame or its object there is nothing to act on, so the message is left to the
        // caller, as are messages the switch doesn't know.
        if (!hdr->frameId || !*hdr->param)
            return false;
        auto* self = Ptr<CUiTabard>(*hdr);
        switch (hdr->msgId) {
            case UI_TABARD_MSG_SHOW:
                self->Show(*reinterpret_cast<const UiTabardSource*>(p1));
                break;
            case UI_TABARD_MSG_GET_ID:
                *reinterpret_cast<uint32_t*>(p2) = self->m_tabardId;
                break;
            case UI_MSG_GUILD_CHANGED:
                self->ShowOwnGuild();
                break;
            case FRAME_MSG_CALC_SIZE: {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                // Finds the largest 1:2 size that fits, at most 64 wide. With 100 x 90 offered, 64
                // would need a height of 128, so the width becomes 90 / 2 = 45 and the size 45 x
                // 90.
                float width = std::min(calc->availableWidth, TABARD_MAX_WIDTH);
                if (2 * width > calc->availableHeight)
                    width = calc->availableHeight / 2;
                calc->outSize[0] = width;
                calc->outSize[1] = 2 * width;
                break;
            }
            default:
                return false;
        }
        *result = 0;
        return true;
    }

    void OnFrameCreate(uintptr_t p1) override {
        // The own-guild style wins over a create parameter, which is then ignored. Otherwise p1
        // points to a word that holds the address of the source, and a null there leaves the frame
        // empty until a show message comes.
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OWN_GUILD)) {
            FrameRegisterMsg(m_frameId, UI_MSG_GUILD_CHANGED);
            ShowOwnGuild();
        } else if (p1 && *reinterpret_cast<const uintptr_t*>(p1)) {
            Show(*reinterpret_cast<const UiTabardSource*>(*reinterpret_cast<const uintptr_t*>(p1)));
        }
        FrameSetMouseFlags(m_frameId, 0, 0xffffffff);
    }

    void OnFrameDestroy() override {
        // Gives back the frame's one reference. Zeroing the id keeps a later message from using or
        // releasing it again.
        if (m_tabardId)
            TabardRelease(m_tabardId);
        m_tabardId = 0;
    }

    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (!(draw->invalidLayers & (1u << TABARD_CONTENT_LAYER)) || !m_tabardId)
            return;
        const float* r = draw->frame;
        const float w = r[2] - r[0], h = r[3] - r[1];
        // An empty or inverted rectangle is dropped here, which also keeps the division below from
        // a zero height.
        if (w <= 0 || h <= 0)
            return;
        // The picture keeps its 1:2 proportion, centred and as large as fits.
        const float aspect = w / h;
        float sx = 1, sy = 1;
        // A frame of 40 x 200 has aspect 0.2, so sy = 0.4 and the picture is 40 x 80, starting 60
        // down. A frame of 100 x 100 has aspect 1, so sx = 0.5 and it is 50 x 100, starting 25
        // across.
        if (aspect <= 0.5f)
            sy = 2 * aspect;
        else
            sx = 0.5f / aspect;
        const float x0 = r[0] + w * (1 - sx) / 2, y0 = r[1] + h * (1 - sy) / 2;
        const float rect[4] = {x0, y0, x0 + w * sx, y0 + h * sy};
        HGrMaterial material = TabardGetMaterial(m_tabardId);
        const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
        FrameContentAddMaterialQuad(m_frameId, rect, material, texPos, texDims,
                                    TABARD_CONTENT_LAYER, nullptr);
        HandleClose(HandleFrom(material));
    }

private:
    void ShowOwnGuild() {
        // With no emblem to be had, nothing changes: a tabard already shown stays.
        if (const uint32_t* emblem = GuildCliGetEmblem(0))
            Show(UiTabardSource{0, emblem});
    }

    void Show(const UiTabardSource& source) {
        // Zeroed first because the whole description is hashed and compared. Without an emblem its
        // seven words stay 0, so such descriptions still match each other.
        TabardDesc desc = {};
        if (source.emblem)
            std::memcpy(desc.emblem, source.emblem, sizeof(desc.emblem));
        else
            desc.flags |= TABARD_FLAG_NO_EMBLEM;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_OVERLAY))
            desc.flags |= TABARD_FLAG_OVERLAY;
        if (FrameTestStyles(m_frameId, UI_TABARD_STYLE_FULL_RESOLUTION))
            desc.flags |= TABARD_FLAG_FULL_RESOLUTION;
        desc.teamColorId = source.teamColorId;
        // The new id is acquired before the old one is released. If both describe the same tabard,
        // its count goes 1, 2, 1 and the painted material survives; the other order would delete
        // it and paint it again.
        const uint32_t tabardId = TabardAcquire(desc);
        if (m_tabardId)
            TabardRelease(m_tabardId);
        m_tabardId = tabardId;
        FrameContentClear(m_frameId);
    }

    // Either 0 or an id on which this frame holds one reference.
    uint32_t m_tabardId = 0;
};

}  // namespace

uint32_t UiTabardProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // These two messages are answered here and never reach the instance code.
    if (hdr->msgId == FRAME_MSG_PROC_INITIALIZE || hdr->msgId == FRAME_MSG_PROC_SHUTDOWN)
        return 0;
    return UiCtlInstanceProc<CUiTabard>(hdr, p1, p2);
}

uint32_t UiTabardGetId(FrameId frameId) {
    // Stays 0 if the frame does not answer the message, so the caller reads that as no tabard.
    uint32_t tabardId = 0;
    FrameSendMsg(frameId, UI_TABARD_MSG_GET_ID, 0, reinterpret_cast<uintptr_t>(&tabardId));
    return tabardId;
}
