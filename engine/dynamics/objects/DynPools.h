// Dynamic-object pools: loose objects of a level stay plain lumps (dormant) until something
// touches them; then they take a ready-made body from their pool, and bodies that have come to
// rest are taken back a few a frame, so that a small pool serves a whole level.
//
// A pool (BZDPool, numbers 1 to 50) holds capacity bodies cloned from a template lump's body. A
// bind slot (1 to 255) ties the lumps of a tree to a pool with the settings every body handed
// to them gets (mass, moments, substance, form, density, centre of mass, world, activation
// flags) and the slot's callbacks. Each lump keeps its slot number and bind flags in its
// poolSlot and poolFlags words. The collision code wakes a touched lump through
// bz_DynObject_Activate (collision/DynamicsLink.h), which this module fills; the mechanics
// frame's end runs the sweep that gives resting bodies back.
//
// Binding, unbinding and the velocity of activated objects are recorded for the action replay
// ("POOL_(UN)BIND_OBJECT": {u8 1 bind / 0 unbind, u8 1 when the lump's matrix is
// parent-relative, two bytes unused, the body as a pointer-sized reference: 64-bit build, a
// body's address takes 8 bytes, and the replay ring is never written out, so the event is 12
// bytes rather than 8 with a 32-bit body}; "Dyn Object
// Velocity": three u16, each round((v + 500) / 1000 x 65534) of the clamped component, played
// back as u x (1 / 65535) x 1000 - 500).
#pragma once

#include "dynamics/controller/DynController.h"
#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzForm;
struct bzMechWorld;
struct bzReplaySession;
struct BZDObject;

constexpr int32_t BZ_DYNPOOL_COUNT = 50;
constexpr int32_t BZ_DYNPOOL_BIND_SLOTS = 255;
constexpr uint32_t BZ_DYNPOOL_ACTIVATION_FLAGS = 0x17E07;
// The most bodies a pool may hold.
constexpr uint32_t BZ_DYNPOOL_MAX_CAPACITY = 65535;

// Statuses.
enum : bzDynStatus
{
    BZ_DYNPOOL_TABLE_FULL = 173,
    BZ_DYNPOOL_UNKNOWN = 174,
};

// Results of bz_DynPool_Activate.
enum : int32_t
{
    BZ_ACTIVATE_NOT_BOUND = 0,
    BZ_ACTIVATE_NOTHING_TO_DO = 1,
    BZ_ACTIVATE_DONE = 3,
    BZ_ACTIVATE_NO_BODY = 4,
    BZ_ACTIVATE_MAY_NOT_COLLIDE = 5,
};
// Results of bz_DynObject_Deactivate.
enum : int32_t
{
    BZ_DEACTIVATE_NOTHING = 0,
    BZ_DEACTIVATE_NOT_BOUND = 1,
    BZ_DEACTIVATE_DORMANT = 6,
    BZ_DEACTIVATE_RETURNED = 7,
    BZ_DEACTIVATE_CRUSHABLE = 8,
};

// Bind flags of a lump.
enum : uint16_t
{
    BZ_BIND_HAS_BODY = 0x3, // 0x1 and 0x2 set together; 0x2 cleared on return
    BZ_BIND_BODY_OUT = 0x2,
    BZ_BIND_APPLIED = 0x4,
    BZ_BIND_MARK = 0x8,
    BZ_BIND_PHYS_200 = 0x10,
    BZ_BIND_BROKEN = 0x20,
    BZ_BIND_CHILDREN = 0x40,
};
// Flags of a bind record.
enum : uint32_t
{
    BZ_BINDREC_MOMENTS = 0x2,
    BZ_BINDREC_CENTRE = 0x20,
    BZ_BINDREC_SHARE_WORLD_JOINT = 0x40,
    BZ_BINDREC_SHARE_WEAKNESS = 0x100,
    BZ_BINDREC_MORE_PARAMETERS = 0x200,
};

typedef float (*bzDynPriorityFn)(bzLump *lump);
typedef void (*bzDynNoBodyFn)(uint32_t pool, bzLump *lump);
typedef void (*bzDynActivatedFn)(bzLump *lump, bzLump *toucher);
typedef void (*bzDynLumpFn)(bzLump *lump);

