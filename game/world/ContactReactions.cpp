/*
 * Builds the game's contact reaction table: four functions that each turn one physics contact
 * event into a game effect, namely a crash sound, the script's impact events, a hit on an
 * accessory, or a ragdoll start.
 */
#include "game/world/ContactReactions.h"

#include "game/world/WorldSeam.h"
#include "game/world/Accessories.h"
#include "game/view/GameSound.h"
#include "game/world/PhysicsHooks.h"
#include "physics/Physics.h"

namespace
{
bzLump *LumpOf(const BZDObject *body)
{
    // The lump is the body's owner; a null body gives a null lump.
    return body ? static_cast<bzLump *>(body->owner) : nullptr;
}

// The first argument is ignored; the crash is built from the event's flags, working strength, the
// other party's kind and both velocities.
void PlayCue(int32_t, const GameContactEvent *e)
{
    SoundCrashContact c = {};
    c.flags = e->flags;
    c.impulse = e->workingStrength;
    c.kind = e->otherKind;
    c.velocity[0] = e->selfVelocity;
    c.velocity[1] = e->otherVelocity;
    Sound_PlayCrash(0, &c, e->time);
}

void PostScriptCodes(const GameContactEvent *e, float time)
{
    gWorldSeam.postImpactEvents(e, time);
}

void HitAccessory(const GameContactEvent *e)
{
    // The hitter an impact trigger keeps is the other party's lump (none for a contact with the
    // world alone).
    Accessories_ApplyHit(LumpOf(e->self), e->workingStrength, LumpOf(e->other));
}

void StartRagdoll(const GameContactEvent *e)
{
    gWorldSeam.startRagdoll(LumpOf(e->self));
}
} // namespace

// The entries are set by position, so their order must follow the members of GameContactReactions.
const GameContactReactions gGameContactReactions = {
    PlayCue,
    PostScriptCodes,
    HitAccessory,
    StartRagdoll,
};
