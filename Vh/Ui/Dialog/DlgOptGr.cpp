// The graphics page of the options window and its advanced panel: display
// mode, size, refresh rate, multisampling, interface scale and one quality
// slider, each applied to the device at once and stored; a change of the
// fullscreen size or rate, or a switch to fullscreen, waits in the settings
// time-out dialog and is reverted unless kept. See Vh/Ui/Dialog/Dlg.h.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// ---------------------------------------------------------------------------
// Shared

constexpr uint32_t OPTGR_COLOR = 0xffffeab8;
constexpr int32_t OPTGR_HEADER_STYLE = 8;
// Timer code of the deferred relayout. Both window classes test it in their timer case and leave a
// timer with another code unhandled.
constexpr uint32_t OPTGR_RELAYOUT_TIMER = 0;
// The mode metric of the fullscreen mode that says it cannot multisample.
constexpr uint32_t OPTGR_METRIC_NO_FULLSCREEN_AA = 2;
// The map's preferences the pages set.
constexpr uint32_t OPTGR_MAP_REFLECTIONS = 1;
constexpr uint32_t OPTGR_MAP_TERRAIN = 2;
constexpr uint32_t OPTGR_MAP_NO_LOD = 3;
constexpr uint32_t OPTGR_AV_SHADOWS = 0;
// The post-processing mask's anti-aliasing bit.
constexpr uint32_t OPTGR_MASK_FXAA = 0x20;

HGrDevice OptGrDevice() {
    return FrameGetDevice();
}

// True while post-processing is initialised and at least one effect bit is set. The initialised
// test comes first, so the parameters are not read from post-processing that has not been set up.
// A mask of 0 counts as stopped.
bool OptGrPostRunning() {
    return PostProcIsInitialized() && PostProcGetParams().enabledMask != 0;
}

// Starting is writing the mask of effects. With a mask of 0 this is the same call OptGrPostStop
// makes, so a caller that passes an empty mask leaves nothing running.
void OptGrPostStart(uint32_t mask) {
    PostProcSetEnabled(mask);
}

// Stopping clears the effect mask and does not tear anything down, so a later OptGrPostStart has
// just to write a mask again. It does nothing when post-processing was not initialised.
void OptGrPostStop() {
    if (PostProcIsInitialized())
        PostProcSetEnabled(0);
}

// A metric of the windowed and the fullscreen mode.
void OptGrSetBothModes(uint32_t metric, uint32_t value) {
    // Windowed and fullscreen mode hold separate metrics. Writing one alone would make the setting
    // change when the user switches between them.
    GrDeviceSetModeMetric(OptGrDevice(), GR_MODE_WINDOWED, metric, value);
    GrDeviceSetModeMetric(OptGrDevice(), GR_MODE_FULLSCREEN, metric, value);
}

// The text id is encoded and handed over as the creation parameter. The new frame is returned so
// that the caller can set a colour or text style on it.
FrameId OptGrLabel(FrameId parent, uint32_t code, const char16_t* name, uint32_t text,
                   uint32_t styles = 0) {
    return FrameCreate(parent, styles, code, CtlTextProc,
                       reinterpret_cast<uintptr_t>(TextEncodeId(text)), name);
}

// The entry whose data is the value, or CTL_DROPLIST_INDEX_NULL.
uint32_t OptGrFindData(FrameId list, uint32_t data) {
    // Linear search by item data, not by position: in a refresh list holding 0, 60 and 144, the
    // value 60 gives index 1. With duplicates the first entry wins.
    const uint32_t count = CtlDropListGetCount(list);
    for (uint32_t i = 0; i < count; ++i)
        if (CtlDropListGetItemData(list, i) == data)
            return i;
    return CTL_DROPLIST_INDEX_NULL;
}

// Selects the first entry with the value; no change when none has it.
void OptGrSelectByValue(FrameId list, uint32_t data) {
    const uint32_t index = OptGrFindData(list, data);
    if (index != CTL_DROPLIST_INDEX_NULL)
        CtlDropListSelect(list, index);
}

// The fallback covers a list with nothing selected, which can happen when a stored value has no
// entry, since OptGrSelectByValue then selects nothing.
uint32_t OptGrSelectedData(FrameId list, uint32_t fallback) {
    const uint32_t index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? fallback : CtlDropListGetItemData(list, index);
}

void OptGrRelayout(CCtlInstance* instance) {
    // OnLayout appends nodes to the layout, so the old ones must be cleared first or the children
    // would be placed twice. The frame is then told that its layout is stale and asked to run a
    // new one.
    instance->m_layout.Clear();
    instance->OnLayout(&instance->m_layout);
    FrameInvalidateLayout(instance->m_frameId);
    FrameRequestLayout(instance->m_frameId);
}

// The quality table: slider position -> the settings it stands for.
struct OptGrQuality {
    uint32_t terrain;
    uint32_t reflections;
    uint32_t shader;
    uint32_t shadows;
    // Runs against the other columns: the lowest level has 1 and the higher ones 0.
    uint32_t textureLod;
    uint32_t forcedFiltering;
    // Whether ApplyQuality starts or stops post-processing. Which effects run is not part of the
    // table; that comes from PrefGetPostProcessMask.
    bool postProcess;
    bool playerResolution;
};
// ApplyQuality writes a whole row; DlgOptGrQualityPosition goes the other way and finds the
// position from terrain, reflections, shadows and post-processing. A changed row may need that
// function changed too: the last row's reflections 3 and shadows 4 are the very pair it tests for
// position 3.
constexpr OptGrQuality OPTGR_QUALITY[DLG_GR_QUALITY_LEVELS] = {
    {1, 0, 1, 1, 1, 0, false, false},
    {2, 1, 2, 2, 0, 0, false, false},
    {3, 2, 3, 3, 0, 0, true, false},
    {3, 3, 3, 4, 0, 1, true, true},
};

// ---------------------------------------------------------------------------
// Advanced panel

