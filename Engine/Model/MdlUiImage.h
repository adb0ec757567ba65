// The model module's part in the interface images of model files: a model
// file that carries interface images (container type 5) holds them in
// chunks 4003 (the picture) and 4010 (its mask); unpacking writes their
// images into streams 1 and 12 of the model's archive file id, where the
// graphics core's interface-texture loader reads them as image files.
//
// ModelInstallGraphicsServices hands the unpacking and the white model
// texture (MdlTexture.h), which stands in for an image that cannot be
// decoded, to the graphics core; the client's
// start-up calls it once graphics exist.
#pragma once

#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrUiTexture.h"

#include <cstdint>

constexpr uint32_t MDL_CHUNK_UI_IMAGE = GR_UI_TEXTURE_CHUNK;
constexpr uint32_t MDL_CHUNK_UI_MASK = 4010;

// Unpacks the interface images of stream 0 of the file id into streams 1
// and 12. Non-zero when the picture chunk was written (a missing mask chunk
// alone is no failure); 0 without a picture chunk, and, logged, when the
// file cannot be locked or is no model file.
uint32_t IMdlDecompUnpackUiImpostor(uint32_t fileId);

// The same from an open model container: writes the picture chunk into
// stream 1 and, when the picture was written, the mask chunk into stream 12.
uint32_t ModelWriteUiImages(uint32_t fileId, HRiff source);

// Installs the unpacking above and MdlTexCreateWhiteTexture into the graphics core's
// interface-texture loader.
void ModelInstallGraphicsServices();
