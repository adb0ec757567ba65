// The blitters the registry's rows name from the files beside ImgBlt.cpp,
// each an ImgBlitter proc: blends (ImgBltBlend.cpp), one-channel
// conversions (ImgBltChannel.cpp), DXT decoding into 16- and 8-bit pixels
// (ImgBltDxtNarrow.cpp) and blending into DXT images (ImgBltDxtBlend.cpp).
// Internal to the blitter table.
#pragma once

#include "Engine/Gr/Img/ImgBlt.h"

using ImgBltProc = void (*)(const ImgBlitter&, const ImgBltArgs&);

// Equal formats, GR_BLT_BLEND.
void ImgBltBlendArgb(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendArgbKeepAlpha(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlend4444(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlend1555(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendAl88(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendAl44(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendAl8(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendA8(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendP8(const ImgBlitter&, const ImgBltArgs&);
// ARGB 8888 over another format, GR_BLT_BLEND.
void ImgBltBlendOverXrgb(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOver4444(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOver1555(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOver888(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOver565(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOver555(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOverAl88(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOverAl44(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOverL8(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOverA8(const ImgBlitter&, const ImgBltArgs&);
void ImgBltBlendOverP8(const ImgBlitter&, const ImgBltArgs&);

// One channel.
void ImgBltToLuminance(const ImgBlitter&, const ImgBltArgs&);
void ImgBltToA8(const ImgBlitter&, const ImgBltArgs&);
void ImgBltToVu88(const ImgBlitter&, const ImgBltArgs&);
void ImgBltP8ToRgb888(const ImgBlitter&, const ImgBltArgs&);
void ImgBltA8To4444(const ImgBlitter&, const ImgBltArgs&);
void ImgBltL8To565(const ImgBlitter&, const ImgBltArgs&);

// DXT into 16- and 8-bit pixels, the member chosen by the row's formats.
void ImgBltDxtNarrow(const ImgBlitter&, const ImgBltArgs&);

// DXT over DXT of one format (the row's flags), and into DXT destinations.
void ImgBltDxtOverSame(const ImgBlitter&, const ImgBltArgs&);
void ImgBltArgbOverDxt(const ImgBlitter&, const ImgBltArgs&);
void ImgBltDxtOverDxt(const ImgBlitter&, const ImgBltArgs&);
void ImgBltEncode4444(const ImgBlitter&, const ImgBltArgs&);
