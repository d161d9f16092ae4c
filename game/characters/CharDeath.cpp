#include "game/characters/CharDeath.h"

#include "game/characters/CharacterReplay.h"

#include "game/characters/Character.h"
#include "game/common/Settings.h"
#include "game/characters/WornAccessories.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "scene/Lump.h"

#include <cmath>

bool Character_SetSkin(Character *c, int32_t index, int32_t force)
{
    if (!c || index < CHAR_SKIN_NORMAL || index > CHAR_SKIN_DEAD)
        return false;
    bzMaterial *skin = c->type->skins[index];
    if (!skin)
        return false;
    if (c->skinIndex == CHAR_SKIN_DEAD && index != CHAR_SKIN_NORMAL && !force)
        return true;
    if (bzLump *l = Character_SkinLump(c))
        bz_Lump_SetMaterial(l, skin);
    // Only a change is recorded: the level script puts the alerted skin on again at every
    // alert, concern and panic, and a swap to the skin already on changes nothing a replay
    // would need, while each such record would take room in the recording.
    if (index != c->skinIndex && !CharacterReplay_PlayingBack())
        CharacterReplay_SkinChange(c, c->skinIndex, index);
    c->skinIndex = index;
    return true;
}

bool Character_SetNormalSkin(Character *c)
{
    // The normal skin is the one swap the dead skin does not hold back: no force is needed.
    return Character_SetSkin(c, CHAR_SKIN_NORMAL, 0);
}

void Character_SetDeadSkin(Character *c)
{
    if (c && (c->flags & CHAR_HEAD_WOUND_DEATH) && Game_GetBlood())
        Character_SetSkin(c, CHAR_SKIN_DEAD, 1);
}

// The actor is linked to its vehicle again (its lump under the vehicle's when seated) by the
// script's reset of the person, CharacterActors_Setup, just before it resets the character and
// so calls this: only the script knows the actor's ride and seat, the character does not.
void Character_RestoreSkin(Character *c)
{
    if (!c)
        return;
    Character_SetNormalSkin(c);
    c->skinIndex = CHAR_SKIN_NORMAL;
    Character_DetachHeadWound(c);
    c->gunTime = 0.0f;
}

void Character_Die(Character *c, int32_t headWound, int32_t drift, int32_t bone,
                   const bzV3 *direction, float time)
{
    if (!c)
        return;
    c->pendingRagDoll = 0;
    if (drift)
    {
        c->flags |= CHAR_DYING_WITH_DRIFT;
        c->driftVelocity = Character_RootMotionVelocity(c);
        c->pendingRagDoll = 1;
    }
    c->deathTime = time;
    if (headWound)
        c->flags |= CHAR_HEAD_WOUND_DEATH;
    Character_RequestState(c, CHAR_DEAD, bone, direction);
    if (!headWound || !Game_GetBlood())
    {
        if (c->skinIndex != CHAR_SKIN_DEAD)
            Character_SetSkin(c, CHAR_SKIN_ALERTED, 0);
    }
    else
    {
        Character_SetSkin(c, CHAR_SKIN_DEAD, 1);
        Character_ShowHeadWounds(c, time);
        Character_UpdateHeadWound(c, time); // the head-wound lump goes under the character
    }
    if (drift && !c->pendingRagDoll)
        gCharacterHooks.switchToPhysics(c);
}
