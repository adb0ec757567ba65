// The layer III frame decoder inside the stream API: frame search, side
// information, the bit reservoir and the decoding of one frame to PCM.
#pragma once

#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Mp3/Mp3Kernel.h"

#include <cstdint>

// The kernels every decoder uses from now on (Mp3Start; tests).
void Mp3DecodeUseKernels(const Mp3Kernels& kernels);

// Finds the next acceptable frame header from byte `from` (-1: from the read
// position) within 4,096 bytes. On success the header is current, the read
// position is behind it (and its CRC), and the first accepted header of the
// stream has become the reference.
bool Mp3FindFrame(Mp3Decoder* decoder, int32_t from);
// Reads the current frame's side information; false on a short read.
bool Mp3ReadSideInfo(Mp3Decoder* decoder);
// Decodes the current frame's body (side information read) into the PCM
// area: pcmBytes is 0 when the frame needs reservoir data from before the
// stream's start. False when the frame cannot be decoded.
bool Mp3DecodeFrame(Mp3Decoder* decoder);
// Sampling rate of a header.
uint32_t Mp3HeaderRate(const Mp3Header& header);
