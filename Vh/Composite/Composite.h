// Character composites: models of characters and item previews assembled at
// run time from the parts the composite data file lists (Vh/Composite/Data),
// coloured with dyes. A composite is reached through a typed handle,
// HCompositePlayer for player composites and HComposite for monster
// composites (access key 'comp'); each holds one main model, the nine equip
// slots with their items, up to four linked models of held items at the
// body's action points and the costume overrides of body slots. Slot
// changes only record data; the models change in CompositeProcessPending,
// once per frame, in the order the composites asked for work. Composite
// parts and monsters share textures through two caches (one texture per
// file and mode, one skin per monster class).
//
// The module reaches the item, character and mission clients and the
// graphics core's texture changes through two records installed from the
// tests (CompositeSetGameSources, CompositeSetTextureOps); by default they
// are the real clients and GrTexture*. The agent view's seam
// (Vh/AgentView/AgentView.h) gets the manifest, emblem and summary
// procedures from CompositeFillAvServices; start-up installs them.
//
// Invariants:
// - Game thread only.
// - Composite ids, races, professions, slots and item ids that come from
//   server records never assert: an unknown one is the placeholder (or
//   nothing), logged. Null or stale handles passed by our own callers
//   assert.
// - A composite is in the list of all composites for its whole life and in
//   the pending list from its first change until its work is done; the
//   destructor of the last composite empties both texture caches.
// - A player composite's model is a skeleton of the appearance's race, sex
//   and profession (the nearest combination the data holds in full) whose
//   geometry is assembled from eight components (a base part from the
//   appearance and an item piece from the armour), and whose three blit
//   textures (skin, armour, emblem) every visible part paints into its
//   rectangles of the composite constants, tinted by dye, skin and hair
//   colours through masks (CpsBlit.cpp). Appearance words come from the
//   server: a race, profession or colour beyond the tables reads as the
//   first row, logged.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Vh/Composite/Data/CpsData.h"

#include <cstdint>

HANDLE_DECLARE(HComposite);
HANDLE_DECLARE(HCompositePlayer);
HANDLE_DECLARE(HModel);
HANDLE_DECLARE(HGrTexture);

struct AvServices;
struct ItemData;

constexpr uint32_t COMPOSITE_HANDLE_KEY = HandleKey("comp");
constexpr uint32_t COMPOSITE_LINKS = 4;
constexpr uint32_t COMPOSITE_NO_SLOT = 9;
constexpr uint32_t COMPOSITE_SUMMARY_PIECES = 5;

// Create flags of a player composite.
constexpr uint32_t COMPOSITE_CREATE_SKELETON_2 = 0x1;    // skeleton type 2 instead of 1
constexpr uint32_t COMPOSITE_CREATE_MODEL_10 = 0x2;      // model build flag 0x10
constexpr uint32_t COMPOSITE_CREATE_LOADED_LINKS = 0x4;  // attach only loaded link models

// What a player character wears: {appearance, piece count, five composite
// ids, five dyes, five materials}.
struct CompositeSummary {
    uint32_t appearance;
    uint32_t count;
    uint32_t id[COMPOSITE_SUMMARY_PIECES];
    uint32_t dye[COMPOSITE_SUMMARY_PIECES];
    uint32_t material[COMPOSITE_SUMMARY_PIECES];
};
static_assert(sizeof(CompositeSummary) == 17 * 4, "17 words");

// --- Start and end ------------------------------------------------------------------------------

// Loads the composite data file (archive file id 13290). False when it
// cannot be used; CompositeDataGetFailure names the file and the cause.
bool CompositeInitialize();
// Empties both texture caches and drops the controlled player.
void CompositeShutdown();
// Runs the deferred model work of the composites that asked for it, in
// order; a composite whose work is done leaves the list.
void CompositeProcessPending();

// --- Creation (the caller closes the handle) ----------------------------------------------------

// flags: COMPOSITE_CREATE_*; resolution 0 full, 1 half; appearance the
// packed appearance word. *model (or none) gets a second handle to the
// model, *scale (or none) its scale.
HCompositePlayer CompositeCreatePlayer(uint32_t flags, uint32_t resolution, uint32_t appearance,
                                       const Coord3f& position, HModel* model, float* scale);
