#include "game/characters/WornAccessories.h"

#include "collision/Form.h"
#include "collision/FormFit.h"
#include "collision/Shape.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "core/Strings.h"
#include "dynamics/Dynamics.h"
#include "game/characters/Character.h"
#include "game/common/GameState.h"
#include "game/common/LumpWords.h"
#include "game/common/Settings.h"
#include "game/world/Impacts.h"
#include "game/world/PhysicsHooks.h"
#include "game/world/ShotWorld.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Anim.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"

#include <cmath>
#include <cstring>

WornAccessoryState gWornAccessories = {};

namespace
{
// A head wound or a handgun not shown stays attached under the character with the lump's
// "hidden" bit set rather than being detached: hidden, it is neither drawn nor hit by the ray
// queries, just as if it were detached, while it keeps riding its bone, so that it shows in
// place on the frame it is shown, and showing or hiding it costs no change of the scene graph.
constexpr uint32_t kHidden = 0x800; // the lump's "hidden" bit
constexpr float kFormFactor = 0.5f; // the rounding factor of an accessory's fitted body

bool Holds(bzLump *root, const bzLump *lump)
{
    for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
        if (l == lump)
            return true;
    return false;
}

bzV3 RandomUnitVector()
{
    for (int32_t i = 0; i < 16; ++i)
    {
        const bzV3 v = {bz_RandomFloat(-1.0f, 1.0f), bz_RandomFloat(-1.0f, 1.0f),
                        bz_RandomFloat(-1.0f, 1.0f)};
        const float n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (n > 0.01f && n <= 1.0f)
            return {v.x / n, v.y / n, v.z / n};
    }
    return {0, 1, 0};
}

// The first model in the accessory's lump tree (the lump's own, or a child's), or null.
bzModel *AccessoryModel(bzLump *lump)
{
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        if (bzModel *model = bz_Lump_GetModel(l))
            return model;
    return nullptr;
}

// The flying accessory's body: the rounded box fitted to its model with the factor 0.5. An
// accessory without a model (or whose model gives no box) gets a small box of 0.2 by 0.1 by
// 0.2 rather than an empty one: a box of no size has no moments of inertia to spin with.
bzForm *AccessoryForm(bzLump *lump)
{
    if (bzModel *model = lump ? AccessoryModel(lump) : nullptr)
        if (bzForm *form = bz_Form_CreateFromModelFaces(model, kFormFactor))
            return form;
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    if (form)
        static_cast<bzBoundedShape *>(form->firstShape)->bounds = {{-0.1f, -0.05f, -0.1f},
                                                                   {0.1f, 0.05f, 0.1f}};
    return form;
}

// The bodies of knocked-off accessories: a few at once fly, the pool's sweep takes back those
// that have come to rest, and a further push hands one out again.
constexpr uint32_t kPoolBodies = 16;
// An accessory in flight is simulated and stepped, nothing more: it reports no contacts.
constexpr uint32_t kBodyFlags = BZ_MECH_SIMULATED | BZ_MECH_STEPPED;
// Physics flag 0x200 of a knocked-off accessory's body.
constexpr uint32_t kKnockedBodyFlag = 0x200;

// The pool's slot callbacks: handing a body out and taking it back need nothing of the game;
// the knock sets the body up itself.
void OnBodyHandedOut(bzLump *, bzLump *) {}
void OnBodyReturned(bzLump *) {}

// The pool when it is still the one made here (the dynamics shut-down destroys every pool, and
// its number may be taken again).
bool PoolLive()
{
    const BZDPool *pool = gWornAccessories.pool ? bz_DynPool_Get(gWornAccessories.pool) : nullptr;
    return pool && pool->templateLump == gWornAccessories.poolTemplate;
}

uint32_t AccessoryPool()
{
    if (PoolLive())
        return gWornAccessories.pool;
    gWornAccessories.pool = 0;
    gWornAccessories.poolTemplate = nullptr;
    bzForm *dot = AccessoryForm(nullptr);
    if (!dot)
        return 0;
    bz_Form_CalcBounds(dot, 1);
    const int32_t pool = bz_DynPool_CreateObject("Char acc pool", dot, WORN_ACCESSORY_MASS, nullptr,
                                                 nullptr, 0, 0, kPoolBodies, 0);
    const BZDPool *made = pool > 0 ? bz_DynPool_Get(static_cast<uint32_t>(pool)) : nullptr;
    if (!made)
        return 0;
    gWornAccessories.pool = static_cast<uint32_t>(pool);
    gWornAccessories.poolTemplate = made->templateLump;
    // Each body has its collision cache from now on (a cache the pool gave it is kept): the
    // knock that hands one out comes in a shot's frame, which takes nothing from the heap.
    for (uint32_t i = 0; i < made->capacity; ++i)
        bz_DynCollision_CreateBodyCache(&made->bodies[i]);
    // Nor does the mechanics need room for the bodies when it takes them in then.
    Game_ReservePoolBodies();
    return gWornAccessories.pool;
}

void ReleaseBody(WornAccessory &w)
{
    if (!w.lump->poolSlot)
        return;
    if (bz_Mech_IsUp() && bz_DynPool_GetSlot(w.lump->poolSlot))
        bz_DynObject_Unbind(w.lump, w.lump->poolSlot);
    w.lump->poolSlot = 0;
    w.lump->poolFlags = 0;
    // A body leaves its lump's matrix the world's; on the bone it is the character's again.
    w.lump->flags &= ~BZ_LUMP_WORLD;
}

void DestroyBody(WornAccessory &w)
{
    ReleaseBody(w);
    if (w.ownsBody)
        Character_FreeAccessoryBody(w.bodyTemplate, w.poolSlot);
    w.bodyTemplate = nullptr;
    w.poolSlot = 0;
    w.ownsBody = 0;
}

// The lump leaves the character for the world at the place it has.
void Leave(WornAccessory &w)
{
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, w.lump, nullptr);
    bzLump *home = Character_NonOctreeLump();
    if (w.lump->parent)
        bz_Lump_Detach(w.lump);
    w.lump->matrix = world;
    if (home)
        bz_Lump_Attach(home, w.lump);
}

