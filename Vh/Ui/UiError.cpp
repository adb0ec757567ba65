// Error texts and error boxes.
//
// Invariants:
// - No read of a record goes past the size it came with; a name is copied
//   into a buffer of its field's length plus a terminator.
// - A box notifies its parent at most once and is gone after it did.
#include "Vh/Ui/UiError.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Os/Patch.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgAuth.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiApi.h"
#include "Vh/Ui/UiDlgMsg.h"
#include "Vh/Ui/UiRoot.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Turns result codes and the network client's result records into coded texts and shows them in
// message boxes. A record's first word is its error code; the record kind selects special texts,
// then a shared code table is tried, then a generic text, and a server address may be wrapped
// around the result. The code also selects the box procedure. Each box hosts one dialog as child 0
// and translates that dialog's button notices into a notification to its own parent or an action
// of its own. Texts are built in TextBuffer objects that the callers own and must keep while they
// use the returned pointer.
struct CodeText {
    uint32_t code;
    uint32_t text;
};

// The codes' texts; 128 and 167 carry a second text (below).
constexpr CodeText CODE_TEXTS[] = {
    {3, 1262},   {4, 1262},    {5, 1258},    {6, 1255},    {7, 1257},    {9, 1283},    {10, 1262},
    {11, 1265},  {12, 1256},   {13, 1262},   {15, 1262},   {16, 1262},   {17, 1279},   {19, 1262},
    {20, 1262},  {24, 1262},   {26, 1264},   {34, 1302},   {35, 1282},   {40, 1262},   {41, 1266},
    {42, 1262},  {43, 1267},   {44, 1268},   {45, 1271},   {46, 1262},   {47, 1281},   {48, 1262},
    {49, 1263},  {50, 1262},   {56, 1262},   {57, 1262},   {58, 79601},  {72, 1262},   {93, 1284},
    {94, 1299},  {95, 1300},   {102, 1244},  {103, 1243},  {104, 1246},  {105, 1247},  {107, 1254},
    {109, 1262}, {116, 1288},  {119, 1250},  {120, 1248},  {121, 1249},  {122, 1251},  {125, 1297},
    {126, 1298}, {127, 1262},  {128, 81872}, {133, 1245},  {140, 1306},  {141, 1305},  {164, 1259},
    {165, 1260}, {167, 31413}, {180, 61773}, {181, 41983}, {186, 47358}, {207, 59815}, {223, 81475},
    {241, 1262}, {247, 99707}, {253, 79604},
};

// Declared ahead because PaymentText calls it above its definition. It returns false, with out
// untouched, for a code that is not in CODE_TEXTS.
bool CodeTextOf(uint32_t code, TextBuffer* out);

// A text with a coded second text as tag 10.
const char16_t* WithInner(uint32_t text, uint32_t inner, TextBuffer* out) {
    // inner is a text id, and the parameter takes a coded string, so the id has to be encoded
    // first.
    TextBuffer innerText;
    TextEncodeIdBuf(&innerText, inner);
    return TextEncodeFormatBuf(out, text, {TextCoded(TEXT_PARAM_CODED1, innerText.Ptr())});
}

// Payment-provider sub-code runs: first sub-code, last, text of the first
// (each following sub-code takes the next text id).
struct SubCodeRun {
    // Both ends are inclusive, so a run of one sub-code has first equal to last.
    uint32_t first;
    uint32_t last;
    uint32_t text;
};
// The runs leave gaps, such as 1033 to 1035, and a sub-code in a gap has no text.
constexpr SubCodeRun PAYMENT_RUNS[] = {
    {1001, 1008, 39379}, {1009, 1021, 39388}, {1022, 1022, 38529}, {1023, 1032, 39401},
    {1036, 1049, 39411}, {1051, 1071, 39425}, {1072, 1072, 40463}, {1073, 1078, 39446},
    {1079, 1080, 38534}, {1081, 1082, 39452}, {1083, 1087, 39372}, {1088, 1089, 39454},
    {1090, 1090, 39377}, {1091, 1092, 39456}, {1093, 1093, 39378}, {1094, 1110, 39458},
    {1111, 1111, 39387}, {1112, 1125, 39475}, {1126, 1126, 40833}, {1129, 1129, 78168},
    {1131, 1131, 38529}, {1132, 1132, 77601}, {1133, 1133, 77643}, {1175, 1175, 58887},
    {1187, 1187, 68153}, {1188, 1188, 77602}, {1189, 1189, 81086}, {1190, 1203, 81326},
    {1204, 1204, 81088}, {1205, 1238, 81340}, {1239, 1240, 81089}, {1241, 1252, 81374},
    {1253, 1253, 81091}, {1254, 1255, 81386}, {1256, 1257, 81092}, {1258, 1288, 81388},
    {1289, 1289, 81094}, {1290, 1296, 81419}, {1297, 1297, 81095}, {1298, 1322, 81426},
    {1323, 1323, 81096}, {1324, 1338, 81451}, {1339, 1339, 81087}, {1340, 1346, 81466},
};

