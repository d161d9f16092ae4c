// The physics error reporter and its hook.
#include "core/Error.h"
#include "physics/body/PhysMemory.h"

namespace
{
bzPhysErrorHook gHook;
} // namespace

void bz_Phys_SetErrorHook(bzPhysErrorHook hook)
{
    gHook = hook;
}

void bz_Phys_ReportError(int32_t code, const char *text)
{
    // The hook runs before the engine report, which is fatal unless the engine is kept alive, so a
    // hook called after it could miss the error.
    if (gHook)
        gHook(code, text);
    BZ_SET_ORIGIN();
    if (text)
        bz_ReportError("Physics Error", "%d) %s", static_cast<int>(code), text);
    else
        bz_ReportError("Physics Error", "Error = %d", static_cast<int>(code));
}
