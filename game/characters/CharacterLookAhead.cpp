#include "game/characters/CharacterLookAhead.h"

#include "collision/Form.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterMount.h"
#include "game/characters/RagDoll.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "dynamics/Dynamics.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>
#include <initializer_list>

namespace
{
constexpr float kUpright = 0.9f;
constexpr float kHeading = 0.1f;

struct Search
{
    Character *character;
    bzLump *ownCar;
    bzLump *limo;
    bzV3 corners[8]; // the box ahead in world space
    bzV3 direction;  // the run's, level
    bzLump *found;
};

bool Within(const bzLump *lump, const bzLump *root)
{
    for (const bzLump *l = lump; l; l = l->parent)
        if (l == root)
            return true;
    return false;
}

// The limousine lets a character bound for it through while it stands upright, heads the run's
// way and its actor is not dead.
bool LimousinePasses(const Search &s, bzLump *lump, const BZDObject *body)
{
    if (!s.limo || !Within(lump, s.limo) || !(s.character->flags & CHAR_BOUND_FOR_VEHICLE))
        return false;
    const bzM34 &m = body->startTransform;
    const ScriptActor *driver = gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER];
    const ScriptActor *actor = driver ? driver->boundActor : nullptr;
    return m.row[1].y >= kUpright &&
           m.row[2].x * s.direction.x + m.row[2].z * s.direction.z >= kHeading &&
           !(actor && (actor->flags & SCRIPT_ACTOR_DEAD));
}

void Test(bzLump *lump, void *user)
{
    auto &s = *static_cast<Search *>(user);
    const BZDObject *body = bz_Mech_Body(lump);
    if (s.found || !body || !body->form)
        return;
    const bzV3 &v = body->linearVelocity;
    if (v.x * v.x + v.y * v.y + v.z * v.z >= CHAR_LOOK_AHEAD_SLOW * CHAR_LOOK_AHEAD_SLOW)
        return;
    if (Within(lump, s.character->lump) || (s.ownCar && Within(lump, s.ownCar)) ||
        LimousinePasses(s, lump, body))
        return;
    // The box ahead in the body's frame, boxed again there, against the body's form box.
    bzBox box = {{{INFINITY, INFINITY, INFINITY}}, {{-INFINITY, -INFINITY, -INFINITY}}};
    for (const bzV3 &corner : s.corners)
    {
        bzV3 local;
        bz_M34_InverseTransformPointInto(&body->startTransform, &local, &corner);
        for (int32_t i = 0; i < 3; ++i)
        {
            box.min.v[i] = std::fmin(box.min.v[i], local.v[i]);
            box.max.v[i] = std::fmax(box.max.v[i], local.v[i]);
        }
    }
    const bzBox &form = body->form->bounds;
    for (int32_t i = 0; i < 3; ++i)
        if (box.max.v[i] < form.min.v[i] || box.min.v[i] > form.max.v[i])
            return;
    s.found = lump;
}

// The box's cross-section in the character's frame: the upper-body form of its type's rag-doll
// (its four points with the radius round them) across and up; the fallback when the type has
// no template.
struct Section
{
    float left, right, low, high;
};

Section CrossSection(const Character *c)
{
    const RagdollTemplate *t = Ragdoll_GetTemplate(c->type);
    if (!t || !t->built)
        return {-CHAR_LOOK_AHEAD_HALF_WIDTH, CHAR_LOOK_AHEAD_HALF_WIDTH, CHAR_LOOK_AHEAD_LOW,
                CHAR_LOOK_AHEAD_HIGH};
    const RagdollRounded &u = t->upper;
    Section s = {INFINITY, -INFINITY, INFINITY, -INFINITY};
    for (const bzV3 &p : u.points)
    {
        s.left = std::fmin(s.left, p.x - u.radius);
        s.right = std::fmax(s.right, p.x + u.radius);
        s.low = std::fmin(s.low, p.y - u.radius);
        s.high = std::fmax(s.high, p.y + u.radius);
    }
    return s;
}

// One pass of the run animation carries the character this far.
float RunStep(const Character *c)
{
    const bzAnimation *a = c->current ? c->current->animation : nullptr;
    if (!a || !a->motionPositions || a->frameCount < 2)
        return 0.0f;
    const bzV3 &p0 = a->motionPositions[0];
    const bzV3 &p1 = a->motionPositions[a->frameCount - 1];
    return std::sqrt((p1.x - p0.x) * (p1.x - p0.x) + (p1.z - p0.z) * (p1.z - p0.z));
}
} // namespace

bzLump *Character_FindBlockingBody(Character *c)
{
    bzLump *skin = Character_SkinLump(c);
    if (!skin || !bz_Mech_IsUp())
        return nullptr;
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, skin, nullptr);
    const float length =
        std::sqrt(world.row[2].x * world.row[2].x + world.row[2].z * world.row[2].z);
    if (!(length > 1e-6f))
        return nullptr;
    Search s = {};
    s.character = c;
    s.ownCar = Character_OwnVehicle(c);
    s.limo = Character_Limousine();
    s.direction = {{{world.row[2].x / length, 0.0f, world.row[2].z / length}}};
    // The character's x axis, levelled: across the run.
    const bzV3 side = {{{s.direction.z, 0.0f, -s.direction.x}}};
    const bzV3 feet = world.row[3];
    const float reach = RunStep(c) + CHAR_LOOK_AHEAD_EXTRA;
    const Section section = CrossSection(c);
    int32_t n = 0;
    for (const float along : {0.0f, reach})
        for (const float across : {section.left, section.right})
            for (const float up : {section.low, section.high})
                s.corners[n++] = {{{feet.x + s.direction.x * along + side.x * across, feet.y + up,
                                    feet.z + s.direction.z * along + side.z * across}}};
    bz_Mech_ForEachElement(Test, 0, &s);
    return s.found;
}

int32_t Character_LookAhead(Character *c, float dt)
{
    const bzAnimation *a = c->current ? c->current->animation : nullptr;
    if (c->state != CHAR_RUNNING || !a || a->fps == 0)
        return 0;
    // Only as the pass ends.
    if (!(static_cast<float>(a->fps) * (c->time + dt) > static_cast<float>(a->frameCount - 1)))
        return 0;
    if (!Character_FindBlockingBody(c))
        return 0;
    Character_RequestState(c, CHAR_DRAW_GUN, -1, nullptr);
    return 1;
}
