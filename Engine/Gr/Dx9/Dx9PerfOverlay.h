// The performance overlay of the Direct3D 9 back end: a developer page per
// performance graph of the core (DDI id type DDI_ID_PERF_GRAPH), drawn over
// the frame at present and at read-back. A page shows its series as line
// graphs sweeping left to right over a grid, ten value labels, a legend of
// the series names in their colours, the graph's title and the graph's
// toggles with check marks. Tab and Shift+Tab cycle the pages; Alt with a
// digit or a letter flips a toggle of the page shown, which the core's
// graph keeps (PerfGraphSetToggles).
//
// DDI_CMD_SET_STATS_DISPLAY shows or hides the overlay (made by the first
// show, kept while hidden); DDI_CMD_PERF_GRAPH feeds one sample per series
// (a page is made by its graph's first sample and marked resident, so the
// core releases it with DDI_CMD_RELEASE_ID). Text reaches the device as
// textures the platform's GDI calls render, in DX9_OVERLAY_FACE at 16 pixels.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <cstdint>

struct DxContext;

constexpr uint32_t DX9_OVERLAY_ROW = 16;                 // texels of a text row, pixels of a line
constexpr uint32_t DX9_OVERLAY_TEXT_WIDTH = 128;         // texels of a text texture's row
constexpr uint32_t DX9_OVERLAY_MAX_GRAPHS = 4096;        // graph ids the overlay takes
constexpr uint32_t DX9_OVERLAY_MAX_SERIES = 64;          // series of a page (rows of its legend)
constexpr uint32_t DX9_OVERLAY_GRID = 0xFF7F7F7F;        // the grid's colour
constexpr uint32_t DX9_OVERLAY_TOGGLE_OFF = 0xFFC0C0C0;  // the name of a clear toggle
// The sans-serif face of the overlay's text.
extern const char16_t DX9_OVERLAY_FACE[];

// DDI_CMD_SET_STATS_DISPLAY: the device is required (lost: 2).
uint32_t Dx9PerfOverlayShow(DxContext* context, const DdiCmdSetStatsDisplay* cmd);
// DDI_CMD_PERF_GRAPH: 0 (nothing without an overlay; ids past the limit
// and records without values are refused and logged).
uint32_t Dx9PerfOverlaySample(DxContext* context, const DdiCmdPerfGraph* cmd);
// DDI_CMD_RELEASE_ID of a graph: its page goes; the page shown moves on.
void Dx9PerfOverlayRelease(DxContext* context, uint32_t graphId);
// At present and read-back (the scene ended, the device not lost): the 2-D
// state, the page shown when the overlay is visible, the vertex-format cache
// forgotten. Leaves sampler stage 0 clear.
void Dx9PerfOverlayDraw(DxContext* context);
// Window notices: Tab (previous page when `backward`), Alt + character.
void Dx9PerfOverlayTab(DxContext* context, bool backward);
void Dx9PerfOverlayChar(DxContext* context, uint32_t character);
// At device destruction: the overlay, its pages and their textures.
void Dx9PerfOverlayDestroy(DxContext* context);
// The graph id of the page shown (0: none).
uint32_t Dx9PerfOverlayCurrent(const DxContext* context);
