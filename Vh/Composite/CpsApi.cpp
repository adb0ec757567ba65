// The composite API: handles, the module's lists, the controlled player,
// summaries, manifests, interface pictures, the agent view's procedures and
// the two seams. See Vh/Composite/Composite.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrUiTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Composite/CpsInt.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"

namespace {

// Size of the id buffer that CpsAgentGeometry fills; both its loop bound and the array in
// CompositeApplyAgentGeometry depend on this one value, so they have to change together.
constexpr uint32_t MAX_AGENT_GEOMETRY = 8;
// Picture and mask that LoadUiTexture shows for a model without an interface picture. They are
// used as a pair, so the fallback can be dyed like a real picture.
constexpr uint32_t UI_FALLBACK_PICTURE = 54560;
constexpr uint32_t UI_FALLBACK_MASK = 54561;
constexpr uint32_t UI_PICTURE_FLAGS = 112;
constexpr uint32_t UI_DYED_DIM = 64;
constexpr uint32_t SOLID_DIM = 4;

// Holds a counted reference, taken and dropped in CompositeSetControlledPlayer and nowhere else
// here. It is null while no player is controlled, and every use of a null player handle ends up
// reading it.
CICompositePlayer* s_controlledPlayer = nullptr;
// Borrowed, not copied: the record passed to CompositeSetGameSources has to stay alive until
// another one, or null, replaces it. The same holds for s_textureOps.
const CompositeGameSources* s_sources = nullptr;
const CompositeTextureOps* s_textureOps = nullptr;

// Turns a handle into its object. Player and monster composites are created with the same key, so
// the lookup accepts both and the cast to the common base fits either one; telling a player from a
// monster takes a further IsPlayer test.
CIComposite* Resolve(HComposite composite) {
    ASSERT_TEXT(composite, "composite");
    CHandleObject* object = HandleGetObject(HandleFrom(composite), COMPOSITE_HANDLE_KEY);
    ASSERT_TEXT(object, "ptr");
    return static_cast<CIComposite*>(object);
}

// A null handle means the controlled player, so the result is itself null when there is none. A
// handle that is given must name a player composite: the assert on IsPlayer stands before the
// downcast because the shared key alone would let a monster through.
CICompositePlayer* ResolvePlayer(HCompositePlayer composite) {
    if (!composite)
        return s_controlledPlayer;
    CIComposite* object = Resolve(CompositeFromPlayer(composite));
    ASSERT_TEXT(object->IsPlayer(), "player");
    return static_cast<CICompositePlayer*>(object);
}

// Gives the caller a handle of its own, to be closed independently of the composite's; a composite
// without a model yields null.
HModel Duplicate(HModel model) {
    return model ? HandleAs<HModel>(HandleDuplicate(HandleFrom(model))) : nullptr;
}

// Empty slots are skipped before the offset is added, otherwise a 0 would be listed as file 1.
// With halfTextures a texture slot holding 5000 is listed as 5001, while a slot that holds no
// texture keeps its number. Files are not checked against those already in the array, so records
// that share a file list it more than once.
void AppendFiles(const CompositeItem& item, bool halfTextures, TArray<uint32_t>* files) {
    for (uint32_t slot = 0; slot < COMPOSITE_FILES; ++slot)
        if (item.file[slot])
            files->Add(item.file[slot] +
                       (halfTextures && CompositeDataIsTextureFile(slot) ? 1 : 0));
}

// --- The agent view's procedures ---

void AvAddAllManifest(void*, TArray<uint32_t>* files) {
    CompositeManifestAll(files);
}
void AvGetManifest(void*, uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
    CompositeManifestOf(count, ids, files);
}
uint32_t AvGetPlayerSummaryWord(void*) {
    CompositeSummary summary;
    // The null handle selects the controlled player. The result can be ignored because
    // CompositeGetSummary zeroes the summary before it looks for a player, so without one this
    // procedure returns 0.
    CompositeGetSummary(nullptr, &summary);
    return summary.appearance;
}

// flags: the texture's resolution (0 full size, 1 half).
void AvDrawEmblem(void*, HGrTexture texture, uint32_t flags, const uint32_t emblem[7],
                  uint32_t colorId) {
    CompositeDrawTabard(texture, flags, emblem, colorId);
}

// --- The default texture work: the graphics core's ---

HGrTexture DefaultPlaceholder(uint32_t halfFileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(halfFileId, path);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &dims, &levels) || !bits)
        return nullptr;
    // One more level at the large end: level 1 keeps the file's level 0.
    const Coord2u big{dims.x * 2, dims.y * 2};
    // The level count must grow before the scale arguments are filled in, since bits[0] and
    // bits[1] only have their new meaning (empty large level, file's largest level) afterwards.
    // The call may also return a different block, which is why bits is assigned again.
    bits = ImgMemSetLevelCount(bits, format, big, levels + 1);
    GrImageScaleArgs scale{};
    scale.destBits = bits[0];
    scale.destFormat = format;
    scale.destDims = big;
    scale.sourceBits = bits[1];
    scale.sourceFormat = format;
    scale.sourceDims = dims;
    scale.sharpness = 1.0f;
    HGrTexture texture = nullptr;
    // A failed scale leaves texture null, which callers see in the same way as an unreadable file.
    // The image is freed on both paths, after the texture has been created from it.
    if (GrImageScale(scale))
        texture = GrTextureCreate(bits, format, big, levels + 1, GR_TEXTURE_ENABLE_MODIFICATION);
    GrImageFree(bits);
    return texture;
}

