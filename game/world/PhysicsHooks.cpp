#include "game/world/PhysicsHooks.h"

#include "collision/CollisionTolerance.h"
#include "console/Console.h"
#include "core/Memory.h"
#include "dynamics/Dynamics.h"
#include "game/world/ContactReactions.h"
#include "game/common/GameServices.h"
#include "game/world/LevelLoad.h"
#include "game/view/ViewPorts.h"
#include "maths/Matrix.h"
#include "models/ModelCleanup.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cstring>

GamePhysicsHooks gGamePhysicsHooks = {};

namespace
{
constexpr float kContactDistance = 0.001f;
constexpr float kContactSpeedTolerance = 0.025f;
constexpr float kRestFactor = 10.0f;
constexpr uint32_t kContactBufferHeader = 16;
constexpr int32_t kRootParameterIgnore = 2;
constexpr int32_t kRootParameter5 = 5;
constexpr int32_t kRootParameter6 = 6;
constexpr int32_t kRootParameterBuffer = 15;

float DefaultEventTime()
{
    const GameServices &s = gGameServices;
    if (s.replayPlayingBack())
        return s.replayFrameTime();
    return static_cast<float>(s.milliseconds()) * 0.001f;
}

int32_t KindOf(const BZDObject *body)
{
    const GamePhysicsWorld &w = gGamePhysicsHooks.world;
    if (!body || !w.contactKindWord)
        return GAME_CONTACT_NONE;
    return static_cast<int32_t>(w.contactKindWord(body) & 0xFF);
}

int32_t CueOf(const BZDObject *body, int32_t kind)
{
    const GamePhysicsWorld &w = gGamePhysicsHooks.world;
    return kind == GAME_CONTACT_CUE && w.cueWord ? w.cueWord(body) : 0;
}

bool InWorld(const BZDObject *body)
{
    const GamePhysicsWorld &w = gGamePhysicsHooks.world;
    return w.inCurrentWorld && w.inCurrentWorld(body);
}

// The world point in a body's frame for a one-body contact: the negated products with the
// rotation rows.
bzV3 IntoBody(const bzV3 &p, const bzM34 *m)
{
    if (!m)
        return p;
    return {-(p.x * m->row[0].x + p.y * m->row[0].y + p.z * m->row[0].z),
            -(p.x * m->row[1].x + p.y * m->row[1].y + p.z * m->row[1].z),
            -(p.x * m->row[2].x + p.y * m->row[2].y + p.z * m->row[2].z)};
}

// A vector through a body's rotation (v' = v M).
bzV3 ThroughBody(const bzV3 &v, const bzM34 *m)
{
    if (!m)
        return v;
    return {v.x * m->row[0].x + v.y * m->row[1].x + v.z * m->row[2].x,
            v.x * m->row[0].y + v.y * m->row[1].y + v.z * m->row[2].y,
            v.x * m->row[0].z + v.y * m->row[1].z + v.z * m->row[2].z};
}

void Apply(GameContactEvent *e, float time)
{
    const GameContactReactions &r = gGamePhysicsHooks.reactions;
    e->workingStrength = e->strength;
    e->flags &= ~1u;
    e->time = time;
    if (e->selfCue != 0)
    {
        if (r.playCue)
            r.playCue(e->selfCue, e);
        if (r.postScriptCodes)
            r.postScriptCodes(e, time);
    }
    if (e->selfKind == GAME_CONTACT_ACCESSORY && r.hitAccessory)
        r.hitAccessory(e);
    if (e->selfKind == GAME_CONTACT_CHARACTER && r.startRagdoll)
        r.startRagdoll(e);
}

template <typename T> void Fill(T &slot, T from)
{
    if (!slot)
        slot = from;
}

void FillEmpty(GamePhysicsWorld &w, const GamePhysicsWorld &from)
{
    Fill(w.setContactCallback, from.setContactCallback);
    Fill(w.setGravity, from.setGravity);
    Fill(w.setRootParameter, from.setRootParameter);
    Fill(w.rootHasContactBuffer, from.rootHasContactBuffer);
    Fill(w.setFloatTuning, from.setFloatTuning);
    Fill(w.readContact, from.readContact);
    Fill(w.inCurrentWorld, from.inCurrentWorld);
    Fill(w.contactKindWord, from.contactKindWord);
    Fill(w.cueWord, from.cueWord);
    Fill(w.contactValue, from.contactValue);
    Fill(w.secondData, from.secondData);
    Fill(w.matrix, from.matrix);
    Fill(w.addEdgeLines, from.addEdgeLines);
}

void FillEmpty(GameContactReactions &r, const GameContactReactions &from)
{
    Fill(r.playCue, from.playCue);
    Fill(r.postScriptCodes, from.postScriptCodes);
    Fill(r.hitAccessory, from.hitAccessory);
    Fill(r.startRagdoll, from.startRagdoll);
}

// The real mechanics behind the world table.
void InstallContactCallback(void (*callback)(int32_t count, const void *records))
{
    gGamePhysicsHooks.contactCallback = callback;
    if (!bz_Mech_IsUp())
        return;
    bzMechHooks hooks{};
    bz_Mech_GetHooks(&hooks);
    hooks.contactFilter = Game_QueueContactRows;
    bz_Mech_SetHooks(&hooks);
}

// A parameter of the world's collision callback: the engine's call for it is
// bz_DynCollision_SetDefaultParameter on the mechanics' default world.
void SetRootParameter(int32_t n, uintptr_t value)
{
    if (bzMechWorld *world = bz_Mech_IsUp() ? bz_Mech_DefaultWorld() : nullptr)
        bz_DynCollision_SetDefaultParameter(world, n, value);
}

int32_t RootHasContactBuffer()
{
    const bzMechWorld *world = bz_Mech_IsUp() ? bz_Mech_DefaultWorld() : nullptr;
    return world && world->collisionDefaults[kRootParameterBuffer] != 0;
}

void ReadQueuedContact(const void *records, int32_t i, GamePhysicsContact *out)
{
    *out = static_cast<const GamePhysicsContact *>(records)[i];
}

// A body the mechanics made and still holds, in one of its worlds.
int32_t InMechanicsWorld(const BZDObject *body)
{
    return body && bz_Mech_IsBody(body) && body->mech.world && body->mech.world->enabled;
}

uint32_t ContactKindWord(const BZDObject *body)
{
    return body->mech.contactKind;
}

int32_t ContactCue(const BZDObject *body)
{
    return body->mech.contactCue;
}

uint32_t ContactValue(const BZDObject *body)
{
    return body->mech.contactValue;
}

// A body's second data block is its lump.
void *SecondData(const BZDObject *body)
{
    return body ? body->owner : nullptr;
}

const bzM34 *BodyMatrix(const BZDObject *body)
{
    return body ? &body->startTransform : nullptr;
}

bool HasReactions(const BZDObject *body)
{
    return body && ((body->mech.contactKind & 0xFF) != GAME_CONTACT_NONE || body->mech.contactCue);
}

bzV3 WorldPoint(const BZDObject *body, const bzV3 &local)
{
    bzV3 out;
    bz_M34_TransformPointInto(&body->startTransform, &out, &local);
    return out;
}
} // namespace