// Sub-code 1010 falls in the run from 1009, whose text is 39388, and gives 39388 + 1 = 39389.
// Inserting a sub-code into a run therefore shifts the text of those after it.
uint32_t PaymentSubCodeText(uint32_t subCode) {
    for (const SubCodeRun& run : PAYMENT_RUNS)
        if (subCode >= run.first && subCode <= run.last)
            return run.text + (subCode - run.first);
    // Zero means no run matched; PaymentText then logs the sub-code and falls back.
    return 0;
}

// Suspension texts by kind: permanent, and by hours (tag 1).
struct KindText {
    uint32_t kind;
    uint32_t text;
};
// Used once the rounded duration reaches HOURS_PER_YEAR. These texts take no hours parameter,
// unlike those in HOURS_TEXTS.
constexpr KindText PERMANENT_TEXTS[] = {
    {4, 1315},  {5, 1309},   {6, 1308},   {7, 1307},   {16, 1311},  {17, 1312},  {18, 1313},
    {19, 1314}, {20, 81870}, {26, 81875}, {27, 81874}, {29, 88053}, {30, 88053},
};
constexpr uint32_t PERMANENT_TEXT_OTHER = 1310;
constexpr KindText HOURS_TEXTS[] = {
    {1, 1319},  {2, 1321},  {4, 1322},  {5, 1318},   {6, 1317},   {7, 1316},   {10, 1320},
    {12, 1324}, {13, 1325}, {14, 1326}, {15, 1327},  {16, 1328},  {17, 1329},  {18, 1330},
    {19, 1331}, {21, 1333}, {22, 1334}, {28, 85985}, {29, 88053}, {30, 88053},
};
constexpr uint32_t HOURS_TEXT_OTHER = 1323;
constexpr uint32_t HOURS_KIND_INNER = 25;  // 79423 with tag 10 = 81877
// 365 days of 24 hours. A suspension this long or longer is worded as permanent.
constexpr uint32_t HOURS_PER_YEAR = 8760;

// Leaves *text alone when the kind is missing, so the caller has to supply the fallback itself.
bool FindKind(const KindText* table, size_t count, uint32_t kind, uint32_t* text) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].kind == kind) {
            *text = table[i].text;
            return true;
        }
    return false;
}

// A bounded view of a record of the size it came with: fields past its end
// read as zeros.
class CRecord {
public:
    // Null data forces the size to zero, whatever bytes says, so the bounds tests below also cover
    // a missing record.
    CRecord(const void* data, uint32_t bytes)
        : m_data(static_cast<const uint8_t*>(data)), m_bytes(data ? bytes : 0) {}
    uint32_t U32(size_t offset) const {
        uint32_t value = 0;
        // The whole field must fit. In a record of 6 bytes, U32(0) is read but U32(4) would need 8
        // bytes and gives 0. The copy also avoids any alignment demand on the offset.
        if (offset + sizeof(value) <= m_bytes)
            std::memcpy(&value, m_data + offset, sizeof(value));
        return value;
    }
    uint16_t U16(size_t offset) const {
        uint16_t value = 0;
        if (offset + sizeof(value) <= m_bytes)
            std::memcpy(&value, m_data + offset, sizeof(value));
        return value;
    }
    // The name field of `chars` units at offset: what of it the record
    // holds, ended at its first zero or at the field's end.
    const char16_t* Name(size_t offset, size_t chars, char16_t* buffer) const {
        // The buffer must hold chars + 1 units, because the terminator may come after a completely
        // filled field.
        size_t count = 0;
        // The test keeps the unsigned subtraction from wrapping when the record ends before the
        // field. With 13 bytes and a field at offset 8, (13 - 8) / 2 gives 2 whole units and the
        // odd byte is left out.
        if (offset < m_bytes)
            count = (m_bytes - offset) / sizeof(char16_t);
        if (count > chars)
            count = chars;
        std::memcpy(buffer, m_data + offset, count * sizeof(char16_t));
        buffer[count] = 0;
        return buffer;
    }
    // The address field, or null when the record ends before it.
    const IoAddress* Address(size_t offset, IoAddress* buffer) const {
        // An address is taken whole or not at all. The null result is treated as a zero address by
        // AddressIsZero, so callers can pass it on without a test.
        if (offset + sizeof(IoAddress) > m_bytes)
            return nullptr;
        std::memcpy(buffer, m_data + offset, sizeof(IoAddress));
        return buffer;
    }

private:
    const uint8_t* m_data;
    uint32_t m_bytes;
};

// Deduces a name field's length from a pointer to the member, with no object needed. The length
// given to CRecord::Name thus follows the struct's declaration when it changes.
template <class T, size_t N>
constexpr size_t FieldChars(char16_t (T::*)[N]) {
    return N;
}