// One level of identical pixels, so the texture shows the same colour wherever it is sampled.
HGrTexture DefaultSolid(uint32_t argb) {
    uint32_t pixels[SOLID_DIM * SOLID_DIM];
    for (uint32_t& p : pixels)
        p = argb;
    void* bits[1] = {pixels};
    return GrTextureCreate(bits, GR_FORMAT_ARGB8888, Coord2u{SOLID_DIM, SOLID_DIM}, 1, 0);
}

}  // namespace

// --- Module state ---

CompositeList& CompositeAll() {
    // Constructed on the first call, so composites and other modules can use the list without
    // depending on the order in which globals are initialised. CompositePending works the same
    // way.
    static CompositeList s_all;
    return s_all;
}

CompositePendingList& CompositePending() {
    static CompositePendingList s_pending;
    return s_pending;
}

CICompositePlayer* CompositeControlledPlayer() {
    return s_controlledPlayer;
}

CpsFileName::CpsFileName(uint32_t fileId) : path{} {
    FileIdToPath(fileId, path);
}

// --- Game sources ---

void CompositeSetGameSources(const CompositeGameSources* sources) {
    // Each wrapper below tests the record and then its own member, so a record may replace a few
    // calls and leave the others to the real clients. Passing null restores all of them.
    s_sources = sources;
}

const ItemData* CpsItemGetData(uint32_t itemId) {
    if (s_sources && s_sources->itemGetData)
        return s_sources->itemGetData(s_sources->user, itemId);
    // The id is validated before the data is fetched, so an id the item client does not know comes
    // back as null and the caller decides what to show instead.
    return ItemCliValidate(itemId) ? ItemCliGetData(itemId) : nullptr;
}

const ItemData* CompositeItemGetData(uint32_t itemId) {
    return CpsItemGetData(itemId);
}

int32_t CpsConfigValue(const char* name, int32_t defaultValue) {
    if (s_sources && s_sources->configValue)
        return s_sources->configValue(s_sources->user, name, defaultValue);
    return MissionCliConfigGetValue(name, defaultValue);
}

uint32_t CpsCurrentMapType() {
    if (s_sources && s_sources->currentMapType)
        return s_sources->currentMapType(s_sources->user);
    return MissionCliGetMap();
}

bool CpsEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* id) {
    if (s_sources && s_sources->enumCompositeData)
        return s_sources->enumCompositeData(s_sources->user, agent, index, id);
    return CharCliCharacterEnumCompositeData(agent, index, id);
}

uint32_t CpsAgentLookWord(uint32_t agent) {
    if (s_sources && s_sources->agentLookWord)
        return s_sources->agentLookWord(s_sources->user, agent);
    return CharCliAgentGetLookWord(agent);
}

