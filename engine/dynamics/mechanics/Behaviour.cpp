/*
 * Builds and owns the behaviour binding tables: the trigger gate classes, the 54 action classes
 * and the 98 link templates pairing them, plus a record pool for image animations.
 * bz_Behaviour_Init builds them in order (own triggers, actions, types, pool) and sets the up flag
 * last, so every lookup returns null until the build is complete. Teardown drops this module's
 * bindings from every trigger before freeing triggers, types and actions. Trigger classes that
 * stand for mechanics frame events are looked up from the mechanics, not made here. The gates
 * decide on each run whether a bound action may go ahead.
 */
#include "dynamics/mechanics/Behaviour.h"

#include "core/Error.h"
#include "device/MaterialRecord.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/controller/TimeRange.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cstring>
#include <initializer_list>

namespace
{
// Further behind than this many periods a periodic gate starts its rhythm again.
constexpr float kMostPeriodsBehind = 5.0f;

// True only when the slot holds an element whose class kind equals the mechanics class's kind; a
// null slot, empty slot, classless element or missing mechanics class all give false.
bool IsMechanicsBody(bzDynSlot *object)
{
    const auto *element = object ? static_cast<const bzDynElement *>(*object) : nullptr;
    const bzDynElementClass *mech = bz_Mech_Class();
    return element && element->cls && mech && element->cls->kind == mech->kind;
}
} // namespace

int32_t bz_Behaviour_EveryTimeGate(bzDynSlot *object, uint32_t userWord)
{
    // A non-zero word lets the action through before any object test.
    if (userWord)
        return 1;
    if (!IsMechanicsBody(object))
        return 1;
    // A lump holds its owner slot as its first field.
    const auto *lump = reinterpret_cast<const bzLump *>(object);
    return (lump->flags & BZ_BEHAVIOUR_RUN_FLAGS) ? 1 : 0;
}

// A null gate holds the action back. A period that is zero, negative or NaN fails the > 0 test and
// falls back to the every-time gate.
int32_t bz_Behaviour_PeriodicGate(bzDynSlot *object, bzBehaviourPeriodic *gate, float now)
{
    if (!gate)
        return 0;
    if (!(gate->period > 0.0f))
        return bz_Behaviour_EveryTimeGate(object, gate->force);
    // last == 0 marks a gate that has never run. It fires now and sets last a period ahead: period
    // 0.5 with a first run at 2.0 sets last to 2.5, so the next firing needs now >= 3.0.
    if (gate->last == 0.0f)
    {
        gate->last = now + gate->period;
        return bz_Behaviour_EveryTimeGate(object, gate->force);
    }
    const float elapsed = now - gate->last;
    if (elapsed < gate->period)
        return 0;
    // Catch-up trace: period 1, last 10, now 13.2 gives elapsed 3.2, a ratio of at most 5, so last
    // becomes 11 and it fires; a run at 13.3 sees elapsed 2.3 and fires again. With now 17 the
    // ratio is 7, so last jumps to 17.
    if (elapsed / gate->period <= kMostPeriodsBehind)
        gate->last += gate->period;
    else
        gate->last = now; // far behind: fire once and keep time from here
    return bz_Behaviour_EveryTimeGate(object, gate->force);
}

int32_t bz_Behaviour_EveryTimeTrigger(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *,
                                      void *data)
{
    // The word lives in the link's own field, whose address the handler gets.
    return bz_Behaviour_EveryTimeGate(object, data ? *static_cast<const uint32_t *>(data) : 0);
}

int32_t bz_Behaviour_PeriodicTrigger(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *,
                                     void *data)
{
    return bz_Behaviour_PeriodicGate(object, static_cast<bzBehaviourPeriodic *>(data),
                                     bz_Behaviour_Now());
}

