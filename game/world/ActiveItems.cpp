#include "game/world/ActiveItems.h"

#include "core/Error.h"
#include "core/Strings.h"
#include "game/world/Accessories.h"
#include "game/common/TextLines.h"
#include "game/view/GameSound.h"
#include "dynamics/Dynamics.h"
#include "maths/Vector.h"
#include "models/Material.h"
#include "physics/Physics.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"
#include "sound/Sound.h"
#include "sound/SoundSource.h"
#include "sound/SoundTypes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{
uint32_t Keep(bzLump *, uint32_t, uint32_t state, ActiveItem *)
{
    return state;
}

// The accessory's pooled body, woken; null without one (or while a replay plays the bodies
// back). The items run with the event's frames only, and in a replay the bodies' places come
// from the recorded dynamics, so a release there has nothing to let go and leaves the body to
// the recording.
BZDObject *WakeBody(bzLump *lump)
{
    if (!lump || !bz_Mech_IsUp() || bz_Replay_IsPlayingBack())
        return nullptr;
    bz_DynPool_Activate(lump, nullptr);
    if (!bz_Mech_Body(lump))
        return nullptr;
    bz_Mech_Wake(lump);
    return bz_Mech_Body(lump);
}

void Still(BZDObject *body)
{
    body->linearVelocity = {0.0f, 0.0f, 0.0f};
    body->angularVelocity = {0.0f, 0.0f, 0.0f};
}

// "RELEASE": the body woken and let go from rest, free of its drive; the old state without a
// body. The held mark is the immovable bits "MAKE_SOLID" sets: waking alone would leave a body
// made solid unable to move, so the release takes them off as a snap does (Accessories_LetGo,
// which leaves a replay's bodies to the recording). The physics never wakes an immovable body,
// so a held body is woken once more after it is let go (a body woken already stays as it is).
uint32_t Release(bzLump *lump, uint32_t old, uint32_t state, ActiveItem *item)
{
    BZDObject *body = WakeBody(lump);
    if (!body)
        return old;
    ActiveItems_RemoveDrive(item);
    Accessories_LetGo(lump);
    bz_Mech_Wake(lump);
    Still(body);
    return state;
}

// "MAKE_SOLID": a body that stands where its joint holds it is stopped, made immovable and put
// to rest; one farther off is left to get there.
uint32_t MakeSolid(bzLump *lump, uint32_t, uint32_t state, ActiveItem *item)
{
    if (!lump || !bz_Mech_IsUp() || bz_Replay_IsPlayingBack())
        return state;
    BZDObject *body = bz_Mech_Body(lump);
    if (!body ||
        ActiveItems_JointTravel(body) > ACTIVE_SOLID_TRAVEL * bzgPhysSettings.contactDistance)
        return state;
    ActiveItems_RemoveDrive(item);
    Still(body);
    body->physicsFlags |= BZ_PHYS_INF_MASS | BZ_PHYS_INF_MI;
    bz_Body_SetInverses(body);
    bz_Mech_Sleep(lump);
    return state;
}

// "JOINT_MOVE": the body woken and driven along its joint.
uint32_t JointMove(bzLump *lump, uint32_t, uint32_t state, ActiveItem *item)
{
    WakeBody(lump);
    ActiveItems_DriveJoint(item, lump, state);
    return state;
}

// "ITEM_SNAP": the accessory snaps and its body is let go.
uint32_t ItemSnap(bzLump *lump, uint32_t old, uint32_t state, ActiveItem *item)
{
    WakeBody(lump);
    Accessories_Snap(Accessories_InstanceOf(lump), 0.0f);
    return Release(lump, old, state, item);
}

// "JOINT_ACTIVATE": a woken body is held solid while its state's bit 0 is clear and driven
// while it is set; at rest it loses its drive.
void JointActivate(bzLump *lump, ActiveItem *item, int32_t on)
{
    if (!on)
        ActiveItems_RemoveDrive(item);
    else if (!(item->state & 0x1))
        MakeSolid(lump, item->state, item->state, item);
    else
        ActiveItems_DriveJoint(item, lump, item->state);
}