// The accessory's body, handed out by its slot when it has none, flies with the knock's
// velocity and spin, written through the dynamics controller.
void Fly(WornAccessory &w)
{
    if (!bz_Mech_IsUp() || !Character_AccessoryBodyLive(w.bodyTemplate, w.poolSlot))
        return;
    if (!bz_Mech_Body(w.lump))
    {
        if (w.lump->poolSlot != w.poolSlot)
        {
            if (w.lump->poolSlot)
                bz_DynObject_Unbind(w.lump, w.lump->poolSlot);
            bz_DynPool_Bind(w.lump, w.poolSlot);
        }
        if (bz_DynPool_Activate(w.lump, nullptr) != BZ_ACTIVATE_DONE)
            return;
    }
    BZDObject *b = bz_Mech_Body(w.lump);
    if (!b)
        return;
    // Handed out asleep, it was stopped with queued zero velocities: it moves from here on.
    bz_Body_FreeForceList(b);
    // Made with the pool (AccessoryPool); only a body whose cache could not be had then
    // takes one here.
    if (!b->collisionCache)
        bz_DynCollision_CreateCache(w.lump);
    b->physicsFlags |= kKnockedBodyFlag;
    bz_Mech_SetAsleep(w.lump, 0);
    bzDynSlot *slot = reinterpret_cast<bzDynSlot *>(&w.lump->dynamicsElement);
    bz_DynCtl_SetAttribute(slot, BZ_MECH_VELOCITY, &w.velocity, 0, 0, nullptr);
    bz_DynCtl_SetAttribute(slot, BZ_MECH_OMEGA, &w.spin, 0, 0, nullptr);
}

void PutBack(WornAccessory &w)
{
    ReleaseBody(w);
    if (w.lump->parent != w.character->lump)
    {
        if (w.lump->parent)
            bz_Lump_Detach(w.lump);
        bz_Lump_Attach(w.character->lump, w.lump);
    }
    w.lump->matrix = w.start;
    w.flags &= ~(WORN_KNOCKED_OFF | WORN_FLYING);
}

void Hide(WornAccessory &w)
{
    w.lump->flags |= kHidden;
}