namespace
{
// The first class of each action family (1 to 8) in the action table, and the end.
constexpr int32_t kFamilyFirst[BZ_BEHAVIOUR_FAMILY_COUNT + 1] = {0, 8, 10, 14, 19, 30, 41, 50, 54};
// The order in which the type table holds the families.
constexpr int32_t kTypeFamilies[] = {
    BZ_BEHAVIOUR_BODY_MATRIX, BZ_BEHAVIOUR_MATRIX,  BZ_BEHAVIOUR_MATERIAL, BZ_BEHAVIOUR_TRANSFORM2,
    BZ_BEHAVIOUR_VECTOR3,     BZ_BEHAVIOUR_VECTOR2, BZ_BEHAVIOUR_SCALAR};
// Class 10 of the matrix and body matrix families is bound on trigger 5 (frame update); every
// other typed class on trigger 4 (render release).
constexpr int32_t kFollow = 10;
// Image-animation records: 16 in the first block, one more at a time.
constexpr uint32_t kBindingsPerBlock = 16;

struct BehaviourState
{
    // Non-zero only after a complete bz_Behaviour_Init; every public lookup tests it.
    int32_t up;
    bzDynLinkHandlers *triggers[BZ_BEHAVIOUR_TRIGGER_COUNT]; // own ones; the mechanics' are null
    bzDynLinkHandlers *actions[BZ_BEHAVIOUR_ACTION_COUNT];
    bzDynLinkTemplate *types[BZ_BEHAVIOUR_TYPE_COUNT];
    // typeIndex[action][removeWhenDone] is a position in types; BuildTypes fills it and FreeTypes
    // resets it to -1.
    int32_t typeIndex[BZ_BEHAVIOUR_ACTION_COUNT][2]; // -1 for none
    bzDynPool bindings;
    // Null means bz_Dyn_Now.
    float (*now)();
    // The parameter-block makers' one block.
    union
    {
        bzBehaviourIndexParam index;
        bzBehaviourSlide2Param slide2;
        bzBehaviourSlide3Param slide3;
        bzBehaviourSpinParam spin;
        bzBehaviourVolume pair;
    } block;
};
BehaviourState gBehaviour;

// The mechanics frame event behind a trigger class, or -1 for a class of this module's own.
int32_t MechEventOf(int32_t cls)
{
    // Classes 0-3, 7-11 and 15-17 map to mechanics events; 4-6, 12-14 and 18-21 are made here by
    // BuildTables.
    switch (cls)
    {
    case 0: return BZ_MECH_EVENT_STEP_START;
    case 1: return BZ_MECH_EVENT_BEFORE_PHYSICS;
    case 2: return BZ_MECH_EVENT_AFTER_PHYSICS;
    case 3: return BZ_MECH_EVENT_NO_STEP;
    case 7: return BZ_MECH_EVENT_FRAME_START;
    case 8: return BZ_MECH_EVENT_FRAME_END;
    case 9: return BZ_MECH_EVENT_STEP_START_2;
    case 10: return BZ_MECH_EVENT_BEFORE_PHYSICS_2;
    case 11: return BZ_MECH_EVENT_AFTER_PHYSICS_2;
    case 15: return BZ_MECH_EVENT_FRAME_START_2;
    case 16: return BZ_MECH_EVENT_FRAME_END_2;
    case 17: return BZ_MECH_EVENT_CONTACT;
    default: return -1;
    }
}

// The gate kind of an own trigger class: 4-6 and 18-19 every-time, 12-14 periodic, 20-21 volume.
int32_t GateOf(int32_t cls)
{
    // GateOf is only asked for own classes: 12-14 become periodic (1), 20 and 21 volume (3), and
    // 4-6, 18 and 19 every-time (0). Kind 2, contact, is never picked here, because class 17 is a
    // mechanics event.
    if (cls >= 12 && cls <= 14)
        return 1;
    if (cls >= 20)
        return 3;
    return 0;
}

bzLump *BodyLumpOf(bzDynSlot *object)
{
    return IsMechanicsBody(object) ? reinterpret_cast<bzLump *>(object) : nullptr;
}

void InitContact(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *source,
                 void *data)
{
    // The user word is copied only when a parameter is given. For a mechanics body the flags are
    // saved before the contact-report bit is set, so the release can hand them back.
    auto *d = static_cast<bzBehaviourContact *>(data);
    if (source)
        std::memcpy(&d->user, source, sizeof d->user);
    if (bzLump *lump = BodyLumpOf(object))
    {
        d->savedFlags = bz_Mech_GetFlags(lump);
        bz_Mech_SetFlagBits(lump, BZ_MECH_CONTACT_REPORTS);
    }
}

void ReleaseContact(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    const auto *d = static_cast<const bzBehaviourContact *>(data);
    // Passes the flags saved at init together with the contact-report mask; objects that are not
    // mechanics bodies are left alone, as at init.
    if (bzLump *lump = BodyLumpOf(object))
        bz_Mech_ChangeFlagBits(lump, d->savedFlags, BZ_MECH_CONTACT_REPORTS);
}

void InitVolume(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *source,
                void *data)
{
    if (source)
        std::memcpy(&static_cast<bzBehaviourVolume *>(data)->user, source, sizeof(uint32_t));
}

// Contact and volume gates never hold an action back.
int32_t Always(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    return 1;
}

// Destroys every link in the trigger's list whose action is one of this module's classes.
bool IsOwnAction(const bzDynLinkHandlers *action)
{
    // Linear search over the 54 action slots; a null link action never matches, because null slots
    // are skipped.
    for (bzDynLinkHandlers *own : gBehaviour.actions)
        if (own && own == action)
            return true;
    return false;
}

void DropOwnActionLinks(bzDynLinkHandlers *trigger)
{
    if (!trigger)
        return;
    // A release may take other links with it: start again after each destruction.
    for (bool found = true; found;)
    {
        found = false;
        for (bzDynLinkNode *node = trigger->links; node; node = node->nextByTrigger)
            if (node->link && IsOwnAction(node->link->action))
            {
                bz_Dyn_DestroyLink(node->link);
                found = true;
                break;
            }
    }
}

// Also the failure path of bz_Behaviour_Init. There, up is still 0, so bz_Behaviour_Trigger
// returns null and no links are dropped. For the mechanics event classes it reaches the mechanics'
// own tables and drops only this module's bindings from them.
void FreeTables()
{
    // The bindings of this module's classes go first, whatever trigger they hang on.
    for (int32_t cls = 0; cls < BZ_BEHAVIOUR_TRIGGER_COUNT; ++cls)
        DropOwnActionLinks(bz_Behaviour_Trigger(cls));
    bz_Behaviour_FreeTriggers();
    // The binding types go before the action classes they point at, so that no type is left
    // holding a freed class.
    bz_Behaviour_FreeTypes();
    bz_Behaviour_FreeActions();
}

bool BuildTypes()
{
    // n counts templates in table order. Tracing the first family: body matrix actions 30..40
    // become types 0..21, and action 40 (class 10) sits on trigger 5.
    int32_t n = 0;
    for (auto &row : gBehaviour.typeIndex)
        row[0] = row[1] = -1;
    for (int32_t family : kTypeFamilies)
        for (int32_t i = kFamilyFirst[family - 1]; i < kFamilyFirst[family]; ++i)
        {
            const int32_t cls = i - kFamilyFirst[family - 1];
            const bool onlyKept = family == BZ_BEHAVIOUR_MATERIAL && (cls == 4 || cls == 5);
            const bool follow =
                (family == BZ_BEHAVIOUR_MATRIX || family == BZ_BEHAVIOUR_BODY_MATRIX) &&
                cls == kFollow;
            bzDynLinkHandlers *trigger =
                gBehaviour.triggers[follow ? BZ_TRIGGER_FRAME_UPDATE : BZ_TRIGGER_RENDER_RELEASE];
            // A type needs both its classes.
            if (!trigger || !gBehaviour.actions[i])
                return false;
            // done is passed as the template's remove-when-done value: 0 then 1, or 0 alone for
            // material classes 4 and 5.
            for (uint32_t done = 0; done < (onlyKept ? 1u : 2u); ++done)
            {
                bzDynLinkTemplate *t = bz_Dyn_CreateTemplate(gBehaviour.actions[i], trigger, done);
                if (!t || n >= BZ_BEHAVIOUR_TYPE_COUNT)
                    return false;
                gBehaviour.typeIndex[i][done] = n;
                gBehaviour.types[n++] = t;
            }
        }
    // Reaching exactly 98 is required; a short count is a failure too.
    return n == BZ_BEHAVIOUR_TYPE_COUNT;
}

bool BuildTables()
{
    // Only own classes are made here, so the mechanics event slots of triggers stay null.
    for (int32_t cls = 0; cls < BZ_BEHAVIOUR_TRIGGER_COUNT; ++cls)
        if (MechEventOf(cls) < 0)
        {
            gBehaviour.triggers[cls] = bz_Behaviour_MakeGate(GateOf(cls));
            if (!gBehaviour.triggers[cls])
                return false;
        }
    // Family 8, then 6, 5, 7, 4, 3, 2, 1.
    for (int32_t family : {8, 6, 5, 7, 4, 3, 2, 1})
        for (int32_t i = kFamilyFirst[family - 1]; i < kFamilyFirst[family]; ++i)
        {
            gBehaviour.actions[i] = bz_Behaviour_MakeActionClass(i);
            // A failed class returns at once; what was built stays for FreeTables to take down.
            if (!gBehaviour.actions[i])
                return false;
        }
    return BuildTypes();
}
} // namespace