// Null and all-zero both mean that there is no address to show. Any nonzero byte in the structure
// makes it count as one.
bool AddressIsZero(const IoAddress* address) {
    if (!address)
        return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(address);
    for (size_t i = 0; i < sizeof(IoAddress); ++i)
        if (bytes[i])
            return false;
    return true;
}

constexpr unsigned ADDRESS_CHARS = 64;

// The address as a coded text: the literal text's wrapper with the address.
const char16_t* LiteralText(const IoAddress* address, TextBuffer* out) {
    // The buffer starts zeroed and its last unit is set to zero again after the conversion, so the
    // text is terminated even if the conversion fills it.
    char16_t text[ADDRESS_CHARS] = {};
    ExeAddrToString(address, text, ADDRESS_CHARS, EXE_ADDR_FORMAT_PORT);
    text[ADDRESS_CHARS - 1] = 0;
    return TextEncodeFormatBuf(out, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, text)});
}

const char16_t* AccountName(const char16_t* name) {
    // The flag is read only once the preferences are initialized; before that the name is shown as
    // it is.
    const bool hide = PrefIsInitialized() && PrefGetFlag(PREF_FLAG_HIDE_ACCOUNT_NAME);
    return hide ? UI_ERROR_HIDDEN_NAME : name;
}

const char16_t* WithName(uint32_t text, const char16_t* name, TextBuffer* out) {
    return TextEncodeFormatBuf(out, text, {TextStr(TEXT_PARAM_STR1, name)});
}

// The login result's texts.
const char16_t* LoginText(uint32_t code, const CRecord& record, bool* addressShown,
                          TextBuffer* out) {
    // Has to be at least one unit longer than the account name field, since CRecord::Name writes a
    // terminator behind it.
    char16_t name[65];
    switch (code) {
        case 8: {
            // The address may be worked into this text. addressShown then tells UiErrorGetText not
            // to append the same address a second time.
            IoAddress address{};
            const int32_t territory =
                static_cast<int32_t>(record.U32(offsetof(GcLoginResult, accountTerritory)));
            return UiErrorGetTerritoryText(
                territory, record.Address(offsetof(GcLoginResult, serverAddress), &address),
                addressShown, out);
        }
        case 18:
            return TextEncodeIdBuf(out, 1280);
        case 21:
            return WithName(1277,
                            AccountName(record.Name(offsetof(GcLoginResult, accountName),
                                                    FieldChars(&GcLoginResult::accountName), name)),
                            out);
        case 32:
            return TextEncodeIdBuf(out, 1261);
        case 45:
            // For a login, code 45 carries a suspension: value1 is its length in minutes and
            // value2 its kind. The entry for 45 in CODE_TEXTS serves the other record kinds.
            return UiErrorGetDurationText(record.U32(offsetof(GcLoginResult, value1)),
                                          record.U32(offsetof(GcLoginResult, value2)), out);
        case 128:
            return WithInner(81872, 81862, out);
        case 224:
            return TextEncodeIdBuf(out, 81871);
        case 225:
            return WithInner(81873, 81864, out);
        case 226:
            return TextEncodeIdBuf(out, 82873);
        case 227:
            return TextEncodeIdBuf(out, 89055);
        case 244:
            return WithName(99708,
                            AccountName(record.Name(offsetof(GcLoginResult, accountName),
                                                    FieldChars(&GcLoginResult::accountName), name)),
                            out);
        case 249:
            return TextEncodeIdBuf(out, UI_ERROR_TEXT_GENERIC);
        case 250:
            return TextEncodeIdBuf(out, 79602);
        case 252:
            return TextEncodeIdBuf(out, 79603);
        // Codes without a login wording of their own share the common table and its generic
        // fallback.
        default:
            return UiErrorGetCodeText(code, out);
    }
}

// The portal's diagnostic words behind a login text, as a literal part.
void AppendDiagnostic(const CRecord& record, TextBuffer* text) {
    const size_t at = offsetof(GcLoginResult, portalError);
    const uint16_t words[4] = {record.U16(at), record.U16(at + 2), record.U16(at + 4),
                               record.U16(at + 6)};
    // A zero first word means there is nothing to show. A record that ends before these words
    // reads as zeros and stops here too.
    if (!words[0])
        return;
    char16_t diagnostic[64];
    // The first and last words are printed as signed, so 0xfffe appears as -2, and the middle two
    // as unsigned. The longest result is 29 units, which fits the buffer.
    StrPrintf(diagnostic, 64, u"\n\n[%d:%u:%u:%d]", int(int16_t(words[0])), unsigned(words[1]),
              unsigned(words[2]), int(int16_t(words[3])));
    TextAppendFormatBuf(text, UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, diagnostic)});
}