// An agent's monster: null (no model, scale 1), with one Error line, when
// its class names no model file or the model does not load.
HComposite CompositeCreateAgentMonster(uint32_t agentId, uint32_t monsterClass,
                                       const Coord3f& position, HModel* model, float* scale);
HComposite CompositeCreateMonster(uint32_t modelFileId, uint32_t geometryFileId,
                                  const Coord3f& position, HModel* model, float* scale);
// A stand-alone model of an item whose data has ITEM_FLAG_COMPOSITE.
HModel CompositeCreateItemModel(uint32_t itemId, const Coord3f& position);

// --- Player composites
// ----------------------------------------------------------------------------

// A team colour (1..7) on the emblem texture and as the model's colour 3.
void CompositeSetTeamColor(HCompositePlayer composite, uint32_t colorId);
// A guild tabard (seven words: background, layer and emblem colours,
// shape, layer, emblem, pattern) on the emblem texture; colorId 0 paints it
// in the tabard's own colours.
void CompositeSetEmblem(HCompositePlayer composite, uint32_t colorId, const uint32_t tabard[7]);
// Takes the emblem piece away.
void CompositeClearEmblem(HCompositePlayer composite);
// Applies a new appearance word in place: false (nothing changed) when
// its race, profession or sex differ; *scale (or none) gets the height scale.
bool CompositeUpdateAppearance(HCompositePlayer composite, uint32_t appearance, float* scale);
// An item composite by its composite id into its component (the equip
// slots stay as they are); a non-zero material marks the dye as of the new
// packing. Null: the controlled player; nothing without one.
void CompositeSetComponentItem(HCompositePlayer composite, uint32_t compositeId, uint32_t dye,
                               uint32_t material);
// Takes every item piece away (null: the controlled player; nothing
// without one); the equip slots keep their items.
void CompositeClearComponentItems(HCompositePlayer composite);
// Shows and hides base parts and item pieces (bits per component).
void CompositeSetComponentVisibility(HCompositePlayer composite, uint32_t showBase,
                                     uint32_t hideBase, uint32_t showItem, uint32_t hideItem);
// Paints a guild tabard (or only a team colour: tabard null) on an emblem
// texture of resolution 0 (full) or 1 (half).
void CompositeDrawTabard(HGrTexture texture, uint32_t resolution, const uint32_t tabard[7],
                         uint32_t colorId);

// --- One composite (player handles convert with CompositeFromPlayer) -----------------------------

HComposite CompositeFromPlayer(HCompositePlayer player);
HModel CompositeGetModel(HComposite composite);
// Puts an item into an equip slot (itemId 0 clears it); a non-zero dye
// replaces the item's own.
void CompositeSetItem(HComposite composite, uint32_t equipSlot, uint32_t itemId, uint32_t dye);
uint32_t CompositeGetSlotItemId(HComposite composite, uint32_t equipSlot);
uint32_t CompositeGetSlotClassFlags(HComposite composite, uint32_t equipSlot);
// A new handle to the model that shows the slot's item, or null; second
// picks link 1 of an item shown in two.
HModel CompositeGetSlotModel(HComposite composite, uint32_t equipSlot, uint32_t second);
// Gives the model the agent's composite geometry (at most 8 file ids).
void CompositeApplyAgentGeometry(HComposite composite, uint32_t agentId);
// The item client's data of an item changed: every slot holding it again.
void CompositeItemUpdated(uint32_t itemId);

// --- The controlled player ----------------------------------------------------------------------

void CompositeSetControlledPlayer(HCompositePlayer composite);
// From a player composite (null: the controlled player); false, zeros,
// without either.
bool CompositeGetSummary(HCompositePlayer composite, CompositeSummary* summary);

// --- Data queries -------------------------------------------------------------------------------

// The item client's data of an item as the composites read it (through
// CompositeSetGameSources), or null for an id it does not know.
const ItemData* CompositeGetItemData(uint32_t itemId);

const uint16_t* CompositeGetIds(uint32_t type, uint32_t race, uint32_t profession, uint32_t* count);
uint32_t CompositeGetType(uint32_t compositeId);  // COMPOSITE_TYPE_NONE for a bad id
bool CompositeIsItem(uint32_t compositeId);
bool CompositeIsType(uint32_t compositeId, uint32_t profession, uint32_t type);
// The geometry file of an item composite for the controlled player's sex; 0 logged.
uint32_t CompositeGetGeometry(uint32_t compositeId);
// The archive files the given item composites need, appended.
void CompositeManifestOf(uint32_t idCount, const uint32_t* ids, TArray<uint32_t>* files);
// The archive files of every live composite record (textures by their half
// resolution file), appended.
void CompositeManifestAll(TArray<uint32_t>* files);

