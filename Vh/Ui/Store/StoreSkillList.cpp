// The skill list of a skill pack (see StoreSkillList.h).
#include "Vh/Ui/Store/StoreSkillList.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlInstance.h"
#include "Vh/Ui/Store/StoreFile.h"
#include "Vh/Ui/Store/StoreItemList.h"
#include "Vh/Ui/UiApi.h"

#include <algorithm>
#include <cstring>

namespace {

// One store item's pack. lastProfession is inclusive, since Build loops up to and including it:
// item 27 gives chapter 1 with professions 0 to 6, seven groups.
struct SkillPack {
    uint32_t item;
    uint32_t chapter;
    uint32_t lastProfession;
    bool core;
};
// A row with core set also lists the skills of chapter 0, so its own chapter is never 0 here;
// otherwise AddGroup would append the same skills twice. Item 49 lists chapter 0 itself with core
// off, and those skills count as the pack's own. Each last profession must stay below
// STORE_SKILL_PROFESSIONS, because Build indexes m_groups with it unchecked.
constexpr SkillPack kSkillPacks[] = {
    {27, 1, 6, true},  {28, 2, 8, true},  {29, 3, 10, true},  {49, 0, 6, false},
    {50, 1, 6, false}, {51, 2, 8, false}, {52, 3, 10, false}, {53, 4, 10, false},
};

// Text ids indexed by profession. Entry 0 also serves as the fallback title when a header gets a
// profession outside the table.
constexpr uint32_t kSkillProfessionTitles[STORE_SKILL_PROFESSIONS] = {
    57818, 2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 31548, 31549};

float SkillListHalfFont() {
    return FrameGetDefaultFontHeight() / 2;
}

// Places a child that may be missing. A width or height of 0 sets no exact-size bit, so that
// dimension is left to the flags.
void SkillListPlace(FrameId child, uint32_t flags, float margins[4], float width = 0,
                    float height = 0) {
    if (!child)
        return;
    FrameMarginsParams params{};
    if (width > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_WIDTH_EXACT;
        params.width = width;
    }
    if (height > 0) {
        params.inputMask |= FrameMarginsParams::INPUT_HEIGHT_EXACT;
        params.height = height;
    }
    FrameMarginsPlace(child, flags, margins, &params);
}

// ---------------------------------------------------------------------------
// The popup

class CStoreSkillList : public CUiCtlInstance {
public:
    ~CStoreSkillList() override {
        for (auto& chapter : m_groups)
            for (TArray<StoreSkillEntry>& group : chapter)
                group.Destroy();
    }

    // Takes the build message only, and only while the frame holds an instance: both the pointer
    // to the slot and the slot's content must be set. The result is zeroed even when the message
    // is refused.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (hdr->msgId != STORE_SKILL_LIST_MSG_BUILD || !hdr->param || !*hdr->param)
            return false;
        Ptr<CStoreSkillList>(*hdr)->Build(uint32_t(p1), reinterpret_cast<StoreSkillCounts*>(p2));
        return true;
    }

    // The list is the page of the scrolling view, not a direct child of the popup, which is why
    // List goes through the view to reach it.
    void OnFrameCreate(uintptr_t /*p1*/) override {
        if (const FrameId view = FrameCreate(m_frameId, 0x20300, STORE_SKILL_LIST_CHILD_VIEW,
                                             UiCtlViewProc, 0, nullptr))
            CtlViewSetPage(view, CtlViewChild{0x300, CtlFrameListProc, 0});
        if (const FrameId title = FrameCreate(
                m_frameId, 0x300, STORE_SKILL_LIST_CHILD_TITLE, CtlTextProc,
                reinterpret_cast<uintptr_t>(TextEncodeId(STORE_TEXT_SKILL_LIST)), nullptr)) {
            CtlTextSetColor(title, STORE_SKILL_TITLE_COLOR);
            FrameSetTextStyle(title, 8);
        }
    }