struct AdvList {
    // Child code of the label. The layout finds it as 1 + row, so the codes must run from 1
    // without gaps.
    uint32_t label;
    uint32_t list;
    const char16_t* labelName;
    const char16_t* listName;
    uint32_t text;
};
// The order is tied to the child codes. OnLayout pairs label 1 + row with list
// DLG_GR_ADV_CHILD_TERRAIN + row, so the third line here, label 3, must belong to the list code
// two above the terrain list.
constexpr AdvList ADV_LISTS[] = {
    {1, DLG_GR_ADV_CHILD_TERRAIN, u"TxtTerrainQlty", u"CboTerrainQlty", 1388},
    {2, DLG_GR_ADV_CHILD_REFLECTIONS, u"TxtReflectQlty", u"CboReflectQlty", 1383},
    {3, DLG_GR_ADV_CHILD_TEXTURE, u"TxtTextureQlty", u"CboTextureQlty", 1406},
    {4, DLG_GR_ADV_CHILD_SHADOWS, u"TxtShadowQlty", u"CboShadowQlty", 1400},
    {5, DLG_GR_ADV_CHILD_SHADER, u"TxtShaderQlty", u"CboShaderQlty", 44168},
    {6, DLG_GR_ADV_CHILD_FPS, u"TxtFps", u"CboFpsLimit", 78865},
};
struct AdvEntry {
    uint32_t text;
    // Stored as the item data of the list entry. Load searches for it and Apply writes it, so it
    // is the preference or metric value itself and not a position.
    uint32_t value;
};
constexpr AdvEntry ADV_TERRAIN[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr AdvEntry ADV_REFLECTIONS[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The values fall from 2 to 0 down the list, so an entry's position must not be used as its value:
// the first entry stands for 2.
constexpr AdvEntry ADV_TEXTURE[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr AdvEntry ADV_SHADOWS[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
constexpr AdvEntry ADV_SHADER[] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr AdvEntry ADV_FPS[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};

struct AdvCheck {
    uint32_t code;
    const char16_t* name;
    uint32_t text;
};
// The creation order of the boxes. Their place on the panel comes from ADV_BOX_ROWS, so a new box
// has to be entered in both tables, and its code must lie within the range OnNotify tests.
constexpr AdvCheck ADV_CHECKS[] = {
    {DLG_GR_ADV_CHILD_FILTERING, u"ChkForceFiltering", 73189},
    {DLG_GR_ADV_CHILD_HD_UI, u"ChkHdUi", 79610},
    {DLG_GR_ADV_CHILD_POST_PROCESS, u"ChkPostProcess", 1365},
    {DLG_GR_ADV_CHILD_BLOOM, u"ChkBloomHD", 79608},
    {DLG_GR_ADV_CHILD_SSAO, u"ChkSsao", 79609},
    {DLG_GR_ADV_CHILD_VSYNC, u"ChkVsync", 1369},
    {DLG_GR_ADV_CHILD_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122},
    {DLG_GR_ADV_CHILD_NO_LOD, u"ChkNoLod", 78869},
};
// The rows of boxes below the grid, in order.
constexpr uint32_t ADV_BOX_ROWS[] = {
    DLG_GR_ADV_CHILD_VSYNC,        DLG_GR_ADV_CHILD_HD_UI,
    DLG_GR_ADV_CHILD_POST_PROCESS, DLG_GR_ADV_CHILD_BLOOM,
    DLG_GR_ADV_CHILD_SSAO,         DLG_GR_ADV_CHILD_FILTERING,
    DLG_GR_ADV_CHILD_NO_LOD,       DLG_GR_ADV_CHILD_PLAYER_RESOLUTION,
};
constexpr uint32_t ADV_LABEL_STYLE = 0x20000;
constexpr uint32_t ADV_BUTTON_STYLE = 0x440000;
constexpr uint32_t ADV_HEADER_TEXT = 1366;
constexpr uint32_t ADV_GAMMA_TEXT = 1368;
constexpr uint32_t ADV_AUTO_TEXT = 1367;
constexpr float ADV_LABEL_EXTRA = 25.0f;
constexpr float ADV_LABEL_MAX = 300.0f;
constexpr float ADV_ROW_GAP = 5.0f;
constexpr float ADV_INDENT = 3.0f;
// DlgOptGrGammaValue divides by a literal 1000, so the two must change together.
constexpr uint32_t ADV_GAMMA_RANGE = 1000;
// The slider position nearest below gamma 1.0: (1.0 - 0.5) / 3 * 1000 = 166.67, cut to 166.
constexpr int32_t ADV_GAMMA_AUTO = 166;
// Changed bits: the settings written only when changed.
constexpr uint32_t ADV_CHANGED_GAMMA = 0x1;
constexpr uint32_t ADV_CHANGED_SHADER = 0x2;
constexpr uint32_t ADV_CHANGED_TEXTURE = 0x4;
constexpr uint32_t ADV_CHANGED_VSYNC = 0x8;
// The four bits above combined; a new bit has to be added here, or AutoDetect would not write its
// setting.
constexpr uint32_t ADV_CHANGED_ALL = 0xf;

// The panel works in two directions. Load copies the state of the device, map and preferences into
// the controls. A user's change comes in through OnNotify, which marks the settings that need a
// mark, and Apply then writes the controls back and tells the page. The controls themselves hold
// the state in between; the class keeps just the changed bits and a pending flag.
class CDlgOptGrAdvanced : public CCtlInstance {
public:
    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        // One column: the header, seven rows of label and control, the check boxes, then the
        // button in an indented row.
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(DLG_GR_ADV_CHILD_HEADER, L::PLACE_START, L::PLACE_START, true);
        // One common minimum width for the labels makes the controls beside them start at the same
        // place. It is measured anew on each layout, since it depends on the label texts.
        const float width[2] = {LabelWidth(), 0.0f};
        // Six lists and the gamma slider as the seventh row. Both child codes are computed from
        // the row, which works because the codes of labels and of controls are consecutive and in
        // the same order.
        for (uint32_t row = 0; row < 7; ++row) {
            layout->AddSpace(ADV_ROW_GAP, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            L::SizeNode* label = layout->AddChild(1 + row, L::PLACE_START, L::PLACE_CENTER, true);
            label->SetDims(width, L::DIMS_MIN);
            layout->AddChild(DLG_GR_ADV_CHILD_TERRAIN + row, L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->End();
        }
        const uint32_t* rowsEnd = ADV_BOX_ROWS + sizeof(ADV_BOX_ROWS) / sizeof(ADV_BOX_ROWS[0]);
        for (const uint32_t* code = ADV_BOX_ROWS; code != rowsEnd; ++code) {
            layout->AddSpace(ADV_ROW_GAP, L::PLACE_START, L::PLACE_START);
            layout->AddChild(*code, L::PLACE_START, L::PLACE_START, true);
        }
        layout->AddSpace(ADV_ROW_GAP, L::PLACE_START, L::PLACE_START);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddSpace(ADV_INDENT, L::PLACE_START, L::PLACE_START);
        layout->AddChild(DLG_GR_ADV_CHILD_AUTO_DETECT, L::PLACE_START, L::PLACE_START, true);
        layout->End();
        layout->AddChild(DLG_GR_ADV_CHILD_INTERFACE, L::PLACE_START, L::PLACE_START, true);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY:
                *result = 0;
                return OnNotify(*reinterpret_cast<const FrameMsgNotify*>(p1));
            case FRAME_MSG_TIMER:
                if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != OPTGR_RELAYOUT_TIMER)
                    return false;
                // Cleared before the relayout, so that a size change reported during it can set
                // the timer again and is not lost.
                m_relayoutPending = false;
                OptGrRelayout(this);
                *result = 0;
                return true;
            // New texts have new widths, so the label column is measured again. The message is
            // reported as not handled, unlike the timer.
            case FRAME_MSG_LANGUAGE:
                OptGrRelayout(this);
                return false;
            // Sent by the page after its quality slider or multisample list has changed settings
            // that this panel shows.
            case DLG_GR_ADV_MSG_LOAD:
                Load();
                *result = 0;
                return true;
            default:
                return false;
        }
    }

    // Runs once after the instance exists. The lists must be created and filled before Load,
    // because Load selects entries by their data and finds nothing in an empty list.
    void Create() {
        const FrameId frame = m_frameId;
        const FrameId header =
            OptGrLabel(frame, DLG_GR_ADV_CHILD_HEADER, u"TxtHeader", ADV_HEADER_TEXT);
        FrameSetTextStyle(header, OPTGR_HEADER_STYLE);
        for (const AdvList& row : ADV_LISTS) {
            CtlTextSetColor(OptGrLabel(frame, row.label, row.labelName, row.text, ADV_LABEL_STYLE),
                            OPTGR_COLOR);
            FrameCreate(frame, 0, row.list, UiCtlDropListProc, 0, row.listName);
        }
        CtlTextSetColor(OptGrLabel(frame, DLG_GR_ADV_CHILD_GAMMA_LABEL, u"TxtGamma", ADV_GAMMA_TEXT,
                                   ADV_LABEL_STYLE),
                        OPTGR_COLOR);
        // A local whose address is the creation parameter: it lives just until Create returns, so
        // the slider has to take the range while it is being created.
        const CtlSliderRange range = {0, int32_t(ADV_GAMMA_RANGE)};
        FrameCreate(frame, 0, DLG_GR_ADV_CHILD_GAMMA, UiCtlSliderProc,
                    reinterpret_cast<uintptr_t>(&range), u"SliderGamma");
        // The counts are written by hand and Fill cannot check them, so each must match the length
        // of its table. A count too large reads past the end, one too small drops the last
        // entries.
        Fill(DLG_GR_ADV_CHILD_TERRAIN, ADV_TERRAIN, 3);
        Fill(DLG_GR_ADV_CHILD_REFLECTIONS, ADV_REFLECTIONS, 4);
        Fill(DLG_GR_ADV_CHILD_TEXTURE, ADV_TEXTURE, 3);
        Fill(DLG_GR_ADV_CHILD_SHADOWS, ADV_SHADOWS, 5);
        Fill(DLG_GR_ADV_CHILD_SHADER, ADV_SHADER, 3);
        Fill(DLG_GR_ADV_CHILD_FPS, ADV_FPS, 4);
        // A frame rate given as a parameter locks the list. Load still selects an entry in it, and
        // Apply still stores that entry as the preference.
        if (ParamGetValue(PARAM_VALUE_FPS))
            FrameEnable(Child(DLG_GR_ADV_CHILD_FPS), false);
        for (const AdvCheck& check : ADV_CHECKS)
            FrameCreate(frame, CTLBTN_STYLE_CHECK, check.code, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(TextEncodeId(check.text)), check.name);
        FrameCreate(frame, ADV_BUTTON_STYLE, DLG_GR_ADV_CHILD_AUTO_DETECT, UiCtlBtnProc,
                    reinterpret_cast<uintptr_t>(TextEncodeId(ADV_AUTO_TEXT)), u"BtnAutoDetect");
        // The interface line names the Direct3D 9 back end only, which this
        // platform never runs.
        Load();
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }
    void Fill(uint32_t code, const AdvEntry* entries, uint32_t count) {
        const FrameId list = Child(code);
        for (uint32_t i = 0; i < count; ++i)
            CtlDropListAddItem(list, TextEncodeId(entries[i].text), entries[i].value);
    }
    // Takes the widest natural size among the labels, from code 1 up to the gamma label, and adds
    // a margin. Codes without a child are skipped.
    float LabelWidth() const {
        float widest = 0.0f;
        for (uint32_t code = 1; code <= DLG_GR_ADV_CHILD_GAMMA_LABEL; ++code) {
            const FrameId label = Child(code);
            if (!label)
                continue;
            float size[2] = {};
            FrameCalcNaturalSize(label, size);
            widest = size[0] > widest ? size[0] : widest;
        }
        // A widest label of 180 gives 205; one of 290 would give 315 and is held at 300.
        widest += ADV_LABEL_EXTRA;
        return widest > ADV_LABEL_MAX ? ADV_LABEL_MAX : widest;
    }
    bool Checked(uint32_t code) const {
        return CtlBtnGetChecked(Child(code));
    }
    void SetChecked(uint32_t code, bool checked) {
        CtlBtnSetChecked(Child(code), checked);
    }

    // Fills the controls from the present state and writes no setting itself. A value without an
    // entry leaves its list's selection as it was.
    void Load() {
        HGrDevice device = OptGrDevice();
        const uint32_t fps = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
        // The list ends at 3, so a larger stored limit is shown as the last entry.
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_FPS), fps > 3 ? 3 : fps);
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_SHADER),
                           GrDeviceGetMetric(device, UI_METRIC_SHADER_QUALITY));
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_TEXTURE),
                           GrDeviceGetMetric(device, UI_METRIC_TEXTURE_LOD));
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_SHADOWS),
                           IAgentView::AvPrefGet(OPTGR_AV_SHADOWS));
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_TERRAIN), MapGetPref(OPTGR_MAP_TERRAIN));
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_REFLECTIONS), MapGetPref(OPTGR_MAP_REFLECTIONS));
        SetChecked(DLG_GR_ADV_CHILD_FILTERING, GrDeviceGetMetric(device, UI_METRIC_TEX_FILTER));
        SetChecked(DLG_GR_ADV_CHILD_HD_UI, PrefGetFlag(PREF_FLAG_HD_UI));
        // Taken from what is running, not from the preference. The box is therefore off when the
        // flag is set but the effect mask is 0.
        const bool running = OptGrPostRunning();
        SetChecked(DLG_GR_ADV_CHILD_POST_PROCESS, running);
        SetChecked(DLG_GR_ADV_CHILD_BLOOM, PrefGetFlag(PREF_FLAG_BLOOM));
        SetChecked(DLG_GR_ADV_CHILD_SSAO, PrefGetFlag(PREF_FLAG_SSAO));
        // The two effect boxes show their stored state even while post-processing is off, but
        // cannot be changed then.
        FrameEnable(Child(DLG_GR_ADV_CHILD_BLOOM), running);
        FrameEnable(Child(DLG_GR_ADV_CHILD_SSAO), running);
        SetChecked(DLG_GR_ADV_CHILD_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION));
        SetChecked(DLG_GR_ADV_CHILD_VSYNC, GrDeviceGetMetric(device, UI_METRIC_VERTICAL_SYNC));
        SetChecked(DLG_GR_ADV_CHILD_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD));
        // Read from the fullscreen mode in either mode; Apply writes gamma to both alike.
        const uint32_t metric = GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, UI_METRIC_GAMMA);
        // The metric is gamma in units of 1/65536: 65536 is 1.0 and 98304 is 1.5. A metric of 0 is
        // read as 1.0.
        const double gamma = metric ? double(metric) / 65536.0 : 1.0;
        // The inverse of DlgOptGrGammaValue, which maps 0 to 1000 onto gamma 0.5 to 3.5. Gamma 1.5
        // gives (1.5 - 0.5) / 3 * 1000 = 333.3, and the slider gets 333.
        double position = (gamma - 0.5) / 3.0 * double(ADV_GAMMA_RANGE);
        // Gamma outside 0.5 to 3.5 goes to the nearer end: 0.25 would give -83.3 and is shown as
        // 0.
        position = position < 0.0 ? 0.0 : position > ADV_GAMMA_RANGE ? ADV_GAMMA_RANGE : position;
        CtlSliderSetValue(Child(DLG_GR_ADV_CHILD_GAMMA), int32_t(position));
    }

    // Writes the controls to the device, map and preferences in one pass, whichever of them
    // changed. Shader, texture, vertical sync and gamma are skipped unless their bit is set:
    // ticking the bloom box, for instance, leaves those four as they are.
    void Apply() {
        PrefSetEnum(PREF_ENUM_FPS_LIMIT, OptGrSelectedData(Child(DLG_GR_ADV_CHILD_FPS), 0));
        UiSetFrameLimit(0);
        if (m_changed & ADV_CHANGED_SHADER) {
            const uint32_t shader = OptGrSelectedData(Child(DLG_GR_ADV_CHILD_SHADER), 3);
            OptGrSetBothModes(UI_METRIC_SHADER_QUALITY, shader);
            PrefSetEnum(PREF_ENUM_SHADER_QUALITY, shader);
        }
        const uint32_t shadows = OptGrSelectedData(Child(DLG_GR_ADV_CHILD_SHADOWS), 0);
        IAgentView::AvPrefSet(OPTGR_AV_SHADOWS, shadows);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, shadows);
        // The fallback is 1, not 0 as for shadows and reflections, because 1 is the lowest value
        // this list offers. A stored 0 or 4 has no entry here.
        const uint32_t terrain = OptGrSelectedData(Child(DLG_GR_ADV_CHILD_TERRAIN), 1);
        MapSetPref(OPTGR_MAP_TERRAIN, terrain);
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, terrain);
        const uint32_t reflections = OptGrSelectedData(Child(DLG_GR_ADV_CHILD_REFLECTIONS), 0);
        MapSetPref(OPTGR_MAP_REFLECTIONS, reflections);
        PrefSetEnum(PREF_ENUM_REFLECTIONS, reflections);
        const bool noLod = Checked(DLG_GR_ADV_CHILD_NO_LOD);
        MapSetPref(OPTGR_MAP_NO_LOD, noLod ? 1 : 0);
        PrefSetFlag(PREF_FLAG_NO_LOD, noLod ? 1 : 0);
        if (m_changed & ADV_CHANGED_TEXTURE) {
            const uint32_t lod = OptGrSelectedData(Child(DLG_GR_ADV_CHILD_TEXTURE), 0);
            OptGrSetBothModes(UI_METRIC_TEXTURE_LOD, lod);
            PrefSetValue(PREF_VALUE_TEXTURE_LOD, lod);
        }
        // Written without a changed bit, to both modes each time. The check state is turned into 0
        // or 1 for metric and preference.
        const uint32_t filtering = Checked(DLG_GR_ADV_CHILD_FILTERING) ? 1 : 0;
        OptGrSetBothModes(UI_METRIC_TEX_FILTER, filtering);
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, filtering);
        ApplyPostProcessing();
        if (m_changed & ADV_CHANGED_VSYNC) {
            const uint32_t vsync = Checked(DLG_GR_ADV_CHILD_VSYNC) ? 1 : 0;
            OptGrSetBothModes(UI_METRIC_VERTICAL_SYNC, vsync);
            PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, vsync);
        }
        // The bit matters because the slider is coarser than the metric. A metric of 65536 is
        // shown as 166, and writing 166 back would store 65404, so without the bit any other
        // change on the panel would shift the gamma.
        if (m_changed & ADV_CHANGED_GAMMA) {
            const int32_t position = CtlSliderGetValue(Child(DLG_GR_ADV_CHILD_GAMMA));
            const uint32_t value = DlgOptGrGammaValue(position);
            OptGrSetBothModes(UI_METRIC_GAMMA, value);
            PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, value);
        }
        PrefSetFlag(PREF_FLAG_HD_UI, Checked(DLG_GR_ADV_CHILD_HD_UI) ? 1 : 0);
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION,
                    Checked(DLG_GR_ADV_CHILD_PLAYER_RESOLUTION) ? 1 : 0);
        // From here on the controls and the settings agree, so the next Apply starts with no
        // marks.
        m_changed = 0;
        // The page answers with SelectCurrent, which moves its quality slider and rebuilds the
        // multisample rows to fit the new settings.
        FrameNotifyParent(m_frameId, DLG_GR_ADV_NOTIFY_APPLIED, 0, 0);
    }

    // The boxes of the effects follow the post-processing box; their states
    // are stored only while it is on.
    void ApplyPostProcessing() {
        const bool on = Checked(DLG_GR_ADV_CHILD_POST_PROCESS);
        // Read before the effect flags are stored, so that it can be compared with the mask after
        // them to see whether the set of effects changed.
        const uint32_t before = PrefGetPostProcessMask();
        FrameEnable(Child(DLG_GR_ADV_CHILD_BLOOM), on);
        FrameEnable(Child(DLG_GR_ADV_CHILD_SSAO), on);
        // While post-processing is being switched off the effect flags keep their values, so the
        // choice is still there when it is switched on again.
        if (on) {
            PrefSetFlag(PREF_FLAG_BLOOM, Checked(DLG_GR_ADV_CHILD_BLOOM) ? 1 : 0);
            PrefSetFlag(PREF_FLAG_SSAO, Checked(DLG_GR_ADV_CHILD_SSAO) ? 1 : 0);
        }
        const uint32_t after = PrefGetPostProcessMask();
        if (on) {
            // A changed set of effects is applied by stopping and starting with the new mask. With
            // an unchanged mask, running post-processing is left alone, so changing an unrelated
            // setting does not restart it.
            if (after != before)
                OptGrPostStop();
            if (!OptGrPostRunning())
                OptGrPostStart(after);
        } else if (OptGrPostRunning()) {
            OptGrPostStop();
        }
        PrefSetFlag(PREF_FLAG_POST_PROCESS, on ? 1 : 0);
        MapApplyTerrainPrefs();
    }

    // Puts recommended values for the device's capabilities into the controls and then applies
    // them like a user's change. The shader and frame limit lists are not touched here and keep
    // their selection.
    void AutoDetect() {
        const PrefRecommendedGraphics r =
            PrefGetRecommendedGraphics(GrDeviceGetMetric(OptGrDevice(), GR_METRIC_CAPS));
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_SHADOWS), r.shadows);
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_TERRAIN), r.terrain);
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_REFLECTIONS), r.reflections);
        OptGrSelectByValue(Child(DLG_GR_ADV_CHILD_TEXTURE), r.textureLod);
        SetChecked(DLG_GR_ADV_CHILD_FILTERING, r.forcedFiltering != 0);
        SetChecked(DLG_GR_ADV_CHILD_POST_PROCESS, r.postProcess != 0);
        // A single recommendation sets both effect boxes. Apply stores them just when the
        // post-processing box is on as well.
        SetChecked(DLG_GR_ADV_CHILD_BLOOM, r.bloomSsao != 0);
        SetChecked(DLG_GR_ADV_CHILD_SSAO, r.bloomSsao != 0);
        SetChecked(DLG_GR_ADV_CHILD_VSYNC, true);
        SetChecked(DLG_GR_ADV_CHILD_HD_UI, true);
        SetChecked(DLG_GR_ADV_CHILD_PLAYER_RESOLUTION, false);
        SetChecked(DLG_GR_ADV_CHILD_NO_LOD, false);
        CtlSliderSetValue(Child(DLG_GR_ADV_CHILD_GAMMA), ADV_GAMMA_AUTO);
        // Setting the controls here does not mark anything by itself, so the bits are set by hand;
        // otherwise Apply would leave out texture, vertical sync and gamma. The shader bit is set
        // too, which writes the shader entry already selected.
        m_changed = ADV_CHANGED_ALL;
        Apply();
    }

    // Sorts by child code: size changes first, then boxes, button, slider and lists. A handled
    // change ends in Apply; a notification of another kind is returned as not handled.
    bool OnNotify(const FrameMsgNotify& notify) {
        const uint32_t code = notify.childCode;
        if (notify.notifyId == FRAME_NOTIFY_RECT_CHANGED && code < DLG_GR_ADV_CHILD_TERRAIN) {
            // Several labels can change size in a row, for example after a new language. The first
            // one sets a timer of zero delay and the rest find the flag set, so one relayout
            // serves them together.
            if (!m_relayoutPending) {
                m_relayoutPending = true;
                FrameSetTimer(m_frameId, OPTGR_RELAYOUT_TIMER, 0.0f);
            }
            return true;
        }
        // A range test: the box codes must be consecutive from the filtering box to the no-LOD
        // box. A box with a code outside would be drawn but would not apply.
        if (code >= DLG_GR_ADV_CHILD_FILTERING && code <= DLG_GR_ADV_CHILD_NO_LOD) {
            if (notify.notifyId != CTLBTN_NOTIFY_CHECKED &&
                notify.notifyId != CTLBTN_NOTIFY_UNCHECKED)
                return false;
            if (code == DLG_GR_ADV_CHILD_VSYNC)
                m_changed |= ADV_CHANGED_VSYNC;
            Apply();
            return true;
        }
        if (code == DLG_GR_ADV_CHILD_AUTO_DETECT) {
            if (notify.notifyId != CTLBTN_NOTIFY_CLICKED)
                return false;
            AutoDetect();
            return true;
        }
        if (code == DLG_GR_ADV_CHILD_GAMMA) {
            if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED)
                return false;
            m_changed |= ADV_CHANGED_GAMMA;
            Apply();
            return true;
        }
        // The lists also form one range of codes, from terrain to the frame limit. Anything else
        // that gets this far is not handled.
        if (code < DLG_GR_ADV_CHILD_TERRAIN || code > DLG_GR_ADV_CHILD_FPS ||
            notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
            return false;
        if (code == DLG_GR_ADV_CHILD_TEXTURE)
            m_changed |= ADV_CHANGED_TEXTURE;
        else if (code == DLG_GR_ADV_CHILD_SHADER)
            m_changed |= ADV_CHANGED_SHADER;
        Apply();
        return true;
    }

    // ADV_CHANGED bits gathered since the last Apply, which clears them.
    uint32_t m_changed = 0;
    // True from the setting of the relayout timer until it fires, so that no second one is set
    // meanwhile.
    bool m_relayoutPending = false;
};

