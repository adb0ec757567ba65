// Performance counters and graphs of the graphics core.
//
// Counters: GR_COUNTERS process-wide unsigned 32-bit counters that only grow
// (wrapping modulo 2^32). The graphics modules add to theirs directly; the
// back ends add to theirs through the services table (IGrPerfAddCounter).
// Each frame end takes a snapshot of all counters stamped with the time, so
// a counter can be read per frame, for the frame so far, for the last frame
// or over the last second (GR_PERIOD_*).
//
// Graphs (HGrPerfGraph, DDI id type DDI_ID_PERF_GRAPH) describe an on-screen
// graph for the back end's statistics display: title, series names and
// colours, value range and named toggles. GrPerfGraphSetValues pushes one
// value per series to the default device with DDI_CMD_PERF_GRAPH, unless its
// back end shows no graphs (GR_CAPS_NO_PERF_GRAPHS); the back end reads the
// description back through DdiPerfGraphGetInfo.
//
// Invariants:
// - The history always holds at least one snapshot; after a frame end it
//   reaches back to the newest snapshot taken at least one second before,
//   and the newest snapshot's frame count is the live one.
// - Snapshots dropped from the history are kept for reuse: once the history
//   spans its second, a frame end allocates nothing.
// - Counters and history are used from the graphics thread only, without
//   locks.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Ddi.h"

#include <cstdint>

HANDLE_DECLARE(HGrPerfGraph);
constexpr uint32_t GR_PERF_GRAPH_TAG = HandleKey("grpg");

constexpr uint32_t GR_COUNTERS = 18;
constexpr uint32_t GR_COUNTER_RENDER_CALLS = 0;     // model render calls
constexpr uint32_t GR_COUNTER_TRANSFORMS = 1;       // world and texture matrices of queued models
constexpr uint32_t GR_COUNTER_DRAW_CALLS = 2;       // back ends
constexpr uint32_t GR_COUNTER_FONT = 3;             // the font module, once per frame
constexpr uint32_t GR_COUNTER_FRAMES = 4;           // 1 per frame end
constexpr uint32_t GR_COUNTER_LIGHTS = 5;           // most lights of one zone for one draw
constexpr uint32_t GR_COUNTER_MATERIALS = 6;        // back ends
constexpr uint32_t GR_COUNTER_MATERIAL_PASSES = 7;  // back ends
constexpr uint32_t GR_COUNTER_MODELS = 8;           // models passed to rendering
constexpr uint32_t GR_COUNTER_GRID_CULL = 9;        // grid line culling
constexpr uint32_t GR_COUNTER_SUBMODELS = 10;       // submodels of queued models
constexpr uint32_t GR_COUNTER_SUBMODELS_QUEUED = 11;
constexpr uint32_t GR_COUNTER_TRIANGLES = 12;                    // triangles queued
constexpr uint32_t GR_COUNTER_VERTICES = 13;                     // vertices queued
constexpr uint32_t GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14;  // back ends
constexpr uint32_t GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15;  // back ends
constexpr uint32_t GR_COUNTER_VIDMEM_RESOURCES = 16;             // back ends
constexpr uint32_t GR_COUNTER_VIDMEM_TOTAL = 17;                 // back ends

constexpr uint32_t GR_PERIOD_AVERAGE = 0;     // per-frame average over the history (rounded)
constexpr uint32_t GR_PERIOD_CURRENT = 1;     // the frame so far
constexpr uint32_t GR_PERIOD_LAST_FRAME = 2;  // the last completed frame
constexpr uint32_t GR_PERIOD_HISTORY = 3;     // total over the history
constexpr uint32_t GR_PERIOD_TOTAL = 4;       // total up to the last frame end
constexpr uint32_t GR_PERIODS = 5;

constexpr uint32_t GR_PERF_GRAPH_TOGGLES = 32;

uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);

// A graph of `seriesCount` (> 0) series; the strings and arrays are copied.
// At most GR_PERF_GRAPH_TOGGLES toggles, all on at creation. Closed with
// HandleClose.
HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const float (&range)[2], uint32_t toggleCount,
                               const char16_t* const* toggleNames);
// Copies one value per series and queues them to the default device (none,
// or one whose back end shows no graphs: the values are only kept).
void GrPerfGraphSetValues(HGrPerfGraph graph, const float* values);
// The toggle state the back end's display chose (all bits set at creation).
uint32_t GrPerfGraphGetToggles(HGrPerfGraph graph);

// For the other graphics modules.

// Adds to one of the back ends' counters (services-table slot); any other
// counter is an assertion.
void IGrPerfAddCounter(uint32_t counter, uint32_t value);
// Adds to any counter (the graphics modules' own).
void IGrPerfAdd(uint32_t counter, uint32_t value);
// The frame end: counts the frame, takes the snapshot, trims the history.
void IGrPerfFrameEnd();
// Fills the graph slots of the services table.
void IGrPerfFillServices(DdiCallbacks& table);

// The history runs on the clock of TimeGetMs. A return to the start state
// (zero counters, one snapshot stamped now), for tests.
void GrPerfReset();