// "JOINT_ACTIVATE_NON_SOLID": a woken body is let go, and driven while state bits 0-1 ask for
// it; at rest it loses its drive.
void JointActivateNonSolid(bzLump *lump, ActiveItem *item, int32_t on)
{
    if (!on)
    {
        ActiveItems_RemoveDrive(item);
        return;
    }
    Release(lump, item->state, item->state, item);
    if (item->state & 0x3)
        ActiveItems_DriveJoint(item, lump, item->state);
}

} // namespace

ActiveItemsState gActiveItems = {
    {},
    {},
    {},
    {},
    {},
    {},
    {},
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
    {{{"RELEASE", Release},
      {"MAKE_SOLID", MakeSolid},
      {"JOINT_MOVE", JointMove},
      {"ITEM_SNAP", ItemSnap},
      {"ITEM_SWING", Keep}},
     {{"JOINT_ACTIVATE", JointActivate}, {"JOINT_ACTIVATE_NON_SOLID", JointActivateNonSolid}},
     {{"CHECK_JOINT_STATE", ActiveItems_CheckJointState}}},
};

namespace
{
void Report(const char *caption, const char *name)
{
    bz_SetErrorOrigin("ActiveItems.c", 0, __LINE__);
    bz_ReportError(caption, "Name = %s", name);
}

// The value lines of a block: each line's first token; a line that begins with "<" or "[" is no
// value and is not passed, and a line with an empty first token is passed with no value.
struct Cursor
{
    const GameTextLines &lines;
    int32_t at;
    char token[GAME_LINE_SIZE];