// --- Interface pictures -------------------------------------------------------------------------

// The picture of an item for icons and tooltips: a model file's (or, with
// ITEM_FLAG_COMPOSITE, a composite's geometry's) interface picture, dyed
// through its mask. A referenced texture.
HGrTexture CompositeLoadUiTextureDyed(uint32_t fileId, uint32_t itemFlags, uint32_t dye,
                                      uint32_t material);
HGrTexture CompositeLoadUiTexture(uint32_t fileId, uint32_t itemFlags);
HGrTexture CompositeLoadFileUiTexture(uint32_t fileId);
HGrTexture CompositeLoadItemUiTexture(uint32_t itemId);

// --- Caches (shared textures) -------------------------------------------------------------------

// Texture modes: 0 the file as stored, 1 its half resolution file N + 1,
// 2 the file or an up-scaled placeholder until it arrives, 3 half
// resolution made from the file by dropping its top level.
HGrTexture CompositeCacheLoadTexture(uint32_t fileId, uint32_t mode, bool* isPlaceholder);
void CompositeCacheClear();
// Entries held (textures, monster skins), for tests.
uint32_t CompositeCacheCount(bool monsters);

// --- Seams --------------------------------------------------------------------------------------

// Fills the composite procedures of the agent view's record.
void CompositeFillAvServices(AvServices* services);

// The game state the composites read. Null members (or a null record):
// the real clients.
struct CompositeGameSources {
    void* user;
    // The item's data, or null for an id the item client does not know.
    const ItemData* (*itemGetData)(void* user, uint32_t itemId);
    int32_t (*configValue)(void* user, const char* name, int32_t defaultValue);
    uint32_t (*currentMapType)(void* user);
    bool (*enumCompositeData)(void* user, uint32_t agent, uint32_t* index, uint32_t* id);
    // The look word (bytes: hue, saturation, value, scale percent) and class
    // flags of a character agent; the class's model and skin files.
    uint32_t (*agentLookWord)(void* user, uint32_t agent);
    uint32_t (*agentClassFlags)(void* user, uint32_t agent);
    void (*classFiles)(void* user, uint32_t agent, uint32_t monsterClass, uint32_t* modelFile,
                       uint32_t* skinFile);
};
void CompositeSetGameSources(const CompositeGameSources* sources);
// The item data the composites read (the game sources' or the item
// client's); null for an id that names no item.
const ItemData* CompositeItemGetData(uint32_t itemId);

// The texture work composites do. Null members (or a null record): the
// graphics core's.
struct CompositeTextureOps {
    void* user;
    HGrTexture (*load)(void* user, const char16_t* path, uint32_t flags);
    // An image of file N + 1 up-scaled to twice its size, with one more
    // level, as a modifiable texture; null when the file cannot be read.
    HGrTexture (*loadPlaceholder)(void* user, uint32_t halfFileId);
    bool (*exists)(void* user, uint32_t fileId);
    HGrTexture (*copy)(void* user, HGrTexture texture);
    void (*adjustColor)(void* user, HGrTexture texture, const float transform[5]);
    void (*blt)(void* user, HGrTexture dest, HGrTexture source, uint32_t mode);
    // The source rectangle {x0, y0, x1, y1} (null: the whole source) at
    // (x, y) of the destination.
    void (*bltRect)(void* user, HGrTexture dest, uint32_t x, uint32_t y, HGrTexture source,
                    const uint32_t rect[4], uint32_t mode);
    // An empty modifiable texture of a format and size, all levels.
    HGrTexture (*createEmpty)(void* user, uint32_t format, uint32_t width, uint32_t height,
                              uint32_t flags);
    void (*unpack)(void* user, HGrTexture texture, uint32_t variant);
    void (*removeLevel)(void* user, HGrTexture texture);
    HGrTexture (*createSolid)(void* user, uint32_t argb);
    // A model file's interface picture and mask (either may be null).
    void (*loadUiPicture)(void* user, uint32_t modelFileId, HGrTexture* picture, HGrTexture* mask);
};
void CompositeSetTextureOps(const CompositeTextureOps* ops);