// A child body of the template: the template's lump, the node it hangs under (0 the template's
// own body, k the k-th node of the table) and its place among that lump's children.
struct bzDynPoolNode
{
    bzLump *templateLump;
    uint32_t parent;
    uint32_t ordinal;
};

struct BZDPool
{
    bzLump *templateLump;
    uint32_t capacity;
    uint32_t inUse;
    uint32_t bound;
    uint32_t userValue;
    // The bodies are held as one array of capacity records, not as capacity separately
    // allocated bodies behind an array of pointers: one allocation serves the pool, and the pool
    // tells a body of its own (and a clone of a template child, below) by its address. The free
    // bodies are a stack of pointers beside it rather than a list chained through each body's
    // next-element field: that field is the mechanics' link between lumps (a lump pointer), so a
    // free body could be chained through it only as a body pointer passed off as a lump. The
    // stack hands the bodies out in the order the list would (array order, then last in first
    // out).
    BZDObject *bodies;     // capacity records
    BZDObject **freeStack; // free bodies, the next to hand out last
    uint32_t freeCount;
    uint16_t flags;
    uint8_t ownsTemplate;
    uint8_t sharesForm;
    uint16_t label; // the label a record file names the pool by
    // The template's child bodies (its element tree below it, in pre-order): childCount nodes,
    // and for pool body i the clones children[i x childCount] on.
    uint32_t childCount;
    bzDynPoolNode *nodes;
    BZDObject *children;
};

struct bzDynBindRecord
{
    bzLump *templateLump;
    uint32_t flags; // BZ_BINDREC_*
    bzLump *root;
    uint32_t mask;
    uint32_t value;
    uint32_t pool;
    bzMechWorld *world;
    uint32_t activationFlags;
    uintptr_t parameter7;
    uint32_t mediumForceFlags;
    uint32_t mediumMode;
    bzForm *form;
    uint32_t ownsForm; // the form was made for the slot and goes with it
    int32_t formKind;
    float mass;
    bzV3 moments;
    float distribution;
    uint32_t substance;
    float density;
    bzV3 centreOfMass;
    uint32_t bound;
    bzDynPriorityFn priority;
    bzDynNoBodyFn noBody;
    bzDynActivatedFn activated;
    bzDynLumpFn returned;
    bzDynLumpFn handOut;
};

// Life: clears the tables and registers the two sessions; the shut-down destroys every pool
// and bind record. The dynamics start-up and shut-down call them.
bzDynStatus bz_DynObject_Init();
void bz_DynObject_Shutdown();

// A copy of a template body for a pool, from the allocator's copy of the whole record: no owner,
// links, world, contacts or mechanics state; its own copy of the form (clone option bit 0: the
// template's, marked shared) and no joints (bit 1: the template's, marked shared); a fresh
// collision cache of its own when the template has one, which searches the world as the
// template's does with nothing gathered yet (a template looking through its root's cache gives a
// clone that takes its own root's when it is hung under its parent). False, with nothing kept,
// when memory runs out.
bool bz_Mech_CloneBody(BZDObject *out, const BZDObject *from, uint32_t cloneOptions);

// A pool of capacity bodies cloned from the template lump's body (clone option bit 0: the
// bodies share the template's form, bit 1 its joints), each with a clone of every child body
// of the template (its element tree). A bound lump whose parent lump holds a pool body takes
// that body's clone of the template child at the same place (the i-th child lump of the i-th
// child lump of the template, and so on down), attached under its parent lump with the template
// child's joint; a lump with no such clone takes a body of its own from the pool. The clones are
// kept per pool body in one array beside the bodies, not linked into a body tree under each pool
// body: a clone is placed in the tree only when its lump wakes (bz_Mech_AttachChild links it
// under its parent lump's body), so a tree linked in advance would have to be unlinked again
// at every hand-out, and a clone belongs to the set of its pool body so that a child lump always
// hangs under the pool body of its own parent and the set goes back to the pool whole. Its number,
// 173 when all 50 are taken, or 0 with the last-error word 14 without memory, 29 when the template
// has no body, 20 for more than BZ_DYNPOOL_MAX_CAPACITY bodies.
int32_t bz_DynPool_Create(bzLump *templateLump, uint32_t capacity, uint32_t cloneOptions,
                          uint32_t userValue, uint16_t flags);
