#include "game/forensics/HitReactions.h"

#include "game/script/Scripting.h"
#include "game/common/ShotRecord.h"
#include "game/world/ShotWorld.h"
#include "game/common/TextTable.h"

#include <cstring>

HitReactionState gHitReactions = {};

namespace
{
constexpr uint32_t kActorDead = 0x2;

// The bones whose wounds are said to be in the hand or the foot.
constexpr const char *kEndBones[] = {"Bip01 R Finger0", "Bip01 L Finger0", "Bip01 R Toe0",
                                     "Bip01 L Toe0"};

// A bounded line.
struct Line
{
    char *out;
    int32_t size;
    void Text(const char *key) { Text_LookupAppend(out, key, size); }
    void Raw(const char *text)
    {
        const size_t used = std::strlen(out);
        if (used + 1 >= static_cast<size_t>(size) || !text)
            return;
        std::strncat(out, text, static_cast<size_t>(size) - used - 1);
    }
};

bool IsCharacter(const BulletPath &p)
{
    return p.actor && p.actor->type == SCRIPT_ACTOR_PERSON;
}

const char *OpenEnding(uint32_t flags)
{
    if (flags & PATH_GLANCED)
        return "RICOCHET";
    if (flags & PATH_AT_REST)
        return "LODGED";
    return nullptr;
}

// The exit flag 0x200 marks two wounds: a way out through the vital bone (the head) and a
// second exit in the same other bone as the path before it, a through-and-through of a thigh
// say. Both are scored alike and send the same killing wound, but only the first went through
// the brain: the brain is named only when the exit's bone is the character's vital bone, and a
// thigh shot in and out is told as the thigh.
bool ExitsThroughTheHead(const BulletPath &p, const BulletPath *next)
{
    if (!next || !(next->flags & PATH_VITAL_EXIT) || next->boneCount <= 0)
        return false;
    const ShotCharacterType *type = gShotWorld.characterType(p.actor);
    return type && next->bones[0] == type->vitalBone;
}

void BodyPart(Line &line, const BulletPath &p, const BulletPath *next)
{
    const int32_t bone = p.boneCount > 0 ? p.bones[0] : -1;
    if (const char *part = gShotWorld.findBodyPart(p.actor, bone, &p.hitInBone[0]))
        line.Raw(part);
    else if (ExitsThroughTheHead(p, next))
        line.Text("BRAIN");
    else if ((next && (next->flags & PATH_SECOND_BOX)) || (p.flags & PATH_SECOND_BOX))
        line.Text("HEART");
    else
        line.Text(p.boneNames[0]);
}

bool Female(const BulletPath &p)
{
    const ShotCharacterType *type = gShotWorld.characterType(p.actor);
    return type && type->female;
}

void Character(Line &line, const BulletPath &p, const BulletPath *next)
{
    if (p.accessory)
    {
        ShotAccessoryInfo info = {0, 0, "", -1};
        gShotWorld.accessoryInfo(p.accessory, &info);
        const bool through = (p.flags & PATH_ACCESSORY) && !(p.flags & PATH_CHARACTER);
        const bool away = (info.typeFlags & SHOT_ACCESSORY_TYPE_SHOT_AWAY) != 0;
        line.Text(through ? "VERB_HIT" : away ? "SHOT" : "KNOCKED");
        line.Raw(" ");
        line.Raw(p.actor->name);
        line.Text("POSSESSIVE");
        line.Raw(" ");
        line.Raw(info.typeName ? info.typeName : "");
        if (!through)
        {
            line.Raw(" ");
            line.Text(away ? "AWAY" : "OFF");
        }
        return;
    }
    if (p.flags & PATH_EXIT)
        line.Text("VERB_EXITED");
    else if (p.flags & PATH_RETRACED)
        line.Text("VERB_NICKED");
    else
        line.Text("VERB_HIT");
    line.Raw(" ");
    line.Raw(p.actor->name);
    if (p.flags & (PATH_EXIT | PATH_RETRACED))
        line.Text("POSSESSIVE");
    else
    {
        bool end = false;
        for (const char *name : kEndBones)
            end = end || (p.boneCount > 0 && std::strcmp(p.boneNames[0], name) == 0);
        line.Raw(" ");
        line.Text(end ? (Female(p) ? "IN_THE_FEMALE" : "IN_THE_MALE") : "IN_THE_THE");
    }
    line.Raw(" ");
    BodyPart(line, p, next);
    // "Killed" goes with the wound reaction (0x800) alone, the killing hit that the run's score
    // entry counts as one. A plain hit is not told as a kill even when the man falls: one whose
    // type has nothing to play for a wound falls dead at once, but his script actor stays
    // injured and the casualty states, the score and the report count him injured; a plain hit
    // on a man lying so finishes him in the script, yet the score entry still holds a plain
    // hit. The line says what the score counted, so it never disagrees with the report that
    // prints it beside the entry.
    const char *ending = nullptr;
    if (p.flags & PATH_REACTION_SENT)
        ending = Female(p) ? "KILLED_HER" : "KILLED_HIM";
    else
        ending = OpenEnding(p.flags);
    if (ending)
    {
        line.Raw(" ");
        line.Text(ending);
    }
}

void Other(Line &line, const BulletPath &p)
{
    if (!p.actor && (p.flags & PATH_OPEN_END))
    {
        line.Text("INTO_THE_AIR");
        return;
    }
    if (!p.actor)
    {
        line.Text("VERB_HIT");
        line.Raw(" ");
        line.Text("THE_SCENERY");
    }
    else
    {
        bzLump *car = gShotWorld.targetCar();
        line.Text((p.flags & PATH_SMASHED) ? "VERB_SMASH" : "VERB_HIT");
        line.Raw(" ");
        line.Text(car && gShotWorld.actorLump(p.actor) == car ? "VESSAR_LIMO" : "VEHICLE");
    }
    if (const char *ending = OpenEnding(p.flags))
    {
        line.Raw(" ");
        line.Text(ending);
    }
}

void Fold(BulletPath &p)
{
    if (!(p.flags & PATH_REACTION_SENT))
        p.flags |= PATH_COUNTED_ELSEWHERE;
}

// The reaction of a body hit, sent to the actor with the first bone of this path or of the
// previous one when that hit the same actor; the 0x800 mark goes to the path whose bone went.
void SendReaction(BulletPath *paths, int32_t i, float time)
{
    BulletPath &p = paths[i];
    BulletPath &source = (i > 0 && paths[i - 1].actor == p.actor) ? paths[i - 1] : p;
    const int32_t ownBone = p.boneCount > 0 ? p.bones[0] : -1;
    const int32_t sourceBone = source.boneCount > 0 ? source.bones[0] : -1;
    if (p.actor->flags & kActorDead)
    {
        p.flags |= PATH_ALREADY_DOWN;
        gShotWorld.shotActor(p.actor, ownBone, 0, 0, &p.hitInBone[0], time);
        return;
    }
    int32_t second = 0;
    if (p.flags & PATH_VITAL_EXIT && !(p.flags & PATH_SECOND_BOX))
        second = (p.flags & PATH_FIRST_BOX) ? 1 : 0;
    else if (!(p.flags & PATH_SECOND_BOX))
    {
        gShotWorld.shotActor(p.actor, ownBone, 0, 0, &p.hitInBone[0], time);
        return;
    }
    gShotWorld.shotActor(p.actor, sourceBone, 1, second, &source.hitInBone[0], time);
    source.flags |= PATH_REACTION_SENT;
    source.flags &= ~PATH_COUNTED_ELSEWHERE;
}
} // namespace

