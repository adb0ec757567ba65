// The back-end services of graphics modules that are not built yet: each
// checks its id against the id manager of its type (a dead id is an
// assertion, as with the real services) and answers "nothing": no
// geometry, no formats. A module fills its own slots of the table when it
// is built.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

void Check(uint32_t type, uint32_t id) {
    IGrIdGetObject(type, id);
}

void NoOperation() {
}
uint32_t DynasetGetZero(uint32_t id) {
    Check(DDI_ID_DYNASET, id);
    return 0;
}
void DynasetCopy(uint32_t, void*, uint32_t, uint32_t, uint16_t*, uint32_t id, uint32_t frustumId,
                 const GrMatrix*, uint32_t* positionsFinal, uint32_t) {
    Check(DDI_ID_DYNASET, id);
    Check(DDI_ID_FRUSTUM, frustumId);
    *positionsFinal = 0;
}
void FvfComputeDepths(float* depths, const void*, uint32_t, uint32_t count, const float*) {
    std::memset(depths, 0, count * sizeof(float));
}
void FvfConvertSimple(void*, uint32_t, const void*, uint32_t, uint32_t, const GrMatrix*) {
    FATAL("vertex conversion is not available");
}
void GeosetGetIndices(uint32_t id, uint32_t* indexCount, const uint16_t** indices,
                      uint32_t* vertexCount) {
    Check(DDI_ID_GEOSET, id);
    *indexCount = *vertexCount = 0;
    *indices = nullptr;
}
void GeosetGetVertices(uint32_t id, uint32_t* vertexCount, const void** vertices, uint32_t* fvf) {
    Check(DDI_ID_GEOSET, id);
    *vertexCount = *fvf = 0;
    *vertices = nullptr;
}
uint32_t ModelGetDebugId(uint32_t id) {
    Check(DDI_ID_MODEL, id);
    return 0;
}
}  // namespace

void IGrDdiFillDefaultServices(DdiCallbacks& table) {
    table.NoOperation = NoOperation;
    table.DynasetGetFvf = DynasetGetZero;
    table.DynasetGetIndexCount = DynasetGetZero;
    table.DynasetGetVertexCount = DynasetGetZero;
    table.DynasetCopy = DynasetCopy;
    table.FvfComputeDepths = FvfComputeDepths;
    table.FvfConvertSimple = FvfConvertSimple;
    table.GeosetGetIndices = GeosetGetIndices;
    table.GeosetGetVertices = GeosetGetVertices;
    table.ModelGetDebugId = ModelGetDebugId;
    IGrPerfFillServices(table);
    table.ConstantGetIndex = DdiConstantGetIndex;
    table.ConstantGetName = DdiConstantGetName;
    IGrTextureFillServices(table);
    IGrMaterialFillServices(table);
    table.GetFrustumMatrices = DdiGetFrustumMatrices;
    table.GetBoneDepthPlanes = DdiGetBoneDepthPlanes;
    table.GetBoneMatrixArray = DdiGetBoneMatrixArray;
    table.GetBoneMatrices4x4 = DdiGetBoneMatrices4x4;
    table.GetPerturbMatrices = DdiGetPerturbMatrices;
    table.GetTexCoordMatrices = DdiGetTexCoordMatrices;
}