// ---------------------------------------------------------------------------
// Graphics page

struct ResolutionEntry {
    uint32_t mode;  // GR_MODE_FULLSCREEN or GR_MODE_WINDOWED
    // For a window the value of the borderless metric, 0 to 2, also used as index into
    // OPTGR_WINDOWED_TEXTS; 0 for fullscreen entries.
    uint32_t windowStyle;
    uint32_t width;
    uint32_t height;
    // Index of this entry's first rate in m_refreshRates. Its rates are the refreshCount values
    // from there on; BuildResolutionList gives each entry at least one.
    uint32_t refreshStart;
    uint32_t refreshCount;
};

constexpr uint32_t OPTGR_WINDOWED_TEXTS[3] = {1351, 78864, 100267};
constexpr uint32_t OPTGR_TEXT_SIZE = 1352;
constexpr uint32_t OPTGR_TEXT_RATE_DEFAULT = 1355;
constexpr uint32_t OPTGR_TEXT_RATE = 1354;
constexpr uint32_t OPTGR_TEXT_HEADER = 1349;
constexpr uint32_t OPTGR_TEXT_TIMEOUT = 1373;
constexpr uint32_t OPTGR_TEXT_KEEP = 1374;
constexpr uint32_t OPTGR_TEXT_REVERT = 30;
constexpr uint32_t OPTGR_TEXT_OK = 23;
constexpr uint32_t OPTGR_TEXT_DPI = 79619;
constexpr uint32_t OPTGR_TIMEOUT_STYLE = 32;
constexpr uint32_t OPTGR_FAILED_STYLE = 0x88020;
constexpr uint32_t OPTGR_HIGH_TEXT_STYLE = 0x8000;
constexpr float OPTGR_LABEL_WIDTH = 300.0f;
constexpr float OPTGR_SLIDER_WIDTH = 300.0f;
constexpr float OPTGR_ROW_GAP = 4.0f;
constexpr float OPTGR_MOBILE_MARGIN = 24.0f;
// Display modes from the device are taken within these sizes only (as
// start-up takes them); a runaway enumeration stops.
constexpr uint32_t OPTGR_MODE_SIZE_MAX = 16384;
constexpr uint32_t OPTGR_MODE_ENUM_MAX = 4096;
// Sizes the list offers: above 799 x 599 with more than 23 colour bits.
constexpr uint32_t OPTGR_MIN_WIDTH = 800;
constexpr uint32_t OPTGR_MIN_HEIGHT = 600;
constexpr uint32_t OPTGR_MIN_BITS = 24;
// The scale list wants at least this screen.
constexpr uint32_t OPTGR_SCALE_MIN_WIDTH = 801;
constexpr uint32_t OPTGR_SCALE_MIN_HEIGHT = 601;