    // Receives one name asked for by AddGroup and unpacks the tag built there. Tag 0x0102012C
    // gives skill 300, profession 2 and chapter 1. Names may arrive in any order; nothing is
    // sorted or sent to the rows until the group has them all.
    void OnFrameTextDecoded(uintptr_t p1) override {
        const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
        if (!decoded || !decoded->text)
            return;
        const uint32_t skillId = uint32_t(decoded->tag & 0xffff);
        const uint32_t profession = uint32_t(decoded->tag >> 16 & 0xff);
        const uint32_t chapter = uint32_t(decoded->tag >> 24 & 0xff);
        // The masks let values up to 255 through, while m_groups has only 6 by 11 places, so this
        // test must come before the indexing.
        if (chapter >= STORE_SKILL_CHAPTERS || profession >= STORE_SKILL_PROFESSIONS)
            return;
        TArray<StoreSkillEntry>& group = m_groups[chapter][profession];
        if (!StoreSkillGroupName(&group, skillId, decoded->text))
            return;
        // The group is complete: sort it and fill the rows of every group.
        std::stable_sort(group.begin(), group.end(),
                         [](const StoreSkillEntry& a, const StoreSkillEntry& b) {
                             // The sort is stable, so skills with equal names keep the order in
                             // which AddGroup appended them.
                             return StrCmp(a.name, b.name) < 0;
                         });
        FillRows();
    }

    // The title is placed before the view, from the same margins and with the flag that takes its
    // height; the view is then told to fill.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        FrameMarginsInset(SkillListHalfFont(), FRAME_MARGINS_TOP, margins);
        SkillListPlace(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_TITLE),
                       FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE,
                       margins);
        SkillListPlace(FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW),
                       FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, margins);
    }

