// The map queries on a given map: the functions of Engine/Map/Map.h ask the
// current map through these, and a map's own map services (what the agents
// ask) ask the map they belong to, whichever map is current. The answers
// are the ones Map.h describes.
#pragma once

#include "Engine/Map/Map.h"

bool MapQueryAltitudeOn(MapData* map, const MapPoint& point, float z, float* altitude,
                        Coord3f* normal);
float MapGetTerrainAltitudeOn(MapData* map, const MapPoint& point, float z);
float MapGetPathDistanceOn(MapData* map, const MapPoint& a, const MapPoint& b, float maxDistance,
                           bool direct);
void MapPathWalkOn(MapData* map, const MapPoint& start, const Coord2f& delta, uint32_t mode,
                   uint32_t maxCount, uint32_t* pathCount, MapPoint* pathArray);
void MapFindPathToOn(MapData* map, const MapPoint& from, const MapPoint& to, float range,
                     uint32_t maxCount, uint32_t* pathCount, MapPoint* pathArray);
bool MapIsPointWalkableOn(MapData* map, const MapPoint& point);
bool MapIsPointOnPathMapOn(MapData* map, const MapPoint& point);
// Seconds until a circle at start touches an obstacle of the path data:
// 0 when one lies within its radius now, +infinity when none (the path data
// answers no contact times of moving circles).
float MapQueryObstacleTimeOn(MapData* map, const MapPoint& start, const MapVec2& velocity,
                             float radius, const MapRectF& box, MapVec2* centre,
                             float* obstacleRadius);