struct OptGrMultisampleRow {
    // The row's own number, not the device's level: 0 is off, 1 is the FXAA effect, and 2 to 5 are
    // device levels 1 to 4.
    uint32_t value;
    // Bits of the device's capabilities metric that must be present for the row to be offered; 0
    // asks for nothing.
    uint32_t caps;
    uint32_t text;
};
constexpr OptGrMultisampleRow OPTGR_MULTISAMPLE[DLG_GR_MULTISAMPLE_ROWS] = {
    {0, 0, 1360},    {1, 0x40000, 79607}, {2, 1024, 1361},
    {3, 2048, 1362}, {4, 4096, 1363},     {5, 8192, 100268},
};

struct OptGrScale {
    uint32_t text;
    // The interface size as the frame layer takes it, starting at -1. As list data it is kept as
    // uint32_t, so -1 has to be cast the same way when searched for.
    int32_t value;
};
constexpr OptGrScale OPTGR_SCALES[] = {{1397, -1}, {1396, 0},  {1398, 1},
                                       {1399, 2},  {79617, 3}, {79618, 4}};

// A listed mode kept for the list: its size and rate.
struct OptGrMode {
    uint32_t width;
    uint32_t height;
    uint32_t rate;
};

// Strict order by width, then height, then rate. It puts the rates of a size next to each other
// with rate 0 in front, which BuildResolutionList relies on to group them and drop duplicates.
bool OptGrModeBefore(const OptGrMode& a, const OptGrMode& b) {
    if (a.width != b.width)
        return a.width < b.width;
    if (a.height != b.height)
        return a.height < b.height;
    return a.rate < b.rate;
}

// The lists are the model here: Apply reads the selected rows and brings the device and
// preferences in line with them. Keep stores the row numbers of the last accepted state in the
// lists' user data, and Revert selects those rows and applies them again. A change that needs
// confirming goes through ApplyAndConfirm, which delays Keep until the user agrees.
class CDlgOptGr : public CCtlInstance {
public:
    CDlgOptGr() {
        m_refreshRates.SetChunkSize(64);
        m_resolutions.SetChunkSize(10);
    }