void Forensic_DescribePath(BulletPath *path, const BulletPath *next)
{
    Line line = {path->description, SHOT_DESCRIPTION_SIZE};
    path->description[0] = 0;
    if (IsCharacter(*path))
        Character(line, *path, next);
    else
        Other(line, *path);
    if (path->flags & PATH_COUNTED_ELSEWHERE)
        line.Raw(" ***REMOVED***");
}

void Forensic_DispatchHitReactions(ShotRecord *shot, float time)
{
    const int32_t count = shot->pathCount < SHOT_PATHS ? shot->pathCount : SHOT_PATHS;
    const int32_t last = count - 1;
    BulletPath *paths = shot->paths;
    bool entry = false;
    for (int32_t i = 0; i < count; ++i)
    {
        BulletPath &p = paths[i];
        BulletPath *next = i < last ? &paths[i + 1] : nullptr;
        p.flags &= ~PATH_COUNTED_ELSEWHERE;
        if (!p.actor)
        {
            if (i == 0 && !(p.flags & PATH_AT_REST) && !gHitReactions.ricochetPlayed)
            {
                gHitReactions.ricochetPlayed = 1;
                gShotWorld.playCue(SHOT_CUE_RICOCHET, 1.0f, 32);
            }
            if (next && !(next->flags & PATH_OPEN_END))
                Fold(p);
        }
        else if (!IsCharacter(p))
        {
            if ((entry && next) || (next && next->actor == p.actor))
                Fold(p);
        }
        else if (p.flags & PATH_ACCESSORY)
        {
            gShotWorld.releaseAccessory(p.accessory);
            for (int32_t j = 0; j < i && next; ++j)
                if ((paths[j].flags & PATH_ACCESSORY) && paths[j].accessory == p.accessory)
                {
                    Fold(p);
                    break;
                }
        }
        else
        {
            const BulletPath *previous = i > 0 ? &paths[i - 1] : nullptr;
            if ((p.flags & PATH_SECOND_PASS) && previous && (previous->flags & PATH_RETRACED) &&
                previous->actor == p.actor && next)
                Fold(p);
            const bool exitPath = (p.flags & PATH_EXIT) != 0;
            if (!entry)
            {
                if (!(p.flags & (PATH_RETRACED | PATH_GLANCED | PATH_EXIT)))
                    entry = true;
            }
            else if (!exitPath)
            {
                // An entry as the last path changes nothing.
                if (next && (next->flags & PATH_VITAL_EXIT))
                    entry = false;
                else if (next)
                    Fold(p);
            }
            else if (next && (next->flags & PATH_EXIT) && next->actor == p.actor)
                Fold(p);
            else
                entry = false;
            if ((p.flags & PATH_RETRACED) && !(p.flags & PATH_SECOND_PASS))
                p.flags &= ~PATH_RETRACED;
            SendReaction(paths, i, time);
        }
        Forensic_DescribePath(&p, next && next->actor == p.actor ? next : nullptr);
    }
}