uint32_t CpsAgentClassFlags(uint32_t agent) {
    if (s_sources && s_sources->agentClassFlags)
        return s_sources->agentClassFlags(s_sources->user, agent);
    // An agent without class data reads as having no flags, which makes
    // CompositeApplyAgentGeometry leave its model alone.
    const uint32_t* summary = CharCliAgentGetClassData(agent);
    return summary ? summary[4] : 0;
}

// The class record the server sends names the model, not a skin of its
// own: the class model is the agent's model and wears its own textures.

void CpsClassFiles(uint32_t agent, uint32_t monsterClass, uint32_t* modelFile, uint32_t* skinFile) {
    *modelFile = 0;
    *skinFile = 0;
    // Both outputs are already 0 here, so a source may fill in just one of them. On the real
    // client's path the skin file stays 0 and monsterClass is not read, because the model is
    // looked up by agent.
    if (s_sources && s_sources->classFiles) {
        s_sources->classFiles(s_sources->user, agent, monsterClass, modelFile, skinFile);
        return;
    }
    *modelFile = CharCliAgentGetModel(agent);
}

// Collects the agent's composite ids and returns how many were stored. The index starts at 0 and
// belongs to the enumerator from then on; the loop only hands it back on each call.
uint32_t CpsAgentGeometry(uint32_t agentId, uint32_t ids[MAX_AGENT_GEOMETRY]) {
    uint32_t count = 0, index = 0, id = 0;
    while (CpsEnumCompositeData(agentId, &index, &id)) {
        // True when only the last place is free: with 7 ids stored, the next one goes to ids[7],
        // the count becomes 8 and the loop stops. The test has to come before the store, as it is
        // what keeps the write inside the buffer.
        if (count + 1 == MAX_AGENT_GEOMETRY) {
            LogMsg(LOG_PERF,
                   "CharCliCharacterEnumCompositeData() returned more than %u composite ids and "
                   "the model geometry was truncated.",
                   MAX_AGENT_GEOMETRY - 1);
            ids[count++] = id;
            break;
        }
        ids[count++] = id;
    }
    return count;
}

// --- Texture work ---

void CompositeSetTextureOps(const CompositeTextureOps* ops) {
    s_textureOps = ops;
}

// Yields only the condition, so each wrapper still spells out its own call. It is undefined after
// the last wrapper to keep it from being used elsewhere in the file.
#define CPS_TEX_OP(op) (s_textureOps && s_textureOps->op)

HGrTexture CpsTexLoad(uint32_t fileId, uint32_t flags) {
    const CpsFileName name(fileId);
    if (CPS_TEX_OP(load))
        return s_textureOps->load(s_textureOps->user, name.path, flags);
    return GrTextureLoad(name.path, flags);
}

// Takes the number of the half resolution file itself; the caller has already added the 1.
HGrTexture CpsTexLoadPlaceholder(uint32_t halfFileId) {
    if (CPS_TEX_OP(loadPlaceholder))
        return s_textureOps->loadPlaceholder(s_textureOps->user, halfFileId);
    return DefaultPlaceholder(halfFileId);
}

bool CpsFileExists(uint32_t fileId) {
    if (CPS_TEX_OP(exists))
        return s_textureOps->exists(s_textureOps->user, fileId);
    // Without a default archive the answer is false, and the short circuit keeps FileExists from
    // being asked at all.
    return FileArchiveHasDefault() && FileExists(nullptr, fileId, 0);
}

HGrTexture CpsTexCopy(HGrTexture texture) {
    if (CPS_TEX_OP(copy))
        return s_textureOps->copy(s_textureOps->user, texture);
    return GrTextureCopy(texture);
}

// The five values travel as one array through the seam and are spread into separate arguments only
// for the graphics core, so their order here must match that of GrTextureAdjustColor.
void CpsTexAdjustColor(HGrTexture texture, const float transform[5]) {
    if (CPS_TEX_OP(adjustColor)) {
        s_textureOps->adjustColor(s_textureOps->user, texture, transform);
        return;
    }
    GrTextureAdjustColor(texture, transform[0], transform[1], transform[2], transform[3],
                         transform[4]);
}

