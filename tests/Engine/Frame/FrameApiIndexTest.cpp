// The frame API's operation index: every public operation the index names
// exists under that name (a missing one fails the build of this file), and
// the table is walked once so each entry is a real function.
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTouch.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Checks a list of public frame functions both at build time and at run time. The macro below
// turns one function name into one entry, pairing the spelled name with the function's address, so
// the two cannot drift apart. The test gathers the entries in a local array, then walks it once,
// checking each address and collecting the names in a set. The size of that set is finally
// compared with a fixed total. None of the listed functions is called, so the frame system needs
// no set-up here.
struct FrameApiIndexEntry {
    // Points at the string literal made by the macro, which lives for the whole program, so the
    // entry owns nothing and needs no cleanup. It serves both as the key for spotting duplicates
    // and as the label in failure messages.
    const char* name;
    // Holds a function's address with its signature erased, which lets functions of different
    // types share one array. It is meant for comparing with null; calling through it would first
    // need a cast back to the exact function type.
    const void* address;
};

// The argument must be a bare function name, because it is used twice: as text through # and as an
// operand of &. For example, FRAME_API_ENTRY(FrameClose) gives the pair "FrameClose" and
// &FrameClose. The values fill the struct by position, so their order must match the order of its
// fields. The explicit cast is needed because C++ has no implicit conversion from a function
// pointer to const void*. An overloaded name would not compile, since the cast gives no signature
// to choose by.
#define FRAME_API_ENTRY(fn)                       \
    FrameApiIndexEntry {                          \
#fn, reinterpret_cast < const void*>(&fn) \
    }

