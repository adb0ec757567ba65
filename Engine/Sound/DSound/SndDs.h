// The DirectSound device: the sound device interface over DirectSound 8
// (Platform/DSound), installed as the sound system's DirectSound device by
// start-up. One DirectSound device with a looping primary buffer and its
// 3-D listener; one secondary buffer per device sound, in software until
// DuplicateSound hands out a hardware copy (within the hardware sound limit
// and the voice mode); EAX reverb through the driver's property sets (level
// 2 or 3 driven, up to 5 reported); a description of the sound driver in
// the crash report once per run.
//
// Invariants:
// - One device object for the whole run; SndDsInstall only hands it to the
//   device table (SndDeviceInstall).
// - Init leaves nothing open when it fails, and logs one line why: no game
//   window, no DirectSound (always so in the product, which installs no
//   runtime behind Platform/DSound), or a fault inside the platform.
// - Every buffer description uses the descriptor size the primary buffer
//   was made with (36 bytes, or the older 20), except the EAX buffer's (36).
// - The hardware count is the number of live hardware secondary buffers the
//   device made; the lost flag is set by DSERR_NODRIVER anywhere and by the
//   second fault of the listener's commit, and cleared by ClearDeviceLost.
// - A device sound is an IDirectSoundBuffer8 whose references are the
//   platform's own. No lock of its own: the platform serialises.
#pragma once

#include "Engine/Sound/SndDevice.h"

// The device object.
CSoundDevice* SndDsDevice();
// Makes the device object the sound system's DirectSound device.
void SndDsInstall();

// Where the driver description goes (ErrDumpAddSection unless replaced;
// null puts it back). Installing one also lets the next Init write the
// description again, which otherwise happens once per run.
using SndDsReportProc = void (*)(const char* title, const char* text);
void SndDsSetReportProc(SndDsReportProc proc);
