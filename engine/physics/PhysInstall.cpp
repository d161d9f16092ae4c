/*
 * Hooks the physics passes into the shared service seams at start-up and unhooks them at
 * shut-down: installing sets the contact body view, a collision provider of world, pair and
 * face-marking functions, the tree record builder and the extra joint solve.
 */
#include "physics/PhysInstall.h"

#include "physics/ContactBodyView.h"
#include "physics/JointedObjectSolve.h"
#include "physics/PairCollision.h"
#include "physics/PhysObjectLists.h"
#include "physics/PhysServices.h"
#include "physics/CollisionProvider.h"
#include "physics/TreeRecord.h"
#include "physics/WorldCollision.h"

void bz_Phys_InstallServices()
{
    bz_Phys_InstallContactBodyView();
    const bzPhysCollisionProvider provider = {bz_PhysWorld_CollideObject, bz_PhysObject_CollidePair,
                                              bz_PhysObject_MarkFacesBelowLevel};
    // The provider is a local; the setter installs a copy of it, so nothing keeps pointing at this
    // record once the function returns.
    bz_Phys_SetCollisionProvider(&provider);
    bzgPhysTreeRecordBuilder = bz_Phys_BuildTreeRecord;
    bz_Phys_SetExtraSolve(bz_Phys_RunExtraJointSolves);
}

void bz_Phys_RemoveServices()
{
    bz_PhysContacts_SetBodyView(nullptr);
    bz_PhysContacts_SetErrorReporter(nullptr);
    bz_Phys_SetCollisionProvider(nullptr);
    bz_Phys_SetExtraSolve(nullptr);
    bz_Phys_ResetServices();
}
