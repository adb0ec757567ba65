// The back ends' callback table, apart from the device's own slots: each
// graphics module's services go into their slots here (a module with many
// fills them itself through its IGr...FillServices), so that every one of
// the DDI_CALLBACKS slots is filled when the first device is made. The
// services look an id up in the id manager of its type; a dead id is an
// assertion, except where a service is asked whether an id is live.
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