void bz_Behaviour_FreeTriggers()
{
    // The physics hooks are cleared only while they still point at this table's wake and sleep
    // classes, so hooks installed by others survive.
    if (bzgPhysWakeEvent && bzgPhysWakeEvent == gBehaviour.triggers[BZ_TRIGGER_WAKE])
        bzgPhysWakeEvent = nullptr;
    if (bzgPhysSleepEvent && bzgPhysSleepEvent == gBehaviour.triggers[BZ_TRIGGER_SLEEP])
        bzgPhysSleepEvent = nullptr;
    // Each class takes the links it triggers with it.
    for (auto &t : gBehaviour.triggers)
    {
        // The mechanics event slots are null and skipped, so the events themselves are never freed
        // here.
        if (t)
            bz_Dyn_DestroyHandlerTable(t);
        t = nullptr;
    }
}

void bz_Behaviour_FreeTypes()
{
    for (auto &t : gBehaviour.types)
    {
        if (t)
            bz_Dyn_DestroyTemplate(t);
        t = nullptr;
    }
    // With the rows at -1, bz_Behaviour_Type looks up index -1 and gets null.
    for (auto &row : gBehaviour.typeIndex)
        row[0] = row[1] = -1;
}

void bz_Behaviour_FreeActions()
{
    // No binding is left running a freed class, and no type left pointing at one.
    if (gBehaviour.up)
        for (int32_t cls = 0; cls < BZ_BEHAVIOUR_TRIGGER_COUNT; ++cls)
            DropOwnActionLinks(bz_Behaviour_Trigger(cls));
    // Types go before the classes they were made from.
    bz_Behaviour_FreeTypes();
    for (auto &a : gBehaviour.actions)
    {
        if (a)
            bz_Dyn_DestroyHandlerTable(a);
        a = nullptr;
    }
}

