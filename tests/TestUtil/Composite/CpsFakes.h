// Test doubles of the composites' seams: the game state they read
// (CompositeSetGameSources: items by id, server settings, the map type, an
// agent's look word, class flags, class files and composite geometry) and
// the texture work (CompositeSetTextureOps), which records every call on
// textures of its own ("HGrTextureFake" handles, each with a number and the
// file it came from). Both install themselves while they live.
#pragma once

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Item/ItemCli.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// Two doubles each fill a table of callbacks with captureless lambdas, put their own address in
// its user field and hand the table over in the constructor. Self turns that pointer back into the
// object during a call, so the callbacks read the public fields as they stand then, and a test may
// change them after construction. The game-state double answers from maps and plain values; the
// texture double makes numbered textures and logs most operations in one list, which keeps their
// order across kinds. Each destructor passes null, so two instances of one class must not overlap.
class CCpsGameFake {
public:
    CCpsGameFake() {
        m_sources.user = this;
        // The result points into the map's own entry: it stays valid while other items are added
        // and ends when this id is erased.
        m_sources.itemGetData = [](void* u, uint32_t id) -> const ItemData* {
            auto& table = Self(u)->items;
            auto it = table.find(id);
            return it == table.end() ? nullptr : &it->second;
        };
        // A name absent from config gives back the caller's value, so a test lists only the
        // settings it wants to change.
        m_sources.configValue = [](void* u, const char* name, int32_t value) {
            auto& values = Self(u)->config;
            auto it = values.find(name);
            return it == values.end() ? value : it->second;
        };
        m_sources.currentMapType = [](void* u) { return Self(u)->mapType; };
        // index is the caller's cursor, moved past each id handed out. With geometry {70, 80} and
        // a cursor of 0, the calls give 70, then 80, and the third returns false with the cursor
        // still 2 and id untouched. The second argument is ignored, so every request walks the
        // same list.
        m_sources.enumCompositeData = [](void* u, uint32_t, uint32_t* index, uint32_t* id) {
            auto& ids = Self(u)->geometry;
            if (*index >= ids.size())
                return false;
            *id = ids[(*index)++];
            return true;
        };
        m_sources.agentLookWord = [](void* u, uint32_t) { return Self(u)->lookWord; };
        m_sources.agentClassFlags = [](void* u, uint32_t) { return Self(u)->classFlags; };
        m_sources.classFiles = [](void* u, uint32_t, uint32_t, uint32_t* model, uint32_t* skin) {
            *model = Self(u)->modelFile;
            *skin = Self(u)->skinFile;
        };
        CompositeSetGameSources(&m_sources);
    }
    ~CCpsGameFake() {
        CompositeSetGameSources(nullptr);
    }
    // The table's user pointer names this object, so a copy would carry a table that still leads
    // to the original.
    CCpsGameFake(const CCpsGameFake&) = delete;
    CCpsGameFake& operator=(const CCpsGameFake&) = delete;

    std::map<uint32_t, ItemData> items;
    std::map<std::string, int32_t> config;
    uint32_t mapType = 0;
    // The default has 100 in the top byte and zero in the other three.
    uint32_t lookWord = 100u << 24;
    uint32_t classFlags = 0;
    uint32_t modelFile = 0;
    uint32_t skinFile = 0;
    std::vector<uint32_t> geometry;

private:
    static CCpsGameFake* Self(void* u) {
        return static_cast<CCpsGameFake*>(u);
    }
    CompositeGameSources m_sources{};
};

class CCpsTextureFake {
public:
    class CTexture : public CHandleObject {
    public:
        uint32_t number = 0;
        uint32_t fileId = 0;  // 0: made, not loaded
        uint32_t levelsRemoved = 0;
        uint32_t format = 0;  // made empty: format and size
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t flags = 0;
    };
    // The callbacks fill this by position as far as transform, so a new field belongs at the end;
    // one put earlier would shift the logged values.
    struct Call {
        // "adjust", "blt", "rect", "copy", "load", "placeholder", "solid", "exists",
        // "empty", "unpack"
        std::string op;
        uint32_t a = 0;  // texture numbers or file ids
        uint32_t b = 0;
        uint32_t mode = 0;  // blit mode; unpack variant
        std::array<float, 5> transform{};
        uint32_t x = 0;  // "rect": destination position and source rectangle
        uint32_t y = 0;  // (all 0 for the whole source); "empty": width, height
        std::array<uint32_t, 4> rect{};
    };

