// Forms: the form table (sorted by name hash) and the one array of control
// entries, each form owning a contiguous run of it; loading the form file,
// forms registered from tables, applying a form to a window's children and
// the control size and position the layout pass asks for.
//
// Invariants:
// - The form table is sorted by hash with no two equal hashes; every form's
//   run lies inside the control array, which only grows (at most
//   FRAME_FORM_MAX_CONTROLS entries, so a 16-bit index reaches each).
// - A frame's control index (form[0]) is -1 or an index into that array.
// - Nothing read from a file asserts: a value that does not fit its 16-bit
//   field is clamped and logged, a "contain" form without a design size
//   loads unscaled, a bad line is logged and the rest loads.
#include "Engine/Frame/FrameForm.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/FileText.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Engine/Frame/FrameInt.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// A form's controls are the entries first to first + count - 1 of s_ctlSpecs. A defSize of 0 on an
// axis means no design size was given there. InsertForm fills this struct by position, so the
// field order matters.
struct FormEntry {
    uint32_t hash;
    uint16_t first;
    uint16_t count;
    uint16_t defSize[2];
    uint32_t scaleMode;
};

// The key is a name hash for a form read from a file, or a child code when flags holds
// FRAME_FORM_BY_CODE. The owner is kept as a hash, not an index, because inserting a form shifts
// the entries behind it. FrameRegisterForm fills the fields by position.
struct ControlEntry {
    uint32_t key;
    uint32_t form;
    uint32_t flags;
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
    uint16_t defWidth;
    uint16_t defHeight;
};

// Inserting may move the elements of either vector, so frames keep a form hash and a control index
// rather than pointers.
std::vector<FormEntry> s_forms;
std::vector<ControlEntry> s_ctlSpecs;

// The returned pointer holds only until the next InsertForm or FrameFormsReset.
const FormEntry* FindForm(uint32_t hash) {
    auto it = std::lower_bound(s_forms.begin(), s_forms.end(), hash,
                               [](const FormEntry& e, uint32_t h) { return e.hash < h; });
    return it != s_forms.end() && it->hash == hash ? &*it : nullptr;
}

// The caller must have seen FindForm fail for this hash, or the table would hold it twice. The new
// run starts at the current end of s_ctlSpecs, so the form's controls have to be appended before
// another form is inserted.
FormEntry* InsertForm(uint32_t hash) {
    auto it = std::lower_bound(s_forms.begin(), s_forms.end(), hash,
                               [](const FormEntry& e, uint32_t h) { return e.hash < h; });
    FormEntry entry{hash, uint16_t(s_ctlSpecs.size()), 0, {0, 0}, FRAME_FORM_SCALE_NONE};
    return &*s_forms.insert(it, entry);
}

// Used for log text only: characters outside printable ASCII become '?' and the text is cut at 200
// characters. Hashes are taken from the full original name, so the cut never affects a lookup.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (const char16_t* p = text; *p && out.size() < 200; ++p)
        out += *p >= 0x20 && *p < 0x7f ? char(*p) : '?';
    return out;
}

// A value of a 16-bit field: out-of-range values are clamped and logged.
template <typename T>
T Fit(int64_t value, const char* what, const std::string& key, const std::string& form) {
    // The value arrives as 64 bits so that the range test sees it before it is narrowed. For
    // int16_t, 40000 becomes 32767; for uint16_t, -5 becomes 0.
    constexpr int64_t LO = std::numeric_limits<T>::min();
    constexpr int64_t HI = std::numeric_limits<T>::max();
    if (value < LO || value > HI) {
        LogMsg(LOG_ERROR, "Frame: %s %lld of '%s' in form '%s' clamped to %lld", what,
               static_cast<long long>(value), key.c_str(), form.c_str(),
               static_cast<long long>(value < LO ? LO : HI));
        return T(value < LO ? LO : HI);
    }
    return T(value);
}