void Detach(bzLump *lump)
{
    if (lump && lump->parent)
        bz_Lump_Detach(lump);
}

// The head wound's effect stops and leaves the scene.
void StopEffect(WornAccessory &w)
{
    if (!w.effect)
        return;
    bz_Lump_Walk(w.effect, bz_ParticleEmitter_StopCallback, nullptr);
    Detach(w.effect);
}

// The target's head wound takes the character's head-wound lump with it.
bool IsTargetWound(const WornAccessory &w)
{
    return w.name && bz_StrCompareNoCase(w.name, WORN_TARGET_HEAD_WOUND) == 0;
}

void Show(WornAccessory &w)
{
    w.lump->flags &= ~kHidden;
}

void ShotInfo(void *entry, ShotAccessoryInfo *info)
{
    const auto *w = static_cast<const WornAccessory *>(entry);
    if (!w || !w->character)
    {
        *info = {0, 0, "", -1};
        return;
    }
    info->entryFlags = ((w->flags & WORN_KNOCKED_OFF) ? SHOT_ACCESSORY_KNOCKED_OFF : 0u) |
                       ((w->flags & WORN_FLYING) ? SHOT_ACCESSORY_HELD : 0u);
    info->typeFlags = ((w->kind & WORN_DETACHABLE) ? SHOT_ACCESSORY_TYPE_PASS_THROUGH : 0u) |
                      ((w->kind & WORN_SECOND_KIND) ? SHOT_ACCESSORY_TYPE_SHOT_AWAY : 0u);
    info->typeName = w->displayName ? w->displayName : (w->name ? w->name : "");
    info->bone = w->bone;
}
void *ShotFind(ScriptActor *actor, bzLump *hit, ShotAccessoryInfo *info)
{
    Character *c = Character_OfActor(actor);
    WornAccessory *w = c ? Character_FindWornAccessory(c, hit) : nullptr;
    if (w && info)
        ShotInfo(w, info);
    return w;
}
void ShotHit(ScriptActor *actor, void *entry, const bzV3 *direction, float)
{
    auto *w = static_cast<WornAccessory *>(entry);
    Character *c = Character_OfActor(actor);
    if (c && w && w->character == c)
        Character_HitAccessories(c, w->lump, direction);
}
// Once the reactions of the flight that hit it are sent, the entry is no longer held: the next
// hit pushes it on.
void ShotRelease(void *entry)
{
    if (auto *w = static_cast<WornAccessory *>(entry))
        w->flags &= ~WORN_FLYING;
}
} // namespace

uint16_t Character_MakeAccessoryBody(bzLump *model, float mass, bzLump **templateLump)
{
    if (templateLump)
        *templateLump = nullptr;
    if (!templateLump || !bz_Mech_IsUp())
        return 0;
    const uint32_t pool = AccessoryPool();
    bzForm *form = pool ? AccessoryForm(model) : nullptr;
    if (!form)
        return 0;
    bz_Form_CalcBounds(form, 1);
    if (!(mass > 0.0f) || !std::isfinite(mass))
        mass = WORN_ACCESSORY_MASS;
    // The game chooses no substance of its own for what the characters wear: their bodies are
    // of the DEFAULT substance, the first of the table. The dynamics has no operation that sets
    // three settings of a body: of the accessory's three (1, the first substance of the table,
    // 1) the substance is the one its body is made with here, and the two numbers beside it
    // have no setting of a body to go to.
    bzLump *t = bz_Lump_Create(BZ_LUMP_TYPE_NULL, model ? model->name : "accessory");
    if (!t || !bz_Dyn_CreateObjectForLump(t, BZ_SUBSTANCE_DEFAULT, mass, kFormFactor, form))
    {
        bz_Form_Free(form);
        if (t)
            bz_Lump_Destroy(t);
        return 0;
    }
    bz_Mech_Body(t)->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    const uint32_t slot = bz_DynPool_BindObject(t, nullptr, 0, 0, pool, nullptr, kBodyFlags, 0,
                                                nullptr, nullptr, OnBodyHandedOut, OnBodyReturned);
    bzDynBindRecord *record = bz_DynPool_GetSlot(slot);
    if (!record)
    {
        Character_FreeAccessoryBody(t, 0);
        return 0;
    }
    record->mediumForceFlags = BZ_MEDIUM_WEIGHT; // it falls
    record->mediumMode = 0;
    *templateLump = t;
    return static_cast<uint16_t>(slot);
}