// Draws the whole source at the destination's origin; CpsTexBltRect is the variant for any other
// place or for part of a source.
void CpsTexBlt(HGrTexture dest, HGrTexture source, uint32_t mode) {
    if (CPS_TEX_OP(blt)) {
        s_textureOps->blt(s_textureOps->user, dest, source, mode);
        return;
    }
    GrTextureBlt(dest, Coord2u{0, 0}, source, mode);
}

void CpsTexBltRect(HGrTexture dest, uint32_t x, uint32_t y, HGrTexture source,
                   const uint32_t rect[4], uint32_t mode) {
    if (CPS_TEX_OP(bltRect)) {
        s_textureOps->bltRect(s_textureOps->user, dest, x, y, source, rect, mode);
        return;
    }
    // A null rectangle means the whole source, which the graphics core handles with a different
    // call, so the rectangle must be tested before it is passed on.
    if (rect)
        GrTextureBltRect(dest, Coord2u{x, y}, source, rect, 0, mode);
    else
        GrTextureBlt(dest, Coord2u{x, y}, source, mode);
}

HGrTexture CpsTexCreateEmpty(uint32_t format, uint32_t width, uint32_t height, uint32_t flags) {
    if (CPS_TEX_OP(createEmpty))
        return s_textureOps->createEmpty(s_textureOps->user, format, width, height, flags);
    return GrTextureCreateEmpty(format, Coord2u{width, height}, 0, flags);
}

void CpsTexUnpack(HGrTexture texture, uint32_t variant) {
    if (CPS_TEX_OP(unpack)) {
        s_textureOps->unpack(s_textureOps->user, texture, variant);
        return;
    }
    GrTextureUnpack(texture, variant);
}

void CpsTexRemoveLevel(HGrTexture texture) {
    if (CPS_TEX_OP(removeLevel)) {
        s_textureOps->removeLevel(s_textureOps->user, texture);
        return;
    }
    GrTextureRemoveLevel(texture, true);
}

HGrTexture CpsTexCreateSolid(uint32_t argb) {
    if (CPS_TEX_OP(createSolid))
        return s_textureOps->createSolid(s_textureOps->user, argb);
    return DefaultSolid(argb);
}

// Both outputs are cleared first, so a loader that finds nothing leaves null in them.
// LoadUiTexture relies on that to recognise a missing picture or mask.
void CpsTexLoadUiPicture(uint32_t modelFileId, HGrTexture* picture, HGrTexture* mask) {
    *picture = nullptr;
    *mask = nullptr;
    if (CPS_TEX_OP(loadUiPicture)) {
        s_textureOps->loadUiPicture(s_textureOps->user, modelFileId, picture, mask);
        return;
    }
    // The model file's interface picture and mask (ModelFileLoadUiTexture).
    const CpsFileName name(modelFileId);
    LoadUiTextureFile(name.path, picture, UI_PICTURE_FLAGS, mask, 2);
}

// Accepts null, so callers can release an optional texture such as a mask without testing it. It
// closes one handle; the texture lives on while others still refer to it.
void CpsTexRelease(HGrTexture texture) {
    if (texture)
        HandleClose(HandleFrom(texture));
}

#undef CPS_TEX_OP

// --- Start and end ---

bool CompositeInitialize() {
    return CompositeDataLoad(COMPOSITE_DATA_FILE_ID);
}

// Clearing the controlled player also gives up the module's reference to it, which would otherwise
// keep that composite alive after shutdown.
void CompositeShutdown() {
    CompositeCacheClear();
    CompositeSetControlledPlayer(nullptr);
}

void CompositeProcessPending() {
    CompositePendingList& pending = CompositePending();
    for (CIComposite* composite = pending.Head(); composite;) {
        // The successor is read before the work runs, because Unlink takes the composite out of
        // the list and its position would be lost. A composite whose ProcessPending returns false
        // stays linked and gets another turn on the next call.
        CIComposite* next = pending.Next(composite);
        if (composite->ProcessPending())
            composite->m_pendingLink.Unlink();
        composite = next;
    }
}