// The address of the record's kind, or null.
const IoAddress* RecordAddress(uint32_t kind, const CRecord& record, IoAddress* buffer) {
    // Each kind keeps its address at a different place in its record. A kind not listed gets null,
    // so no address is appended to its text.
    switch (kind) {
        case GC_NET_LOGIN:
            return record.Address(offsetof(GcLoginResult, serverAddress), buffer);
        case GC_NET_MAP_CONNECT:
            return record.Address(offsetof(GcMapConnectResult, address), buffer);
        case GC_NET_GAME_CONNECT:
            return record.Address(offsetof(GcGameConnectResult, address), buffer);
        case GC_NET_CHAR_PLAY:
            return record.Address(offsetof(GcPlayResult, address), buffer);
        default:
            return nullptr;
    }
}

// The payment provider's results: their sub-code is the record's second word.
const char16_t* PaymentText(uint32_t code, const CRecord& record, uint32_t* shown,
                            TextBuffer* out) {
    if (code == 173)
        return TextEncodeIdBuf(out, 40825);
    if (code == 174)
        return TextEncodeIdBuf(out, 41252);
    // Only 175 and 179 carry a sub-code; for the rest the shown code stays the plain error code.
    if (code != 175 && code != 179)
        return UiErrorGetCodeText(code, out);
    // The code to show joins both numbers: 175 with sub-code 1010 becomes 1751010. This value
    // replaces the plain code that UiErrorGetText stored, so the box displays it.
    const uint32_t subCode = record.U32(sizeof(uint32_t));
    *shown = code * 10000 + subCode;
    if (const uint32_t text = PaymentSubCodeText(subCode))
        return TextEncodeIdBuf(out, text);
    LogMsg(LOG_ERROR, "UI: payment error %u has no text for its sub-code %u", code, subCode);
    // CodeTextOf is used instead of UiErrorGetCodeText because the failure has just been logged.
    // CODE_TEXTS has no entry for 175 or 179, so the generic text is what appears.
    if (!CodeTextOf(code, out))
        TextEncodeIdBuf(out, UI_ERROR_TEXT_GENERIC);
    return out->Ptr();
}

// The message dialog of a box: child 0, with the game's dialog class.
FrameId CreateDialog(FrameId box, uint32_t styles, const char16_t* text) {
    // The text pointer travels as the create parameter. Zero is returned when the dialog was not
    // created or is no longer valid after the class push, and SetCaption accepts that zero.
    const FrameId dialog =
        FrameCreate(box, styles, 0, UiDlgMsgProc, reinterpret_cast<uintptr_t>(text), nullptr);
    if (dialog && FrameIsValid(dialog))
        FramePushClass(dialog, UiCtlDlgProc, 0);
    return dialog && FrameIsValid(dialog) ? dialog : 0;
}

void SetCaption(FrameId dialog, uint32_t childCode, uint32_t textId) {
    if (!dialog)
        return;
    TextBuffer caption;
    DlgMsgSetCaption(dialog, childCode, TextEncodeIdBuf(&caption, textId));
}

// Tells the box's parent and ends the box.
void Finish(FrameId box, uint32_t notifyId) {
    // The parent is told first, while the box still exists to send the notice. The parent may
    // destroy the box in response, which is why the box is checked again before it is destroyed
    // here.
    FrameNotifyParent(box, notifyId, 0, 0);
    if (FrameIsValid(box) && !FrameIsDestroying(box))
        FrameDestroy(box);
}

const FrameMsgNotify* DialogNotify(uint32_t msgId, uintptr_t p1) {
    // p1 points to a FrameMsgNotify only for this message, so the cast has to wait for the test.
    if (msgId != FRAME_MSG_NOTIFY)
        return nullptr;
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    // Accepts only notices from the hosted dialog, child 0, with ids from FRAME_NOTIFY_EX upwards.
    // Null tells the box procedures to leave the message to default handling.
    return notify->childCode == 0 && notify->notifyId >= FRAME_NOTIFY_EX ? notify : nullptr;
}

// The pages a link of an error text opens, by link kind 1 to 9.
constexpr unsigned LINK_URLS[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};

// For a create message, p1 points to a word that holds the parameter given to FrameCreate, hence
// the extra dereference to reach the text.
const char16_t* CreateText(uintptr_t p1) {
    return p1 ? reinterpret_cast<const char16_t*>(*reinterpret_cast<const uintptr_t*>(p1))
              : nullptr;
}

// The four values follow a pattern: a modal box adds 0x400000 and a box without a link adds
// 0x80000 to a base of 0x108000. A modal box with a link is therefore 0x508000.
uint32_t ErrorBoxDialogStyles(uint32_t boxStyles) {
    const bool link = boxStyles & UI_ERROR_BOX_LINK;
    const bool modal = boxStyles & UI_ERROR_BOX_MODAL;
    if (link && modal)
        return 0x508000;
    if (modal)
        return 0x588000;
    return link ? 0x108000 : 0x188000;
}

constexpr uint32_t CHOICE_DIALOG_STYLES = 0x49000;
constexpr uint32_t AUTH_DIALOG_STYLES = 48;

}  // namespace

