// Behaviour bindings: dynamics links whose trigger class picks the moment of the engine or
// mechanics frame at which the binding runs and may hold it back. These are the trigger gates:
// - every time: a non-zero user word lets the action run; with 0, a body of the mechanics
//   class runs only while its lump carries flag 0x4000 or 0x8000, any other object always;
// - periodic: fires at its first run, then every period of the absolute time; a gate behind
//   fires once a run until it has caught up (up to five periods), and one further behind fires
//   once and takes up its rhythm from that run; period 0 is the every-time gate.
#pragma once

#include "dynamics/controller/DynLink.h"
#include "dynamics/controller/TimeRange.h"
#include "maths/Types.h"

#include <cstdint>

struct bz_IMGMAP;
struct bzLump;

// The periodic gate's data.
struct bzBehaviourPeriodic
{
    uint32_t force; // the every-time gate's user word
    float period;   // seconds
    float last;     // the last firing's time, 0 before the first run
};

// Lump flags that let a body's every-time gate run with a zero user word.
enum : uint32_t
{
    BZ_BEHAVIOUR_RUN_FLAGS = 0x4000 | 0x8000,
};

// 1 when the action may run, 0 to hold it back.
int32_t bz_Behaviour_EveryTimeGate(bzDynSlot *object, uint32_t userWord);
// The same at a given time in seconds (bz_Dyn_Now for the link handler).
int32_t bz_Behaviour_PeriodicGate(bzDynSlot *object, bzBehaviourPeriodic *gate, float now);

// The two gates as link trigger handlers: the every-time gate's data is the user word kept in
// the link (its address is handed over), the periodic gate's a bzBehaviourPeriodic.
int32_t bz_Behaviour_EveryTimeTrigger(bzDynSlot *object, bzDynLinkHandlers *action,
                                      bzDynLinkHandlers *trigger, void *data);
int32_t bz_Behaviour_PeriodicTrigger(bzDynSlot *object, bzDynLinkHandlers *action,
                                     bzDynLinkHandlers *trigger, void *data);

// ---------------------------------------------------------------------------------------------
// The binding tables, built by bz_Behaviour_Init (the dynamics start-up) and read-only until
// bz_Behaviour_Shutdown. A binding is a dynamics link whose trigger is a trigger class and whose
// action is an action class; a binding type is a link template (action, trigger,
// remove-when-done).
//
// Trigger classes and where they run:
//   0 each mechanics step before its possessions are taken; 1 after the joints, before the
//   physics step; 2 after the physics step and the possessions' release; 3 the end of a
//   mechanics frame in which no step ran; 4 the engine's release of its render lists (render
//   point 0); 5 the engine's per-frame update (render point 1); 6 after the replay's frame hook
//   (render point 2); 7 the start and 8 the end of each mechanics frame; 9 to 16 periodic gates
//   right after 0, 1, 2, 4, 5, 6, 7 and 8; 17 the contact pairs of each step; 18 a body's wake;
//   19 its sleep; 20 and 21 a body entering and leaving a dynamics volume.
// Classes 0-3, 7-11 and 15-17 are the mechanics frame's events (dynamics/MechFrame.h), made and
// freed with the mechanics, not with these tables: besides the bindings, the mechanics hangs links
// of its own on them (the deferred wakes on the after-physics event, the joint breaks' deferred
// steps, the game's steps before the physics), which are not bindings and must run as long as the
// mechanics steps. These tables are taken down while the mechanics still runs (the dynamics
// shut-down takes them first, before the pools, springs and joint breaks; the trigger table can be
// freed alone), and events owned here would take those links with them. The shut-down here drops
// only the bindings the events hold.
// Every-time classes hold a user word (W1), periodic ones a bzBehaviourPeriodic (P1), the
// contact class a bzBehaviourContact (C1), the volume classes a bzBehaviourVolume (V1); a link's
// trigger parameter points at that record (null: cleared). A one-word parameter (W1's user
// word, S1's rate, the callback class's function) is handed by its address too, not as the
// word: a class without an init handler takes its data size in bytes from what the parameter
// points at, and a function pointer (8 bytes on a 64-bit build) would not pass as a word.
enum : int32_t
{
    BZ_BEHAVIOUR_TRIGGER_COUNT = 22,
    BZ_BEHAVIOUR_ACTION_COUNT = 54,
    BZ_BEHAVIOUR_TYPE_COUNT = 98,
    BZ_BEHAVIOUR_FAMILY_COUNT = 8,
};

