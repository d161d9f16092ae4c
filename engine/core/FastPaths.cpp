// The fast paths' switches.
#include "core/FastPaths.h"

bzFastPaths bzgFastPaths = {true, true, true, true, true, true, true};

void bz_FastPaths_SetAll(bool on)
{
    bzgFastPaths = bzFastPaths{on, on, on, on, on, on, on};
}