int32_t Character_AccessoryBodyLive(const bzLump *templateLump, uint16_t slot)
{
    const bzDynBindRecord *r = templateLump && slot ? bz_DynPool_GetSlot(slot) : nullptr;
    return r && r->templateLump == templateLump && PoolLive() ? 1 : 0;
}

void Character_FreeAccessoryBody(bzLump *templateLump, uint16_t slot)
{
    if (!templateLump)
        return;
    // Made with the pool: when the pool is gone the dynamics was shut down, and the template
    // body's element with it.
    const bool live = bz_Mech_IsUp() && PoolLive();
    if (live && Character_AccessoryBodyLive(templateLump, slot))
        bz_DynPool_UnbindSlot(slot);
    if (live && bz_Mech_Body(templateLump))
        bz_Mech_DestroyElement(templateLump, 1);
    else if (auto *b = static_cast<BZDObject *>(templateLump->dynamicsObject))
    {
        if (b->mech.sharingBits & BZ_MECH_OWNS_FORM)
            bz_Form_Free(b->form);
        bz_MemFree(b);
    }
    templateLump->dynamicsObject = nullptr;
    templateLump->dynamicsElement = nullptr;
    bz_Lump_Destroy(templateLump);
}

WornAccessory *Character_WearAccessory(Character *c, bzLump *lump, const char *name, int32_t bone,
                                       uint32_t kind, float mass, bzLump *bodyTemplate,
                                       uint16_t poolSlot)
{
    if (!c || !lump)
        return nullptr;
    // Each entry is the character's own, taken as it is dressed: a crowd wears every accessory
    // its types name, however many that is. Dressing runs when the level's characters are made,
    // never in a frame.
    auto *entry = static_cast<WornAccessory *>(bz_MemAlloc(sizeof(WornAccessory), BZ_MEM_CLEAR));
    if (!entry)
        return nullptr;
    // A lump the scene graph refuses (a camera: "Attaching camera's to lumps is illegal.",
    // reported by the attach) could never be attached, so it would never be drawn nor hit, and
    // keeping it worn would only repeat that error at each reset: it is not worn.
    if (bz_Lump_Attach(c->lump, lump) != 0)
    {
        bz_MemFree(entry);
        return nullptr;
    }
    WornAccessory &w = *entry;
    w.character = c;
    w.lump = lump;
    w.name = name;
    w.bone = bone;
    w.kind = kind;
    w.mass = mass > 0.0f && std::isfinite(mass) ? mass : WORN_ACCESSORY_MASS;
    w.start = lump->matrix;
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
    {
        l->idWord = WORN_ACCESSORY_ID_WORD;
        // The id word's high bit is the bullets' query bit.
        l->queryFlags |= GAME_LUMP_SHOOTABLE;
        l->appData = c->actor;
    }
    if (kind & (WORN_HEAD_WOUND | WORN_HANDGUN))
        Hide(w);
    if (kind & WORN_DETACHABLE)
    {
        if (Character_AccessoryBodyLive(bodyTemplate, poolSlot))
        {
            w.bodyTemplate = bodyTemplate;
            w.poolSlot = poolSlot;
        }
        else if ((w.poolSlot = Character_MakeAccessoryBody(lump, w.mass, &w.bodyTemplate)))
            w.ownsBody = 1;
    }
    WornAccessory **tail = &c->worn;
    while (*tail)
        tail = &(*tail)->next;
    *tail = entry;
    return entry;
}

void Character_DropAccessories(Character *c)
{
    while (WornAccessory *w = c ? c->worn : nullptr)
    {
        c->worn = w->next;
        DestroyBody(*w);
        if (w->lump->parent)
            bz_Lump_Detach(w->lump);
        bz_Lump_DestroyTree(w->lump);
        Detach(w->effect);
        bz_Lump_DestroyTree(w->effect);
        bz_MemFree(w);
    }
    if (c && c->headWound)
    {
        Detach(c->headWound);
        bz_Lump_DestroyTree(c->headWound);
        c->headWound = nullptr;
        c->headWoundAnimation = nullptr;
    }
}