const GamePhysicsWorld gGameMechanicsWorld = {
    InstallContactCallback,
    bz_Medium_SetGravity,
    SetRootParameter,
    RootHasContactBuffer,
    nullptr, // the physics has no float tuning value of its own
    ReadQueuedContact,
    InMechanicsWorld,
    ContactKindWord,
    ContactCue,
    ContactValue,
    SecondData,
    BodyMatrix,
    bz_AddModelLineLumps,
};

int32_t Game_QueueContactRows(bzPhysRow *rows, int32_t count)
{
    GameContactQueue &q = gGamePhysicsHooks.queue;
    for (int32_t i = 0; rows && i < count; ++i)
    {
        const bzPhysRow &row = rows[i];
        const uint32_t kind = row.type & 0x3F;
        // Contact rows: plain (0), pulled together and turning; not friction, limits or joints.
        if ((row.type & BZ_ROW_OFF) ||
            (kind != 0 && kind != BZ_ROW_CONTACT_PULLED && kind != BZ_ROW_CONTACT_TURN))
            continue;
        // The rows name the bodies' owners, the lumps.
        BZDObject *a = bz_Mech_Body(static_cast<bzLump *>(static_cast<void *>(row.bodyA)));
        BZDObject *b = bz_Mech_Body(static_cast<bzLump *>(static_cast<void *>(row.bodyB)));
        if (!a || row.value == 0.0f || (row.bodyB && !b) || !(HasReactions(a) || HasReactions(b)))
            continue;
        if (q.count >= GAME_CONTACT_BUFFER_CONTACTS)
        {
            ++q.dropped;
            continue;
        }
        GamePhysicsContact &c = q.entries[q.count++];
        c = {};
        c.strength = row.value;
        c.body[0] = a;
        c.body[1] = b;
        c.point = WorldPoint(a, row.rA);
        bz_RotateV3Into(&a->startTransform, &c.normal, &row.nA);
        if (b)
        {
            c.localPoint = row.rB;
            c.second = row.nB;
        }
        c.data[0] = a->mech.contactData;
        c.data[1] = b ? b->mech.contactData : nullptr;
        c.value = a->mech.contactValue;
        c.extra = row.type;
        c.otherSideValue = b ? b->mech.contactValue : 0;
        c.velocity[0] = a->linearVelocity;
        c.velocity[1] = b ? b->linearVelocity : bzV3{};
    }
    return 0;
}