// Gives some text for every code. An unlisted code is logged and gets the generic text, so callers
// need no failure path.
const char16_t* UiErrorGetCodeText(uint32_t code, TextBuffer* out) {
    if (CodeTextOf(code, out))
        return out->Ptr();
    LogMsg(LOG_ERROR, "UI: error code %u has no text of its own", code);
    return TextEncodeIdBuf(out, UI_ERROR_TEXT_GENERIC);
}

namespace {

bool CodeTextOf(uint32_t code, TextBuffer* out) {
    for (const CodeText& entry : CODE_TEXTS) {
        if (entry.code != code)
            continue;
        // These two texts have a slot for a second text, which the table cannot express, so the
        // inner ids are given here.
        if (code == 128)
            WithInner(entry.text, 81862, out);
        else if (code == 167)
            WithInner(entry.text, 31412, out);
        else
            TextEncodeIdBuf(out, entry.text);
        return true;
    }
    return false;
}

}  // namespace

const char16_t* UiErrorGetText(uint32_t kind, const void* data, uint32_t bytes, uint32_t* code,
                               TextBuffer* out) {
    ASSERT_TEXT(code, "errorCode");
    const CRecord record(data, bytes);
    // An empty or short record reads as code 0, which has no table entry and ends in the generic
    // text for most kinds.
    const uint32_t error = record.U32(0);
    *code = error;
    // The wording is collected here first, because the last step may wrap it in another text
    // together with the address.
    TextBuffer text;
    char16_t name[65];
    bool addressShown = false;
    switch (kind) {
        case 13:
            if (error == 22)
                WithName(1270,
                         record.Name(offsetof(GcNameResult, name), FieldChars(&GcNameResult::name),
                                     name),
                         &text);
            else
                UiErrorGetCodeText(error, &text);
            break;
        case GC_NET_LOGIN:
            LoginText(error, record, &addressShown, &text);
            // Runs after the wording is complete and before the address is added, so the
            // diagnostic stays directly behind the message.
            AppendDiagnostic(record, &text);
            break;
        case GC_NET_CHANGE_NAME:
            if (error == 22)
                WithName(1270,
                         record.Name(offsetof(GcChangeNameResult, newName),
                                     FieldChars(&GcChangeNameResult::newName), name),
                         &text);
            else if (error == 70)
                TextEncodeIdBuf(&text, 1252);
            else
                UiErrorGetCodeText(error, &text);
            break;
        case GC_NET_RESET_PASSWORD:
            if (error == 21)
                TextEncodeIdBuf(&text, 1277);
            else if (error == 67)
                WithName(1278,
                         record.Name(offsetof(GcNameResult, name), FieldChars(&GcNameResult::name),
                                     name),
                         &text);
            else if (error == 68)
                TextEncodeIdBuf(&text, 1269);
            else
                UiErrorGetCodeText(error, &text);
            break;
        case GC_NET_MAP_CONNECT:
            // The same code has two wordings here, chosen by whether value6 is nonzero (1290) or
            // zero (1289).
            if (error == 19)
                TextEncodeIdBuf(&text,
                                record.U32(offsetof(GcMapConnectResult, value6)) ? 1290 : 1289);
            else if (error == 33)
                TextEncodeIdBuf(&text, 1291);
            else
                UiErrorGetCodeText(error, &text);
            break;
        case GC_NET_CHAR_PLAY:
            if (error == 8) {
                IoAddress address{};
                // The territory comes from the client's account state here, whereas the login
                // record carries its own.
                const auto territory = static_cast<int32_t>(GcApiGetAccountTerritory());
                UiErrorGetTerritoryText(territory,
                                        record.Address(offsetof(GcPlayResult, address), &address),
                                        &addressShown, &text);
            } else {
                UiErrorGetCodeText(error, &text);
            }
            break;
        case GC_NET_CHAR_RENAME:
        case GC_NET_CHAR_PAID_RENAME: {
            const char16_t* newName = record.Name(offsetof(GcRenameResult, newName),
                                                  FieldChars(&GcRenameResult::newName), name);
            // Codes 25, 29 and 31 map to texts 1273, 1274 and 1275, each with the requested name
            // filled in. UiErrorShowCodeParam repeats this mapping, so the two have to be changed
            // together.
            if (error == 25 || error == 29 || error == 31)
                WithName(error == 25 ? 1273 : error == 29 ? 1274 : 1275, newName, &text);
            else if (kind == GC_NET_CHAR_PAID_RENAME && error == 232)
                TextEncodeIdBuf(&text, 88054);
            else if (kind == GC_NET_CHAR_PAID_RENAME && error == 235)
                TextEncodeIdBuf(&text, 87738);
            else
                UiErrorGetCodeText(error, &text);
            break;
        }
        case GC_NET_SHOP_OPEN:
        case GC_NET_SHOP_CHECKOUT:
            // Receives code itself because it may replace the value stored above with the joined
            // payment number.
            PaymentText(error, record, code, &text);
            break;
        default:
            UiErrorGetCodeText(error, &text);
            break;
    }
    IoAddress buffer{};
    // Skipped when the wording already contains the address, so it appears only once.
    const IoAddress* address = addressShown ? nullptr : RecordAddress(kind, record, &buffer);
    return UiErrorAppendAddresses(error, address, text.Ptr(), out);
}