// A null text gives no flags and unknown letters are ignored, so "LR" and "l-r" both give 0x6.
uint32_t FlagsOf(const char16_t* letters) {
    uint32_t flags = 0;
    for (const char16_t* p = letters; p && *p; ++p) {
        // Setting bit 0x20 turns an ASCII capital into its small letter, so one case label serves
        // both.
        switch (*p | 0x20) {
            case u'b':
                flags |= FRAME_FORM_BOTTOM;
                break;
            case u'l':
                flags |= FRAME_FORM_LEFT;
                break;
            case u'r':
                flags |= FRAME_FORM_RIGHT;
                break;
            case u't':
                flags |= FRAME_FORM_TOP;
                break;
            case u's':
                flags |= FRAME_FORM_SCREEN;
                break;
            case u'h':
                flags |= FRAME_FORM_HCENTRE;
                break;
            case u'v':
                flags |= FRAME_FORM_VCENTRE;
                break;
            default:
                break;
        }
    }
    return flags;
}

// The profile joins sections whose names differ only in case; a form whose
// name hashes like an earlier one is skipped whole instead. So before the
// text is parsed, the header of every such later section is renamed to the
// mark and its number in originals, and LoadSection reports and skips it.
constexpr char16_t DUPLICATE_MARK = u'\x01';

// The text must not be empty and must start with the byte-order mark, which is copied unseen;
// FrameLoadFormsFromData checks both. If "[Main]" comes twice, the second header becomes the mark
// followed by "0", and originals[0] is "Main". Everything but the renamed headers is copied
// unchanged.
std::u16string MarkDuplicateSections(const TArray<char16_t>& text,
                                     std::vector<std::u16string>* originals) {
    std::u16string out;
    out.reserve(text.Count());
    std::vector<uint32_t> seen;
    const char16_t* p = text.Ptr();
    const char16_t* const end = text.Ptr() + text.Count() - 1;  // before the terminator
    out += *p++;                                                // the byte-order mark
    while (p < end) {
        const char16_t* line = p;
        while (p < end && (*p == u' ' || *p == u'\t'))
            ++p;
        if (p < end && *p == u'[') {
            const char16_t* name = ++p;
            while (p < end && *p != u']' && *p != u'\r' && *p != u'\n')
                ++p;
            const std::u16string section(name, p);
            const uint32_t hash = StrHashI(section.c_str());
            // Copies the indentation and the opening bracket; the name or its replacement follows.
            out.append(line, name);
            if (std::find(seen.begin(), seen.end(), hash) != seen.end()) {
                out += DUPLICATE_MARK;
                for (char c : std::to_string(originals->size()))
                    out += char16_t(c);
                originals->push_back(section);
            } else {
                seen.push_back(hash);
                out += section;
            }
            // The name is already written, so the copy at the end of the loop must resume at the
            // closing bracket.
            line = p;
        } else {
            // A key or comment line; a quoted value may hold line breaks.
            bool quoting = false, inValue = false;
            // Inside quotes a line break does not end the line; otherwise a continuation line
            // starting with '[' would be taken for a section header. Quotes before the '=' do not
            // count.
            while (p < end && (quoting || (*p != u'\r' && *p != u'\n'))) {
                if (*p == u'=')
                    inValue = true;
                else if (*p == u'"' && inValue)
                    quoting = !quoting;
                ++p;
            }
        }
        // After a header this passes the bracket and whatever follows it; a key line already
        // stands at its end.
        while (p < end && *p != u'\r' && *p != u'\n')
            ++p;
        // Takes a whole run of line breaks, so CR LF pairs and empty lines go with the line before
        // them.
        while (p < end && (*p == u'\r' || *p == u'\n'))
            ++p;
        out.append(line, p);
    }
    return out;
}

