#include "dynamics/Dynamics.h"

#include "core/Callback.h"

#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/controller/DynLink.h"
#include "dynamics/objects/DynPools.h"
#include "dynamics/files/DynRecordFile.h"
#include "dynamics/DynServices.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/files/DynText.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/objects/Medium.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/Springs.h"
#include "physics/Physics.h"

namespace
{
int32_t gUp;
}

bzDynStatus bz_Dynamics_Init()
{
    // Up already, unless a part was taken down on its own since.
    if (gUp && bz_DynCtl_IsUp() && bz_Mech_IsUp() && bz_Medium_IsUp() && bz_Dyn_LinkPoolsUp() &&
        bz_Behaviour_IsUp())
        return BZ_DYN_OK;
    bzDynStatus status = bz_Joint_InitPools();
    if (status == BZ_DYN_OK)
        status = bz_DynCtl_Init();
    if (status == BZ_DYN_OK)
        status = bz_Mech_RegisterAttributes();
    if (status == BZ_DYN_OK)
        status = bz_Mech_Init();
    // The physics answers with the engine's code; the dynamics start answers with its own.
    if (status == BZ_DYN_OK && bz_Phys_CreateContactPools() != 0)
        status = BZ_DYN_NO_MEMORY;
    if (status == BZ_DYN_OK)
        status = bz_DynVolume_Init();
    if (status == BZ_DYN_OK)
        status = bz_Medium_Init();
    if (status == BZ_DYN_OK)
        status = bz_Dyn_InitLinkPools();
    if (status == BZ_DYN_OK)
        status = bz_Behaviour_Init();
    if (status == BZ_DYN_OK)
        status = bz_Substance_RegisterBuiltIns();
    if (status == BZ_DYN_OK)
        status = bz_DynObject_Init();
    if (status == BZ_DYN_OK)
    {
        // A start begins with no vehicle dynamics records: any left from before a shut-down
        // point at bodies that went with it.
        bz_DynVehicle_ForgetAll();
        status = bz_JointBreak_Init();
    }
    if (status != BZ_DYN_OK)
        return status;
    bz_Dyn_InstallServices();
    bz_DynIO_InstallWriters();
    gUp = 1;
    return BZ_DYN_OK;
}

bzDynStatus bz_Dynamics_Shutdown()
{
    if (!gUp)
        return BZ_DYN_OK;
    bz_Behaviour_Shutdown();
    // The synchronisation ends with the bodies it keeps messages for: its objects give their
    // buffers back and its message pool is freed.
    bz_DynSync_Shutdown();
    // What the start installed in other areas' tables goes before the parts it points into.
    bz_DynSync_Reset();
    bz_Dyn_RemoveServices();
    bz_DynIO_RemoveWriters();
    bz_JointBreak_Shutdown();
    bz_DynObject_Shutdown();
    // The mechanics goes before the link pools: destroying its worlds destroys their elements'
    // links, which live in those pools.
    bz_Spring_Shutdown();
    bz_Mech_Shutdown();
    bz_Dyn_DestroyLinkPools();
    // From here a step that fails ends the shut-down with its code, the system still up. Of the
    // steps that could stop it only the contact pools and the substance table can fail: the
    // pool table, the mechanics (above), the media, the volumes, the controller and the named
    // callbacks only give back what they hold, so they have no failure to report.
    if (const int32_t status = bz_Phys_FreeContactPools())
        return status;
    bz_Medium_Shutdown();
    bz_DynVolume_Shutdown();
    if (const int32_t status = bz_Substance_UnregisterAll())
        return status;
    bz_DynCtl_Shutdown();
    // A record set a caller still holds keeps the node pool until it is freed, the pool going
    // with that set's last node (DynRecordFile.h): nothing is left behind for the shut-down to
    // stop for, so its answer does not end the shut-down.
    bz_DynIO_Shutdown();
    bz_Substance_FreeNamed();
    bz_FreeNamedCallbacks();
    // The joint pools last, when nothing that holds a limit or a weakness record is left: freed
    // here, so that a shut-down leaves nothing behind and the next start makes them anew.
    bz_Joint_FreePools();
    gUp = 0;
    return BZ_DYN_OK;
}

int32_t bz_Dynamics_IsUp()
{
    return gUp;
}