// --- Creation ---

HCompositePlayer CompositeCreatePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                       const Coord3f& position, HModel* model, float* scale) {
    // The model and scale are read from the object before it is wrapped in its handle. The model
    // handle is a duplicate, so the caller closes it separately from the composite's.
    auto* player = new CICompositePlayer(flags, resolution, appearance, position);
    if (model)
        *model = Duplicate(player->Model());
    if (scale)
        *scale = player->Scale();
    return HandleAs<HCompositePlayer>(
        HandleCreate(player, "HCompositePlayer", COMPOSITE_HANDLE_KEY));
}

HComposite CompositeCreateAgentMonster(uint32_t agentId, uint32_t monsterClass,
                                       const Coord3f& position, HModel* model, float* scale) {
    float monsterScale = 1.0f;
    // The handle is created before the model is checked, so that a monster without a model is
    // disposed of by closing the handle, like any other composite.
    auto* monster = new CICompositeMonster(agentId, monsterClass, position, &monsterScale);
    auto composite =
        HandleAs<HComposite>(HandleCreate(monster, "HComposite", COMPOSITE_HANDLE_KEY));
    // No model (the cache logged why): no composite.
    if (!monster->Model()) {
        // Closing the only handle can destroy the monster, so nothing below may touch the object
        // on this path. That is why the model is chosen by testing composite and not monster, and
        // why the scale lives in a local, which is set back to 1.
        HandleClose(HandleFrom(composite));
        composite = nullptr;
        monsterScale = 1.0f;
    }
    if (model)
        *model = composite ? Duplicate(monster->Model()) : nullptr;
    if (scale)
        *scale = monsterScale;
    return composite;
}

HComposite CompositeCreateMonster(uint32_t modelFileId, uint32_t geometryFileId,
                                  const Coord3f& position, HModel* model, float* scale) {
    // There is no check for a failed load here, unlike in CompositeCreateAgentMonster: the
    // composite is returned in any case, and a missing model shows as a null *model.
    auto* monster = new CICompositeMonster(modelFileId, geometryFileId, position);
    if (model)
        *model = Duplicate(monster->Model());
    if (scale)
        *scale = 1.0f;
    return HandleAs<HComposite>(HandleCreate(monster, "HComposite", COMPOSITE_HANDLE_KEY));
}

HModel CompositeCreateItemModel(uint32_t itemId, const Coord3f& position) {
    // The controlled player is passed along as context and may be null, so the result can depend
    // on who is controlled at the time of the call.
    return CICompositePlayer::CreateItemModel(s_controlledPlayer, itemId, position);
}

// --- One composite ---

HComposite CompositeFromPlayer(HCompositePlayer player) {
    // Only the handle's type changes and no reference is added: the result is the same handle and
    // must not be closed in addition to the player's.
    return HandleAs<HComposite>(HandleFrom(player));
}

HModel CompositeGetModel(HComposite composite) {
    return Duplicate(Resolve(composite)->Model());
}

void CompositeSetItem(HComposite composite, uint32_t equipSlot, uint32_t itemId, uint32_t dye) {
    CIComposite* object = Resolve(composite);
    // An equip slot can come from a server record, so a bad one is logged and dropped. The slot
    // queries further down assert instead, as their slot comes from our own callers.
    if (equipSlot >= ITEM_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "Composite: equip slot %u is out of range; item %u not shown", equipSlot,
               itemId);
        return;
    }
    object->SetItem(equipSlot, itemId, dye);
}

uint32_t CompositeGetSlotItemId(HComposite composite, uint32_t equipSlot) {
    return Resolve(composite)->GetSlotItemId(equipSlot);
}

