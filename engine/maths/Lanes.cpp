// The one question to the processor about its lanes.
#include "maths/Lanes.h"

namespace
{
bool AskWide()
{
#if defined(BZ_LANES_WIDE)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}
} // namespace

bool bz_Lanes_HaveWide()
{
    static const bool kWide = AskWide();
    return kWide;
}
