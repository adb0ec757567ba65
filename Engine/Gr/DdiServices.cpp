// The back-end services of graphics modules that are not built yet: each
// checks its id against the id manager of its type (a dead id is an
// assertion, as with the real services) and answers "nothing": no
// textures, no geometry, no passes, no formats. A module fills its own
// slots of the table when it is built.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

void Check(uint32_t type, uint32_t id) {
    IGrIdGetObject(type, id);
}

void TextureSetGetTextures(uint32_t id, uint32_t* count, const uint32_t** ids) {
    Check(DDI_ID_TEXTURE_SET, id);
    *count = 0;
    *ids = nullptr;
}
void NoOperation() {
}
uint32_t ModelGetDebugId(uint32_t id) {
    Check(DDI_ID_MODEL, id);
    return 0;
}
bool ShaderGetPass(uint32_t id, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                   uint32_t* materialFlags, uint32_t* flipMask, uint32_t* lastPass) {
    Check(DDI_ID_SHADER, id);
    // The fallback pass: draw the vertex colour, replacing the frame.
    stageCounts[pass] = 2;
    stages[0] = {0x10, 0, 16, 0, DDI_INVALID_ID, DDI_INVALID_ID, DDI_INVALID_ID,
                 {DDI_INVALID_ID, DDI_INVALID_ID}};
    stages[1] = {0, 0, 0, 0, DDI_INVALID_ID, DDI_INVALID_ID, DDI_INVALID_ID,
                 {DDI_INVALID_ID, DDI_INVALID_ID}};
    *materialFlags = 0;
    *flipMask = 0;
    *lastPass = 1;
    return false;
}
const void* ShaderGetBinary(uint32_t id, uint32_t, uint32_t*, uint32_t*, uint32_t*, const uint32_t**) {
    Check(DDI_ID_SHADER, id);
    FATAL("shader->IsBinary()");
}
void ShaderCodeGetDesc(uint32_t id, uint32_t desc[4]) {
    Check(DDI_ID_SHADER_CODE, id);
    std::memset(desc, 0, 4 * sizeof(uint32_t));
}
void ShaderCode2GetDesc(uint32_t id, uint32_t desc[4]) {
    Check(DDI_ID_SHADER_CODE2, id);
    std::memset(desc, 0, 4 * sizeof(uint32_t));
}
bool ShaderIsBinary(uint32_t id) {
    Check(DDI_ID_SHADER, id);
    return false;
}
}  // namespace

void IGrDdiFillDefaultServices(DdiCallbacks& table) {
    table.TextureSetGetTextures = TextureSetGetTextures;
    table.NoOperation = NoOperation;
    IGrDynamicFillServices(table);
    table.FvfComputeDepths = GrFvfComputeDepths;
    table.FvfConvertSimple = ConvertFvfSimple;
    IGrGeosetFillServices(table);
    table.ModelGetDebugId = ModelGetDebugId;
    IGrPerfFillServices(table);
    table.ShaderGetPass = ShaderGetPass;
    table.ConstantGetIndex = DdiConstantGetIndex;
    table.ConstantGetName = DdiConstantGetName;
    table.ShaderGetBinary = ShaderGetBinary;
    table.ShaderCodeGetDesc = ShaderCodeGetDesc;
    table.ShaderCode2GetDesc = ShaderCode2GetDesc;
    table.ShaderIsBinary = ShaderIsBinary;
    IGrTextureFillServices(table);
    table.GetFrustumMatrices = DdiGetFrustumMatrices;
    table.GetBoneDepthPlanes = DdiGetBoneDepthPlanes;
    table.GetBoneMatrixArray = DdiGetBoneMatrixArray;
    table.GetBoneMatrices4x4 = DdiGetBoneMatrices4x4;
    table.GetPerturbMatrices = DdiGetPerturbMatrices;
    table.GetTexCoordMatrices = DdiGetTexCoordMatrices;
}