uint32_t CompositeGetSlotClassFlags(HComposite composite, uint32_t equipSlot) {
    CIComposite* object = Resolve(composite);
    ASSERT_TEXT(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return object->GetItemClassFlags(equipSlot);
}

HModel CompositeGetSlotModel(HComposite composite, uint32_t equipSlot, uint32_t second) {
    CIComposite* object = Resolve(composite);
    ASSERT_TEXT(equipSlot < ITEM_EQUIP_SLOTS, "equipSlot < ITEM_EQUIP_SLOTS");
    return object->GetSlotModel(equipSlot, second);
}

void CompositeApplyAgentGeometry(HComposite composite, uint32_t agentId) {
    CIComposite* object = Resolve(composite);
    ASSERT_TEXT(agentId, "agentId");
    // Only agents whose class flags have this bit take their geometry from composite ids. For the
    // others, and for an agent that lists no ids, the model keeps the geometry it has.
    if (!(CpsAgentClassFlags(agentId) & 0x4))
        return;
    uint32_t ids[MAX_AGENT_GEOMETRY];
    if (const uint32_t count = CpsAgentGeometry(agentId, ids))
        ModelSetGeometryIds(object->Model(), count, ids, nullptr);
}

void CompositeItemUpdated(uint32_t itemId) {
    ASSERT_TEXT(itemId, "itemId");
    CompositeList& all = CompositeAll();
    // The successor is read after ItemUpdated returns, the opposite of CompositeProcessPending, so
    // ItemUpdated must leave its composite alive and in the list. Slot changes only record data,
    // with the model work left to the pending pass, which fits this rule.
    for (CIComposite* composite = all.Head(); composite; composite = all.Next(composite))
        composite->ItemUpdated(itemId);
}

// --- The controlled player ---

void CompositeSetControlledPlayer(HCompositePlayer composite) {
    // Null has to be handled here, because ResolvePlayer would turn it into the current controlled
    // player and the player could never be cleared.
    CICompositePlayer* player = composite ? ResolvePlayer(composite) : nullptr;
    // The new reference is taken before the old one is released. When the same player is set
    // again, releasing first could drop its last reference and destroy the object that is about to
    // be stored.
    if (player)
        player->AddRef();
    if (s_controlledPlayer)
        s_controlledPlayer->Release();
    s_controlledPlayer = player;
}

bool CompositeGetSummary(HCompositePlayer composite, CompositeSummary* summary) {
    ASSERT_TEXT(summary, "summary");
    *summary = CompositeSummary{};
    CICompositePlayer* player = ResolvePlayer(composite);
    if (!player)
        return false;
    player->GetSummary(summary);
    return true;
}

// --- Player composites ---

void CompositeSetTeamColor(HCompositePlayer composite, uint32_t colorId) {
    ResolvePlayer(composite)->SetEmblem(colorId, nullptr);
}

void CompositeSetEmblem(HCompositePlayer composite, uint32_t colorId, const uint32_t tabard[7]) {
    CICompositePlayer* player = ResolvePlayer(composite);
    if (!tabard) {
        player->SetEmblem(colorId, nullptr);
        return;
    }
    // The seven words are copied in order into a local emblem that ends with this call, so
    // SetEmblem must not keep the pointer. A null tabard is handled above and behaves like
    // CompositeSetTeamColor.
    const GuildEmblem emblem{tabard[0], tabard[1], tabard[2], tabard[3],
                             tabard[4], tabard[5], tabard[6]};
    player->SetEmblem(colorId, &emblem);
}

void CompositeClearEmblem(HCompositePlayer composite) {
    ResolvePlayer(composite)->ClearEmblem();
}

bool CompositeUpdateAppearance(HCompositePlayer composite, uint32_t appearance, float* scale) {
    return ResolvePlayer(composite)->UpdateAppearance(appearance, scale);
}

void CompositeSetComponentItem(HCompositePlayer composite, uint32_t compositeId, uint32_t dye,
                               uint32_t material) {
    ASSERT_TEXT(compositeId, "id");
    // The material does two jobs: its value is passed on, and being non-zero it also sets the
    // packing flag. A material of 0 therefore passes no flags, and the dye is read in the older
    // packing.
    if (CICompositePlayer* player = ResolvePlayer(composite))
        player->SetItem(compositeId, dye, material ? ITEM_FLAG_NEW_DYE_PACKING : 0, material);
}

void CompositeClearComponentItems(HCompositePlayer composite) {
    if (CICompositePlayer* player = ResolvePlayer(composite))
        player->ClearItems();
}

void CompositeSetComponentVisibility(HCompositePlayer composite, uint32_t showBase,
                                     uint32_t hideBase, uint32_t showItem, uint32_t hideItem) {
    ResolvePlayer(composite)->SetComponentVisibility(showBase, hideBase, showItem, hideItem);
}

// --- Data queries ---

const ItemData* CompositeGetItemData(uint32_t itemId) {
    return CpsItemGetData(itemId);
}

const uint16_t* CompositeGetIds(uint32_t type, uint32_t race, uint32_t profession,
                                uint32_t* count) {
    return CompositeDataGetIds(type, race, profession, count);
}

uint32_t CompositeGetType(uint32_t compositeId) {
    // Bad ids are answered before the record is looked up, so the type of the placeholder is never
    // reported as that of a real composite. CompositeIsItem and CompositeIsType make the same test
    // and answer false.
    if (!CompositeDataIsValidId(compositeId))
        return COMPOSITE_TYPE_NONE;
    return CompositeItemType(CompositeDataGetItem(compositeId));
}

bool CompositeIsItem(uint32_t compositeId) {
    return CompositeDataIsValidId(compositeId) &&
           CompositeItemIsItem(CompositeDataGetItem(compositeId));
}

bool CompositeIsType(uint32_t compositeId, uint32_t profession, uint32_t type) {
    if (!CompositeDataIsValidId(compositeId))
        return false;
    const CompositeItem& item = CompositeDataGetItem(compositeId);
    return CompositeItemType(item) == type && CompositeItemProfession(item) == profession;
}

uint32_t CompositeGetGeometry(uint32_t compositeId) {
    // The controlled player supplies the sex that selects the file, so the answer for one id can
    // change when another player takes control.
    return CICompositePlayer::GetCompositeGeometry(compositeId, s_controlledPlayer);
}

void CompositeManifestOf(uint32_t idCount, const uint32_t* ids, TArray<uint32_t>* files) {
    ASSERT_TEXT(!idCount || ids, "!idCount || ids");
    ASSERT_TEXT(files, "files");
    for (uint32_t i = 0; i < idCount; ++i) {
        // This only logs. A valid composite that is not an item still has its files appended,
        // while an invalid id fails this test too and is then skipped by the next one. Records
        // marked COMPOSITE_INFO_DEV are left out without a message.
        if (!CompositeIsItem(ids[i]))
            LogMsg(LOG_PERF, "Non-item composite %u requested for manifest", ids[i]);
        if (!CompositeDataIsValidId(ids[i]))
            continue;  // the placeholder names no files
        const CompositeItem& item = CompositeDataGetItem(ids[i]);
        if (!(item.info & COMPOSITE_INFO_DEV))
            AppendFiles(item, false, files);
    }
}

void CompositeManifestAll(TArray<uint32_t>* files) {
    ASSERT_TEXT(files, "files");
    uint32_t count = 0;
    const CompositeItem* items = CompositeDataGetItems(&count);
    // Starts at 1 because id 0 names no composite. Textures are listed by their half resolution
    // file here, whereas CompositeManifestOf lists the full one.
    for (uint32_t id = 1; id < count; ++id)
        if (!(items[id].info & COMPOSITE_INFO_DEV))
            AppendFiles(items[id], true, files);
}

// --- Interface pictures ---

static HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t dye, uint32_t material) {
    // The id means two things: with ITEM_FLAG_COMPOSITE it is a composite id, to be turned into a
    // geometry file for the controlled player, and without it the model file itself. Either way
    // the caller receives one texture to release, and failures give a plain white or a fallback
    // picture instead of null.
    uint32_t fileId = id;
    if (itemFlags & ITEM_FLAG_COMPOSITE) {
        fileId = CICompositePlayer::GetCompositeGeometry(id, s_controlledPlayer);
        if (!fileId) {
            LogMsg(LOG_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", id);
            return CpsTexCreateSolid(0xFFFFFFFF);
        }
    }
    HGrTexture picture = nullptr, mask = nullptr;
    CpsTexLoadUiPicture(fileId, &picture, &mask);
    ASSERT_TEXT(picture || !mask, "texture || !maskTexture");
    // Picture and mask are replaced together, since a mask only fits the picture it was made for.
    // Loading continues below, so the fallback is dyed as well.
    if (!picture) {
        picture = CpsTexLoad(UI_FALLBACK_PICTURE, UI_PICTURE_FLAGS);
        CpsTexRelease(mask);
        mask = CpsTexLoad(UI_FALLBACK_MASK, UI_PICTURE_FLAGS);
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    // Without a mask there is nothing to say which parts take the dye, so the picture is returned
    // as it is.
    if (!mask)
        return picture;
    if (!ConstItemColorIsIdentity(dye, itemFlags)) {
        // The colour change is made on a copy because the undyed picture is still needed as the
        // base of the result. The mask is applied to the copy, the base is drawn into a new
        // texture, and the masked copy goes over it, so the order of these blits matters.
        HGrTexture colored = CpsTexCopy(picture);
        ConstColorTransform transform;
        ConstItemColorGetTransform(dye, itemFlags, material, &transform);
        CpsTexAdjustColor(colored, transform.t);
        CpsTexBlt(colored, mask, 4);
        HGrTexture dyed =
            s_textureOps && s_textureOps->createSolid
                ? CpsTexCreateSolid(0)
                : GrTextureCreateEmpty(GR_FORMAT_DXT3, Coord2u{UI_DYED_DIM, UI_DYED_DIM}, 1,
                                       UI_PICTURE_FLAGS | GR_TEXTURE_FORCE_MIP_LEVELS);
        CpsTexBlt(dyed, picture, 0);
        CpsTexBlt(dyed, colored, 3);
        // Both inputs are spent once the target is painted. Releasing the old picture before the
        // variable is reassigned keeps its handle from being lost, and the mask is released below
        // whether or not a dye was applied.
        CpsTexRelease(colored);
        CpsTexRelease(picture);
        picture = dyed;
    }
    CpsTexRelease(mask);
    return picture;
}

HGrTexture CompositeLoadUiTextureDyed(uint32_t fileId, uint32_t itemFlags, uint32_t dye,
                                      uint32_t material) {
    ASSERT_TEXT(fileId || !(itemFlags & ITEM_FLAG_COMPOSITE),
                "fileId || !(itemFlags & ITEM_FLAG_COMPOSITE)");
    // The packing flag is forced on, so dyes passed by interface code are always read in the new
    // packing. CompositeLoadItemUiTexture instead passes the item's own flags, since its dye comes
    // from the item data.
    return LoadUiTexture(fileId, itemFlags | ITEM_FLAG_NEW_DYE_PACKING, dye, material);
}

HGrTexture CompositeLoadUiTexture(uint32_t fileId, uint32_t itemFlags) {
    return CompositeLoadUiTextureDyed(fileId, itemFlags, 0, 0);
}

HGrTexture CompositeLoadFileUiTexture(uint32_t fileId) {
    ASSERT_TEXT(fileId, "fileId");
    return LoadUiTexture(fileId, ITEM_FLAG_NEW_DYE_PACKING, 0, 0);
}

HGrTexture CompositeLoadItemUiTexture(uint32_t itemId) {
    ASSERT_TEXT(itemId, "itemId");
    const ItemData* data = CpsItemGetData(itemId);
    // An unknown item id may come from the server, so it gives a white texture and a log line;
    // only an id of 0 asserts.
    if (!data) {
        LogMsg(LOG_ERROR, "Composite: item %u is unknown; no picture", itemId);
        return CpsTexCreateSolid(0xFFFFFFFF);
    }
    return LoadUiTexture(data->fileId, data->flags, data->dyeColor, data->material);
}

// --- The agent view's seam ---

void CompositeFillAvServices(AvServices* services) {
    // Sets these four members and leaves the rest of the record untouched, so other modules can
    // fill in theirs before or after.
    services->compositeAddAllManifest = AvAddAllManifest;
    services->compositeGetManifest = AvGetManifest;
    services->compositeGetPlayerSummaryWord = AvGetPlayerSummaryWord;
    services->compositeDrawEmblem = AvDrawEmblem;
}