// A template lump named so with a body on the form (owned by it) with the mass properties
// (centre and moments may be null: from the form), the group bits and the groups it ignores
// (both marked as set explicitly when not 0), and a pool of capacity bodies that owns the
// template; the pool's number or a status as bz_DynPool_Create.
int32_t bz_DynPool_CreateObject(const char *name, bzForm *form, float mass, const bzV3 *centre,
                                const bzV3 *moments, uint32_t group, uint32_t ignore,
                                uint32_t capacity, uint32_t userValue);
// The same, the template also held to the world by a pinned world joint (linear mode 3) with a
// weakness record, which the bodies it hands out share when the lump is bound with bind-record
// flag 0x40 (the binder's choice; this call sets no flag).
int32_t bz_DynPool_CreateJointedObject(const char *name, bzForm *form, float mass,
                                       const bzV3 *centre, const bzV3 *moments, uint32_t group,
                                       uint32_t ignore, uint32_t capacity, uint32_t userValue);
// While no body is out and n is less than the capacity, frees the last n bodies; the capacity.
uint32_t bz_DynPool_Shrink(uint32_t pool, uint32_t n);
// Capacity, bodies in use, lumps bound and flags of a pool; 0, or 174 (outputs untouched).
bzDynStatus bz_DynPool_Info(uint32_t pool, uint32_t *capacity, uint32_t *inUse, uint32_t *bound,
                            uint16_t *flags);
// Returns every body, frees the bodies and the record; 0, or 174 for an unknown pool.
bzDynStatus bz_DynPool_Destroy(uint32_t pool);
BZDPool *bz_DynPool_Get(uint32_t pool);
// The first existing pool number, the next one after n; 0 when none.
uint32_t bz_DynPool_First();
uint32_t bz_DynPool_Next(uint32_t n);
// Capacity minus bodies in use; 0 for an unknown pool.
uint32_t bz_DynPool_FreeBodies(uint32_t pool);

// Binds the lumps of root's tree (those whose body flags AND mask equal value; mask 0 binds
// every lump) to a new slot served by the pool, with the template body's settings; the slot
// number, or 0 when all 255 are taken (nothing bound). activationFlags 0 gives 0x17E07.
uint32_t bz_DynPool_BindObject(bzLump *templateLump, bzLump *root, uint32_t mask, uint32_t value,
                               uint32_t pool, bzMechWorld *world, uint32_t activationFlags,
                               uint32_t flags, bzDynPriorityFn priority, bzDynNoBodyFn noBody,
                               bzDynActivatedFn activated, bzDynLumpFn returned);
// The settings a slot made field by field takes beyond those of bz_DynPool_BindObject: the
// moments and the centre of mass only when given (setting record flags 0x2 and 0x20); a zero
// mass, density or substance keeps the body's own.
struct bzDynBindSettings
{
    uintptr_t parameter7; // collision parameter 7 of handed-out bodies; 0: the template's
    uint32_t mediumForceFlags;
    uint32_t mediumMode;
    bzForm *form;     // the slot's form (not taken over), or null
    int32_t formKind; // the kind a form is made of from a bound lump's model when none is given
    float mass;
    const bzV3 *moments;
    float distribution;
    uint32_t substance;
    float density;
    const bzV3 *centreOfMass;
};
// bz_DynPool_BindObject with every field of the slot given instead of taken from the template
// (which may be null); activation flags 0 give 0x17E07.
uint32_t bz_DynPool_BindObjectExplicit(bzLump *templateLump, bzLump *root, uint32_t mask,
                                       uint32_t value, uint32_t pool, bzMechWorld *world,
                                       uint32_t activationFlags, uint32_t flags,
                                       const bzDynBindSettings *settings, bzDynPriorityFn priority,
                                       bzDynNoBodyFn noBody, bzDynActivatedFn activated,
                                       bzDynLumpFn returned);
// Its two short forms, with no template, the default world, activation flags 0x17E07 and the
// default medium's weight and drag in medium mode 3: every lump of root's tree bound to the pool
// with the form (or forms of the kind made from each lump's model), the mass (0: from the
// density), the density and the substance.
uint32_t bz_DynPool_BindForm(bzLump *root, uint32_t pool, bzForm *form, float mass, float density,
                             uint32_t substance);
