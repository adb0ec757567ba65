// Driver compatibility flags: the adapter's vendor and chip family from its
// PCI ids, and the flags the back end's parts consult, from one constant
// rule table over vendor, family, operating-system code and driver version.
#pragma once

#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstdint>

constexpr uint32_t DX9_COMPAT_CLIP_PLANE_IN_PROJECTION = 0x1;  // always set
constexpr uint32_t DX9_COMPAT_WINDOW_OPTION = 0x2;
constexpr uint32_t DX9_COMPAT_NO_HAZE = 0x8;
constexpr uint32_t DX9_COMPAT_NO_ANISOTROPY = 0x10;
constexpr uint32_t DX9_COMPAT_DISABLE_HARDWARE_VERTEX_PROCESSING = 0x40;
constexpr uint32_t DX9_COMPAT_NO_LOCK_HINTS = 0x100;
constexpr uint32_t DX9_COMPAT_NO_MULTISAMPLE = 0x200;
constexpr uint32_t DX9_COMPAT_NO_BUMPENVMAP = 0x400;
constexpr uint32_t DX9_COMPAT_NO_PIXEL_SHADER_1_1 = 0x800;
constexpr uint32_t DX9_COMPAT_NO_RENDER_TARGET_TEXTURES = 0x1000;
constexpr uint32_t DX9_COMPAT_NO_RESET_COMMAND = 0x2000;
constexpr uint32_t DX9_COMPAT_PREFER_DEPTH16 = 0x4000;
constexpr uint32_t DX9_COMPAT_NO_32BIT_TEXTURES = 0x8000;
constexpr uint32_t DX9_COMPAT_NO_VERTEX_SHADERS = 0x10000;
constexpr uint32_t DX9_COMPAT_SOFTWARE_GROUPS = 0x20000;
constexpr uint32_t DX9_COMPAT_NO_DXT1_FOR_FLAGGED = 0x200000;
constexpr uint32_t DX9_COMPAT_OUTDATED_DRIVER = 0x400000;
constexpr uint32_t DX9_COMPAT_ALWAYS_BIND_DEPTH = 0x800000;
constexpr uint32_t DX9_COMPAT_VERTEX_SHADER_1_1 = 0x4000000;
constexpr uint32_t DX9_COMPAT_VIDMEM_16MB = 0x8000000;
constexpr uint32_t DX9_COMPAT_VIDMEM_64MB = 0x10000000;

// A driver version as the runtime's 64-bit identifier word.
constexpr uint64_t Dx9Version(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return uint64_t(a) << 48 | uint64_t(b) << 32 | uint64_t(c) << 16 | d;
}
constexpr uint64_t DX9_VERSION_MAX = ~uint64_t(0);

// The operating-system code of a version word (major in the low byte, minor
// in the high byte): 1..6 for the systems the rules name, 0 for any other.
uint32_t Dx9CompatOsCode(uint16_t versionWord);
// The code the rules test: 0 ("anything else") on this system; tests set
// another and restore it. Returns the one it replaced.
uint32_t Dx9CompatSetOsCode(uint32_t code);

// The vendor code (0 unknown) and family (0 none) of a pair of PCI ids.
void Dx9CompatFamily(uint32_t vendorId, uint32_t deviceId, uint32_t* vendorCode, uint32_t* family);
// The flags of the rules alone (without the always-set bit).
uint32_t Dx9CompatRuleFlags(uint32_t vendorCode, uint32_t family, uint32_t osCode,
                            uint64_t driverVersion);
// Fills the compatibility fields of an adapter record from an identifier:
// flags, PCI ids, description, driver version text, vendor name and the
// two per-family metrics.
void Dx9CompatIdentifyFrom(Dx9AdapterRecord* record, const D3DADAPTER_IDENTIFIER9& identifier);
// As above, reading the identifier of the record's adapter from the runtime.
void Dx9CompatIdentify(Dx9AdapterRecord* record);
