// Rectangle arithmetic of the terrain that other engine parts share. So far
// the intersection the spatial partition uses for the cells of a query.
#pragma once

#include "Engine/Map/MapServices.h"

// out = the overlap of a and b: the larger of the two minimum corners and the
// smaller of the two maximum corners. The result may be empty (x0 >= x1 or
// y0 >= y1); out may be a or b.
inline void RectIntersect(MapRectF* out, const MapRectF& a, const MapRectF& b) {
    MapRectF r;
    r.x0 = a.x0 > b.x0 ? a.x0 : b.x0;
    r.y0 = a.y0 > b.y0 ? a.y0 : b.y0;
    r.x1 = a.x1 < b.x1 ? a.x1 : b.x1;
    r.y1 = a.y1 < b.y1 ? a.y1 : b.y1;
    *out = r;
}