uint32_t bz_DynPool_BindFormKind(bzLump *root, uint32_t pool, int32_t formKind, float mass,
                                 float density, uint32_t substance);
bzDynBindRecord *bz_DynPool_GetSlot(uint32_t slot);
// Copies the slot's settings into a pool body being handed to the lump: the slot's mass,
// moments, substance, form, density and centre of mass where it gives them; with record flag
// 0x40 the template's world joint; then the slot's hand-out callback (lump); the template's
// physics flag bit 31 and second flags bit 0; physics flag 0x200 from bind flag 0x10.
void bz_DynObject_ApplySlot(bzLump *lump, BZDObject *body, const bzDynBindRecord *r,
                            const BZDPool *pool);
// Binds one lump to the slot; slot 0 clears its slot number.
void bz_DynPool_Bind(bzLump *lump, uint32_t slot);
// Unbinds every lump of the slot's tree bound to it and frees the slot.
void bz_DynPool_UnbindSlot(uint32_t slot);
void bz_DynObject_Unbind(bzLump *lump, uint32_t slot);

// A lump's slot number and bind flags; SetBindFlags changes the bits of mask to those of value.
uint32_t bz_DynObject_GetSlot(const bzLump *lump);
uint16_t bz_DynObject_GetBindFlags(const bzLump *lump);
void bz_DynObject_SetBindFlags(bzLump *lump, uint16_t mask, uint16_t value);
// The caller's mark (bind flag 0x8).
int32_t bz_DynObject_GetMark(const bzLump *lump);
void bz_DynObject_SetMark(bzLump *lump);
void bz_DynObject_ClearMark(bzLump *lump);
// Free bodies of the pool serving the lump's slot (0 when unbound).
uint32_t bz_DynObject_FreeBodies(const bzLump *lump);
// A slot's form (get, set: the slot does not take it over) and hand-out callback.
bzForm *bz_DynPool_GetSlotForm(uint32_t slot);
void bz_DynPool_SetSlotForm(uint32_t slot, bzForm *form);
void bz_DynPool_SetHandOut(uint32_t slot, bzDynLumpFn handOut);
// The centre of the box of the lump's body's form, or without a body of its slot's form; 0 and
// out untouched when there is neither.
int32_t bz_DynObject_FormCentre(const bzLump *lump, bzV3 *out);
// 1 when the pooled body's (mass / reference mass) x |v|^2 exceeds 0.1, the reference being the
// slot's mass override or the template's mass.
int32_t bz_DynObject_IsMovingFast(bzLump *lump);

// Wakes a dormant bound lump (see the results above); a lump that is not active (its created
// flag, BZ_LUMP_ACTIVE, clear) is left as it is (1).
int32_t bz_DynPool_Activate(bzLump *lump, bzLump *toucher);
int32_t bz_DynObject_Deactivate(bzLump *lump);
// Activates each child lump (no toucher), the lump marked as the one being activated.
void bz_DynObject_ActivateChildren(bzLump *lump);
// The same with no body added to a running dynamics step while the children wake; then, when a
// frame is under way and the lump's body is simulated, that body is added to the step, so that
// the tree joins the step once, whole.
void bz_DynObject_ActivateChildrenInStep(bzLump *lump);
// Every body of the pool (of every pool) stopped, put to sleep and returned.
void bz_DynPool_ResetObjects(uint32_t pool);
void bz_DynPool_ResetAll();

// The sweep of one dynamics frame (the mechanics frame's end runs it).
void bz_DynPool_Sweep();
// The height below which a pooled body is dropped 1000 m and returned (-FLT_MAX by default).
void bz_DynPool_SetKillHeight(float height);

// The box of the slot's template form, for the collision code; null when unbound.
const bzBox *bz_DynObject_GetSlotUserData(const bzLump *lump);

// The velocity event of the replay: the velocity is packed by the maths library's bz_PackV3_16
// over [-range, range] and unpacked here, each code c as c (1/65535) 1000 - 500.
constexpr float BZ_DYN_VELOCITY_RANGE = 500.0f;
void bz_UnpackV3_16(const uint16_t in[3], bzV3 *v);
void bz_DynObject_RecordVelocity(bzLump *lump);
bzReplaySession *bz_DynPool_BindSession();
bzReplaySession *bz_DynPool_VelocitySession();