const char16_t* UiErrorGetDurationText(uint32_t minutes, uint32_t kind, TextBuffer* out) {
    // No remaining time gets a text without a duration, before any rounding or kind lookup.
    if (minutes == 0)
        return TextEncodeIdBuf(out, 1271);
    // Rounds up to whole hours: 60 minutes give 1 and 61 give 2. Adding the remainder's hour after
    // the division cannot overflow, even for the largest minute count.
    uint32_t hours = minutes / 60 + (minutes % 60 ? 1 : 0);
    if (hours < 1)
        hours = 1;
    uint32_t text = 0;
    // Compares the rounded hours, so 525541 minutes already count as 8760 hours and get a
    // permanent text, while 525540 minutes stay at 8759 hours.
    if (hours >= HOURS_PER_YEAR) {
        if (!FindKind(PERMANENT_TEXTS, std::size(PERMANENT_TEXTS), kind, &text)) {
            LogMsg(LOG_ERROR, "UI: suspension kind %u has no text of its own", kind);
            text = PERMANENT_TEXT_OTHER;
        }
        return TextEncodeIdBuf(out, text);
    }
    // This kind needs a nested text beside the hours, so it cannot be an entry in HOURS_TEXTS.
    if (kind == HOURS_KIND_INNER) {
        TextBuffer inner;
        TextEncodeIdBuf(&inner, 81877);
        return TextEncodeFormatBuf(out, 79423,
                                   {TextCoded(TEXT_PARAM_CODED1, inner.Ptr()), TextNum(1, hours)});
    }
    if (!FindKind(HOURS_TEXTS, std::size(HOURS_TEXTS), kind, &text)) {
        LogMsg(LOG_ERROR, "UI: suspension kind %u has no text of its own", kind);
        text = HOURS_TEXT_OTHER;
    }
    return TextEncodeFormatBuf(out, text, {TextNum(1, hours)});
}

const char16_t* UiErrorGetTerritoryText(int32_t territory, const IoAddress* address,
                                        bool* withAddress, TextBuffer* out) {
    TextBuffer name;
    TextEncodeIdBuf(&name, UiGetTerritoryTextId(territory));
    TextBuffer support;
    TextEncodeIdBuf(&support, 17);
    // A null or zero address selects the wording without one at the end of the function.
    if (!AddressIsZero(address)) {
        TextBuffer where;
        LiteralText(address, &where);
        // withAddress is optional. When given, it is set on both paths, so the caller need not
        // initialize it.
        if (withAddress)
            *withAddress = true;
        // The address takes the second coded slot and moves the support text to the third. In text
        // 1295 the support text is second, so the two parameter lists are not interchangeable.
        return TextEncodeFormatBuf(out, 1296,
                                   {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                                    TextCoded(TEXT_PARAM_CODED1 + 1, where.Ptr()),
                                    TextCoded(TEXT_PARAM_CODED1 + 2, support.Ptr())});
    }
    if (withAddress)
        *withAddress = false;
    return TextEncodeFormatBuf(out, 1295,
                               {TextCoded(TEXT_PARAM_CODED1, name.Ptr()),
                                TextCoded(TEXT_PARAM_CODED1 + 1, support.Ptr())});
}

const char16_t* UiErrorAppendAddresses(uint32_t code, const IoAddress* address,
                                       const char16_t* text, TextBuffer* out) {
    TextBuffer body;
    TextConcatBuf(&body, text);
    // Without an address the text is handed over unwrapped.
    if (AddressIsZero(address)) {
        *out = std::move(body);
        return out->Ptr();
    }
    TextBuffer first;
    LiteralText(address, &first);
    // Stays zero unless the code is GC_TRANS_ERROR_LOST, the only case in which the cached server
    // is looked up.
    IoAddress other{};
    if (code == GC_TRANS_ERROR_LOST)
        GcAuthGetCachedServer(&other);
    // The second address is shown only when it exists and differs from the first. If both are the
    // same, the text falls through to the form with one address.
    if (code == GC_TRANS_ERROR_LOST && !AddressIsZero(&other) &&
        std::memcmp(&other, address, sizeof(other)) != 0) {
        TextBuffer second;
        LiteralText(&other, &second);
        return TextEncodeFormatBuf(out, 38864,
                                   {TextCoded(TEXT_PARAM_CODED1, body.Ptr()),
                                    TextCoded(TEXT_PARAM_CODED1 + 1, first.Ptr()),
                                    TextCoded(TEXT_PARAM_CODED1 + 2, second.Ptr())});
    }
    return TextEncodeFormatBuf(
        out, 1241,
        {TextCoded(TEXT_PARAM_CODED1, body.Ptr()), TextCoded(TEXT_PARAM_CODED1 + 1, first.Ptr())});
}