// Appends one entry and extends the form's run by one. The form must be the last one inserted, so
// that its run ends where s_ctlSpecs ends. LoadSection has already ruled out a full array, a
// repeated key and a key without values. The value order is x, y, width, height, flag letters,
// default width, default height.
void LoadControl(HProfile profile, const char16_t* section, const char16_t* key, FormEntry* form,
                 const std::string& formName) {
    const std::string keyName = Narrow(key);
    ControlEntry entry{};
    entry.key = StrHashI(key);
    entry.form = form->hash;
    // A position the line leaves out counts as 0, so a short line is accepted.
    const auto value = [&](unsigned pos) -> int64_t {
        const char16_t* text = ProfileGetString(profile, section, key, nullptr, pos);
        if (!text)
            return 0;
        return ProfileGetInt(profile, section, key, 0, pos);
    };
    entry.x = Fit<int16_t>(value(0), "x", keyName, formName);
    entry.y = Fit<int16_t>(value(1), "y", keyName, formName);
    entry.width = Fit<uint16_t>(value(2), "width", keyName, formName);
    entry.height = Fit<uint16_t>(value(3), "height", keyName, formName);
    entry.flags = FlagsOf(ProfileGetString(profile, section, key, nullptr, 4));
    entry.defWidth = Fit<uint16_t>(value(5), "default width", keyName, formName);
    entry.defHeight = Fit<uint16_t>(value(6), "default height", keyName, formName);
    // The mask 0x6 is left and right, and 0x2 is left alone. A control held only by its left edge
    // keeps its x and width whatever the window's extent, so it needs no design width. With "R"
    // (0x4) or "LR" (0x6) the layout subtracts the design width. A missing one is only logged; the
    // control still loads.
    if (!(entry.flags & FRAME_FORM_SCREEN)) {
        if ((entry.flags & 0x6) != 0x2 && !form->defSize[0])
            LogMsg(LOG_ERROR, "Control '%s' in form '%s' requires a non-zero 'DefSize' width value",
                   keyName.c_str(), formName.c_str());
        // The same test for the vertical axis: 0x9 is top and bottom, 0x8 is top alone.
        if ((entry.flags & 0x9) != 0x8 && !form->defSize[1])
            LogMsg(LOG_ERROR,
                   "Control '%s' in form '%s' requires a non-zero 'DefSize' height value",
                   keyName.c_str(), formName.c_str());
    }
    // The entry and the count must change together, or the run would no longer match the entries
    // that name this form.
    s_ctlSpecs.push_back(entry);
    ++form->count;
}