enum : int32_t
{
    BZ_TRIGGER_STEP_START = 0,
    BZ_TRIGGER_BEFORE_PHYSICS = 1,
    BZ_TRIGGER_AFTER_PHYSICS = 2,
    BZ_TRIGGER_NO_STEP = 3,
    BZ_TRIGGER_RENDER_RELEASE = 4,
    BZ_TRIGGER_FRAME_UPDATE = 5,
    BZ_TRIGGER_AFTER_REPLAY = 6,
    BZ_TRIGGER_MECH_FRAME_START = 7,
    BZ_TRIGGER_MECH_FRAME_END = 8,
    BZ_TRIGGER_PERIODIC_FIRST = 9, // 9 + n is the periodic partner of the n-th every-time point
    BZ_TRIGGER_CONTACT = 17,
    BZ_TRIGGER_WAKE = 18,
    BZ_TRIGGER_SLEEP = 19,
    BZ_TRIGGER_VOLUME_ENTER = 20,
    BZ_TRIGGER_VOLUME_LEAVE = 21,
};

// The action families (1 to 8) and their class counts: scalar 8, 2-D vector 2, 3-D vector 4,
// 2-D transform 5, matrix 11, body matrix 11, material layer 9, body control 4.
enum : int32_t
{
    BZ_BEHAVIOUR_SCALAR = 1,
    BZ_BEHAVIOUR_VECTOR2 = 2,
    BZ_BEHAVIOUR_VECTOR3 = 3,
    BZ_BEHAVIOUR_TRANSFORM2 = 4,
    BZ_BEHAVIOUR_MATRIX = 5,
    BZ_BEHAVIOUR_BODY_MATRIX = 6,
    BZ_BEHAVIOUR_MATERIAL = 7,
    BZ_BEHAVIOUR_BODY_CONTROL = 8,
};

// Family 8's classes.
enum : int32_t
{
    BZ_BEHAVIOUR_CALLBACK = 0,
    BZ_BEHAVIOUR_SET_FLAGS = 1,
    BZ_BEHAVIOUR_CLEAR_FLAGS = 2,
    BZ_BEHAVIOUR_CLEAR_CONTACTS = 3,
};
// The mechanics flags family 8's classes 1 and 2 set and clear.
constexpr uint32_t BZ_BEHAVIOUR_BODY_FLAGS = 0x16E07;

// The contact gate's data: the user word and the body's mechanics flags before the gate set its
// contact reports.
struct bzBehaviourContact
{
    uint32_t user;
    uint32_t savedFlags;
};
// The volume gates' data: the user word and a second word the gate does not read.
struct bzBehaviourVolume
{
    uint32_t user;
    uint32_t second;
};

// The callback class's function (family 8, class 0): (object, trigger class); non-zero ends a
// remove-when-done binding. The link's action parameter points at the function pointer.
typedef int32_t (*bzBehaviourCallback)(bzDynSlot *object, bzDynLinkHandlers *trigger);