const char16_t* UiErrorWithCode(const char16_t* text, uint32_t code, TextBuffer* out) {
    char16_t shown[16];
    // Pads to at least three digits: 7 becomes 007, while a joined payment code such as 1751010 is
    // printed in full.
    StrPrintf(shown, 16, u"%03d", static_cast<int>(code));
    TextBuffer body;
    TextConcatBuf(&body, text);
    return TextEncodeFormatBuf(
        out, UI_ERROR_TEXT_WITH_CODE,
        {TextCoded(TEXT_PARAM_CODED1, body.Ptr()), TextStr(TEXT_PARAM_STR1 + 1, shown)});
}

// codedText is passed on as the create parameter, which UiErrorBoxProc reads through CreateText.
// The link and modal flags travel in the box's styles and are turned into dialog styles there.
FrameId UiErrorCreateBox(FrameId parent, uint32_t childCode, const char16_t* codedText,
                         bool hasLink, bool modal) {
    uint32_t styles = hasLink ? UI_ERROR_BOX_STYLES | UI_ERROR_BOX_LINK : UI_ERROR_BOX_STYLES;
    if (modal)
        styles |= UI_ERROR_BOX_MODAL;
    return FrameCreate(parent, styles, childCode, UiErrorBoxProc,
                       reinterpret_cast<uintptr_t>(codedText), nullptr);
}

FrameId UiErrorCreateAuthBox(FrameId parent, uint32_t childCode) {
    return FrameCreate(parent, UI_ERROR_AUTH_BOX_STYLES, childCode, UiErrorAuthBoxProc, 0, nullptr);
}

FrameId UiErrorCreateCodeBox(FrameId parent, uint32_t childCode, const char16_t* codedText,
                             uint32_t code) {
    // The re-authentication box has its own dialog, so codedText is not used for this code.
    if (code == UI_ERROR_CODE_REAUTH)
        return UiErrorCreateAuthBox(parent, childCode);
    // The question is shown without the code number, unlike the boxes below.
    if (code == UI_ERROR_CODE_YES_NO)
        return FrameCreate(parent, UI_ERROR_BOX_STYLES, childCode, UiErrorYesNoBoxProc,
                           reinterpret_cast<uintptr_t>(codedText), nullptr);
    // This buffer is local, so the pointer passed to FrameCreate is good only until this function
    // returns. The box must not keep it for later.
    TextBuffer text;
    UiErrorWithCode(codedText, code, &text);
    const uint32_t styles = code == UI_ERROR_CODE_MODAL ? UI_ERROR_BOX_STYLES | UI_ERROR_BOX_MODAL
                                                        : UI_ERROR_BOX_STYLES;
    return FrameCreate(parent, styles, childCode,
                       code == UI_ERROR_CODE_UPDATE ? UiErrorUpdateBoxProc : UiErrorBoxProc,
                       reinterpret_cast<uintptr_t>(text.Ptr()), nullptr);
}

FrameId UiErrorShowCode(FrameId parent, uint32_t childCode, uint32_t kind, const void* record,
                        uint32_t bytes) {
    uint32_t code = 0;
    TextBuffer text;
    UiErrorGetText(kind, record, bytes, &code, &text);
    // code is the value UiErrorGetText stored, which for payment errors may be the joined number,
    // and it both selects the box and is displayed.
    return UiErrorCreateCodeBox(parent, childCode, text.Ptr(), code);
}

FrameId UiErrorShowSimple(FrameId parent, uint32_t childCode, uint32_t code) {
    TextBuffer text;
    UiErrorGetCodeText(code, &text);
    return UiErrorCreateCodeBox(parent, childCode, text.Ptr(), code);
}

FrameId UiErrorShowCodeParam(FrameId parent, uint32_t childCode, uint32_t code,
                             const char16_t* param) {
    TextBuffer text;
    // A null param becomes an empty name; for other codes param is ignored.
    if (code == 25 || code == 29 || code == 31)
        WithName(code == 25 ? 1273 : code == 29 ? 1274 : 1275, param ? param : u"", &text);
    else
        UiErrorGetCodeText(code, &text);
    TextBuffer withCode;
    UiErrorWithCode(text.Ptr(), code, &withCode);
    // Creates the box directly instead of through UiErrorCreateCodeBox, so the re-authentication,
    // yes/no and modal codes get no special box here and each text shows its code.
    return FrameCreate(parent, UI_ERROR_AUTH_BOX_STYLES, childCode,
                       code == UI_ERROR_CODE_UPDATE ? UiErrorUpdateBoxProc : UiErrorBoxProc,
                       reinterpret_cast<uintptr_t>(withCode.Ptr()), nullptr);
}