private:
    // Answers 0 when the view is missing, so callers test it before touching the list.
    FrameId List() const {
        const FrameId view = FrameGetChild(m_frameId, STORE_SKILL_LIST_CHILD_VIEW);
        return view ? CtlViewGetPage(view) : 0;
    }

    // Rebuilds the popup for an item. The old list, codes, headers and groups all go before the
    // item is looked up, so an item that is no pack leaves an empty list and zero counts. The
    // groups of every chapter are reset because FillRows walks them all, and a leftover group
    // would shift its codes.
    void Build(uint32_t item, StoreSkillCounts* counts) {
        // Stands in for the counts when the sender passes none, so the code below can write
        // without testing.
        StoreSkillCounts local{};
        StoreSkillCounts& out = counts ? *counts : local;
        out = {};
        if (const FrameId list = List())
            CtlFrameListClear(list);
        m_itemCount = 0;
        for (uint32_t chapter = 0; chapter < STORE_SKILL_CHAPTERS; ++chapter) {
            for (uint32_t profession = 0; profession < STORE_SKILL_PROFESSIONS; ++profession) {
                m_groups[chapter][profession].Destroy();
                m_headers[chapter][profession] = false;
            }
        }
        uint32_t chapter = 0;
        uint32_t last = 0;
        bool core = false;
        if (!StoreSkillPack(item, &chapter, &last, &core))
            return;
        for (uint32_t profession = 0; profession <= last; ++profession) {
            const uint32_t coreCount = AddGroup(chapter, profession, core);
            const uint32_t all = m_groups[chapter][profession].Count();
            out.core += coreCount;
            // A group holding 5 core skills and 20 of the chapter has 25 entries: 5 go to core and
            // 20 to pack.
            out.pack += all - coreCount;
        }
    }

    // Adds the group's header, entries and rows; answers its core count.
    uint32_t AddGroup(uint32_t chapter, uint32_t profession, bool core) {
        // Chapter and profession get one byte each in the decode tag below.
        ASSERT_TEXT(chapter < 0xFF, "chapter < 0xFF");
        ASSERT_TEXT(profession < 0xFF, "profession < 0xFF");
        const FrameId list = List();
        // The header takes the code just before its rows; FillRows depends on that order to find
        // them again.
        const uint32_t headerCode = m_itemCount++;
        if (list)
            CtlFrameListAddItem(list, 0x300, headerCode, StoreSkillGroupHeaderProc, profession);
        m_headers[chapter][profession] = true;
        TArray<StoreSkillEntry>& group = m_groups[chapter][profession];
        TArray<uint32_t> skills;
        uint32_t coreCount = 0;
        // Appends one chapter's skills for this profession and answers how many there were. The
        // scratch array is emptied first because StoreSkillsOf only adds to it.
        auto append = [&](uint32_t ofChapter) {
            skills.SetCount(0);
            StoreSkillsOf(ofChapter, profession, &skills);
            for (uint32_t skillId : skills) {
                StoreSkillEntry entry{};
                // The pack's chapter is stored even for core skills read from chapter 0, since the
                // group and its decode tag are keyed by the pack's chapter.
                entry.chapter = chapter;
                entry.profession = profession;
                entry.skillId = skillId;
                group.Add(entry);
            }
            return skills.Count();
        };
        if (core)
            coreCount = append(0);
        append(chapter);
        const uint32_t n = group.Count();
        // Two skills share a row, rounded up: 5 skills make 3 rows. The rows start blank and are
        // filled later by FillRows.
        for (uint32_t row = 0; row < (n + 1) / 2; ++row)
            if (list)
                CtlFrameListAddItem(list, 0x300, m_itemCount++, StoreSkillRowProc, 0);
        // Names are requested only after the group holds all its entries, because
        // StoreSkillGroupName judges completeness by the entries present.
        for (const StoreSkillEntry& entry : group) {
            ASSERT_TEXT(entry.skillId < 0xFFFF, "skillId < 0xFFFF");
            // Skill id in bits 0 to 15, profession in 16 to 23, chapter from 24 up.
            // OnFrameTextDecoded must take it apart the same way.
            const uintptr_t tag = entry.skillId | profession << 16 | chapter << 24;
            FrameDecodeText(m_frameId, TextEncodeId(ConstSkillGetData(entry.skillId)->nameTextId),
                            tag);
        }
        // An empty group of a pack without core skills hides its header rather than removing it,
        // so its code stays used and the numbering in FillRows still fits.
        if (!core && !n && list)
            CtlFrameListShowItem(list, headerCode, false);
        return coreCount;
    }

    // Finds the rows by counting codes again in the order Build gave them out: groups by rising
    // profession, each a header and then its rows. Groups of 5 and 2 skills give header 0, rows 1
    // to 3, header 4 and row 5. Any change to the order of adding items must be made here too.
    void FillRows() {
        const FrameId list = List();
        if (!list)
            return;
        uint32_t code = 0;
        for (uint32_t chapter = 0; chapter < STORE_SKILL_CHAPTERS; ++chapter) {
            for (uint32_t profession = 0; profession < STORE_SKILL_PROFESSIONS; ++profession) {
                // An empty group still owns a header code, which its entry count alone would not
                // show.
                if (m_headers[chapter][profession])
                    ++code;
                const TArray<StoreSkillEntry>& group = m_groups[chapter][profession];
                for (uint32_t i = 0; i < group.Count(); i += 2) {
                    // Zeroed so that an odd last skill leaves the second entry with skill id 0,
                    // which the row treats as an empty slot.
                    StoreSkillEntry pair[2] = {};
                    pair[0] = group[i];
                    if (i + 1 < group.Count())
                        pair[1] = group[i + 1];
                    if (const FrameId row = FrameGetChild(list, code))
                        FrameSendMsg(row, STORE_SKILL_ROW_MSG_SET,
                                     reinterpret_cast<uintptr_t>(pair), 0);
                    // Advances even when the row frame was not found, to keep later rows matched
                    // to their groups.
                    ++code;
                }
            }
        }
    }

    // The code the next list item gets; restarts at 0 whenever the list is cleared.
    uint32_t m_itemCount = 0;
    // Marks the groups whose header was added in the current build, including empty and hidden
    // ones.
    bool m_headers[STORE_SKILL_CHAPTERS][STORE_SKILL_PROFESSIONS] = {};
    TArray<StoreSkillEntry> m_groups[STORE_SKILL_CHAPTERS][STORE_SKILL_PROFESSIONS];
};

