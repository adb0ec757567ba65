// Adapter enumeration: one record per usable adapter of the runtime (HAL
// devices with hardware rasterisation), built at every runtime load and
// freed at its release; the answers of DDI_CMD_ENUMERATE and
// DDI_CMD_ENUMERATE_MODE.
#pragma once

#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

// Device capability flags of an adapter record (the caps metric).
constexpr uint32_t DX9_CAPS_CUBE_MIPMAP = 0x1;
constexpr uint32_t DX9_CAPS_ANISOTROPY_4 = 0x2;
constexpr uint32_t DX9_CAPS_ANISOTROPY_8 = 0x4;
constexpr uint32_t DX9_CAPS_ANISOTROPY_16 = 0x8;
constexpr uint32_t DX9_CAPS_TRILINEAR = 0x10;
constexpr uint32_t DX9_CAPS_FULLSCREEN_GAMMA = 0x20;
constexpr uint32_t DX9_CAPS_HAL = 0x40;
constexpr uint32_t DX9_CAPS_HW_RASTER = 0x80;
constexpr uint32_t DX9_CAPS_HW_TNL = 0x100;
constexpr uint32_t DX9_CAPS_ANTIALIAS_1 = 0x400;
constexpr uint32_t DX9_CAPS_ANTIALIAS_2 = 0x800;
constexpr uint32_t DX9_CAPS_ANTIALIAS_3 = 0x1000;
constexpr uint32_t DX9_CAPS_ANTIALIAS_4 = 0x2000;
constexpr uint32_t DX9_CAPS_ANY_TEXTURE_SIZE = 0x4000;
constexpr uint32_t DX9_CAPS_PS_1_1 = 0x8000;
constexpr uint32_t DX9_CAPS_PS_1_4 = 0x10000;
constexpr uint32_t DX9_CAPS_PS_2_0 = 0x20000;
constexpr uint32_t DX9_CAPS_PS_3_0 = 0x40000;
constexpr uint32_t DX9_CAPS_VS_CONSTANTS = 0x1000000;
constexpr uint32_t DX9_CAPS_VERTEX_SHADERS = 0x2000000;
constexpr uint32_t DX9_CAPS_ALWAYS = 0x8000000;

constexpr uint32_t DX9_VIDMEM_MAX = 0xdfffffff;
constexpr uint32_t DX9_VIDMEM_DEFAULT = 0x20000000;  // 512 MB when no source answers

// Builds the adapter table from the runtime ("d3d" required) and, when
// there is one, a DXGI factory.
void Dx9AdapterEnumerateAll(IDirect3D9* d3d, IDXGIFactory* dxgiFactory);
// Frees the table.
void Dx9AdapterFreeAll();
uint32_t Dx9AdapterCount();
// Copies record `index`: 1, or 0 when there is no such record.
uint32_t Dx9AdapterCopyRecord(uint32_t index, Dx9AdapterRecord* destination);
// The table's record (stable until the table is rebuilt), or null.
const Dx9AdapterRecord* Dx9AdapterGet(uint32_t index);

uint32_t Dx9AdapterEnumerate(const DdiCmdEnumerate* cmd);
uint32_t Dx9AdapterEnumerateMode(const DdiCmdEnumerateMode* cmd);