void Game_DispatchQueuedContacts()
{
    GamePhysicsHooks &h = gGamePhysicsHooks;
    const int32_t n = h.queue.count;
    h.queue.count = 0;
    if (n > 0 && h.contactCallback)
        h.contactCallback(n, h.queue.entries);
}

int32_t Game_SetContactKind(bzLump *lump, int32_t kind, int32_t cue, void *data)
{
    return bz_Mech_SetContactWords(lump, static_cast<uint32_t>(kind), cue, 0, data) == BZ_DYN_OK;
}

void Game_SetupPhysicsHooks()
{
    GamePhysicsHooks &h = gGamePhysicsHooks;
    if (!h.eventTime)
        h.eventTime = DefaultEventTime;
    // Empty slots take the real mechanics' and the game's reactions.
    FillEmpty(h.world, gGameMechanicsWorld);
    FillEmpty(h.reactions, gGameContactReactions);
    const GamePhysicsWorld &w = h.world;
    if (w.setContactCallback)
        w.setContactCallback(Game_DispatchContacts);
    if (w.setGravity)
        w.setGravity(GAME_GRAVITY);
    if (w.setRootParameter)
    {
        w.setRootParameter(kRootParameter5, GAME_ROOT_PARAMETER_56);
        w.setRootParameter(kRootParameter6, GAME_ROOT_PARAMETER_56);
        w.setRootParameter(kRootParameterIgnore, static_cast<uintptr_t>(-1));
        if (!(w.rootHasContactBuffer && w.rootHasContactBuffer()))
        {
            if (!h.contactBuffer)
            {
                const uint32_t bytes =
                    kContactBufferHeader +
                    GAME_CONTACT_BUFFER_CONTACTS * static_cast<uint32_t>(GAME_CONTACT_BUFFER_ENTRY);
                h.contactBuffer = static_cast<uint8_t *>(bz_MemAlloc(bytes, 1));
                if (h.contactBuffer)
                {
                    const int32_t capacity = GAME_CONTACT_BUFFER_CONTACTS;
                    std::memcpy(h.contactBuffer, &capacity, sizeof capacity);
                }
            }
            if (h.contactBuffer)
                w.setRootParameter(kRootParameterBuffer,
                                   reinterpret_cast<uintptr_t>(h.contactBuffer));
        }
    }
    bz_Console_RegisterCommand("PhysicsEdges",
                               "Display the edges of the track that physics objects collide with",
                               2, Game_ShowPhysicsEdges);
    bzgPhysSettings.contactDistance = kContactDistance;
    bzCollisionTolerance = kContactDistance;
    bzgPhysSettings.contactSpeedTolerance = kContactSpeedTolerance;
    bzgPhysSettings.restFactor = kRestFactor;
    bzgPhysSettings.frictionPassLimit = GAME_PHYSICS_INT_TUNING;
    if (w.setFloatTuning)
        w.setFloatTuning(GAME_PHYSICS_FLOAT_TUNING);
}