// A plain TEST with no fixture is enough, since only addresses are taken. Taking an address also
// requires a definition at link time, so a function that is declared in a header but defined
// nowhere stops the build too. Signatures are not checked: changing a function's parameters leaves
// this test passing as long as the name still refers to one function.
TEST(FrameApiIndex, EveryIndexedOperationExists) {
    // The array length is deduced from the list, so there is no closing sentinel entry. Entries
    // are kept in byte order, where capitals sort before small letters: FrameGetDefSize therefore
    // precedes FrameGetDefaultFontHeight. The checks do not depend on this order, but it makes the
    // right place for a new entry easy to find.
    const FrameApiIndexEntry entries[] = {
        FRAME_API_ENTRY(FrameActivate),
        FRAME_API_ENTRY(FrameAddAnchor),
        FRAME_API_ENTRY(FrameApplyForm),
        FRAME_API_ENTRY(FrameBeginDrag),
        FRAME_API_ENTRY(FrameBroadcastMsg),
        FRAME_API_ENTRY(FrameCalcNaturalSize),
        FRAME_API_ENTRY(FrameCalcSize),
        FRAME_API_ENTRY(FrameCancelTouchButton),
        FRAME_API_ENTRY(FrameCaptureMouseButton),
        FRAME_API_ENTRY(FrameClearArtCache),
        FRAME_API_ENTRY(FrameClearCursor),
        FRAME_API_ENTRY(FrameClearTip),
        FRAME_API_ENTRY(FrameClientToNormalized),
        FRAME_API_ENTRY(FrameClose),
        FRAME_API_ENTRY(FrameContentAddArt),
        FRAME_API_ENTRY(FrameContentAddArtSliced),
        FRAME_API_ENTRY(FrameContentAddArtSlicedThirds),
        FRAME_API_ENTRY(FrameContentAddImage),
        FRAME_API_ENTRY(FrameContentAddImageScaled),
        FRAME_API_ENTRY(FrameContentAddMaterialQuad),
        FRAME_API_ENTRY(FrameContentAddModels),
        FRAME_API_ENTRY(FrameContentAddOutline),
        FRAME_API_ENTRY(FrameContentAddText),
        FRAME_API_ENTRY(FrameContentAddTextLines),
        FRAME_API_ENTRY(FrameContentAddTextRequest),
        FRAME_API_ENTRY(FrameContentClear),
        FRAME_API_ENTRY(FrameContentClearLayers),
        FRAME_API_ENTRY(FrameCreate),
        FRAME_API_ENTRY(FrameCreateDragFrame),
        FRAME_API_ENTRY(FrameDefProc),
        FRAME_API_ENTRY(FrameDestroy),
        FRAME_API_ENTRY(FrameDestroyChildren),
        FRAME_API_ENTRY(FrameDestroyDragFrame),
        FRAME_API_ENTRY(FrameDrawElement),
        FRAME_API_ENTRY(FrameEnable),
        FRAME_API_ENTRY(FrameEnableGamepad),
        FRAME_API_ENTRY(FrameEnableRender3d),
        FRAME_API_ENTRY(FrameEndDrag),
        FRAME_API_ENTRY(FrameEnumOsKey),
        FRAME_API_ENTRY(FrameFadeOpacity),
        FRAME_API_ENTRY(FrameFindAt),
        FRAME_API_ENTRY(FrameFindNearest),
        FRAME_API_ENTRY(FrameFindTouchAt),
        FRAME_API_ENTRY(FrameGamepadIsActive),
        FRAME_API_ENTRY(FrameGamepadReleaseFocus),
        FRAME_API_ENTRY(FrameGamepadRequestFocus),
        FRAME_API_ENTRY(FrameGetChild),
        FRAME_API_ENTRY(FrameGetChildCode),
        FRAME_API_ENTRY(FrameGetClipRect),
        FRAME_API_ENTRY(FrameGetDefSize),
        FRAME_API_ENTRY(FrameGetDefaultFontHeight),
        FRAME_API_ENTRY(FrameGetFontHeight),
        FRAME_API_ENTRY(FrameGetHotkeyText),
        FRAME_API_ENTRY(FrameGetInterfaceSize),
        FRAME_API_ENTRY(FrameGetKeyAsyncState),
        FRAME_API_ENTRY(FrameGetKeyFocus),
        FRAME_API_ENTRY(FrameGetKeyRemap),
        FRAME_API_ENTRY(FrameGetMargins),
        FRAME_API_ENTRY(FrameGetMouseFocus),
        FRAME_API_ENTRY(FrameGetOpacity),
        FRAME_API_ENTRY(FrameGetParent),
        FRAME_API_ENTRY(FrameGetPixelSize),
        FRAME_API_ENTRY(FrameGetPlacement),
        FRAME_API_ENTRY(FrameGetPosition),
        FRAME_API_ENTRY(FrameGetRelative),
        FRAME_API_ENTRY(FrameGetScreenSize),
        FRAME_API_ENTRY(FrameGetTitle),
        FRAME_API_ENTRY(FrameGetUserData),
        FRAME_API_ENTRY(FrameHasClass),
        FRAME_API_ENTRY(FrameHasKeyFocus),
        FRAME_API_ENTRY(FrameHasMouseFocus),
        FRAME_API_ENTRY(FrameHasTip),
        FRAME_API_ENTRY(FrameImageListAddLayer),
        FRAME_API_ENTRY(FrameImageListAllocImage),
        FRAME_API_ENTRY(FrameImageListCopyImage),
        FRAME_API_ENTRY(FrameImageListCreate),
        FRAME_API_ENTRY(FrameImageListCreateFromArt),
        FRAME_API_ENTRY(FrameImageListFreeImage),
        FRAME_API_ENTRY(FrameImageListGetImage),
        FRAME_API_ENTRY(FrameImageListGetImageDims),
        FRAME_API_ENTRY(FrameImageListGetImageTexture),
        FRAME_API_ENTRY(FrameImageListSetFlags),
        FRAME_API_ENTRY(FrameImageListSetImage),
        FRAME_API_ENTRY(FrameImageListSetImageArt),
        FRAME_API_ENTRY(FrameInitialize),
        FRAME_API_ENTRY(FrameInvalidateLayout),
        FRAME_API_ENTRY(FrameIsAncestor),
        FRAME_API_ENTRY(FrameIsAutoInterfaceSize),
        FRAME_API_ENTRY(FrameIsCursorShown),
        FRAME_API_ENTRY(FrameIsDestroying),
        FRAME_API_ENTRY(FrameIsEnabled),
        FRAME_API_ENTRY(FrameIsEnabledInTree),
        FRAME_API_ENTRY(FrameIsInterfaceShown),
        FRAME_API_ENTRY(FrameIsKeyDown),
        FRAME_API_ENTRY(FrameIsMouseButtonDown),
        FRAME_API_ENTRY(FrameIsShown),
        FRAME_API_ENTRY(FrameIsValid),
        FRAME_API_ENTRY(FrameIsVisible),
        FRAME_API_ENTRY(FrameKillTimer),
        FRAME_API_ENTRY(FrameLayoutText),
        FRAME_API_ENTRY(FrameLoadForms),
        FRAME_API_ENTRY(FrameMapPoint),
        FRAME_API_ENTRY(FrameMarginsInset),
        FRAME_API_ENTRY(FrameMarginsMeasure),
        FRAME_API_ENTRY(FrameMarginsPlace),
        FRAME_API_ENTRY(FrameMarginsReserve),
        FRAME_API_ENTRY(FrameMeasureText),
        FRAME_API_ENTRY(FrameMove),
        FRAME_API_ENTRY(FrameNormalizedToClient),
        FRAME_API_ENTRY(FrameNotifyParent),
        FRAME_API_ENTRY(FramePopClass),
        FRAME_API_ENTRY(FramePushClass),
        FRAME_API_ENTRY(FrameRegisterCharInput),
        FRAME_API_ENTRY(FrameRegisterForm),
        FRAME_API_ENTRY(FrameRegisterKey),
        FRAME_API_ENTRY(FrameRegisterMsg),
        FRAME_API_ENTRY(FrameReorder),
        FRAME_API_ENTRY(FrameRequestLayout),
        FRAME_API_ENTRY(FrameScreenToUnit),
        FRAME_API_ENTRY(FrameSendMsg),
        FRAME_API_ENTRY(FrameSendTextMsg),
        FRAME_API_ENTRY(FrameSetClass),
        FRAME_API_ENTRY(FrameSetClassFlags),
        FRAME_API_ENTRY(FrameSetCursor),
        FRAME_API_ENTRY(FrameSetCursorArt),
        FRAME_API_ENTRY(FrameSetCursorTexture),
        FRAME_API_ENTRY(FrameSetCustomOpacity),
        FRAME_API_ENTRY(FrameSetDefSize),
        FRAME_API_ENTRY(FrameSetDefaultCursorArt),
        FRAME_API_ENTRY(FrameSetDpiScaling),
        FRAME_API_ENTRY(FrameSetGamepadActive),
        FRAME_API_ENTRY(FrameSetGamepadCursor),
        FRAME_API_ENTRY(FrameSetGamepadFlags),
        FRAME_API_ENTRY(FrameSetHeight),
        FRAME_API_ENTRY(FrameSetHideWithInterface),
        FRAME_API_ENTRY(FrameSetHotkeyText),
        FRAME_API_ENTRY(FrameSetInterfaceSize),
        FRAME_API_ENTRY(FrameSetKeyFocus),
        FRAME_API_ENTRY(FrameSetKeyRemap),
        FRAME_API_ENTRY(FrameSetLanguage),
        FRAME_API_ENTRY(FrameSetLayer),
        FRAME_API_ENTRY(FrameSetMaxSize),
        FRAME_API_ENTRY(FrameSetMouseFlags),
        FRAME_API_ENTRY(FrameSetOpacity),
        FRAME_API_ENTRY(FrameSetPerspective),
        FRAME_API_ENTRY(FrameSetPosition),
        FRAME_API_ENTRY(FrameSetRect),
        FRAME_API_ENTRY(FrameSetRectAnchored),
        FRAME_API_ENTRY(FrameSetRenderOffset),
        FRAME_API_ENTRY(FrameSetSize),
        FRAME_API_ENTRY(FrameSetTextSize),
        FRAME_API_ENTRY(FrameSetTextStyle),
        FRAME_API_ENTRY(FrameSetTimer),
        FRAME_API_ENTRY(FrameSetTip),
        FRAME_API_ENTRY(FrameSetTipPlacement),
        FRAME_API_ENTRY(FrameSetTitle),
        FRAME_API_ENTRY(FrameSetTouchFlags),
        FRAME_API_ENTRY(FrameSetTouchRelativeScale),
        FRAME_API_ENTRY(FrameSetUserData),
        FRAME_API_ENTRY(FrameSetWidth),
        FRAME_API_ENTRY(FrameShow),
        FRAME_API_ENTRY(FrameShowCursor),
        FRAME_API_ENTRY(FrameShowInterface),
        FRAME_API_ENTRY(FrameShowOptional),
        FRAME_API_ENTRY(FrameShutdown),
        FRAME_API_ENTRY(FrameSnapPoint),
        FRAME_API_ENTRY(FrameSnapToPixel),
        FRAME_API_ENTRY(FrameTestStyles),
        FRAME_API_ENTRY(FrameTextStyleGetHeight),
        FRAME_API_ENTRY(FrameUnregisterAllKeys),
        FRAME_API_ENTRY(FrameUnregisterCharInput),
        FRAME_API_ENTRY(FrameUnregisterKey),
        FRAME_API_ENTRY(FrameUnregisterMsg),
        FRAME_API_ENTRY(FrameUpdateCursorArt),
    };
    // Using std::string as the key compares the names by their characters; a set of const char*
    // would compare pointers instead.
    std::set<std::string> names;
    // The checks in this loop are EXPECT rather than ASSERT, so one failing entry does not stop
    // the walk and a single run reports every bad entry.
    for (const FrameApiIndexEntry& entry : entries) {
        // The name is streamed because a failed comparison would otherwise show only pointer
        // values and not say which entry was at fault.
        EXPECT_NE(entry.address, nullptr) << entry.name;
        // insert returns a pair whose second member is false when the name is already in the set,
        // so the failure is reported at the repeated entry. Addresses are not compared with each
        // other, so two different names for one function would pass.
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name << " twice";
    }
    // The total must be changed together with the list: adding one new name gives 175 and fails
    // until the number is raised, and dropping one gives 173. Since the set holds distinct names,
    // replacing an entry with a copy of another also gives 173, even though the array keeps its
    // length.
    EXPECT_EQ(names.size(), 174u);
}

#undef FRAME_API_ENTRY

}  // namespace