    const char *Next()
    {
        if (at >= lines.count || lines.line[at][0] == '<' || lines.line[at][0] == '[')
            return nullptr;
        // A line whose first token is empty (it begins with a comma) is used up but gives no
        // value, as a missing value gives none: the field is left as it was. Without the check
        // the token of the line before would be read into it again.
        token[0] = '\0';
        if (std::sscanf(lines.line[at++], "%511[^, \t]", token) != 1)
            return nullptr;
        return token;
    }
    void U32(uint32_t *out)
    {
        if (const char *t = Next())
            std::sscanf(t, "%u", out);
    }
    void I32(int32_t *out)
    {
        if (const char *t = Next())
            std::sscanf(t, "%i", out);
    }
    void F32(float *out)
    {
        if (const char *t = Next())
            std::sscanf(t, "%f", out);
    }
    void Name(char *out)
    {
        if (const char *t = Next())
            TextLines_Copy(out, t, ACTIVE_NAME_SIZE);
    }
};

template <typename T> T *Take(T *pool, int32_t *count, int32_t max)
{
    if (*count >= max)
        return nullptr;
    T *r = &pool[(*count)++];
    *r = {};
    return r;
}

float Random01()
{
    uint32_t &s = gActiveItems.random;
    s = s * 1664525u + 1013904223u;
    return static_cast<float>(s >> 8) / 16777216.0f;
}

ActiveEffectCallback FindCallback(const char *name)
{
    for (const ActiveEffectRow &row : gActiveItems.callbacks.effects)
        if (std::strcmp(row.name, name) == 0)
            return row.function;
    return nullptr;
}

const char *const kKinds[10] = {"MATERIAL",   "SPINNER", "SNAP",        "PRESSURE_PAD",
                                "IMPACT",     "LIMIT",   "CROSS_STATE", "START_LEVEL",
                                "START_RACE", "VISIBLE"};

void ReadTrigger(Cursor &c, ActiveItem &item, int32_t edgeSlot)
{
    ActiveItemTrigger *t =
        Take(gActiveItems.triggers, &gActiveItems.triggerCount, ACTIVE_TRIGGER_MAX);
    if (!t)
        return;
    t->edgeSlot = edgeSlot;
    c.U32(&t->mask);
    c.U32(&t->value);
    c.U32(&t->andMask);
    c.U32(&t->orMask);
    t->kind = ACTIVE_TRIGGER_NONE;
    char keyword[ACTIVE_NAME_SIZE] = {};
    c.Name(keyword);
    for (int32_t k = 0; k < 10; ++k)
        if (bz_StrCompareNoCase(keyword, kKinds[k]) == 0)
            t->kind = k;
    switch (t->kind)
    {
    case ACTIVE_TRIGGER_MATERIAL:
    case ACTIVE_TRIGGER_SNAP: c.Name(t->name); break;
    case ACTIVE_TRIGGER_SPINNER:
        c.Name(t->name);
        for (float &p : t->parameters)
            c.F32(&p);
        break;
    case ACTIVE_TRIGGER_IMPACT:
        c.Name(t->name);
        c.F32(&t->parameters[0]);
        break;
    case ACTIVE_TRIGGER_PRESSURE_PAD:
    {
        c.Name(t->name);
        char test[ACTIVE_NAME_SIZE] = {};
        c.Name(test);
        t->padTest = bz_StrCompareNoCase(test, "BELOW") == 0     ? ACTIVE_PAD_BELOW
                     : bz_StrCompareNoCase(test, "BETWEEN") == 0 ? ACTIVE_PAD_BETWEEN
                                                                 : ACTIVE_PAD_ABOVE;
        c.F32(&t->parameters[0]);
        if (t->padTest == ACTIVE_PAD_BETWEEN)
            c.F32(&t->parameters[1]);
        t->parameters[0] *= 0.01f;
        t->parameters[1] *= 0.01f;
        break;
    }
    case ACTIVE_TRIGGER_LIMIT:
    {
        c.Name(t->name);
        char side[ACTIVE_NAME_SIZE] = {}, check[ACTIVE_NAME_SIZE] = {};
        c.Name(side);
        c.Name(check);
        t->parameters[0] = bz_StrCompareNoCase(side, "UPPER") == 0 ? 1.0f : 0.0f;
        for (const ActiveCheckRow &row : gActiveItems.callbacks.checks)
            if (std::strcmp(check, row.name) == 0)
                t->check = row.function;
        // "DEFAULT" is a keyword of the file; a callback's name is matched exactly.
        if (!t->check && bz_StrCompareNoCase(check, "DEFAULT") != 0)
        {
            bz_SetErrorOrigin("ActiveItems.c", 0, __LINE__);
            bz_ReportError("Couldn't find callback", "Name = %s", check);
        }
        break;
    }
    case ACTIVE_TRIGGER_CROSS_STATE:
    {
        c.Name(t->name);
        c.U32(&t->crossMask);
        c.U32(&t->crossValue);
        break;
    }
    case ACTIVE_TRIGGER_VISIBLE:
    {
        c.Name(t->name);
        int32_t n = 0;
        c.I32(&n);
        t->parameters[0] = static_cast<float>(n);
        break;
    }
    case ACTIVE_TRIGGER_NONE:
        bz_SetErrorOrigin("ActiveItems.c", 0, __LINE__);
        bz_ReportError("Couldn't understand trigger", "Name = %s", keyword);
        gActiveItems.triggerCount--; // dropped
        return;
    default: break;
    }
    t->next = item.triggers;
    item.triggers = t;
    // Impact and limit triggers go into the level's list of their kind too (one link each, from
    // the pool beside the triggers').
    ActiveTriggerLink **list = t->kind == ACTIVE_TRIGGER_IMPACT  ? &gActiveItems.impactTriggers
                               : t->kind == ACTIVE_TRIGGER_LIMIT ? &gActiveItems.limitTriggers
                                                                 : nullptr;
    if (ActiveTriggerLink *link = list ? Take(gActiveItems.triggerLinks,
                                              &gActiveItems.triggerLinkCount, ACTIVE_TRIGGER_MAX)
                                       : nullptr)
    {
        *link = {t, &item, *list};
        *list = link;
    }
}

void ReadEffect(Cursor &c, ActiveItem &item)
{
    ActiveItemEffect *e = Take(gActiveItems.effects, &gActiveItems.effectCount, ACTIVE_EFFECT_MAX);
    if (!e)
        return;
    c.U32(&e->mask);
    c.U32(&e->value);
    c.Name(e->accessory);
    char what[ACTIVE_NAME_SIZE] = {};
    c.Name(what);
    if (bz_StrCompareNoCase(what, "SOUND") == 0)
    {
        e->kind = 1;
        c.Name(e->sound);
        c.U32(&e->soundFlags);
    }
    else if (!(e->callback = FindCallback(what)))
    {
        Report("Couldn't find callback", what);
        gActiveItems.effectCount--;
        return;
    }
    e->next = item.effects;
    item.effects = e;
}

void ReadTimer(Cursor &c, ActiveItem &item, bool random)
{
    ActiveItemTimer *t = Take(gActiveItems.timers, &gActiveItems.timerCount, ACTIVE_TIMER_MAX);
    if (!t)
        return;
    c.U32(&t->mask);
    c.U32(&t->value);
    if (random)
    {
        float least = 0.0f, most = 0.0f;
        c.F32(&least);
        c.F32(&most);
        t->period = most;
        t->range = most - least;
    }
    else
        c.F32(&t->period);
    c.U32(&t->andMask);
    c.U32(&t->orMask);
    t->next = item.timers;
    item.timers = t;
}

void ReadAttraction(Cursor &c, ActiveItem &item)
{
    ActiveItemAttraction *a =
        Take(gActiveItems.attractionPool, &gActiveItems.attractionCount, ACTIVE_ATTRACTION_MAX);
    if (!a)
        return;
    c.U32(&a->mask);
    c.U32(&a->value);
    c.Name(a->accessory);
    for (float &f : a->offset)
        c.F32(&f);
    for (float &f : a->values)
        c.F32(&f);
    c.U32(&a->word);
    a->item = &item;
    a->next = gActiveItems.attractions;
    gActiveItems.attractions = a;
}

// One item from its name line; the line after its block, where the reader goes on (the items
// live in the module's tables, which the level's release clears).
int32_t ActiveItems_Parse(const GameTextLines &lines, int32_t at)
{
    Cursor c{lines, at, {}};
    ActiveItem *item = Take(gActiveItems.items, &gActiveItems.itemCount, ACTIVE_ITEM_MAX);
    if (!item)
    {
        Report("Too many active items", at < lines.count ? lines.line[at] : "");
        item = nullptr;
    }
    ActiveItem scratch = {};
    ActiveItem &it = item ? *item : scratch;
    c.Name(it.name);
    c.U32(&it.state);
    c.U32(&it.spare);
    while (c.at < lines.count && lines.line[c.at][0] != '[')
    {
        const char *key = lines.line[c.at++];
        if (!item)
            continue;
        if (TextLines_Is(key, '<', "EFFECT"))
            ReadEffect(c, it);
        else if (TextLines_Is(key, '<', "TRIGGER"))
            ReadTrigger(c, it, -1);
        else if (TextLines_Is(key, '<', "EDGE_TRIGGER"))
        {
            int32_t slot = 0;
            c.I32(&slot);
            ReadTrigger(c, it, slot >= 0 && slot < ACTIVE_EDGE_SLOTS ? slot : -1);
        }
        else if (TextLines_Is(key, '<', "TIMER"))
            ReadTimer(c, it, false);
        else if (TextLines_Is(key, '<', "RANDOM_TIMER"))
            ReadTimer(c, it, true);
        else if (TextLines_Is(key, '<', "DATA"))
            for (float &d : it.data)
                c.F32(&d);
        else if (TextLines_Is(key, '<', "ACTIVATE"))
        {
            char accessory[ACTIVE_NAME_SIZE] = {}, callback[ACTIVE_NAME_SIZE] = {};
            c.Name(accessory);
            c.Name(callback);
            ActiveActivationCallback found = nullptr;
            for (const ActiveActivationRow &row : gActiveItems.callbacks.activations)
                if (std::strcmp(callback, row.name) == 0)
                    found = row.function;
            if (!found)
                Report("Couldn't find callback", callback);
            else if (ActiveItemActivation *a =
                         Take(gActiveItems.activationPool, &gActiveItems.activationCount,
                              ACTIVE_ACTIVATION_MAX))
            {
                item->activate = found;
                TextLines_Copy(a->accessory, accessory, ACTIVE_NAME_SIZE);
                a->item = item;
                a->next = gActiveItems.activations;
                gActiveItems.activations = a;
            }
        }
        else if (TextLines_Is(key, '<', "AI_ATTRACTION"))
            ReadAttraction(c, *item);
    }
    if (item)
    {
        item->next = gActiveItems.list;
        gActiveItems.list = item;
    }
    return c.at;
}

bzLump *FindAccessory(const char *name)
{
    for (bzLump *root : {gAccessories.root, gAccessories.noneCollide})
        if (root && name[0])
            if (bzLump *l = bz_Lump_FindByName(root, name))
                return l;
    return nullptr;
}

bool Holds(uint32_t state, uint32_t mask, uint32_t value)
{
    return (state & mask) == value;
}

bool Tested(const ActiveItemTrigger &t)
{
    switch (t.kind)
    {
    case ACTIVE_TRIGGER_SNAP:
        return t.object && (static_cast<bzLump *>(t.object)->gameFlags & ACTIVE_SNAPPED_FLAG);
    case ACTIVE_TRIGGER_CROSS_STATE:
        return t.object &&
               Holds(static_cast<ActiveItem *>(t.object)->state, t.crossMask, t.crossValue);
    case ACTIVE_TRIGGER_SPINNER:
    {
        const BZDObject *body =
            t.object && bz_Mech_IsUp() ? bz_Mech_Body(static_cast<bzLump *>(t.object)) : nullptr;
        if (!body)
            return false;
        const float w[3] = {body->angularVelocity.x, body->angularVelocity.y,
                            body->angularVelocity.z};
        return ActiveItems_SpinnerFires(w, t.parameters) != 0;
    }
    case ACTIVE_TRIGGER_PRESSURE_PAD:
    {
        const BZDObject *body =
            t.object && bz_Mech_IsUp() ? bz_Mech_Body(static_cast<bzLump *>(t.object)) : nullptr;
        float f = 0.0f;
        return ActiveItems_SliderFraction(body, &f) &&
               ActiveItems_PadFires(t.padTest, f, t.parameters[0], t.parameters[1]);
    }
    default: return false; // impacts and limits come through the hits and contacts
    }
}

void ActiveItems_UpdateTriggers(ActiveItem &item, float time)
{
    float slots[ACTIVE_EDGE_SLOTS];
    std::memcpy(slots, item.edgeSlots, sizeof slots);
    for (ActiveItemTrigger *t = item.triggers; t; t = t->next)
    {
        bool fires = t->pending != 0;
        if (!fires)
        {
            t->fired = 0;
            if (t->kind == ACTIVE_TRIGGER_START_LEVEL)
                fires = item.updates == 0 && !t->once;
            else
                fires = Tested(*t);
        }
        if (fires)
        {
            t->fired = 1;
            if (t->kind == ACTIVE_TRIGGER_START_LEVEL)
                t->once = 1;
            const bool slotFree = t->edgeSlot < 0 || item.edgeSlots[t->edgeSlot] == 0.0f ||
                                  time - item.edgeSlots[t->edgeSlot] > ACTIVE_EDGE_GAP;
            if (Holds(item.state, t->mask, t->value) && slotFree)
                item.state = (item.state & t->andMask) | t->orMask;
            if (t->edgeSlot >= 0)
                slots[t->edgeSlot] = time;
        }
        t->pending = 0;
    }
    std::memcpy(item.edgeSlots, slots, sizeof slots);
}

void ActiveItems_UpdateTimers(ActiveItem &item, float frameTime)
{
    for (ActiveItemTimer *t = item.timers; t; t = t->next)
    {
        if (!Holds(item.state, t->mask, t->value))
        {
            t->accumulated = Random01() * t->range;
            continue;
        }
        t->accumulated += frameTime;
        if (t->accumulated >= t->period)
        {
            item.state = (item.state & t->andMask) | t->orMask;
            t->accumulated = Random01() * t->range;
        }
    }
}

// A sound that ends leaves its effect free to play it again.
void SoundEnded(bzSoundInstance *instance)
{
    for (int32_t i = 0; i < gActiveItems.effectCount; ++i)
        if (gActiveItems.effects[i].playing == instance)
            gActiveItems.effects[i].playing = nullptr;
}

// A sound effect plays its set once at a time: where its accessory stands, heard from 8 m and
// fading out to 100 m, or without a position when its flag bit 0 is set.
void PlaySound(ActiveItemEffect &e)
{
    if (e.playing || !e.soundSet)
        return;
    const bool positioned = !(e.soundFlags & 0x1);
    bzV3 at = {0.0f, 0.0f, 0.0f};
    if (positioned)
    {
        if (!e.lump)
            return;
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, e.lump, nullptr);
        at = world.row[3];
    }
    bzSoundInstance *instance =
        bz_Sound_Play(e.soundSet, nullptr, positioned ? BZ_SOUND_POSITION : 0u, 0.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, nullptr, nullptr, 0.0f, 0.0f, SoundEnded);
    if (!instance)
        return;
    if (positioned)
    {
        // The instance keeps its own copy of the place.
        instance->heldPosition = at;
        bz_SoundInstance_SetReferences(instance, &instance->heldPosition, nullptr, nullptr);
        bz_SoundInstance_SetDistances(instance, 8.0f, 100.0f);
    }
    e.playing = instance;
}