void LoadSection(HProfile profile, const char16_t* section,
                 const std::vector<std::u16string>& originals) {
    if (section[0] == DUPLICATE_MARK) {
        // Reads back the number that MarkDuplicateSections wrote after the mark. The bound check
        // below keeps a number that is no index from reading past the list.
        uint32_t index = 0;
        for (const char16_t* p = section + 1; *p >= u'0' && *p <= u'9'; ++p)
            index = index * 10 + uint32_t(*p - u'0');
        const std::string name = index < originals.size() ? Narrow(originals[index].c_str()) : "";
        LogMsg(LOG_ERROR, "Frame: Form '%s' hashes to same value as an existing form.",
               name.c_str());
        return;
    }
    const std::string formName = Narrow(section);
    const uint32_t hash = StrHashI(section);
    // Repeats within one text were already renamed, so this finds forms from an earlier load or
    // from FrameRegisterForm. The earlier form stays as it was.
    if (FindForm(hash)) {
        LogMsg(LOG_ERROR, "Frame: Form '%s' hashes to same value as an existing form.",
               formName.c_str());
        return;
    }
    FormEntry* form = InsertForm(hash);
    // No form is inserted while this section loads, so the index stays right until the loop ends.
    const uint32_t formIndex = uint32_t(form - s_forms.data());
    int64_t def[2] = {0, 0};
    for (unsigned i = 0; i < 2; ++i)
        if (ProfileGetString(profile, section, u"DefSize", nullptr, i))
            def[i] = ProfileGetInt(profile, section, u"DefSize", 0, i);
    // Clamping comes before the scale mode test, so a negative DefSize becomes 0 and counts as
    // missing there.
    form->defSize[0] = Fit<uint16_t>(def[0], "DefSize width", "DefSize", formName);
    form->defSize[1] = Fit<uint16_t>(def[1], "DefSize height", "DefSize", formName);
    // Any mode other than "contain" leaves the form unscaled, as InsertForm set it.
    if (const char16_t* mode = ProfileGetString(profile, section, u"ScaleMode", nullptr);
        mode && !StrCmpI(mode, u"contain")) {
        if (form->defSize[0] && form->defSize[1]) {
            form->scaleMode = FRAME_FORM_SCALE_CONTAIN;
        } else {
            LogMsg(LOG_ERROR,
                   "Frame: form '%s' scales to 'contain' without a 'DefSize': not scaled",
                   formName.c_str());
        }
    }
    // Hashes of the keys accepted so far in this section. The first of two equal hashes wins,
    // since a lookup by hash could not tell the two children apart.
    std::vector<uint32_t> keys;
    bool full = false;
    HProfKeyEnum keyEnum = ProfileEnumKeys(profile, section);
    while (const char16_t* key = ProfileEnumKeyNext(keyEnum)) {
        // These two keys are settings of the form, already read above, and must not become
        // controls.
        if (!StrCmpI(key, u"DefSize") || !StrCmpI(key, u"ScaleMode"))
            continue;
        if (!ProfileGetValueCount(profile, section, key)) {
            LogMsg(LOG_ERROR, "Frame: control '%s' in form '%s' has no values; skipped",
                   Narrow(key).c_str(), formName.c_str());
            continue;
        }
        const uint32_t keyHash = StrHashI(key);
        if (std::find(keys.begin(), keys.end(), keyHash) != keys.end()) {
            LogMsg(LOG_ERROR,
                   "Frame: Control key '%s' in form '%s' hashes to the same value as another key "
                   "in the same section.",
                   Narrow(key).c_str(), formName.c_str());
            continue;
        }
        // Checked before every append, so that first, count and the index stored in a frame keep
        // within their range. The refusal is logged once per section, while the remaining keys are
        // still run through.
        if (s_ctlSpecs.size() >= FRAME_FORM_MAX_CONTROLS) {
            if (!full)
                LogMsg(LOG_ERROR,
                       "Frame: form '%s': the forms hold %u controls already; '%s' and the rest "
                       "of the section refused",
                       formName.c_str(), FRAME_FORM_MAX_CONTROLS, Narrow(key).c_str());
            full = true;
            continue;
        }
        keys.push_back(keyHash);
        LoadControl(profile, section, key, &s_forms[formIndex], formName);
    }
    ProfileEnumClose(keyEnum);
}

void LoadProfile(HProfile profile, const std::vector<std::u16string>& originals) {
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumNext(sections))
        LoadSection(profile, section, originals);
    ProfileEnumClose(sections);
}

// Null means that no form has bound this frame. A stored index stays good while forms are added,
// because s_ctlSpecs only grows until FrameFormsReset.
const ControlEntry* ControlOf(const Frame* frame) {
    const int32_t index = frame->form[0];
    if (index < 0)
        return nullptr;
    ASSERT_TEXT(size_t(index) < s_ctlSpecs.size(), "m_ctlSpec < s_ctlSpecs.Count()");
    return &s_ctlSpecs[size_t(index)];
}

// The scale of a "contain" form for the reference extent; 1 when none.
float ScaleOf(const FormEntry& form, uint32_t rW, uint32_t rH) {
    // The smaller ratio wins, so the whole design area fits. A design of 800 x 600 in 1600 x 900
    // gives ratios of 2 and 1.5, hence 1.5. The design size is tested first because it is the
    // divisor.
    if (form.scaleMode != FRAME_FORM_SCALE_CONTAIN || !form.defSize[0] || !form.defSize[1] ||
        (!rW && !rH))
        return 1;
    const float sx = float(rW) / float(form.defSize[0]);
    const float sy = float(rH) / float(form.defSize[1]);
    return std::min(sx, sy);
}