WornAccessory *Character_FindWornAccessory(Character *c, bzLump *lump)
{
    for (WornAccessory *w = c && lump ? c->worn : nullptr; w; w = w->next)
        if (Holds(w->lump, lump))
            return w;
    return nullptr;
}

bzLump *Character_FindAccessoryLump(Character *c, const char *name)
{
    for (WornAccessory *w = c && name ? c->worn : nullptr; w; w = w->next)
        for (bzLump *l = w->lump; l; l = bz_Lump_NextPreOrder(l, w->lump))
            if (bz_StrCompareNoCase(l->name, name) == 0)
                return l;
    return nullptr;
}

void Character_KnockVelocity(const bzV3 *direction, float mass, int32_t further, bzV3 *velocity,
                             bzV3 *spin)
{
    bzV3 d = direction ? *direction : bzV3{0, -1, 0};
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(n > 1e-6f) || !std::isfinite(n))
        d = {0, -1, 0};
    else
        d = {d.x / n, d.y / n, d.z / n};
    if (!(mass > 0.0f) || !std::isfinite(mass))
        mass = WORN_ACCESSORY_MASS;
    const float k = 0.2f / mass;
    if (!further)
    {
        const float s = bz_RandomFloat(1.5f, 3.0f);
        const float r = bz_RandomFloat(2.0f, 5.0f);
        *velocity = {d.x * s * k, r * k, d.z * s * k};
    }
    else
    {
        const float s = bz_RandomFloat(6.0f, 12.0f);
        const bzV3 u = RandomUnitVector();
        const bzV3 v = {d.x * s + u.x / mass, d.y * s + u.y / mass, d.z * s + u.z / mass};
        const float r = bz_RandomFloat(5.0f, 10.0f);
        *velocity = {v.x * k, r * k, v.z * k};
    }
    const bzV3 axis = RandomUnitVector();
    const float w = bz_RandomFloat(5.0f, 20.0f) * k;
    *spin = {axis.x * w, axis.y * w, axis.z * w};
}

int32_t Character_KnockOffAccessory(WornAccessory *w, const bzV3 *direction)
{
    if (!w || !w->character || !(w->kind & WORN_DETACHABLE) || (w->flags & WORN_KNOCKED_OFF))
        return 0;
    Character_KnockVelocity(direction, w->mass, 0, &w->velocity, &w->spin);
    gCharacterHooks.recordAccessoryChange(w, w->flags, w->flags | WORN_KNOCKED_OFF | WORN_FLYING);
    w->flags |= WORN_KNOCKED_OFF | WORN_FLYING;
    Leave(*w);
    // Played back, the replay's own events hand the body out and move it as it flew.
    if (!gCharacterHooks.playingBack())
        Fly(*w);
    return 1;
}

int32_t Character_HitAccessories(Character *c, bzLump *lump, const bzV3 *direction)
{
    int32_t moved = 0;
    for (WornAccessory *entry = c ? c->worn : nullptr; entry; entry = entry->next)
    {
        WornAccessory &w = *entry;
        if (!(w.kind & WORN_DETACHABLE) || !Holds(w.lump, lump))
            continue;
        if (!(w.flags & WORN_KNOCKED_OFF))
            moved += Character_KnockOffAccessory(&w, direction);
        else if (!(w.flags & WORN_FLYING))
        {
            Character_KnockVelocity(direction, w.mass, 1, &w.velocity, &w.spin);
            // Played back, the push is not given a second time: the body's hand-out and the
            // velocity and spin set while recording are in the recording with the body, and the
            // replay moves it as it flew (as for the knock-off).
            if (!gCharacterHooks.playingBack())
                Fly(w);
            ++moved;
        }
    }
    return moved;
}

