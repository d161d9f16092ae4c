/*
 * Joins the physics' seams and empties them again: installing hands the step its contact body
 * view, its collision provider, its tree-record builder and its extra jointed-object solve, while
 * removing clears each of these and then resets the services.
 */
#include "physics/step/PhysInstall.h"

#include "physics/contacts/ContactBodyView.h"
#include "physics/constraints/JointedObjectSolve.h"
#include "physics/contacts/PairCollision.h"
#include "physics/step/PhysObjectLists.h"
#include "physics/body/PhysServices.h"
#include "physics/contacts/CollisionProvider.h"
#include "physics/step/TreeRecord.h"
#include "physics/contacts/WorldCollision.h"

void bz_Phys_InstallServices()
{
    bz_Phys_InstallContactBodyView();
    // The provider's three entries in order: one object against the world, a pair of objects, and
    // the below-level face marking.
    const bzPhysCollisionProvider provider = {bz_PhysWorld_CollideObject, bz_PhysObject_CollidePair,
                                              bz_PhysObject_MarkFacesBelowLevel};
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