    CCpsTextureFake() {
        m_ops.user = this;
        // Makes a texture for whatever id the path gives, without consulting existing.
        m_ops.load = [](void* u, const char16_t* path, uint32_t) {
            const uint32_t id = FileOf(path);
            Self(u)->calls.push_back({"load", id});
            return Self(u)->Make(id);
        };
        // Logged before readable is checked, so a refused attempt shows in calls too.
        m_ops.loadPlaceholder = [](void* u, uint32_t half) -> HGrTexture {
            Self(u)->calls.push_back({"placeholder", half});
            return Self(u)->readable.count(half) ? Self(u)->Make(half) : nullptr;
        };
        m_ops.exists = [](void* u, uint32_t id) {
            Self(u)->calls.push_back({"exists", id});
            return Self(u)->existing.count(id) != 0;
        };
        // The copy is made first because its number goes into the record: copying texture 3 when
        // four exist logs a = 3, b = 5. Its fileId is 0, so the log is what links it to its
        // source.
        m_ops.copy = [](void* u, HGrTexture t) {
            HGrTexture copy = Self(u)->Make(0);
            Self(u)->calls.push_back({"copy", Number(t), Number(copy)});
            return copy;
        };
        // The two zeros fill b and mode so that the five values land in transform.
        m_ops.adjustColor = [](void* u, HGrTexture t, const float v[5]) {
            Self(u)->calls.push_back({"adjust", Number(t), 0, 0, {v[0], v[1], v[2], v[3], v[4]}});
        };
        m_ops.blt = [](void* u, HGrTexture dest, HGrTexture source, uint32_t mode) {
            Self(u)->calls.push_back({"blt", Number(dest), Number(source), mode});
        };
        m_ops.bltRect = [](void* u, HGrTexture dest, uint32_t x, uint32_t y, HGrTexture source,
                           const uint32_t rect[4], uint32_t mode) {
            Call call{"rect", Number(dest), Number(source), mode};
            call.x = x;
            call.y = y;
            if (rect)
                call.rect = {rect[0], rect[1], rect[2], rect[3]};
            Self(u)->calls.push_back(call);
        };
        // The record takes the format in b; flags are kept on the texture alone.
        m_ops.createEmpty = [](void* u, uint32_t format, uint32_t width, uint32_t height,
                               uint32_t flags) {
            HGrTexture t = Self(u)->Make(0);
            CTexture* texture = Get(t);
            texture->format = format;
            texture->width = width;
            texture->height = height;
            texture->flags = flags;
            Call call{"empty", texture->number, format};
            call.x = width;
            call.y = height;
            Self(u)->calls.push_back(call);
            return t;
        };
        m_ops.unpack = [](void* u, HGrTexture t, uint32_t variant) {
            Self(u)->calls.push_back({"unpack", Number(t), 0, variant});
        };
        // Counted on the texture itself and not entered in calls.
        m_ops.removeLevel = [](void*, HGrTexture t) { ++Get(t)->levelsRemoved; };
        m_ops.createSolid = [](void* u, uint32_t argb) {
            Self(u)->calls.push_back({"solid", argb});
            return Self(u)->Make(0);
        };
        // A file not in uiPictures leaves both handles as the caller set them. With a mask, two
        // separate textures share the file id and differ by number. Nothing is logged here.
        m_ops.loadUiPicture = [](void* u, uint32_t fileId, HGrTexture* picture, HGrTexture* mask) {
            auto& pictures = Self(u)->uiPictures;
            auto it = pictures.find(fileId);
            if (it == pictures.end())
                return;
            *picture = Self(u)->Make(fileId);
            *mask = it->second ? Self(u)->Make(fileId) : nullptr;
        };
        CompositeSetTextureOps(&m_ops);
    }
    ~CCpsTextureFake() {
        CompositeSetTextureOps(nullptr);
    }
    CCpsTextureFake(const CCpsTextureFake&) = delete;
    CCpsTextureFake& operator=(const CCpsTextureFake&) = delete;

    // A texture of the test's own (the caller closes it).
    HGrTexture Make(uint32_t fileId) {
        auto* texture = new CTexture;
        // Counting starts at 1, which leaves 0 for the null handle in Number; a number is not
        // reused after its texture is closed.
        texture->number = ++m_made;
        texture->fileId = fileId;
        return HandleAs<HGrTexture>(HandleCreate(texture, "HGrTextureFake", KEY));
    }
    static CTexture* Get(HGrTexture t) {
        return t ? static_cast<CTexture*>(HandleGetObject(HandleFrom(t), KEY)) : nullptr;
    }
    static uint32_t Number(HGrTexture t) {
        return t ? Get(t)->number : 0;
    }
    // Returns copies in call order, so calls made later do not appear in an earlier result.
    std::vector<Call> Of(const std::string& op) const {
        std::vector<Call> out;
        for (const Call& call : calls)
            if (call.op == op)
                out.push_back(call);
        return out;
    }

    // Nothing in this class empties the list; a test interested only in a later step clears it
    // first.
    std::vector<Call> calls;
    std::set<uint32_t> existing;          // archive files present
    std::set<uint32_t> readable;          // half-resolution files a placeholder can be made of
    std::map<uint32_t, bool> uiPictures;  // model file -> has a mask

private:
    // Make and Get must use the same key, since the object is looked up under the one it was
    // created with.
    static constexpr uint32_t KEY = HandleKey("texf");
    static CCpsTextureFake* Self(void* u) {
        return static_cast<CCpsTextureFake*>(u);
    }
    static uint32_t FileOf(const char16_t* path) {
        return ExtractArchiveFileId(path, nullptr);
    }
    CompositeTextureOps m_ops{};
    uint32_t m_made = 0;
};