void ActiveItems_UpdateEffects(ActiveItem &item, uint32_t before)
{
    ActiveItemEffect *e = item.effects;
    // Each rerun starts from the head after a change, still against the state from before this
    // frame's update: a callback that puts the state back (a release with no body to let go)
    // starts nothing that belongs to the state it returns to. A list whose callbacks keep
    // changing the state is stopped after as many reruns as it has effects and more.
    int32_t budget = 4 * ACTIVE_EFFECT_MAX;
    while (e && budget-- > 0)
    {
        const bool starts =
            Holds(item.state, e->mask, e->value) && !Holds(before, e->mask, e->value);
        if (starts && e->kind == 1)
            PlaySound(*e);
        else if (starts && e->callback)
        {
            const uint32_t now = item.state;
            const uint32_t next = e->callback(e->lump, before, now, &item);
            if (next != now)
            {
                item.state = next;
                e = item.effects;
                continue;
            }
        }
        e = e->next;
    }
}
} // namespace

void ActiveItems_Clear(uint32_t randomStart)
{
    for (int32_t i = 0; i < gActiveItems.effectCount; ++i)
    {
        // The set's last reference going takes its sounds with it.
        ActiveItemEffect &e = gActiveItems.effects[i];
        if (e.soundSet)
            bz_SoundSet_Release(e.soundSet);
        e.soundSet = nullptr;
        e.playing = nullptr;
    }
    gActiveItems.itemCount = gActiveItems.triggerCount = 0;
    gActiveItems.effectCount = gActiveItems.timerCount = 0;
    gActiveItems.activationCount = gActiveItems.attractionCount = 0;
    gActiveItems.triggerLinkCount = 0;
    gActiveItems.impactTriggers = gActiveItems.limitTriggers = nullptr;
    gActiveItems.list = nullptr;
    gActiveItems.activations = nullptr;
    gActiveItems.attractions = nullptr;
    gActiveItems.random = randomStart;
}