// Action parameters (what a binding's action parameter points at). Indices name a controlled
// attribute of the object's class, or a material layer (family 7).
struct bzBehaviourIndexParam // A1, A2: {index, range}
{
    uint32_t index;
    const bzTimeRangeDesc *range;
};
struct bzBehaviourImageParam // I1
{
    const bzTimeRangeDesc *range;
    uint32_t layer;
    uint32_t count;
    bz_IMGMAP *const *images; // count image maps; the binding keeps a copy of the array
};
struct bzBehaviourSlide2Param // L1: from (x0, y0) to (x1, y1)
{
    const bzTimeRangeDesc *range;
    float x0, y0, x1, y1;
    uint32_t index;
};
struct bzBehaviourSlide3Param // L3: from (x0, y0, z0) to (x1, y1, z1), attribute index
{
    const bzTimeRangeDesc *range;
    bzV3 from, to;
    uint32_t index;
};
struct bzBehaviourBodySlideParam // L2, the body matrix's slide: as L3 without an index
{
    const bzTimeRangeDesc *range;
    bzV3 from, to;
};
struct bzBehaviourSpinParam // S2: full turns per second, index
{
    float rate;
    uint32_t index;
};
struct bzBehaviourFollowParam // F1: the axis rows of the source by mask into the attribute
{
    uint32_t index;
    bzLump *source;
    uint32_t axes; // bit 0 x axis, bit 1 y axis, bit 2 z axis
};
struct bzBehaviourBodyFollowParam // F2, the body matrix's follow: as F1 without an index
{
    bzLump *source;
    uint32_t axes;
};
// R1 takes a bzTimeRangeDesc, S1 the rate as a float.

// Parameter-block makers for the creation calls: each fills the one shared static block from
// its arguments and returns it; the block holds until the next maker call.
const bzBehaviourIndexParam *bz_Behaviour_IndexBlock(uint32_t index, const bzTimeRangeDesc *range);
const bzBehaviourSlide2Param *bz_Behaviour_Slide2Block(const bzTimeRangeDesc *range, float x0,
                                                       float y0, float x1, float y1,
                                                       uint32_t index);
// Null points are taken as the origin.
const bzBehaviourSlide3Param *bz_Behaviour_Slide3Block(const bzTimeRangeDesc *range,
                                                       const bzV3 *from, const bzV3 *to,
                                                       uint32_t index);
// Two-word blocks: the spin class's {rate, index}, and the gates' {user word, second word}.
const bzBehaviourSpinParam *bz_Behaviour_SpinBlock(float rate, uint32_t index);
const bzBehaviourVolume *bz_Behaviour_WordPairBlock(uint32_t first, uint32_t second);

// Value writers: the range evaluated at the handlers' time (bz_Behaviour_Now) and written into
// the target as the matching action kinds write it, with no controller between. 1 when
// written; 0 for a null target or range or a kind outside the list.
enum : int32_t
{
    // 2-D transforms.
    BZ_BEHAVIOUR_ROTATE = 1, // the axes turned by the value in degrees
    BZ_BEHAVIOUR_TX = 2,
    BZ_BEHAVIOUR_TY = 3,
    BZ_BEHAVIOUR_X_SCALE = 4,
    BZ_BEHAVIOUR_Y_SCALE = 5,
    // 3x4 matrices: the axes turned about x, y or z by the value in degrees, or the translation.
    BZ_BEHAVIOUR_ROTATE_X = 0,
    BZ_BEHAVIOUR_ROTATE_Y = 1,
    BZ_BEHAVIOUR_ROTATE_Z = 2,
    BZ_BEHAVIOUR_MOVE_X = 3,
    BZ_BEHAVIOUR_MOVE_Y = 4,
    BZ_BEHAVIOUR_MOVE_Z = 5,
};
int32_t bz_Behaviour_WriteTransform(bzM23 *target, int32_t kind, const bzTimeRange *range);
// The translation at from + value x (to - from).
int32_t bz_Behaviour_SlideTransform(bzM23 *target, const bzTimeRange *range, float x0, float y0,
                                    float x1, float y1);
int32_t bz_Behaviour_WriteMatrix(bzM34 *target, int32_t kind, const bzTimeRange *range);
int32_t bz_Behaviour_SlideMatrix(bzM34 *target, const bzTimeRange *range, const bzV3 *from,
                                 const bzV3 *to);
