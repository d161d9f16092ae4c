/*
 * Builds the tree that the game viewport shows during forensic analysis, and moves lumps into and
 * out of it. Create makes the root and its world child once. MoveLumps(1) takes the target car,
 * the level's lights and the key characters on foot from their usual parents, and keeps the car's
 * and the lights' old parents in gAnalysisScene. MoveLumps(0) hands everything back and clears
 * those records. Destroy hands the lumps back before it frees the tree.
 */
#include "game/forensics/AnalysisScene.h"

#include "game/forensics/AnalysisView.h"
#include "game/characters/Character.h"
#include "game/world/LevelLoad.h"
#include "game/script/ScriptActors.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"
#include "game/view/ViewPorts.h"
#include "maths/Vector.h"
#include "scene/Lump.h"

AnalysisScene gAnalysisScene = {nullptr, nullptr, nullptr, nullptr};

namespace
{
// Moves every child of from under to (or detaches them when to is null), keeping their
// matrices; skip is left where it is.
void MoveChildren(bzLump *from, bzLump *to, const bzLump *skip)
{
    bzLump *child = from ? from->firstChild : nullptr;
    while (child)
    {
        // The next sibling is read before the move, because attaching or detaching the child
        // changes its sibling links.
        bzLump *next = child->next;
        if (child != skip)
        {
            if (to)
                bz_Lump_Attach(to, child);
            else
                bz_Lump_Detach(child);
        }
        child = next;
    }
}
} // namespace

void AnalysisScene_Create()
{
    AnalysisScene &a = gAnalysisScene;
    if (a.root)
        return;
    a.root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Analysis");
    a.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Analysis world");
    if (a.root && a.world)
        bz_Lump_Attach(a.root, a.world);
}

void AnalysisScene_Destroy()
{
    AnalysisScene &a = gAnalysisScene;
    AnalysisScene_MoveLumps(0);
    if (a.root)
        bz_Lump_DestroyTree(a.root);
    else if (a.world)
        bz_Lump_DestroyTree(a.world);
    a = {nullptr, nullptr, nullptr, nullptr};
}

bzLump *AnalysisScene_Root()
{
    return gAnalysisScene.root;
}

void AnalysisScene_MoveLumps(int32_t enter)
{
    AnalysisScene &a = gAnalysisScene;
    if (!a.root || !a.world)
        return;
    if (!enter)
    {
        // Only what hangs in the scene is looked at: the car or the characters may be gone.
        if (gLevel.lights && gLevel.lights->parent == a.world)
            bz_Lump_Attach(a.lightsParent ? a.lightsParent : gGameViewPorts.world, gLevel.lights);
        a.lightsParent = nullptr;
        // If the lump of the characters on foot is null, the characters are detached instead of
        // being left in the world.
        MoveChildren(a.world, Character_NonOctreeLump(), nullptr);
        // Everything under the root except the world goes back. With no remembered parent it goes
        // to the vehicles' root.
        MoveChildren(a.root, a.carParent ? a.carParent : gGameViewPorts.vehicles, a.world);
        a.carParent = nullptr;
        // The world's shift is cleared, so there is no shift until SetShot sets one again.
        bz_M34_SetIdentity(bz_Lump_GetMatrix(a.world));
        return;
    }
    if (bzLump *car = gShotWorld.targetCar ? gShotWorld.targetCar() : nullptr)
        if (car->parent != a.root)
        {
            // The old parent is recorded only when the car is moved in. A car that is already
            // under the root leaves carParent as it was.
            a.carParent = car->parent;
            bz_Lump_Attach(a.root, car);
        }
    // The level's lights light the scene as they lit the car at the hit.
    if (gLevel.lights && gLevel.lights->parent != a.world)
    {
        a.lightsParent = gLevel.lights->parent;
        bz_Lump_Attach(a.world, gLevel.lights);
    }
    bzLump *foot = Character_NonOctreeLump();
    for (int32_t i = 0; i < SHOT_KEY_CHARACTERS; ++i)
    {
        Character *c = Character_OfActor(gScriptActors.key[i]);
        // Only characters hanging directly under the lump of those on foot are moved. Characters
        // hanging anywhere else stay where they are.
        if (c && c->lump && foot && c->lump->parent == foot)
            bz_Lump_Attach(a.world, c->lump);
    }
}

void AnalysisScene_SetShot(const bzM34 *carAtHit)
{
    if (!gAnalysisScene.world || !carAtHit)
        return;
    bzM34 *m = bz_Lump_GetMatrix(gAnalysisScene.world);
    bz_M34_SetIdentity(m);
    for (int32_t k = 0; k < 3; ++k)
        m->row[3].v[k] = carAtHit->row[1].v[k] * ANALYSIS_CAR_Y - carAtHit->row[3].v[k];
}

bzLump *AnalysisScene_FootParent()
{
    return gAnalysisView.inScene ? gAnalysisScene.world : nullptr;
}