    void OnLayout(Ui::CLayout* layout) override {
        using L = Ui::CLayout;
        const bool mobile = ClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        if (mobile)
            layout->AddSpace(OPTGR_MOBILE_MARGIN, L::PLACE_START, L::PLACE_START);
        layout->BeginColumn(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(DLG_GR_CHILD_HEADER, L::PLACE_START, L::PLACE_START, true);
        // Pairs of label code and list code, from top to bottom. The labels 4 to 6 belong to the
        // quality slider and are placed below.
        const uint32_t rows[4][2] = {{1, DLG_GR_CHILD_RESOLUTION},
                                     {2, DLG_GR_CHILD_REFRESH},
                                     {3, DLG_GR_CHILD_MULTISAMPLE},
                                     {7, DLG_GR_CHILD_SCALE}};
        const float width[2] = {OPTGR_LABEL_WIDTH, 0.0f};
        for (const auto& row : rows) {
            layout->AddSpace(OPTGR_ROW_GAP, L::PLACE_START, L::PLACE_START);
            layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
            L::SizeNode* label = layout->AddChild(row[0], L::PLACE_START, L::PLACE_CENTER, true);
            label->SetDims(width, L::DIMS_MIN);
            layout->AddChild(row[1], L::PLACE_FILL, L::PLACE_CENTER, true);
            layout->End();
        }
        layout->AddSpace(OPTGR_ROW_GAP, L::PLACE_START, L::PLACE_START);
        layout->AddChild(DLG_GR_CHILD_DPI, L::PLACE_START, L::PLACE_START, true);
        layout->AddSpace(OPTGR_ROW_GAP, L::PLACE_START, L::PLACE_START);
        layout->AddChild(4, L::PLACE_START, L::PLACE_START, true);
        layout->BeginRow(L::PLACE_FILL, L::PLACE_START, true);
        layout->AddChild(5, L::PLACE_START, L::PLACE_CENTER, true);
        // The slider as wide as the lists above it, the high end's text after it.
        const float sliderMin[2] = {OPTGR_SLIDER_WIDTH, 0.0f};
        layout->AddChild(DLG_GR_CHILD_QUALITY, L::PLACE_START, L::PLACE_CENTER, true)
            ->SetDims(sliderMin, L::DIMS_MIN);
        layout->AddChild(6, L::PLACE_START, L::PLACE_CENTER, true);
        layout->End();
        layout->AddSpace(OPTGR_ROW_GAP, L::PLACE_START, L::PLACE_START);
        layout->AddChild(DLG_GR_CHILD_ADVANCED, L::PLACE_FILL, L::PLACE_START, true);
        layout->End();
        if (mobile)
            layout->AddSpace(OPTGR_MOBILE_MARGIN, L::PLACE_START, L::PLACE_START);
        layout->End();
    }

    bool OnMessage(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t, uint32_t* result) override {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY:
                *result = 0;
                return OnNotify(*reinterpret_cast<const FrameMsgNotify*>(p1));
            // Same scheme as in the advanced panel: OnNotify sets a timer of zero delay, and the
            // relayout runs once when it fires.
            case FRAME_MSG_TIMER:
                if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != OPTGR_RELAYOUT_TIMER)
                    return false;
                m_relayoutPending = false;
                OptGrRelayout(this);
                *result = 0;
                return true;
            case FRAME_MSG_LANGUAGE:
                OptGrRelayout(this);
                return false;
            case FRAME_MSG_SCREEN_CHANGED:
                // The frame layer tells a change of the window's state here
                // too: the multisample rows depend on the mode.
                UpdateScale();
                BuildMultisampleList();
                return false;
            default:
                return false;
        }
    }

    // The order counts: the lists exist before they are filled, SelectCurrent needs the resolution
    // entries, and Keep needs the selections. Change messages are registered last, when there is
    // something for their handlers to update.
    void Create() {
        const FrameId frame = m_frameId;
        FrameSetTextStyle(OptGrLabel(frame, DLG_GR_CHILD_HEADER, u"TxtHeader", OPTGR_TEXT_HEADER),
                          OPTGR_HEADER_STYLE);
        OptGrLabel(frame, 1, u"TxtResolution", 1350);
        FrameCreate(frame, 0, DLG_GR_CHILD_RESOLUTION, UiCtlDropListProc, 0, u"DropResolution");
        OptGrLabel(frame, 2, u"TxtRefresh", 1353);
        FrameCreate(frame, 0, DLG_GR_CHILD_REFRESH, UiCtlDropListProc, 0, u"DropRefresh");
        OptGrLabel(frame, 3, u"TxtMultiSample", 1364);
        FrameCreate(frame, 0, DLG_GR_CHILD_MULTISAMPLE, UiCtlDropListProc, 0, u"DropMultiSample");
        OptGrLabel(frame, 7, u"TxtScale", 1395);
        FrameCreate(frame, 0, DLG_GR_CHILD_SCALE, UiCtlDropListProc, 0, u"DropScale");
        const FrameId dpi = FrameCreate(frame, CTLBTN_STYLE_CHECK, DLG_GR_CHILD_DPI, UiCtlBtnProc,
                                        reinterpret_cast<uintptr_t>(TextEncodeId(OPTGR_TEXT_DPI)),
                                        u"ChkDpiScaling");
        OptGrLabel(frame, 4, u"TxtQualityLabel", 1357);
        OptGrLabel(frame, 5, u"TxtQualityLow", 1358);
        OptGrLabel(frame, 6, u"TxtQualityHigh", 1359, OPTGR_HIGH_TEXT_STYLE);
        const CtlSliderRange range = {0, int32_t(DLG_GR_QUALITY_LEVELS - 1)};
        FrameCreate(frame, 0, DLG_GR_CHILD_QUALITY, UiCtlSliderProc,
                    reinterpret_cast<uintptr_t>(&range), u"SliderQuality");
        FrameCreate(frame, 0, DLG_GR_CHILD_ADVANCED, DlgOptGrAdvancedProc, 0, u"Advanced");
        // Stops if the frame did not survive the creation of its children; nothing below could be
        // set on it.
        if (!FrameIsValid(frame))
            return;
        CtlBtnSetChecked(dpi, PrefGetFlag(PREF_FLAG_DPI_SCALING) != 0);
        FillScaleList();
        BuildResolutionList();
        SelectCurrent();
        Keep();
        FrameRegisterMsg(frame, FRAME_MSG_LANGUAGE);
        FrameRegisterMsg(frame, FRAME_MSG_SCREEN_CHANGED);
    }

    // Before each layout: the lists follow the device when its mode changed
    // elsewhere, and the present state is what a revert returns to.
    void BeforeLayout() {
        const uint32_t signature = DeviceSignature();
        // A differing signature means that mode, size, rate, multisampling or the post-processing
        // flag changed without the page's Apply. The page's own changes are recorded there and do
        // not lead here.
        if (signature != m_signature)
            SelectCurrent();
        // While the time-out dialog is open the new settings are not accepted yet. Keeping them
        // now would overwrite the rows a revert has to return to.
        if (!Child(DLG_GR_CHILD_TIMEOUT))
            Keep();
    }