void ActiveItems_ParseLines(const GameTextLines *lines)
{
    if (!lines)
        return;
    for (int32_t i = 0; i < lines->count;)
        i = TextLines_Is(lines->line[i], '[', "ACTIVE_ITEM") ? ActiveItems_Parse(*lines, i + 1)
                                                             : i + 1;
}

ActiveItem *ActiveItems_Find(const char *name)
{
    for (ActiveItem *i = gActiveItems.list; i; i = i->next)
        if (name && std::strcmp(i->name, name) == 0)
            return i;
    return nullptr;
}

void ActiveItems_Load()
{
    for (ActiveItem *item = gActiveItems.list; item; item = item->next)
    {
        for (ActiveItemEffect *e = item->effects; e; e = e->next)
        {
            if (!(e->lump = FindAccessory(e->accessory)))
                Report("Couldn't find effect accessory", e->accessory);
            if (e->kind == 1 && !e->soundSet && !(e->soundSet = Sound_LoadBank(e->sound, 0.0f, 0)))
                Report("Couldn't load sound", e->sound);
        }
        for (ActiveItemTrigger *t = item->triggers; t; t = t->next)
        {
            switch (t->kind)
            {
            case ACTIVE_TRIGGER_MATERIAL:
                if (!(t->object = bz_FindMaterial(t->name)))
                    Report("Couldn't find trigger material", t->name);
                break;
            case ACTIVE_TRIGGER_CROSS_STATE:
                if (!(t->object = ActiveItems_Find(t->name)))
                    Report("Couldn't find cross-referenced active item", t->name);
                break;
            case ACTIVE_TRIGGER_START_LEVEL:
            case ACTIVE_TRIGGER_START_RACE: break;
            default:
                if (!(t->object = FindAccessory(t->name)))
                    Report("Couldn't find trigger accessory", t->name);
                break;
            }
        }
    }
    for (ActiveItemAttraction *a = gActiveItems.attractions; a; a = a->next)
    {
        if (!(a->lump = FindAccessory(a->accessory)))
        {
            Report("Couldn't find attraction accessory", a->accessory);
            continue;
        }
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, a->lump, nullptr);
        a->position[0] = world.row[3].x + a->offset[0];
        a->position[1] = world.row[3].y + a->offset[1];
        a->position[2] = world.row[3].z + a->offset[2];
    }
    for (ActiveItemActivation *a = gActiveItems.activations; a; a = a->next)
        if (!(a->lump = FindAccessory(a->accessory)))
            Report("Couldn't find trigger accessory", a->accessory);
}

