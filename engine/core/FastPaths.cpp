// The fast paths' switches.
#include "core/FastPaths.h"

// A field added to the record is switched here too.
static_assert(sizeof(bzFastPaths) == 3 * sizeof(bool), "every fast path switched below");

bzFastPaths bzgFastPaths;

void bz_FastPaths_SetAll(bool on)
{
    bzgFastPaths.keptTurns = on;
    bzgFastPaths.bandedTreeFactor = on;
    bzgFastPaths.probeRefusal = on;
}