void Game_BuildContactEvent(const GamePhysicsContact *c, int32_t side, GameContactEvent *out)
{
    const GamePhysicsWorld &w = gGamePhysicsHooks.world;
    GameContactEvent e = {};
    BZDObject *first = c->body[0];
    BZDObject *second = c->body[1];
    // The contact as the first body sees it.
    bzV3 local = c->localPoint;
    bzV3 secondVector = c->second;
    if (!second)
    {
        const bzM34 *m = w.matrix ? w.matrix(first) : nullptr;
        local = IntoBody(c->point, m);
        secondVector = ThroughBody(c->normal, m);
    }
    BZDObject *self = side == 0 ? first : second;
    BZDObject *other = side == 0 ? second : first;
    e.self = self;
    e.other = other;
    e.selfKind = KindOf(self);
    e.otherKind = KindOf(other);
    e.otherHasKind = e.otherKind != GAME_CONTACT_NONE;
    e.selfCue = CueOf(self, e.selfKind);
    e.otherCue = CueOf(other, e.otherKind);
    e.strength = c->strength;
    e.point = side == 0 ? c->point : local;
    e.localPoint = side == 0 ? local : c->point;
    e.first = side == 0 ? c->normal : secondVector;
    e.second = side == 0 ? secondVector : c->normal;
    e.selfData = c->data[side];
    e.otherData = c->data[1 - side];
    e.value = c->value;
    e.extra = c->extra;
    // The other body's value: from the first body's side, the other body's contact value when
    // it has a kind, else 0. The second body's event takes the contact's value for its second
    // side (the second body's own contact value) whatever the first body's kind: the swapped
    // event carries the contact's two values as the contact record holds them, the first body's
    // in the value word and the second side's here, so neither is lost. No reaction reads it.
    if (side == 1)
        e.otherValue = c->otherSideValue;
    else if (e.otherHasKind)
        e.otherValue = w.contactValue ? w.contactValue(other) : 0;
    else
        e.otherValue = 0;
    if (!e.otherHasKind)
    {
        e.valueAgain = c->value;
        e.firstSecondData = w.secondData ? w.secondData(first) : nullptr;
    }
    e.flags = c->flags;
    e.selfVelocity = c->velocity[side];
    e.otherVelocity = other ? c->velocity[1 - side] : bzV3{};
    *out = e;
}

void Game_DispatchContacts(int32_t count, const void *contacts)
{
    GamePhysicsHooks &h = gGamePhysicsHooks;
    if (!h.world.readContact || !contacts || count <= 0)
        return;
    const float time = h.eventTime ? h.eventTime() : DefaultEventTime();
    for (int32_t i = 0; i < count; ++i)
    {
        GamePhysicsContact c = {};
        h.world.readContact(contacts, i, &c);
        if (c.strength == 0.0f || !c.body[0])
            continue;
        if (!InWorld(c.body[0]) || (c.body[1] && !InWorld(c.body[1])))
            continue;
        GameContactEvent e;
        Game_BuildContactEvent(&c, 0, &e);
        Apply(&e, time);
        if (c.body[1])
        {
            Game_BuildContactEvent(&c, 1, &e);
            Apply(&e, time);
        }
    }
}