void ActiveItems_UpdateAll(float frameTime, float time)
{
    for (ActiveItem *item = gActiveItems.list; item; item = item->next)
    {
        const uint32_t before = item->state;
        ActiveItems_UpdateTriggers(*item, time);
        ActiveItems_UpdateTimers(*item, frameTime);
        ActiveItems_UpdateEffects(*item, before);
        ++item->updates;
    }
}

void ActiveItems_ImpactTrigger(bzLump *lump, float strength, void *hitter)
{
    for (ActiveTriggerLink *l = gActiveItems.impactTriggers; l; l = l->next)
    {
        ActiveItemTrigger *t = l->trigger;
        if (t->object && t->object == lump && t->parameters[0] <= strength)
        {
            t->pending = 1;
            if (!l->item->hitter)
                l->item->hitter = hitter;
        }
    }
}

int32_t ActiveItems_PadFires(int32_t test, float f, float p1, float p2)
{
    switch (test)
    {
    case ACTIVE_PAD_BELOW: return f < p1;
    case ACTIVE_PAD_BETWEEN: return p1 < f && f < p2;
    default: return f > p1;
    }
}

void ActiveItems_Activated(bzLump *lump, int32_t on)
{
    const BZDObject *body = lump && bz_Mech_IsUp() ? bz_Mech_Body(lump) : nullptr;
    for (ActiveItemActivation *a = gActiveItems.activations; a; a = a->next)
        if (lump && a->lump == lump && a->item->activate)
            a->item->activate(lump, a->item, on);
    // A body going back to the pool takes no drive with it.
    for (ActiveItem *item = gActiveItems.list; item; item = item->next)
        if (!on && body && item->driveBody == body)
            ActiveItems_RemoveDrive(item);
}