bzDynStatus bz_Behaviour_RebuildTypes()
{
    bz_Behaviour_FreeTypes();
    if (BuildTypes())
        return BZ_DYN_OK;
    // A partial build is freed so that no half table is left behind.
    bz_Behaviour_FreeTypes();
    return BZ_DYN_NO_MEMORY;
}

bzDynStatus bz_Behaviour_CreatePool()
{
    // Returns at once when the pool already has blocks, so repeated calls do not make a second
    // pool.
    if (gBehaviour.bindings.blocks)
        return BZ_DYN_OK;
    // A non-zero result is failure; whatever the create made is destroyed before reporting no
    // memory.
    if (bz_DynRecPool_Create(&gBehaviour.bindings, sizeof(bzBehaviourBinding), kBindingsPerBlock,
                             1))
    {
        bz_DynRecPool_Destroy(&gBehaviour.bindings);
        return BZ_DYN_NO_MEMORY;
    }
    return BZ_DYN_OK;
}

void bz_Behaviour_DestroyPool()
{
    bz_DynRecPool_Destroy(&gBehaviour.bindings);
}

bzDynLinkHandlers *bz_Behaviour_MakeGate(int32_t kind)
{
    switch (kind)
    {
    case 0:
    {
        // Callbacks are given as init, release and trigger handlers. Kind 0 has no init handler,
        // so its 4-byte data comes from what the link parameter points at.
        const bzDynLinkCallbacks c{nullptr, nullptr, bz_Behaviour_EveryTimeTrigger};
        return bz_Dyn_CreateHandlerTable(sizeof(uint32_t), &c);
    }
    case 1:
    {
        const bzDynLinkCallbacks c{nullptr, nullptr, bz_Behaviour_PeriodicTrigger};
        return bz_Dyn_CreateHandlerTable(sizeof(bzBehaviourPeriodic), &c);
    }
    case 2:
    {
        const bzDynLinkCallbacks c{InitContact, ReleaseContact, Always};
        return bz_Dyn_CreateHandlerTable(sizeof(bzBehaviourContact), &c);
    }
    case 3:
    {
        const bzDynLinkCallbacks c{InitVolume, nullptr, Always};
        return bz_Dyn_CreateHandlerTable(sizeof(bzBehaviourVolume), &c);
    }
    default: return nullptr;
    }
}