// ---------------------------------------------------------------------------
// Group header

class CStoreSkillGroupHeader : public CUiCtlInstance {
public:
    // p1 points to the creation value, here the profession passed by AddGroup. A missing or
    // out-of-range value falls back to the first title.
    void OnFrameCreate(uintptr_t p1) override {
        const uintptr_t profession = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
        const uint32_t text =
            kSkillProfessionTitles[profession < STORE_SKILL_PROFESSIONS ? profession : 0];
        if (const FrameId title =
                FrameCreate(m_frameId, 0x300, 0, CtlTextProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(text)), nullptr))
            FrameSetTextStyle(title, 8);
        if (const FrameId icon = FrameCreate(m_frameId, 0x300, 1, CtlImgProc, 0, nullptr)) {
            const float size[2] = {16, 16};
            FrameSetSize(icon, size);
        }
    }

    // The title goes one font height below the top, and the 16 by 16 icon is placed after it from
    // the same margins.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float font = FrameGetDefaultFontHeight();
        float margins[4] = {0, 0, layout->clientWidth, layout->clientHeight};
        FrameMarginsInset(font, FRAME_MARGINS_TOP, margins);
        SkillListPlace(FrameGetChild(m_frameId, 0),
                       FRAME_MARGINS_TAKE_HEIGHT | FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE,
                       margins);
        FrameMarginsInset(font / 2, FRAME_MARGINS_LEFT, margins);
        FrameMarginsInset(font / 2, FRAME_MARGINS_RIGHT, margins);
        SkillListPlace(FrameGetChild(m_frameId, 1), FRAME_MARGINS_TOP | FRAME_MARGINS_CENTRE,
                       margins, 16, 16);
    }

    // Takes the full width offered. The height is the title's plus two font heights: a title of 14
    // with a font of 12 gives 38. Without a title only the two font heights remain.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float size[2] = {0, 0};
        if (const FrameId title = FrameGetChild(m_frameId, 0)) {
            const float available[2] = {calc->availableWidth, calc->availableHeight};
            FrameCalcSize(title, available, size);
        }
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = size[1] + 2 * FrameGetDefaultFontHeight();
    }
};

// ---------------------------------------------------------------------------
// Skill row

