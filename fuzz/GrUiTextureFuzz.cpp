// libFuzzer target: standalone model files as the interface-texture loader
// reads them: the container, the image chunk's header and the embedded
// image. Whatever the bytes, the loader logs or makes a texture of a size a
// texture may have, never an assertion.
//
// Input: the file bytes.
#include "fuzz/FuzzUtil.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrUiTexture.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file(data, data + size);
    HGrTexture texture =
        GrUiTextureFromContents(uint32_t(file.size()), file.data(), GR_UI_TEXTURE_FLAGS, u"fuzz");
    if (texture) {
        CIGrTextureData* textureData = IGrTextureFromHandle(HandleFrom(texture))->m_data;
        Coord2u dims{};
        uint32_t levels = 0, flags = 0;
        IGrDeviceCallbacks().TextureGetDesc(textureData->m_id, &dims, &levels, &flags);
        FUZZ_CHECK(!IGrTextureCheckDimsError(dims) && levels >= 1);
        HandleClose(HandleFrom(texture));
    }
    FuzzUtil::DrainLog();
    return 0;
}