bzDynStatus bz_Behaviour_Init()
{
    // When already up, the only work is reinstalling the physics wake and sleep hooks from the
    // existing tables.
    if (gBehaviour.up)
    {
        // The physics' services may have been reset since.
        bzgPhysWakeEvent = gBehaviour.triggers[BZ_TRIGGER_WAKE];
        bzgPhysSleepEvent = gBehaviour.triggers[BZ_TRIGGER_SLEEP];
        return BZ_DYN_OK;
    }
    // The link pools must be up before any handler table or template is made.
    if (!bz_Dyn_LinkPoolsUp() || !BuildTables() || bz_Behaviour_CreatePool() != BZ_DYN_OK)
    {
        FreeTables();
        return BZ_DYN_NO_MEMORY;
    }
    // The hooks and the up flag are set only after everything built, so a failed start leaves the
    // physics hooks untouched.
    bzgPhysWakeEvent = gBehaviour.triggers[BZ_TRIGGER_WAKE];
    bzgPhysSleepEvent = gBehaviour.triggers[BZ_TRIGGER_SLEEP];
    gBehaviour.up = 1;
    return BZ_DYN_OK;
}

void bz_Behaviour_Shutdown()
{
    if (!gBehaviour.up)
        return;
    FreeTables();
    bz_Behaviour_DestroyPool();
    gBehaviour.up = 0;
}

int32_t bz_Behaviour_IsUp()
{
    return gBehaviour.up;
}

bzDynLinkHandlers *bz_Behaviour_Trigger(int32_t cls)
{
    // Classes mapped to mechanics events come from the mechanics frame each time, not from this
    // table.
    if (!gBehaviour.up || cls < 0 || cls >= BZ_BEHAVIOUR_TRIGGER_COUNT)
        return nullptr;
    const int32_t event = MechEventOf(cls);
    return event >= 0 ? bz_Mech_FrameEvent(event) : gBehaviour.triggers[cls];
}

bzDynLinkHandlers *bz_Behaviour_ActionAt(int32_t index)
{
    return gBehaviour.up && index >= 0 && index < BZ_BEHAVIOUR_ACTION_COUNT
               ? gBehaviour.actions[index]
               : nullptr;
}

bzDynLinkHandlers *bz_Behaviour_Action(int32_t family, int32_t cls)
{
    // Bounds are checked per family: family 7 takes class 0..8, and class 7 maps to action index
    // 41 + 7 = 48.
    if (family < 1 || family > BZ_BEHAVIOUR_FAMILY_COUNT || cls < 0 ||
        cls >= kFamilyFirst[family] - kFamilyFirst[family - 1])
        return nullptr;
    return bz_Behaviour_ActionAt(kFamilyFirst[family - 1] + cls);
}

bzDynLinkTemplate *bz_Behaviour_TypeAt(int32_t index)
{
    return gBehaviour.up && index >= 0 && index < BZ_BEHAVIOUR_TYPE_COUNT ? gBehaviour.types[index]
                                                                          : nullptr;
}

bzDynLinkTemplate *bz_Behaviour_Type(int32_t family, int32_t cls, uint32_t removeWhenDone)
{
    // Family 8 passes the checks, but its rows hold -1, so it returns null. Example: material
    // class 7, keep (0) is typeIndex[48][0] = 56, after 22 body matrix, 22 matrix and 12 material
    // types for classes 0..5.
    if (family < 1 || family > BZ_BEHAVIOUR_FAMILY_COUNT || cls < 0 ||
        cls >= kFamilyFirst[family] - kFamilyFirst[family - 1] || removeWhenDone > 1)
        return nullptr;
    return bz_Behaviour_TypeAt(
        gBehaviour.typeIndex[kFamilyFirst[family - 1] + cls][removeWhenDone]);
}

void bz_Behaviour_RenderPoint(int32_t point)
{
    static constexpr int32_t kFirst[3] = {BZ_TRIGGER_RENDER_RELEASE, BZ_TRIGGER_FRAME_UPDATE,
                                          BZ_TRIGGER_AFTER_REPLAY};
    // Point 0 runs triggers 4 and 12, point 1 runs 5 and 13, point 2 runs 6 and 14; any other
    // point is ignored.
    if (!gBehaviour.up || point < 0 || point > 2)
        return;
    const int32_t cls = kFirst[point];
    bz_Dyn_RunHandlerLinks(gBehaviour.triggers[cls]);
    bz_Dyn_RunHandlerLinks(gBehaviour.triggers[cls + BZ_TRIGGER_PERIODIC_FIRST - 1]);
}

bzDynStatus bz_Behaviour_RunObject(bzDynSlot *object, int32_t cls)
{
    bzDynLinkHandlers *trigger = bz_Behaviour_Trigger(cls);
    // Both the slot and its element must be present; an unknown class or a table that is down
    // gives no trigger and the same error.
    if (!object || !*object || !trigger)
        return BZ_DYN_LINK_NO_ELEMENT;
    return bz_Dyn_CallAllLinkHandlers(object, trigger);
}