// The copy-init of n words from a parameter block; a null block leaves the words cleared.
void bz_Behaviour_CopyInit(void *data, const void *block, uint32_t words);

// Builds the tables and the image-binding pool; 0, or 152 when memory runs out (what was made
// is taken down again). Also installs the wake and sleep events for the physics.
bzDynStatus bz_Behaviour_Init();
// Frees the trigger classes (their links first), the action classes, the types and the pool.
void bz_Behaviour_Shutdown();
// The tables and the pool one at a time. Freeing the trigger classes takes every link they
// trigger with them (and the physics' wake and sleep events are cleared); freeing the action
// classes takes every binding that runs one of them, and the types first; freeing the types
// leaves the links made from them as plain links. Rebuilding the types makes the 98 types
// again from the classes: 0, or 152 when one cannot be made, its classes freed or memory out
// (none is left then).
// The image-binding pool alone: 0, or 152 when its first block cannot be had.
void bz_Behaviour_FreeTriggers();
void bz_Behaviour_FreeActions();
void bz_Behaviour_FreeTypes();
bzDynStatus bz_Behaviour_RebuildTypes();
bzDynStatus bz_Behaviour_CreatePool();
void bz_Behaviour_DestroyPool();
int32_t bz_Behaviour_IsUp();

// The tables; null outside them or while down. The types are ordered body matrix, matrix,
// material, 2-D transform, 3-D vector, 2-D vector, scalar; within a family by action class,
// remove-when-done 0 then 1 (material classes 4 and 5 have only 0).
bzDynLinkHandlers *bz_Behaviour_Trigger(int32_t cls);
bzDynLinkHandlers *bz_Behaviour_Action(int32_t family, int32_t cls);
bzDynLinkHandlers *bz_Behaviour_ActionAt(int32_t index); // 0..53, families 1 to 8 in order
bzDynLinkTemplate *bz_Behaviour_Type(int32_t family, int32_t cls, uint32_t removeWhenDone);
bzDynLinkTemplate *bz_Behaviour_TypeAt(int32_t index);

// Runs the bindings of an engine render point: 1 runs classes 5 then 13, 2 runs 6 then 14,
// 0 runs 4 then 12 (the frame driver's renderPoint hook).
void bz_Behaviour_RenderPoint(int32_t point);
// Runs one object's links of a trigger class (wake, sleep, volume enter and leave).
bzDynStatus bz_Behaviour_RunObject(bzDynSlot *object, int32_t cls);

// The time the handlers read, in seconds: bz_Dyn_Now unless a source is set (null restores it).
float bz_Behaviour_Now();
void bz_Behaviour_SetTimeSource(float (*now)());

// An image animation: layer 0 of the material shows images[0..count-1] in turn, rate full
// cycles per second. Null when the pool is dry (last error 97), the material or images are
// missing, count is 0 or the material has no layer.
struct bzMaterial;
struct bzBehaviourBinding
{
    uint32_t elementMadeHere;
    bzDynLink *link;
    bzMaterial *object;
};
bzBehaviourBinding *bz_Behaviour_AnimateImages(bzMaterial *material, uint32_t count, float rate,
                                               bz_IMGMAP *const *images);
// Destroys the link, the element when the binding made it, and frees the record; 0.
int32_t bz_Behaviour_Remove(bzBehaviourBinding *binding);

// The gate handler tables the trigger classes are made of (the mechanics frame makes its events
// from them): 0 every-time (W1), 1 periodic (P1), 2 contact (C1), 3 volume (V1); null for
// another kind or when memory runs out.
bzDynLinkHandlers *bz_Behaviour_MakeGate(int32_t kind);
// A new action class of the table's index (0..53); null outside it or when memory runs out.
bzDynLinkHandlers *bz_Behaviour_MakeActionClass(int32_t index);