int32_t ActiveItems_SpinnerFires(const float w[3], const float thresholds[3])
{
    for (int32_t k = 0; k < 3; ++k)
    {
        const float t = thresholds[k];
        if ((t > 0.0f && w[k] >= t) || (t < 0.0f && w[k] <= t))
            return 1;
    }
    return 0;
}

namespace
{
// The first limit of that kind on the body's world joint, or null.
const bzPhysLimit *WorldLimit(const BZDObject *body, uint32_t kind)
{
    const BZDJoint *joint = body ? body->worldJoint : nullptr;
    if (!joint || !body->transform)
        return nullptr;
    for (const bzPhysLimit *l = joint->limits; l; l = l->next)
        if (l->kind == kind)
            return l;
    return nullptr;
}

// Where the body's anchor stands along a slide range's axis from the world's anchor.
float SlidePosition(const BZDObject *body, const bzPhysLimit *range)
{
    const BZDJoint *joint = body->worldJoint;
    bzV3 at;
    bz_M34_TransformPointInto(body->transform, &at, &joint->childAnchor);
    const bzV3 &axis = range->vectors[1];
    return (at.x - joint->parentAnchor.x) * axis.x + (at.y - joint->parentAnchor.y) * axis.y +
           (at.z - joint->parentAnchor.z) * axis.z;
}

// The body's axis of a cone limit in the world.
bzV3 ConeAxis(const BZDObject *body, const bzPhysLimit *cone)
{
    bzV3 axis;
    bz_RotateV3Into(body->transform, &axis, &cone->vectors[0]);
    return axis;
}
} // namespace

int32_t ActiveItems_SliderFraction(const BZDObject *body, float *fraction)
{
    *fraction = 0.0f;
    const bzPhysLimit *l = WorldLimit(body, BZ_LIMIT_SLIDE_RANGE);
    if (!l)
        return 0;
    const float span = l->value1 - l->value2;
    if (!(std::fabs(span) > 0.0f))
        return 0;
    *fraction = (SlidePosition(body, l) - l->value2) / span;
    return std::isfinite(*fraction) ? 1 : 0;
}

