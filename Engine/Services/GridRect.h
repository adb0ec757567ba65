// Rectangles of the map plane, shared by the grid services, the graphics
// core's light partitions, the map world and its terrain: the float
// rectangle {x0, y0, x1, y1} and the overlap of two.
#pragma once

struct MapRectF {
    float x0;
    float y0;
    float x1;
    float y1;
};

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