private:
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_frameId, code);
    }

    // Folds the watched values into one number by multiplying by 31 and adding, so a change is
    // found with a single comparison. Values that should make the lists reload themselves have to
    // be added here.
    uint32_t DeviceSignature() const {
        HGrDevice device = OptGrDevice();
        const uint32_t mode = GrDeviceGetMode(device);
        uint32_t h = mode;
        const uint32_t metrics[] = {UI_METRIC_WIDTH, UI_METRIC_HEIGHT, UI_METRIC_BORDERLESS,
                                    UI_METRIC_REFRESH, UI_METRIC_MULTI_SAMPLE};
        for (uint32_t metric : metrics)
            h = h * 31u + GrDeviceGetMetric(device, metric);
        // The post-processing flag belongs to it because BuildMultisampleList offers the FXAA row
        // just while the flag is set.
        return h * 31u + (PrefGetFlag(PREF_FLAG_POST_PROCESS) ? 1u : 0u);
    }

    // --- lists

    void FillScaleList() {
        const FrameId list = Child(DLG_GR_CHILD_SCALE);
        const bool handheld = GcPlatformIsSteamDeck();
        for (const OptGrScale& scale : OPTGR_SCALES) {
            // The two largest sizes, 3 and 4, are not offered on the Steam Deck.
            if (handheld && scale.value >= 3)
                continue;
            CtlDropListAddItem(list, TextEncodeId(scale.text), uint32_t(scale.value));
        }
        OptGrSelectByValue(list, uint32_t(FrameGetInterfaceSize()));
        UpdateScale();
    }

    // The scale can be chosen from 801 x 601 pixels upwards and not with the mobile interface; at
    // 800 x 600 the list is disabled. It then shows its first row, whose value is -1, and the
    // interface size itself is not changed here.
    void UpdateScale() {
        HGrDevice device = OptGrDevice();
        const FrameId list = Child(DLG_GR_CHILD_SCALE);
        const bool enabled =
            GrDeviceGetMetric(device, UI_METRIC_WIDTH) >= OPTGR_SCALE_MIN_WIDTH &&
            GrDeviceGetMetric(device, UI_METRIC_HEIGHT) >= OPTGR_SCALE_MIN_HEIGHT &&
            !FrameIsMobileUi();
        FrameEnable(list, enabled);
        if (enabled)
            OptGrSelectByValue(list, uint32_t(FrameGetInterfaceSize()));
        else
            CtlDropListSelect(list, 0);
    }

    // Builds two arrays that belong together: m_resolutions, with the three window styles first
    // and the fullscreen sizes after them, and m_refreshRates, with the rates of each entry in one
    // run. The row number in the list equals the index in m_resolutions, on which Apply and Revert
    // depend.
    void BuildResolutionList() {
        m_resolutions.SetCount(0);
        m_refreshRates.SetCount(0);
        // The three windowed entries share rate slot 0, which holds the 0 added below. That leaves
        // them with one rate, so FillRefreshList has a row to show for them as well.
        for (uint32_t style = 0; style < 3; ++style)
            m_resolutions.Add(ResolutionEntry{GR_MODE_WINDOWED, style, 0, 0, 0, 1});
        m_refreshRates.Add(0);
        // Every size's rates start with 0 (the display's default).
        TArray<OptGrMode> modes;
        const uint32_t interfaceId = GrDeviceGetInterface(OptGrDevice());
        for (uint32_t index = 0; index < OPTGR_MODE_ENUM_MAX; ++index) {
            uint32_t width = 0, height = 0, bits = 0, rate = 0;
            if (!GrDeviceEnumMode(interfaceId, 0, index, &width, &height, &bits, &rate))
                break;
            if (bits < OPTGR_MIN_BITS || width < OPTGR_MIN_WIDTH || height < OPTGR_MIN_HEIGHT ||
                width > OPTGR_MODE_SIZE_MAX || height > OPTGR_MODE_SIZE_MAX)
                continue;
            // Each mode is entered twice, once with rate 0. Modes 1920 x 1080 at 60 and 144 give
            // the rates 0, 60, 0, 144; sorted they are 0, 0, 60, 144, and with the duplicate
            // dropped the size has 0, 60 and 144.
            modes.Add(OptGrMode{width, height, 0});
            modes.Add(OptGrMode{width, height, rate});
        }
        // By width, height and rate (insertion: the lists are short).
        for (unsigned i = 1; i < modes.Count(); ++i)
            for (unsigned j = i; j > 0 && OptGrModeBefore(modes[j], modes[j - 1]); --j) {
                const OptGrMode swap = modes[j];
                modes[j] = modes[j - 1];
                modes[j - 1] = swap;
            }
        for (unsigned i = 0; i < modes.Count(); ++i) {
            const OptGrMode& m = modes[i];
            const bool newSize =
                i == 0 || modes[i - 1].width != m.width || modes[i - 1].height != m.height;
            // The list is sorted, so a size differing from the one before opens a new entry. Its
            // rates start at the present end of m_refreshRates; being the first fullscreen size it
            // gets start 1, after the slot of the windowed entries.
            if (newSize) {
                m_resolutions.Add(ResolutionEntry{GR_MODE_FULLSCREEN, 0, m.width, m.height,
                                                  m_refreshRates.Count(), 0});
            } else if (modes[i - 1].rate == m.rate) {
                continue;
            }
            // Appends to the entry opened last, which keeps each entry's rates in one unbroken
            // run.
            m_refreshRates.Add(m.rate);
            ++m_resolutions.Top().refreshCount;
        }
        const FrameId list = Child(DLG_GR_CHILD_RESOLUTION);
        CtlDropListClear(list);
        for (unsigned i = 0; i < m_resolutions.Count(); ++i) {
            const ResolutionEntry& e = m_resolutions[i];
            if (e.mode == GR_MODE_WINDOWED) {
                CtlDropListAddItem(list, TextEncodeId(OPTGR_WINDOWED_TEXTS[e.windowStyle]), i);
                continue;
            }
            char16_t size[32];
            StrPrintf(size, 32, u"%u x %u", e.width, e.height);
            CtlDropListAddItem(
                list, TextEncodeFormat(OPTGR_TEXT_SIZE, {TextStr(TEXT_PARAM_STR1, size)}), i);
        }
    }

    // Shows the rates of one entry in m_refreshRates order, so row i is the rate at refreshStart +
    // i; Apply uses that to get from the row back to the rate. The argument is an index into
    // m_resolutions and is not checked here.
    void FillRefreshList(uint32_t entry) {
        const ResolutionEntry& e = m_resolutions[entry];
        ASSERT_TEXT(e.refreshCount, "res.refreshCount");
        const FrameId list = Child(DLG_GR_CHILD_REFRESH);
        CtlDropListClear(list);
        for (uint32_t i = 0; i < e.refreshCount; ++i) {
            const uint32_t rate = m_refreshRates[e.refreshStart + i];
            CtlDropListAddItem(
                list,
                rate ? TextEncodeFormat(OPTGR_TEXT_RATE, {TextNum(TEXT_PARAM_NUM1, rate)})
                     : TextEncodeId(OPTGR_TEXT_RATE_DEFAULT),
                rate);
        }
        // The first row is the default rate, so choosing another size drops the earlier rate
        // unless the caller selects one afterwards.
        CtlDropListSelect(list, 0);
        // A window has no rate of its own to choose. The list still keeps a selected row, because
        // Apply requires one.
        FrameEnable(list, e.mode == GR_MODE_FULLSCREEN);
    }

    // Sets the lists and the quality slider from the state of the device, without applying
    // anything. The rate list has to be filled for the entry found before a rate can be searched
    // in it.
    void SelectCurrent() {
        HGrDevice device = OptGrDevice();
        // Taken along with the values read below, so that the next BeforeLayout does not repeat
        // the work without a change.
        m_signature = DeviceSignature();
        const uint32_t mode = GrDeviceGetMode(device);
        const uint32_t width = GrDeviceGetMetric(device, UI_METRIC_WIDTH);
        const uint32_t height = GrDeviceGetMetric(device, UI_METRIC_HEIGHT);
        const uint32_t style =
            mode == GR_MODE_WINDOWED ? GrDeviceGetMetric(device, UI_METRIC_BORDERLESS) : 0;
        // Stays at 0, the first windowed entry, when the present mode is not in the list, such as
        // a fullscreen size that was filtered out.
        uint32_t entry = 0;
        for (unsigned i = 0; i < m_resolutions.Count(); ++i) {
            const ResolutionEntry& e = m_resolutions[i];
            if (e.mode != mode || e.windowStyle != style)
                continue;
            // Width and height are compared for fullscreen only. Windowed entries have 0 x 0 and
            // are told apart by their style.
            if (mode != GR_MODE_WINDOWED && (e.width != width || e.height != height))
                continue;
            entry = i;
            break;
        }
        CtlDropListSelect(Child(DLG_GR_CHILD_RESOLUTION), entry);
        FillRefreshList(entry);
        // The device's rate may not be listed for this size; the default row is shown then.
        const uint32_t rate = OptGrFindData(Child(DLG_GR_CHILD_REFRESH),
                                            GrDeviceGetMetric(device, UI_METRIC_REFRESH));
        CtlDropListSelect(Child(DLG_GR_CHILD_REFRESH), rate == CTL_DROPLIST_INDEX_NULL ? 0 : rate);
        BuildMultisampleList();
        CtlSliderSetValue(Child(DLG_GR_CHILD_QUALITY),
                          int32_t(DlgOptGrQualityPosition(
                              MapGetPref(OPTGR_MAP_TERRAIN), MapGetPref(OPTGR_MAP_REFLECTIONS),
                              IAgentView::AvPrefGet(OPTGR_AV_SHADOWS), OptGrPostRunning())));
    }

    // Offers the rows that the device, the mode and the post-processing flag allow, then selects
    // the present setting. It has to run again whenever one of these changes, since the rows and
    // their numbers shift.
    void BuildMultisampleList() {
        HGrDevice device = OptGrDevice();
        const FrameId list = Child(DLG_GR_CHILD_MULTISAMPLE);
        CtlDropListClear(list);
        for (uint32_t& row : m_multisampleRow)
            row = 0;
        // True when the fullscreen mode is in use and reports that it cannot multisample. The rows
        // from 2 up are then left out, while off and FXAA may remain.
        const bool noFullscreenAa =
            GrDeviceGetModeMetric(device, GR_MODE_FULLSCREEN, OPTGR_METRIC_NO_FULLSCREEN_AA) &&
            GrDeviceGetMode(device) == GR_MODE_FULLSCREEN;
        const uint32_t caps = GrDeviceGetMetric(device, GR_METRIC_CAPS);
        const bool post = PrefGetFlag(PREF_FLAG_POST_PROCESS) != 0;
        uint32_t count = 0;
        for (const OptGrMultisampleRow& row : OPTGR_MULTISAMPLE) {
            // All bits of the row must be present. The first row asks for none, so the list is not
            // left empty.
            if ((caps & row.caps) != row.caps)
                continue;
            if (noFullscreenAa && row.value >= 2)
                continue;
            // FXAA is an effect of the post-processing and is no choice while that is switched
            // off.
            if (!post && row.value == 1)
                continue;
            CtlDropListAddItem(list, TextEncodeId(row.text), row.value);
            m_multisampleRow[row.value] = count++;
        }
        // The reverse of the mapping in Apply: device level 1 to 4 becomes row value 2 to 5. Level
        // 0 is row 1 if FXAA is in the mask and post-processing is on, otherwise 0.
        const uint32_t level = GrDeviceGetMetric(device, UI_METRIC_MULTI_SAMPLE);
        uint32_t value = 0;
        if (level >= 1 && level <= 4)
            value = level + 1;
        else if (level == 0 && (PrefGetPostProcessMask() & OPTGR_MASK_FXAA) && post)
            value = 1;
        OptGrSelectByValue(list, value);
        // The present setting may belong to a row left out above, such as level 2 in a fullscreen
        // mode that cannot multisample. A row must be selected all the same, because Apply asserts
        // it.
        if (CtlDropListGetSelection(list) == CTL_DROPLIST_INDEX_NULL && count)
            CtlDropListSelect(list, 0);
    }

    // --- applying

    uint32_t Apply() {
        // Compares the selected rows with the device and writes just what differs, to device and
        // preferences alike. The flags returned say whether the change needs confirming and
        // whether the device rejected it. A caller must have a row selected in each of the three
        // lists.
        HGrDevice device = OptGrDevice();
        const uint32_t resIndex = CtlDropListGetSelection(Child(DLG_GR_CHILD_RESOLUTION));
        const uint32_t refreshIndex = CtlDropListGetSelection(Child(DLG_GR_CHILD_REFRESH));
        const uint32_t multiSampleIndex = CtlDropListGetSelection(Child(DLG_GR_CHILD_MULTISAMPLE));
        ASSERT_TEXT(resIndex != CTL_DROPLIST_INDEX_NULL, "resIndex != CTL_DROPLIST_INDEX_NULL");
        ASSERT_TEXT(refreshIndex != CTL_DROPLIST_INDEX_NULL,
                    "refreshIndex != CTL_DROPLIST_INDEX_NULL");
        ASSERT_TEXT(multiSampleIndex != CTL_DROPLIST_INDEX_NULL,
                    "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
        const ResolutionEntry& e = m_resolutions[resIndex];
        // Every metric is read before any is set: a read sends what is
        // pending to the device, and the change is validated once, below.
        const uint32_t W = GR_MODE_WINDOWED, F = GR_MODE_FULLSCREEN;
        const uint32_t mode = GrDeviceGetMode(device);
        const uint32_t style = GrDeviceGetModeMetric(device, W, UI_METRIC_BORDERLESS);
        const uint32_t width = GrDeviceGetModeMetric(device, F, UI_METRIC_WIDTH);
        const uint32_t height = GrDeviceGetModeMetric(device, F, UI_METRIC_HEIGHT);
        const uint32_t refresh = GrDeviceGetModeMetric(device, F, UI_METRIC_REFRESH);
        // Read for the mode being switched to, not the present one, since it is compared with the
        // level that mode is to have.
        const uint32_t samples = GrDeviceGetModeMetric(device, e.mode, UI_METRIC_MULTI_SAMPLE);
        const bool noFullscreenAa =
            GrDeviceGetModeMetric(device, F, OPTGR_METRIC_NO_FULLSCREEN_AA) != 0;
        uint32_t flags = 0;
        if (e.mode == W) {
            const uint32_t windowStyle = e.windowStyle < 3 ? e.windowStyle : 0;
            // A change of window style sets no confirm flag; neither does leaving fullscreen
            // further down. The user still has a window in both cases.
            if (style != windowStyle) {
                GrDeviceSetModeMetric(device, W, UI_METRIC_BORDERLESS, windowStyle);
                PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, windowStyle);
            }
        } else {
            if (width != e.width) {
                GrDeviceSetModeMetric(device, F, UI_METRIC_WIDTH, e.width);
                PrefSetValue(PREF_VALUE_SCREEN_SIZE_X, e.width);
                flags |= DLG_GR_APPLY_CONFIRM;
            }
            if (height != e.height) {
                GrDeviceSetModeMetric(device, F, UI_METRIC_HEIGHT, e.height);
                PrefSetValue(PREF_VALUE_SCREEN_SIZE_Y, e.height);
                flags |= DLG_GR_APPLY_CONFIRM;
            }
            // The row in the refresh list is the offset into the entry's run of rates. The list
            // must therefore have been filled for this same entry, or the rate of another size
            // would be read.
            const uint32_t rate = m_refreshRates[e.refreshStart + refreshIndex];
            if (refresh != rate) {
                GrDeviceSetModeMetric(device, F, UI_METRIC_REFRESH, rate);
                PrefSetValue(PREF_VALUE_REFRESH, rate);
                flags |= DLG_GR_APPLY_CONFIRM;
            }
        }
        if (mode != e.mode) {
            // Comes after the size and rate of the fullscreen mode have been set, so the switch
            // already finds them.
            GrDeviceSetMode(device, e.mode);
            PrefSetFlag(PREF_FLAG_WINDOWED, e.mode == W ? 1 : 0);
            if (e.mode == F)
                flags |= DLG_GR_APPLY_CONFIRM;
        }
        const uint32_t v =
            CtlDropListGetItemData(Child(DLG_GR_CHILD_MULTISAMPLE), multiSampleIndex);
        // Row values 2 to 5 become device levels 1 to 4. Off and FXAA both mean level 0; FXAA is
        // set as an effect below.
        const uint32_t level = v >= 2 && v <= 5 ? v - 1 : 0;
        if (samples != level) {
            GrDeviceSetModeMetric(device, W, UI_METRIC_MULTI_SAMPLE, level);
            // The fullscreen mode is left alone if it cannot multisample; the window and the
            // preference still get the level.
            if (!noFullscreenAa)
                GrDeviceSetModeMetric(device, F, UI_METRIC_MULTI_SAMPLE, level);
            PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, level);
        }
        // The preferences are already written at this point, and FXAA flag and signature are not.
        // The caller has to go back to settings that work, which sets the preferences right as
        // well; Revert does this by applying the kept rows.
        if (!GrDeviceValidate(device))
            return flags | DLG_GR_APPLY_INVALID;
        // Read around the FXAA flag to see whether it changes the set of effects. Picking the same
        // row again gives equal masks and restarts nothing.
        const uint32_t before = PrefGetPostProcessMask();
        PrefSetFlag(PREF_FLAG_FXAA, v == 1 ? 1 : 0);
        const uint32_t after = PrefGetPostProcessMask();
        // Only running post-processing restarts: the anti-aliasing row never
        // starts it.
        if (after != before && OptGrPostRunning()) {
            OptGrPostStop();
            OptGrPostStart(after);
        }
        // Records the state just set as known, so BeforeLayout does not take the page's own change
        // for one made elsewhere.
        m_signature = DeviceSignature();
        return flags;
    }

    // Three outcomes: a rejected change is reverted at once and reported, a change that needs
    // confirming opens the time-out dialog, and anything else is kept right away.
    uint32_t ApplyAndConfirm() {
        const uint32_t flags = Apply();
        // Tested before the confirm flag because both can be set together; a mode the device
        // rejected must not be offered for confirmation.
        if (flags & DLG_GR_APPLY_INVALID) {
            Revert();
            // Checked after Revert, which can itself end the run. A message that is still open is
            // not joined by a second one.
            if (!FrameIsValid(m_frameId) || Child(DLG_GR_CHILD_FAILED))
                return flags;
            const FrameId dialog =
                FrameCreate(m_frameId, OPTGR_FAILED_STYLE, DLG_GR_CHILD_FAILED, UiDlgMsgProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(DLG_GR_TEXT_FAILED)), nullptr);
            if (dialog && FrameIsValid(dialog)) {
                FramePushClass(dialog, UiCtlDlgProc, 0);
                DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_5, TextEncodeId(OPTGR_TEXT_OK));
            }
            return flags;
        }
        if (flags & DLG_GR_APPLY_CONFIRM) {
            // A further change while the dialog waits starts the countdown afresh. The kept rows
            // are still those from before the first change, so a revert undoes both.
            if (const FrameId old = Child(DLG_GR_CHILD_TIMEOUT))
                FrameDestroy(old);
            const FrameId dialog =
                FrameCreate(m_frameId, OPTGR_TIMEOUT_STYLE, DLG_GR_CHILD_TIMEOUT, DlgTimeoutProc,
                            reinterpret_cast<uintptr_t>(TextEncodeId(OPTGR_TEXT_TIMEOUT)), nullptr);
            if (dialog && FrameIsValid(dialog)) {
                FramePushClass(dialog, UiCtlDlgProc, 0);
                DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_4, TextEncodeId(OPTGR_TEXT_REVERT));
                DlgMsgSetCaption(dialog, DLG_MSG_CHILD_BTN_6, TextEncodeId(OPTGR_TEXT_KEEP));
                DlgTimeoutStart(dialog, DLG_GR_CONFIRM_SECONDS);
            }
            return flags;
        }
        Keep();
        return flags;
    }

    // Stores row numbers, not values. They are meaningful as long as the lists are built the same
    // way, so Revert checks them against the present length.
    void Keep() {
        for (uint32_t code :
             {DLG_GR_CHILD_RESOLUTION, DLG_GR_CHILD_REFRESH, DLG_GR_CHILD_MULTISAMPLE}) {
            const FrameId list = Child(code);
            FrameSetUserData(list, CtlDropListGetSelection(list));
        }
    }

    // Selects the kept rows and runs Apply directly instead of ApplyAndConfirm, so going back does
    // not open another time-out dialog and a failure here does not call Revert again.
    void Revert() {
        const FrameId resolution = Child(DLG_GR_CHILD_RESOLUTION);
        uint32_t entry = uint32_t(FrameGetUserData(resolution));
        if (entry >= m_resolutions.Count())
            entry = 0;
        CtlDropListSelect(resolution, entry);
        // Filled for the old size first, because the kept rate row counts within that size's
        // rates.
        FillRefreshList(entry);
        for (uint32_t code : {DLG_GR_CHILD_REFRESH, DLG_GR_CHILD_MULTISAMPLE}) {
            const FrameId list = Child(code);
            const uint32_t index = uint32_t(FrameGetUserData(list));
            // A list may have become shorter since Keep, for instance when multisample rows were
            // left out for the new mode. A row beyond the end becomes the first.
            CtlDropListSelect(list, index < CtlDropListGetCount(list) ? index : 0);
        }
        if (!(Apply() & DLG_GR_APPLY_INVALID))
            return;
        // Not even the last confirmed mode works: say so and end the run as
        // failed.
        const ResolutionEntry& e = m_resolutions[entry];
        LogMsg(LOG_ERROR,
               "Graphics options: the restored display mode %s %u x %u failed validation; "
               "ending",
               e.mode == GR_MODE_WINDOWED ? "windowed" : "fullscreen",
               GrDeviceGetModeMetric(OptGrDevice(), e.mode, UI_METRIC_WIDTH),
               GrDeviceGetModeMetric(OptGrDevice(), e.mode, UI_METRIC_HEIGHT));
        UiGetSystem().alert(ConstTxtEmbGetText(DLG_GR_TEXT_FAILED_EMB), 1);
        OsSetExitCode(1);
        UiGetSystem().exit();
    }

    // Writes the table row for a slider position to map, view, device and preferences. Positions
    // past the last level use the last row.
    void ApplyQuality(uint32_t q) {
        if (q >= DLG_GR_QUALITY_LEVELS)
            q = DLG_GR_QUALITY_LEVELS - 1;
        const OptGrQuality& row = OPTGR_QUALITY[q];
        MapSetPref(OPTGR_MAP_TERRAIN, row.terrain);
        PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, row.terrain);
        MapSetPref(OPTGR_MAP_REFLECTIONS, row.reflections);
        PrefSetEnum(PREF_ENUM_REFLECTIONS, row.reflections);
        OptGrSetBothModes(UI_METRIC_SHADER_QUALITY, row.shader);
        PrefSetEnum(PREF_ENUM_SHADER_QUALITY, row.shader);
        OptGrSetBothModes(UI_METRIC_TEX_FILTER, row.forcedFiltering);
        PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, row.forcedFiltering);
        IAgentView::AvPrefSet(OPTGR_AV_SHADOWS, row.shadows);
        PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, row.shadows);
        OptGrSetBothModes(UI_METRIC_TEXTURE_LOD, row.textureLod);
        PrefSetValue(PREF_VALUE_TEXTURE_LOD, row.textureLod);
        // The mask comes from the stored effect flags, so raising the level brings back the
        // effects the user had chosen and does not switch on others.
        if (row.postProcess)
            OptGrPostStart(PrefGetPostProcessMask());
        else
            OptGrPostStop();
        // Moving between positions 1 and 2 changes this flag and with it the device signature, so
        // the next layout runs SelectCurrent and the FXAA row appears or goes.
        PrefSetFlag(PREF_FLAG_POST_PROCESS, row.postProcess ? 1 : 0);
        PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, row.playerResolution ? 1 : 0);
        MapApplyTerrainPrefs();
        // The advanced panel shows the same settings in its own controls and reads them again
        // here.
        FrameSendMsg(Child(DLG_GR_CHILD_ADVANCED), DLG_GR_ADV_MSG_LOAD, 0, 0);
    }

    bool OnNotify(const FrameMsgNotify& notify) {
        const uint32_t code = notify.childCode;
        // Size changes of the time-out dialog do not count, as it is not part of the page's
        // layout. Several changes in a row share one timer.
        if (notify.notifyId == FRAME_NOTIFY_RECT_CHANGED && code < DLG_GR_CHILD_TIMEOUT) {
            if (!m_relayoutPending) {
                m_relayoutPending = true;
                FrameSetTimer(m_frameId, OPTGR_RELAYOUT_TIMER, 0.0f);
            }
            return true;
        }
        switch (code) {
            case DLG_GR_CHILD_ADVANCED:
                if (notify.notifyId != DLG_GR_ADV_NOTIFY_APPLIED)
                    return false;
                // The panel may have changed post-processing, terrain, reflections or shadows,
                // which decide the slider position and the multisample rows.
                SelectCurrent();
                return true;
            case DLG_GR_CHILD_TIMEOUT:
                // Button 6 carries the keep text: the rows now selected become the ones to return
                // to. When the time runs out the earlier rows are applied instead.
                if (notify.notifyId == DLG_MSG_NOTIFY_BTN_6)
                    Keep();
                else if (notify.notifyId == DLG_TIMEOUT_NOTIFY_EXPIRED)
                    Revert();
                else
                    return false;
                return true;
            case DLG_GR_CHILD_RESOLUTION:
                if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                // Must come before applying. A rate row left from a size with more rates would
                // point into the rates of the next size.
                FillRefreshList(uint32_t(notify.notifyData));
                ApplyAndConfirm();
                return true;
            case DLG_GR_CHILD_REFRESH:
                if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                ApplyAndConfirm();
                return true;
            case DLG_GR_CHILD_MULTISAMPLE:
                if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                // Changing the FXAA row can restart post-processing, so the panel reads its state
                // again. After a rejected change this is skipped.
                if (!(ApplyAndConfirm() & DLG_GR_APPLY_INVALID))
                    FrameSendMsg(Child(DLG_GR_CHILD_ADVANCED), DLG_GR_ADV_MSG_LOAD, 0, 0);
                return true;
            case DLG_GR_CHILD_QUALITY:
                if (notify.notifyId != CTL_SLIDER_NOTIFY_CHANGED)
                    return false;
                ApplyQuality(uint32_t(notify.notifyData));
                return true;
            case DLG_GR_CHILD_SCALE: {
                if (notify.notifyId != CTL_DROPLIST_NOTIFY_SELECTION)
                    return false;
                const FrameId list = Child(DLG_GR_CHILD_SCALE);
                // The notification carries the row; the size is that row's data, and the cast back
                // to int32_t restores -1.
                const auto value =
                    int32_t(CtlDropListGetItemData(list, uint32_t(notify.notifyData)));
                FrameSetInterfaceSize(value);
                // The Steam Deck has its own scale preference, so its choice does not overwrite
                // the one used elsewhere.
                if (GcPlatformIsSteamDeck())
                    PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, uint32_t(value));
                else
                    PrefSetEnum(PREF_ENUM_UI_SCALE, uint32_t(value));
                return true;
            }
            case DLG_GR_CHILD_DPI: {
                if (notify.notifyId != CTLBTN_NOTIFY_CHECKED &&
                    notify.notifyId != CTLBTN_NOTIFY_UNCHECKED)
                    return false;
                const bool checked = notify.notifyId == CTLBTN_NOTIFY_CHECKED;
                FrameSetDpiScaling(checked, 0);
                PrefSetFlag(PREF_FLAG_DPI_SCALING, checked ? 1 : 0);
                return true;
            }
            default:
                return false;
        }
    }

    uint32_t m_multisampleRow[DLG_GR_MULTISAMPLE_ROWS] = {};
    // The rates of the resolution entries one after another; slot 0 serves the windowed entries.
    // It is rebuilt together with m_resolutions, whose entries point into it.
    TArray<uint32_t> m_refreshRates;
    TArray<ResolutionEntry> m_resolutions;
    bool m_relayoutPending = false;
    // DeviceSignature as of the last SelectCurrent or successful Apply; BeforeLayout compares
    // against it.
    uint32_t m_signature = 0;
};

}  // namespace