void Character_SetAccessoryFlags(WornAccessory *w, uint32_t flags)
{
    if (!w || !w->character || !w->lump)
        return;
    if ((w->kind & WORN_DETACHABLE) && !(flags & WORN_KNOCKED_OFF) &&
        w->lump->parent != w->character->lump)
    {
        bz_Lump_Attach(w->character->lump, w->lump);
        w->lump->matrix = w->start;
    }
    const bool wasShown = (w->flags & WORN_SHOWN) != 0;
    w->flags = flags;
    if (w->kind & WORN_HEAD_WOUND)
    {
        if ((flags & WORN_SHOWN) && !wasShown)
        {
            // Shown again by the replay: as at the death, its effect with it, nothing recorded.
            w->flags &= ~WORN_SHOWN;
            Character_ShowHeadWound(w, 1, w->startTime);
        }
        else if (flags & WORN_SHOWN)
            Show(*w);
        else
        {
            Hide(*w);
            StopEffect(*w);
        }
        bzLump *lump = IsTargetWound(*w) ? w->character->headWound : nullptr;
        if (lump && (flags & WORN_SHOWN) && lump->parent != w->character->lump)
        {
            Detach(lump);
            bz_Lump_Attach(w->character->lump, lump);
        }
        else if (lump && !(flags & WORN_SHOWN))
            Detach(lump);
    }
}

uint32_t Character_AccessoryMask(const Character *c, uint32_t flag)
{
    uint32_t mask = 0;
    int32_t i = 0;
    for (const WornAccessory *w = c ? c->worn : nullptr; w && i < 32; w = w->next, ++i)
        if (w->flags & flag)
            mask |= 1u << i;
    return mask;
}

void Character_RestoreAccessoryMasks(Character *c, uint32_t knockedOff, uint32_t shown)
{
    int32_t i = 0;
    for (WornAccessory *entry = c ? c->worn : nullptr; entry && i < 32; entry = entry->next)
    {
        WornAccessory &w = *entry;
        const uint32_t bit = 1u << i++;
        uint32_t flags = w.flags & ~(WORN_KNOCKED_OFF | WORN_SHOWN);
        if (knockedOff & bit)
            flags |= WORN_KNOCKED_OFF;
        else
            flags &= ~WORN_FLYING; // back on its bone
        if (shown & bit)
            flags |= WORN_SHOWN;
        Character_SetAccessoryFlags(&w, flags);
    }
}

void Character_SetHeadWoundAnimation(WornAccessory *w, const bzKeyAnim *animation)
{
    if (!w || !animation)
        return;
    w->animation = animation;
    w->length = animation->length;
}

namespace
{
// Poses a head wound's lumps from its animation at the time since it started, track by lump
// name.
void PlayAnimation(bzLump *root, const bzKeyAnim *a, float t)
{
    if (!root || !a || !a->names)
        return;
    for (uint32_t i = 0; i < a->trackCount && i < a->nameCount; ++i)
        for (bzLump *l = root; l; l = bz_Lump_NextPreOrder(l, root))
            if (std::strncmp(l->name, a->names[i], BZ_ANIM_NAME_SIZE) == 0)
            {
                bz_AnimTrack_Apply(l, &a->tracks[i], t);
                break;
            }
}

bool EffectsShown()
{
    const int32_t state = gGameShell.state ? *gGameShell.state : GAME_STATE_NONE;
    return (state == GAME_STATE_PLAY || state == GAME_STATE_REPLAY) &&
           !gGameSettings.reg.particlesOff;
}
} // namespace

void Character_ShowHeadWound(WornAccessory *w, int32_t quiet, float time)
{
    if (!w || !w->character || !(w->kind & WORN_HEAD_WOUND) || (w->flags & WORN_SHOWN))
        return;
    w->startTime = time;
    if (w->effect && EffectsShown())
    {
        if (w->effect->parent != w->lump)
        {
            Detach(w->effect);
            bz_Lump_Attach(w->lump, w->effect);
        }
        Impacts_StartEmitters(w->effect);
    }
    if (!quiet)
        gCharacterHooks.recordAccessoryChange(w, w->flags, w->flags | WORN_SHOWN);
    w->flags |= WORN_SHOWN;
    Show(*w);
}

void Character_ShowHeadWounds(Character *c, float time)
{
    for (WornAccessory *w = c ? c->worn : nullptr; w; w = w->next)
        Character_ShowHeadWound(w, 0, time);
}