float ActiveItems_JointTravel(const BZDObject *body)
{
    if (const bzPhysLimit *range = WorldLimit(body, BZ_LIMIT_SLIDE_RANGE))
    {
        const float at = SlidePosition(body, range);
        return std::min(std::fabs(at - range->value1), std::fabs(at - range->value2));
    }
    if (const bzPhysLimit *cone = WorldLimit(body, BZ_LIMIT_CONE))
    {
        // A hinge's limit here is a cone of the body's axis about the limit axis, given by the
        // cosine of its half angle (value1); it has no contact point and no limit normal to
        // measure a distance along. How far past it the body stands is how far the axes' cosine
        // has fallen below the cone's, times 100, and 0 inside the cone.
        const bzV3 axis = ConeAxis(body, cone);
        const float cosine = bz_V3_Dot(&axis, &cone->vectors[1]);
        return std::max(0.0f, cone->value1 - cosine) * 100.0f;
    }
    return 0.0f;
}

void ActiveItems_RemoveDrive(ActiveItem *item)
{
    if (!item || !item->drive)
        return;
    // The drive goes back only while its body still holds it (a body the pool took back has
    // given up its contacts).
    for (bzPhysContactLink *l = item->driveBody ? item->driveBody->contactList : nullptr; l;
         l = l->next)
        if (l == item->drive)
        {
            bz_Body_ReturnContact(l, item->driveBody);
            break;
        }
    item->drive = nullptr;
    item->driveBody = nullptr;
}

void ActiveItems_DriveJoint(ActiveItem *item, bzLump *lump, uint32_t state)
{
    if (!item)
        return;
    ActiveItems_RemoveDrive(item);
    BZDObject *body = lump && bz_Mech_IsUp() ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return;
    body->physicsFlags &= ~static_cast<uint32_t>(BZ_PHYS_INF_MASS | BZ_PHYS_INF_MI);
    bz_Body_SetInverses(body);
    const float sign = (state & 0x2) ? 1.0f : -1.0f;
    const bzV3 push = {sign * item->data[0], sign * item->data[1], sign * item->data[2]};
    const BZDJoint *sliding = nullptr;
    for (const BZDJoint *j : {body->parentJoint, body->worldJoint})
        if (j && j->kind == ACTIVE_DRIVE_AT_POINT_JOINT)
            sliding = j;
    if (sliding && body->transform)
    {
        bzV3 at;
        bz_M34_TransformPointInto(body->transform, &at, &sliding->childAnchor);
        item->drive = bz_Body_AddContactAtPoint(body, &push, &at, 0.0f, 0);
    }
    else
        // The contact is the engine's bz_Body_AddContact of the acceleration kind, the kind of
        // the drive at a point too, taken through the setter that copies the direction into it.
        item->drive = bz_Body_AddAccelerationContact(body, &push, 0.0f, 0);
    item->driveBody = item->drive ? body : nullptr;
}

int32_t ActiveItems_ContactTrigger(bzLump *lump, BZDObject *body, bzPhysLimit *limit,
                                   int32_t defaultResult)
{
    int32_t pending = 0;
    for (ActiveTriggerLink *l = gActiveItems.limitTriggers; l; l = l->next)
    {
        ActiveItemTrigger *t = l->trigger;
        if (!t->object || t->object != lump)
            continue;
        const int32_t r = t->check ? t->check(lump, body, limit, defaultResult) : defaultResult;
        const bool upper = t->parameters[0] != 0.0f;
        if (r != 0 && (r == 1) == upper)
        {
            t->pending = 1;
            ++pending;
        }
    }
    return pending;
}

int32_t ActiveItems_CheckJointState(bzLump *, BZDObject *body, bzPhysLimit *limit,
                                    int32_t defaultResult)
{
    if (!limit || !body)
        return 0;
    if (limit->kind == BZ_LIMIT_SLIDE_RANGE)
        return defaultResult;
    const BZDJoint *joint = limit->joint;
    if (limit->kind != BZ_LIMIT_CONE || !joint || (joint->kind >> 8) != ACTIVE_HINGE_MODE ||
        !body->transform)
        return 0;
    const bzV3 axis = ConeAxis(body, limit);
    bzV3 across;
    bz_V3_CrossInto(&axis, &limit->vectors[1], &across);
    return bz_V3_Dot(&across, &joint->parentHingeAxis) >= 0.0f ? 1 : 2;
}