uint32_t DlgOptGrQualityPosition(uint32_t terrain, uint32_t reflections, uint32_t shadows,
                                 bool postProcessing) {
    // The terrain preference comes from the preference file: the map takes
    // 0..4, so 0 reads as the lowest and 4 as the highest.
    if (terrain <= 2) {
        // Terrain 0 and 1 give position 0 and terrain 2 gives 1. Running post-processing lifts
        // either to 2, the lowest level in the table that has it.
        const uint32_t position = terrain == 2 ? 1 : 0;
        return postProcessing ? 2 : position;
    }
    // For terrain 3 and up: reflections 3 with shadows 4 is the top level. One step less in
    // either, such as reflections 3 with shadows 3, shows as 2, whatever the post-processing does.
    return reflections == 3 && shadows == 4 ? 3 : 2;
}

uint32_t DlgOptGrGammaValue(int32_t position) {
    // Positions outside the slider's range are held at its ends, so the result lies between 32768
    // and 229376.
    const int32_t clamped = position < 0 ? 0 : position > 1000 ? 1000 : position;
    // Linear from 0.5 at position 0 to 3.5 at 1000, then scaled by 65536 for the metric. Position
    // 500 gives 2.0 and 131072; position 166 gives 0.998 and, rounded down, 65404.
    const double gamma = double(clamped) / 1000.0 * 3.0 + 0.5;
    return MathFloorUnsigned(float(gamma * 65536.0));
}

uint32_t DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const uint32_t result = CtlInstanceProc<CDlgOptGrAdvanced>(hdr, p1, p2);
    // The instance is made by CtlInstanceProc while it handles the create message, so Create can
    // run just after it, and only if the frame is still valid.
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CDlgOptGrAdvanced>(*hdr)->Create();
    return result;
}

uint32_t DlgOptGrProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Runs ahead of the normal layout handling so that the layout already sees the updated lists.
    // The tests on param skip a layout message for which there is no instance to call.
    if (hdr->msgId == FRAME_MSG_LAYOUT && hdr->param && *hdr->param)
        CtlInstance::Ptr<CDlgOptGr>(*hdr)->BeforeLayout();
    const uint32_t result = CtlInstanceProc<CDlgOptGr>(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlInstance::Ptr<CDlgOptGr>(*hdr)->Create();
    return result;
}