void Character_SetHeadWoundEffect(WornAccessory *w, const bzLump *effect)
{
    if (!w || !effect)
        return;
    if (w->effect)
    {
        Detach(w->effect);
        bz_Lump_DestroyTree(w->effect);
    }
    w->effect = bz_ParticleSystem_Instance(nullptr, effect);
    if (w->effect)
        bz_Lump_Walk(w->effect, bz_ParticleEmitter_KillCallback, nullptr);
}

void Character_UpdateHeadWound(Character *c, float time)
{
    if (!c || !c->headWound || !c->lump)
        return;
    const float t = time - c->deathTime;
    const float length = c->headWoundAnimation ? c->headWoundAnimation->length : 0.0f;
    // With the blood setting off a head-wound death shows no wound: neither its skin nor this.
    const bool on = (c->flags & CHAR_HEAD_WOUND_DEATH) && Game_GetBlood() && t >= 0.0f &&
                    (length <= 0.0f || t <= length);
    if (!on)
    {
        Detach(c->headWound);
        return;
    }
    if (c->headWound->parent != c->lump)
    {
        Detach(c->headWound);
        bz_Lump_Attach(c->lump, c->headWound);
    }
    PlayAnimation(c->headWound, c->headWoundAnimation, t);
}

void Character_DetachHeadWound(Character *c)
{
    if (c)
        Detach(c->headWound);
}

void Character_ResetAccessories(Character *c)
{
    for (WornAccessory *entry = c ? c->worn : nullptr; entry; entry = entry->next)
    {
        WornAccessory &w = *entry;
        const uint32_t before = w.flags;
        if ((w.kind & WORN_DETACHABLE) && (w.flags & WORN_KNOCKED_OFF))
            PutBack(w);
        if (w.kind & WORN_HEAD_WOUND)
        {
            StopEffect(w);
            w.flags &= ~WORN_SHOWN;
            Hide(w);
        }
        if (w.kind & WORN_HANDGUN)
            Hide(w);
        gCharacterHooks.recordAccessoryChange(&w, before, w.flags);
    }
}

void Character_UpdateAccessories(Character *c, float time)
{
    for (WornAccessory *entry = c ? c->worn : nullptr; entry; entry = entry->next)
    {
        WornAccessory &w = *entry;
        if (w.flags & WORN_KNOCKED_OFF)
            continue;
        // The handgun is shown or hidden here, from the character's own step, rather than by a
        // visibility callback on its lump: the accessories are kept up at the end of that step
        // (see Character_Update), which runs before the lump is drawn. A lump is never
        // found without its parent here: every path that puts one back attaches it.
        if (w.kind & WORN_HANDGUN)
        {
            if (c->gunTime > 0.0f && time >= c->gunTime)
                Show(w);
            else
                Hide(w);
        }
        // A shown head wound stays on until the reset hides it; its animation plays from its
        // start time for its length and then holds its last pose.
        if (w.kind & WORN_HEAD_WOUND)
        {
            const float t = time - w.startTime;
            if (!(w.flags & WORN_SHOWN))
                Hide(w);
            else
                Show(w);
            if ((w.flags & WORN_SHOWN) && t >= 0.0f && (w.length <= 0.0f || t <= w.length))
                PlayAnimation(w.lump, w.animation, t);
        }
        // Riding the bone.
        if (const bzM34 *bone = Character_GetBoneMatrix(c, w.bone))
        {
            bzM34 parentWorld, toParent;
            bz_Lump_GetRelativeMatrix(&parentWorld, c->lump, nullptr);
            bz_InverseOrthoM34Into(&parentWorld, &toParent);
            bzM34 boneLocal;
            bz_MulM34Into(&toParent, &boneLocal, bone);
            bz_MulM34Into(&boneLocal, &w.lump->matrix, &w.start);
        }
    }
    Character_UpdateHeadWound(c, time);
}

void Character_InstallAccessoryEntries()
{
    gShotWorld.findWornAccessory = ShotFind;
    gShotWorld.accessoryInfo = ShotInfo;
    gShotWorld.hitAccessory = ShotHit;
    gShotWorld.releaseAccessory = ShotRelease;
}
