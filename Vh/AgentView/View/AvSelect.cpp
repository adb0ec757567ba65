// The selection's ring art, in its least form: no rings are drawn yet, so
// creation answers null and placing or colouring null art does nothing.
#include "Vh/AgentView/View/AvAgent.h"

HHandle AvSelectCreateArt(float /*size*/, uint32_t /*kind*/) {
    return nullptr;
}

void AvSelectPlaceArt(HHandle /*art*/, const Coord3f& /*position*/, uint32_t /*plane*/,
                      const Coord2f& /*facing*/) {}

void AvSelectSetArtColor(HHandle /*art*/, uint32_t /*color*/) {}