// The frame's and its controls' default sizes change: every kept measure goes.
void Apply(Frame* frame, const FormEntry& form) {
    FrameSizeChangedAll();
    // The hash is stored as a signed number and cast back in FrameFormDefSize, where -1 stands for
    // no form.
    frame->form[1] = int32_t(form.hash);
    for (uint32_t i = form.first; i < uint32_t(form.first) + form.count; ++i) {
        const ControlEntry& control = s_ctlSpecs[i];
        // Forms from tables name children by code, forms from files by name hash.
        Frame* child = control.flags & FRAME_FORM_BY_CODE ? FrameTreeFindByCode(frame, control.key)
                                                          : FrameTreeFindByHash(frame, control.key);
        // A control whose child does not exist now is passed over. A child created later is bound
        // only when the form is applied again.
        if (!child)
            continue;
        // Binds the child to its entry; ControlOf reads this index in the size and position
        // queries. If two rows of a table name the same child, the later row wins.
        child->form[0] = int32_t(i);
        FrameLayoutMarkDirty(child);
    }
}

Frame* FrameOrRootOf(FrameId frameId) {
    Frame* frame = frameId ? FrameGet(frameId) : FrameRoot();
    ASSERT_TEXT(frame, "the framework is started");
    return frame;
}

}  // namespace

// False means only that the file could not be read. Bytes that are not text are logged by
// FrameLoadFormsFromData, and the result is still true.
bool FrameLoadForms(const char16_t* filename) {
    ASSERT_TEXT(filename, "filename");
    TArray<uint8_t> bytes;
    if (!FileTextReadAll(filename, &bytes)) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(filename, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, u"Frame: Failed to load form file %s", display);
        return false;
    }
    FrameLoadFormsFromData(bytes.Ptr(), bytes.Count());
    return true;
}

void FrameLoadFormsFromData(const void* data, size_t bytes) {
    TArray<char16_t> text;
    // MarkDuplicateSections relies on this test, as it steps over the first character without
    // looking at it.
    if (!FileTextFromBytes(data, bytes, &text) || !text.Count() || text[0] != 0xfeff) {
        LogMsg(LOG_ERROR, "Frame: the form file is not text; no forms loaded");
        return;
    }
    std::vector<std::u16string> originals;
    // Marking has to come before parsing, since the profile would join the repeated sections and
    // the duplicates could no longer be told apart.
    const std::u16string marked = MarkDuplicateSections(text, &originals);
    HProfile profile = ProfileCreate();
    ProfileAddData(profile, marked.data(), marked.size() * sizeof(char16_t));
    LoadProfile(profile, originals);
    ProfileClose(profile);
    // Measures kept from before the load may rest on the old set of forms, so they are dropped
    // once the new ones are in.
    FrameSizeChangedAll();
}

void FrameApplyForm(FrameId frameId, const char16_t* formName) {
    ASSERT_TEXT(formName, "formName");
    Frame* frame = FrameOrRootOf(frameId);
    if (const FormEntry* form = FindForm(StrHashI(formName)))
        Apply(frame, *form);
}

// The table counts only if no form of that name exists. Otherwise the existing form, which may
// come from a form file, is applied and the table is ignored, so repeated calls add nothing.
void FrameRegisterForm(FrameId frameId, const char16_t* formName, const uint32_t defSize[2],
                       uint32_t controlCount, const uint32_t (*controls)[8]) {
    ASSERT_TEXT(formName, "formName");
    ASSERT_TEXT(controlCount, "formControlCount");
    ASSERT_TEXT(controls, "formControls");
    const uint32_t hash = StrHashI(formName);
    if (!FindForm(hash)) {
        // Tables come from code, so exceeding the limit asserts here, whereas a file has its
        // surplus controls refused and logged.
        ASSERT_TEXT(s_ctlSpecs.size() + controlCount <= FRAME_FORM_MAX_CONTROLS,
                    "a form table within the control limit");
        // The pointer stays valid through the loop because only s_ctlSpecs grows. The scale mode
        // remains none, so forms from tables are never scaled.
        FormEntry* form = InsertForm(hash);
        form->defSize[0] = uint16_t(defSize ? defSize[0] : 0);
        form->defSize[1] = uint16_t(defSize ? defSize[1] : 0);
        for (uint32_t i = 0; i < controlCount; ++i) {
            const uint32_t* row = controls[i];
            // The casts keep the low 16 bits, so a negative offset survives its unsigned column:
            // 0xfffffff6 becomes an x of -10. The added flag makes Apply search by child code.
            s_ctlSpecs.push_back({row[0], hash, row[5] | FRAME_FORM_BY_CODE, int16_t(row[1]),
                                  int16_t(row[2]), uint16_t(row[3]), uint16_t(row[4]),
                                  uint16_t(row[6]), uint16_t(row[7])});
        }
        form->count = uint16_t(controlCount);
    }
    FrameApplyForm(frameId, formName);
}