uint32_t UiErrorBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId dialog =
                CreateDialog(hdr->frameId, ErrorBoxDialogStyles(hdr->styles), CreateText(p1));
            SetCaption(dialog, DLG_MSG_CHILD_BTN_5, UI_ERROR_TEXT_OK);
            break;
        }
        case FRAME_MSG_ACTIVATE:
            // Passes activation on to the dialog, so the focus lands on its controls and not on
            // the surrounding box. With p1 zero nothing is forwarded.
            if (p1)
                if (const FrameId dialog = FrameGetChild(hdr->frameId, 0))
                    FrameActivate(dialog);
            break;
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = DialogNotify(hdr->msgId, p1);
            if (!notify)
                break;
            if (notify->notifyId == DLG_MSG_NOTIFY_BTN_5) {
                Finish(hdr->frameId, UI_ERROR_NOTIFY_OK);
                // Returns without default handling, because the box may already have been
                // destroyed by Finish.
                return 0;
            }
            if (notify->notifyId == DLG_MSG_NOTIFY_LINK) {
                const uintptr_t kind = notify->notifyData;
                // The range test guards the array index. Kind 1 opens the first entry and kind 3
                // the third, 37; kind 0 or 10 is only logged. The box stays open in either case.
                if (kind >= 1 && kind <= std::size(LINK_URLS))
                    UiLaunchUrlId(LINK_URLS[kind - 1]);
                else
                    LogMsg(LOG_ERROR, "UI: an error text's link of kind %lu leads nowhere",
                           static_cast<unsigned long>(kind));
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Button 5 reports UI_ERROR_NOTIFY_OTHER here and button 2 reports UI_ERROR_NOTIFY_OK. In
// UiErrorBoxProc button 5 reports OK, so a parent must know which box it opened to read the answer
// correctly.
uint32_t UiErrorYesNoBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId dialog = CreateDialog(hdr->frameId, CHOICE_DIALOG_STYLES, CreateText(p1));
            SetCaption(dialog, DLG_MSG_CHILD_BTN_5, UI_ERROR_TEXT_OK);
            SetCaption(dialog, DLG_MSG_CHILD_BTN_2, UI_ERROR_TEXT_NO);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = DialogNotify(hdr->msgId, p1);
            if (notify && notify->notifyId == DLG_MSG_NOTIFY_BTN_5) {
                Finish(hdr->frameId, UI_ERROR_NOTIFY_OTHER);
                return 0;
            }
            if (notify && notify->notifyId == DLG_MSG_NOTIFY_BTN_2) {
                Finish(hdr->frameId, UI_ERROR_NOTIFY_OK);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Declining reports UI_ERROR_NOTIFY_OK to the parent like a plain box. Accepting tries to restart
// the program and closes the box without any notice to the parent.
uint32_t UiErrorUpdateBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId dialog = CreateDialog(hdr->frameId, CHOICE_DIALOG_STYLES, CreateText(p1));
            SetCaption(dialog, DLG_MSG_CHILD_BTN_5, UI_ERROR_TEXT_UPDATE);
            SetCaption(dialog, DLG_MSG_CHILD_BTN_2, UI_ERROR_TEXT_NO);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const FrameMsgNotify* notify = DialogNotify(hdr->msgId, p1);
            if (notify && notify->notifyId == DLG_MSG_NOTIFY_BTN_5) {
                // The new version is fetched by the next start.
                if (OsRestartProgram(false))
                    UiGetSystem().quit();
                // The program quits only if the restart call succeeded, but the box closes either
                // way. The check is needed because quitting may already have taken the box down.
                if (FrameIsValid(hdr->frameId) && !FrameIsDestroying(hdr->frameId))
                    FrameDestroy(hdr->frameId);
                return 0;
            }
            if (notify && notify->notifyId == DLG_MSG_NOTIFY_BTN_2) {
                Finish(hdr->frameId, UI_ERROR_NOTIFY_OK);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The re-authentication dialog inside the box: its success closes the box
// as the first choice (8), its cancel as the confirmation (7).
uint32_t UiErrorAuthBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            // Default creation runs before the child dialog is made. Its result is kept and
            // returned, so the message does not reach FrameDefProc a second time at the end.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const FrameId dialog =
                FrameCreate(hdr->frameId, AUTH_DIALOG_STYLES, 0, ActDlgAuthProc, 0, u"ActDlgAuth");
            if (dialog && FrameIsValid(dialog))
                FramePushClass(dialog, UiCtlDlgProc, 0);
            return result;
        }
        case FRAME_MSG_NOTIFY: {
            // The authentication dialog is also created as child 0, which lets the same notice
            // filter serve this box.
            const FrameMsgNotify* notify = DialogNotify(hdr->msgId, p1);
            if (notify && notify->notifyId == ACT_DLG_AUTH_NOTIFY_DONE) {
                Finish(hdr->frameId, UI_ERROR_NOTIFY_OTHER);
                return 0;
            }
            if (notify && notify->notifyId == ACT_DLG_AUTH_NOTIFY_CANCELLED) {
                Finish(hdr->frameId, UI_ERROR_NOTIFY_OK);
                return 0;
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
