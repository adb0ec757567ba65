// The back-end services of graphics modules that are not built yet: each
// checks its id against the id manager of its type (a dead id is an
// assertion, as with the real services) and answers "nothing": no
// geometry, no formats. A module fills its own slots of the table when it
// is built.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

void NoOperation() {}
}  // namespace

void IGrDdiFillDefaultServices(DdiCallbacks& table) {
    table.NoOperation = NoOperation;
    IGrDynamicFillServices(table);
    table.FvfComputeDepths = GrFvfComputeDepths;
    table.FvfConvertSimple = ConvertFvfSimple;
    IGrGeosetFillServices(table);
    table.ModelGetDebugId = IGrModelCbGetDebugId;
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