class CStoreSkillRow : public CUiCtlInstance {
public:
    // The get message copies the slots' state out; with no p2 it is still handled but writes
    // nothing.
    static bool OnOwnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2, uint32_t* result) {
        *result = 0;
        if (!hdr->param || !*hdr->param)
            return false;
        auto* self = Ptr<CStoreSkillRow>(*hdr);
        if (hdr->msgId == STORE_SKILL_ROW_MSG_SET) {
            self->Set(reinterpret_cast<const StoreSkillEntry*>(p1));
            return true;
        }
        if (hdr->msgId == STORE_SKILL_ROW_MSG_GET) {
            if (auto* state = reinterpret_cast<StoreSkillRowState*>(p2))
                for (int i = 0; i < 2; ++i) {
                    state->skillId[i] = self->m_slots[i].skillId;
                    state->iconReady[i] = self->m_slots[i].ready;
                }
            return true;
        }
        return false;
    }

    // Text children 0 and 1 match the slot indexes. The tick is registered because icon files can
    // become ready after the row was filled, and OnFrameTick polls for them.
    void OnFrameCreate(uintptr_t /*p1*/) override {
        for (uint32_t code = 0; code < 2; ++code)
            FrameCreate(m_frameId, 0x300, code, CtlTextProc, 0, nullptr);
        FrameRegisterMsg(m_frameId, FRAME_MSG_TICK);
    }

    // Checks only filled slots whose icon was not ready yet. Once set, ready stays set until the
    // next Set, so the content is cleared once per icon and not on every tick.
    void OnFrameTick(uintptr_t /*p1*/) override {
        for (Slot& slot : m_slots) {
            if (slot.skillId && !slot.ready && IconReady(slot.skillId)) {
                slot.ready = true;
                FrameContentClear(m_frameId);
            }
        }
    }

    // Draws each ready icon at the left of its half. With client {0, 0, 300, 50} and a half font
    // of 6, the second slot has x 150 and top 44, giving the rectangle {150, 12, 182, 44}.
    void OnFrameDraw(uintptr_t p1) override {
        const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
        if (!draw || !(draw->invalidLayers & 0x2))
            return;
        const float half = (draw->client[2] - draw->client[0]) / 2;
        for (uint32_t i = 0; i < 2; ++i) {
            const Slot& slot = m_slots[i];
            // An icon still loading is skipped together with its overlay; OnFrameTick clears the
            // content when its file arrives.
            if (!slot.skillId || !slot.ready)
                continue;
            const float x = draw->client[0] + float(i) * half;
            const float top = draw->client[3] - SkillListHalfFont();
            const float rect[4] = {x, top - kIcon, x + kIcon, top};
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UiGetSkillIconFileId(slot.skillId, true), path);
            const float dims[2] = {64, 64};
            const float pos[2] = {0, 0};
            FrameContentAddArt(m_frameId, rect, path, dims, pos, dims, 0, 0, 1, nullptr);
            // The frame of the icon, and the elite mark over it.
            FileIdToPath(STORE_SKILL_OVERLAY_ART, path);
            const float sheet[2] = {256, 128};
            const float cell[2] = {56, 56};
            FrameContentAddArt(m_frameId, rect, path, sheet, pos, cell, 0, 0, 1, nullptr);
            if (ConstSkillGetData(slot.skillId)->flags & CONST_SKILL_FLAG_ONE_PER_BAR) {
                // Two cells of 56 across, so the third image in the top row of the overlay sheet.
                const float elite[2] = {112, 0};
                FrameContentAddArt(m_frameId, rect, path, sheet, elite, cell, 0, 0, 1, nullptr);
            }
        }
    }

    // Each text starts past its icon and a half-font gap: at width 300 and half font 6 the second
    // begins at 150 + 6 + 32 = 188, while its icon ends at 182. These offsets must follow those in
    // OnFrameDraw.
    void OnFrameLayout(uintptr_t p1) override {
        const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
        const float half = layout->clientWidth / 2;
        const float h = SkillListHalfFont();
        for (uint32_t i = 0; i < 2; ++i) {
            float margins[4] = {float(i) * half, 0, float(i + 1) * half, layout->clientHeight};
            FrameMarginsInset(h, FRAME_MARGINS_BOTTOM, margins);
            FrameMarginsInset(h + kIcon, FRAME_MARGINS_LEFT, margins);
            SkillListPlace(FrameGetChild(m_frameId, i), FRAME_MARGINS_CENTRE | FRAME_MARGINS_LEFT,
                           margins);
        }
    }

    // The icon sets the least height, so a row whose texts are still empty already has room for
    // it. With texts of 14 and a half font of 6 the row is 32 + 12 = 44 high.
    void OnFrameCalcSize(uintptr_t p1) override {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        float tallest = kIcon;
        for (uint32_t i = 0; i < 2; ++i) {
            if (const FrameId text = FrameGetChild(m_frameId, i)) {
                const float available[2] = {calc->availableWidth / 2, calc->availableHeight};
                float size[2] = {0, 0};
                FrameCalcSize(text, available, size);
                tallest = std::max(tallest, size[1]);
            }
        }
        calc->outSize[0] = calc->availableWidth;
        calc->outSize[1] = tallest + 2 * SkillListHalfFont();
    }