float bz_Behaviour_Now()
{
    return gBehaviour.now ? gBehaviour.now() : bz_Dyn_Now();
}

void bz_Behaviour_SetTimeSource(float (*now)())
{
    gBehaviour.now = now;
}

bzBehaviourBinding *bz_Behaviour_AnimateImages(bzMaterial *material, uint32_t count, float rate,
                                               bz_IMGMAP *const *images)
{
    // Any of these missing, or the module down, returns null before a record is taken.
    if (!gBehaviour.up || !material || !images || !count || material->layerCount < 1)
        return nullptr;
    auto *binding = static_cast<bzBehaviourBinding *>(bz_DynRecPool_Take(&gBehaviour.bindings));
    if (!binding)
        return nullptr;
    auto *slot = reinterpret_cast<bzDynSlot *>(&material->boundElement);
    // An element is added only when the material has none, and elementMadeHere marks it so that
    // bz_Behaviour_Remove destroys only an element made here.
    if (!*slot)
    {
        if (bz_DynCtl_AddElement(slot, bz_DynCtl_DefaultClass(2)) != BZ_DYN_OK)
        {
            bz_DynRecPool_Give(&gBehaviour.bindings, binding);
            return nullptr;
        }
        binding->elementMadeHere = 1;
    }
    // Rate 4 gives a period of 0.25 seconds; rate 0 gives period 0 instead of dividing by zero.
    const float period = rate != 0.0f ? 1.0f / rate : 0.0f;
    const bzBehaviourImageParam param{bz_TimeRange_Make(BZ_TIMERANGE_RAMP, period, 0.0f, 0.0f,
                                                        static_cast<float>(count), 0.0f, 0.0f,
                                                        nullptr),
                                      0, count, images};
    binding->object = material;
    // The binding uses the material class 7 type with remove-when-done 0, and the parameter names
    // layer 0 and the count of images.
    binding->link =
        bz_Dyn_AddDataLink(bz_Behaviour_Type(BZ_BEHAVIOUR_MATERIAL, 7, 0), slot, nullptr, &param);
    if (!binding->link)
    {
        // The link pointer is null here, so Remove skips the link and frees only the element made
        // here and the record.
        bz_Behaviour_Remove(binding);
        return nullptr;
    }
    return binding;
}

int32_t bz_Behaviour_Remove(bzBehaviourBinding *binding)
{
    // Returns 0 in every case, a null binding included.
    if (!binding)
        return 0;
    if (binding->link)
        bz_Dyn_DestroyLink(binding->link);
    if (binding->elementMadeHere && binding->object)
        bz_DynCtl_DestroyElement(reinterpret_cast<bzDynSlot *>(&binding->object->boundElement));
    bz_DynRecPool_Give(&gBehaviour.bindings, binding);
    return 0;
}

const bzBehaviourIndexParam *bz_Behaviour_IndexBlock(uint32_t index, const bzTimeRangeDesc *range)
{
    gBehaviour.block.index = bzBehaviourIndexParam{index, range};
    return &gBehaviour.block.index;
}

const bzBehaviourSlide2Param *bz_Behaviour_Slide2Block(const bzTimeRangeDesc *range, float x0,
                                                       float y0, float x1, float y1, uint32_t index)
{
    gBehaviour.block.slide2 = bzBehaviourSlide2Param{range, x0, y0, x1, y1, index};
    return &gBehaviour.block.slide2;
}

const bzBehaviourSlide3Param *bz_Behaviour_Slide3Block(const bzTimeRangeDesc *range,
                                                       const bzV3 *from, const bzV3 *to,
                                                       uint32_t index)
{
    // A null from or to becomes the zero vector.
    const bzV3 origin{};
    gBehaviour.block.slide3 =
        bzBehaviourSlide3Param{range, from ? *from : origin, to ? *to : origin, index};
    return &gBehaviour.block.slide3;
}

const bzBehaviourSpinParam *bz_Behaviour_SpinBlock(float rate, uint32_t index)
{
    gBehaviour.block.spin = bzBehaviourSpinParam{rate, index};
    return &gBehaviour.block.spin;
}

const bzBehaviourVolume *bz_Behaviour_WordPairBlock(uint32_t first, uint32_t second)
{
    gBehaviour.block.pair = bzBehaviourVolume{first, second};
    return &gBehaviour.block.pair;
}