void FrameGetFormDefSize(FrameId frameId, uint32_t size[2]) {
    FrameFormDefSize(FrameOrRootOf(frameId), size);
}

// Unlike the form calls that accept 0 for the root, this one looks the id up as given and answers
// false if there is no frame.
bool FrameHasFormControl(FrameId frameId) {
    const Frame* frame = FrameGet(frameId);
    return frame && ControlOf(frame);
}

void FrameFormDefSize(const Frame* frame, uint32_t size[2]) {
    size[0] = size[1] = 0;
    if (frame->form[1] == -1)
        return;
    const FormEntry* form = FindForm(uint32_t(frame->form[1]));
    ASSERT_TEXT(form, "dlgSpec");
    if (!form)
        return;
    size[0] = form->defSize[0];
    size[1] = form->defSize[1];
}

// Gives 0 x 0 for a frame that no form has bound.
void FrameFormControlDefSize(const Frame* frame, uint32_t size[2]) {
    const ControlEntry* control = ControlOf(frame);
    size[0] = control ? control->defWidth : 0;
    size[1] = control ? control->defHeight : 0;
}

// rW and rH are the extent the form is laid out against. False means that no form decides the
// size, and size is then left untouched.
bool FrameFormControlSize(const Frame* frame, uint32_t rW, uint32_t rH, uint32_t size[2]) {
    const ControlEntry* control = ControlOf(frame);
    if (!control)
        return false;
    const FormEntry* form = FindForm(control->form);
    if (!form)
        return false;
    const float s = ScaleOf(*form, rW, rH);
    // A scaled form ignores the edge flags: the design size is multiplied and the fraction
    // dropped, so a width of 101 at 1.5 gives 151.
    if (s != 1) {
        size[0] = uint32_t(float(control->width) * s);
        size[1] = uint32_t(float(control->height) * s);
        return true;
    }
    size[0] = control->width;
    size[1] = control->height;
    // Held by both edges, the control takes up the whole difference between the extent and the
    // design. A width of 100 in a design of 800 becomes 300 at an extent of 1000. At 600 the sum
    // is -100, which is raised to 1; the 64-bit arithmetic keeps it from wrapping. A width of 0 is
    // left at 0 and not stretched.
    if (size[0] && (control->flags & (FRAME_FORM_LEFT | FRAME_FORM_RIGHT)) ==
                       (FRAME_FORM_LEFT | FRAME_FORM_RIGHT))
        size[0] = uint32_t(std::max<int64_t>(1, int64_t(size[0]) + rW - form->defSize[0]));
    if (size[1] && (control->flags & (FRAME_FORM_TOP | FRAME_FORM_BOTTOM)) ==
                       (FRAME_FORM_TOP | FRAME_FORM_BOTTOM))
        size[1] = uint32_t(std::max<int64_t>(1, int64_t(size[1]) + rH - form->defSize[1]));
    return true;
}

bool FrameFormControlScreen(const Frame* frame) {
    const ControlEntry* control = ControlOf(frame);
    return control && (control->flags & FRAME_FORM_SCREEN);
}