int32_t Game_ShowPhysicsEdges(int32_t, char **)
{
    GamePhysicsHooks &h = gGamePhysicsHooks;
    bzLump *track = gGameViewPorts.level;
    if (h.edgesBuilt || !track || !h.world.addEdgeLines)
        return 0;
    h.edgesBuilt = 1;
    // The models library's walk of the tree gives the lines: the track's moving objects (lumps
    // bound to the dynamics or to a pooled object) get none, only what stands still for the
    // physics to collide with. Only this first call builds, and nothing else gives the track's
    // models line lumps, so no model lump has one yet.
    h.world.addEdgeLines(track);
    return 0;
}

void Game_FreePhysicsHooks()
{
    bz_MemFree(gGamePhysicsHooks.contactBuffer);
    gGamePhysicsHooks.contactBuffer = nullptr;
    gGamePhysicsHooks.edgesBuilt = 0;
    gGamePhysicsHooks.queue.count = 0;
}

bzDynLinkHandlers *Game_MakeBeforePhysicsTable(bzDynLinkHandlers **table, bzDynLinkCall call)
{
    if (table && !*table)
    {
        const bzDynLinkCallbacks callbacks = {nullptr, nullptr, call};
        *table = bz_Dyn_CreateShortHandlerTable(0, &callbacks);
    }
    return table ? *table : nullptr;
}

bzDynLink *Game_LinkBeforePhysics(bzLump *lump, bzDynLinkHandlers **table, bzDynLinkCall call)
{
    if (!lump || !table || !bz_Mech_IsElement(lump))
        return nullptr;
    // The game's steps are action tables of their own, not bindings of the behaviour callback
    // class: a step is a link handler (given the tables and the link's data as the link runs),
    // not the class's (object, trigger) function, and a binding of the class takes a pool block
    // for its function pointer (see the class's data) where these links take none.
    Game_MakeBeforePhysicsTable(table, call);
    bzDynLinkHandlers *before = bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS);
    // A set user word lets the link past the gate.
    const uint32_t force = 1;
    if (!*table || !before)
        return nullptr;
    return bz_Dyn_AddLink(reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement), before, *table, 0,
                          &force, nullptr);
}

namespace
{
// The cache gathers the level's faces round its body into a list of the capacity.
int32_t GatherLevel(bzCollisionCache *cache, int32_t capacity, const float box[6])
{
    if (!cache)
        return 0;
    if (!cache->faces.gatherList)
        cache->faces.gatherList = bz_DynFaceList_CreateChild(cache, capacity);
    if (cache->faces.root != gLevel.world)
        bz_DynCollisionCache_SetRoot(&cache->faces, gLevel.world);
    if (std::memcmp(box, cache->faces.margins, sizeof cache->faces.margins) != 0)
        bz_DynCollisionCache_SetMargins(&cache->faces, box);
    return cache->faces.gatherList ? 1 : 0;
}
} // namespace

int32_t Game_CollideWithLevel(bzLump *lump, int32_t capacity, const float box[6])
{
    if (!lump || !gLevel.world)
        return 0;
    return GatherLevel(bz_DynCollision_CreateCache(lump), capacity, box);
}

int32_t Game_PoolCollidesWithLevel(uint32_t pool, int32_t capacity, const float box[6])
{
    const BZDPool *p = bz_DynPool_Get(pool);
    if (!p || !gLevel.world)
        return 0;
    int32_t all = 1;
    for (uint32_t i = 0; i < p->capacity; ++i)
        all &= GatherLevel(bz_DynCollision_CreateBodyCache(&p->bodies[i]), capacity, box);
    for (uint32_t i = 0; p->children && i < p->capacity * p->childCount; ++i)
        all &= GatherLevel(bz_DynCollision_CreateBodyCache(&p->children[i]), capacity, box);
    return all;
}

int32_t Game_ReservePoolBodies()
{
    // Every body of every pool, each with its clones of the template's child bodies, out at
    // once; the bodies out now are counted again, which only makes the room larger.
    uint32_t bodies = 0;
    for (uint32_t n = bz_DynPool_First(); n; n = bz_DynPool_Next(n))
        if (const BZDPool *p = bz_DynPool_Get(n))
            bodies += p->capacity * (1 + p->childCount);
    return bz_Mech_ReserveBodies(bodies);
}