private:
    static constexpr float kIcon = 32;

    // A skill id of 0 marks an empty slot; ready tells whether the icon's file can be drawn.
    struct Slot {
        uint32_t skillId = 0;
        bool ready = false;
    };

    // A skill without an icon file answers false, so its slot shows the name alone.
    static bool IconReady(uint32_t skillId) {
        const uint32_t file = UiGetSkillIconFileId(skillId, true);
        return file && StoreFileIsReady(file);
    }

    // Reads exactly two entries and overwrites both slots. Only the id is kept from an entry; the
    // name goes straight to the text child, as FillRows passes a local array.
    void Set(const StoreSkillEntry* entries) {
        if (!entries)
            return;
        for (uint32_t i = 0; i < 2; ++i) {
            Slot& slot = m_slots[i];
            slot.skillId = entries[i].skillId;
            // Readiness belongs to the previous skill's icon and has to be established again for
            // the new one.
            slot.ready = false;
            const FrameId text = FrameGetChild(m_frameId, i);
            if (!slot.skillId) {
                if (text)
                    CtlTextSetDecodedText(text, u"");
                continue;
            }
            // A file that is already there is used at once instead of waiting for the next tick.
            if (IconReady(slot.skillId)) {
                slot.ready = true;
                FrameContentClear(m_frameId);
            }
            if (text) {
                CtlTextSetDecodedText(text, entries[i].name);
                // The same flag decides the elite mark in OnFrameDraw, so colour and mark agree.
                CtlTextSetColor(
                    text, ConstSkillGetData(slot.skillId)->flags & CONST_SKILL_FLAG_ONE_PER_BAR
                              ? STORE_SKILL_ELITE_COLOR
                              : STORE_SKILL_NAME_COLOR);
            }
        }
    }

    Slot m_slots[2];
};

}  // namespace

uint32_t StoreSkillListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreSkillList>(hdr, p1, p2);
}

uint32_t StoreSkillGroupHeaderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreSkillGroupHeader>(hdr, p1, p2);
}

uint32_t StoreSkillRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return UiCtlInstanceProc<CStoreSkillRow>(hdr, p1, p2);
}

// The outputs are written only on a match; for any other item they keep the caller's values.
bool StoreSkillPack(uint32_t item, uint32_t* chapter, uint32_t* lastProfession, bool* core) {
    for (const SkillPack& pack : kSkillPacks) {
        if (pack.item == item) {
            *chapter = pack.chapter;
            *lastProfession = pack.lastProfession;
            *core = pack.core;
            return true;
        }
    }
    return false;
}

// Appends to the array without clearing it. The cursor starts at 0 and is handed back to the
// search on each call to continue the walk; one hidden flag is enough to leave a skill out.
void StoreSkillsOf(uint32_t chapter, uint32_t profession, TArray<uint32_t>* skills) {
    uint32_t cursor = 0;
    uint32_t skill = 0;
    while (CharCliSkillFindTemplate(chapter, profession, &cursor, &skill))
        if (!(ConstSkillGetData(skill)->flags & STORE_SKILL_HIDDEN_FLAGS))
            skills->Add(skill);
}

// Stores the name and tests completeness in a single pass, without stopping at the first match, so
// repeated ids are all named. An empty group counts as complete, and an id the group lacks changes
// no entry.
bool StoreSkillGroupName(TArray<StoreSkillEntry>* group, uint32_t skillId, const char16_t* name) {
    bool complete = true;
    for (StoreSkillEntry& entry : *group) {
        if (entry.skillId == skillId)
            StrCopy(entry.name, name, STORE_SKILL_NAME_CHARS);
        if (!entry.name[0])
            complete = false;
    }
    return complete;
}