// Here size is the control's actual size, which may differ from its design size. False leaves pos
// untouched.
bool FrameFormControlPosition(const Frame* frame, const int32_t parentTopLeft[2], uint32_t rW,
                              uint32_t rH, const uint32_t size[2], int32_t pos[2]) {
    const ControlEntry* control = ControlOf(frame);
    if (!control)
        return false;
    const FormEntry* form = FindForm(control->form);
    if (!form)
        return false;
    const float s = ScaleOf(*form, rW, rH);
    // Signed 64-bit copies, because the differences below go negative when the extent is smaller
    // than the design.
    const int64_t W = rW, H = rH, w = size[0], h = size[1];
    int64_t x, y;
    if (s != 1) {
        // The scaled design area is centred and the control placed inside it. With a design width
        // of 800 at 1.5 in an extent of 1600, the area starts at (1600 - 1200) / 2 = 200, so a
        // control at x 10 lands at 215.
        x = int64_t(float(rW) - s * float(form->defSize[0])) / 2 + int64_t(s * float(control->x));
        y = int64_t(float(rH) - s * float(form->defSize[1])) / 2 + int64_t(s * float(control->y));
    } else {
        // One rule for both axes; the order of the tests decides when several flags are set. The
        // near edge comes first, so a control held by both edges keeps its near position and
        // FrameFormControlSize does the stretching.
        const auto axis = [](uint32_t flags, uint32_t nearBit, uint32_t farBit, uint32_t centreBit,
                             int64_t extent, int64_t design, int64_t v, int64_t length,
                             int64_t own) -> int64_t {
            if (flags & nearBit)
                return v;
            // Keeps the design distance to the far edge, whatever the actual size. With extent
            // 1000, design 800, v 700, length 80 and own 100 the result is 880. The control ends
            // at 980, 20 short of the edge, as 780 is in the design.
            if (flags & farBit)
                return extent - design + v + length - own;
            // Here v is an offset from the centred position: extent 1000, own 100 and v 0 give
            // 450.
            if (flags & centreBit)
                return extent / 2 - own / 2 + v;
            // Without flags, the control's centre keeps its design distance from the middle. The
            // numbers of the far edge case give 40 + 500 - 400 - 50 + 700 = 790, a centre of 840,
            // which is 340 past the middle, as 740 is past 400 in the design.
            return length / 2 + extent / 2 - design / 2 - own / 2 + v;
        };
        x = axis(control->flags, FRAME_FORM_LEFT, FRAME_FORM_RIGHT, FRAME_FORM_HCENTRE, W,
                 form->defSize[0], control->x, control->width, w);
        y = axis(control->flags, FRAME_FORM_TOP, FRAME_FORM_BOTTOM, FRAME_FORM_VCENTRE, H,
                 form->defSize[1], control->y, control->height, h);
    }
    // The result so far is relative to the screen; subtracting the parent's corner makes it local.
    // An x of 880 under a parent at 300 becomes 580.
    if (control->flags & FRAME_FORM_SCREEN) {
        x -= parentTopLeft[0];
        y -= parentTopLeft[1];
    }
    pos[0] = int32_t(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
    pos[1] = int32_t(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX));
    return true;
}

// Frames are not touched. One that still holds a control index or form hash would fail the
// assertion in ControlOf or FrameFormDefSize, so such frames must be gone or unbound before they
// are queried again.
void FrameFormsReset() {
    s_forms.clear();
    s_forms.shrink_to_fit();
    s_ctlSpecs.clear();
    s_ctlSpecs.shrink_to_fit();
}

// Tests the rules that the lookups and the layout rely on and changes nothing.
bool FrameFormsCheck() {
    for (size_t i = 0; i < s_forms.size(); ++i) {
        // Strictly rising hashes are what the binary search in FindForm needs; equal neighbours
        // fail as well.
        if (i && s_forms[i - 1].hash >= s_forms[i].hash)
            return false;
        const FormEntry& form = s_forms[i];
        // Has to come before the loop below, which indexes the control array over this run.
        if (size_t(form.first) + form.count > s_ctlSpecs.size())
            return false;
        // As the hashes differ, an entry naming its owner also proves that no two runs overlap.
        for (uint32_t c = form.first; c < uint32_t(form.first) + form.count; ++c)
            if (s_ctlSpecs[c].form != form.hash)
                return false;
        if (form.scaleMode != FRAME_FORM_SCALE_NONE && (!form.defSize[0] || !form.defSize[1]))
            return false;
    }
    return s_ctlSpecs.size() <= FRAME_FORM_MAX_CONTROLS;
}

uint32_t FrameFormCount() {
    return uint32_t(s_forms.size());
}
