// Active items: small state machines that give accessories behaviour. An item's state word
// changes through triggers (an accessory hit or snapped, a pressure pad, another item's state,
// the start of the level), through timers, and through its effects' callbacks; a change of state
// starts the effects whose condition now holds. Items are read from the "[ACTIVE_ITEM]"
// sections of the level and environment descriptions, resolved against the placed accessories
// once the environment is loaded, and updated every frame of the run.
//
// An item's block: its name, its initial state, a spare value, then keys whose values stand one
// a line ("<EFFECT>", "<TRIGGER>", "<EDGE_TRIGGER>", "<TIMER>", "<RANDOM_TIMER>", "<ACTIVATE>",
// "<DATA>", "<AI_ATTRACTION>"). Records come from fixed pools, so the update allocates nothing.
// Main thread only.
#pragma once

#include <cstdint>

struct bzLump;
struct bzMaterial;
struct bzPhysContactLink;
struct bzPhysLimit;
struct bzSoundInstance;
struct bzSoundSet;
struct BZDObject;
struct GameTextLines;
struct ActiveItem;

constexpr int32_t ACTIVE_ITEM_MAX = 32;
constexpr int32_t ACTIVE_TRIGGER_MAX = 128;
constexpr int32_t ACTIVE_EFFECT_MAX = 128;
constexpr int32_t ACTIVE_TIMER_MAX = 64;
constexpr int32_t ACTIVE_EDGE_SLOTS = 8;
constexpr int32_t ACTIVE_ACTIVATION_MAX = 32;
constexpr int32_t ACTIVE_ATTRACTION_MAX = 32;
constexpr int32_t ACTIVE_NAME_SIZE = 32;
constexpr float ACTIVE_EDGE_GAP = 0.075f; // an edge slot fires again only after this long

enum ActiveTriggerKind : int32_t
{
    ACTIVE_TRIGGER_NONE = -1, // a keyword that is none of the ten
    ACTIVE_TRIGGER_MATERIAL = 0,
    ACTIVE_TRIGGER_SPINNER = 1,
    ACTIVE_TRIGGER_SNAP = 2,
    ACTIVE_TRIGGER_PRESSURE_PAD = 3,
    ACTIVE_TRIGGER_IMPACT = 4,
    ACTIVE_TRIGGER_LIMIT = 5,
    ACTIVE_TRIGGER_CROSS_STATE = 6,
    ACTIVE_TRIGGER_START_LEVEL = 7,
    ACTIVE_TRIGGER_START_RACE = 8,
    ACTIVE_TRIGGER_VISIBLE = 9,
};

// Pressure-pad tests.
enum : int32_t
{
    ACTIVE_PAD_ABOVE = 0,
    ACTIVE_PAD_BELOW = 1,
    ACTIVE_PAD_BETWEEN = 2,
};

// The accessory's lump flag of a snapped accessory.
constexpr uint16_t ACTIVE_SNAPPED_FLAG = 0x8;

typedef uint32_t (*ActiveEffectCallback)(bzLump *lump, uint32_t oldState, uint32_t state,
                                         ActiveItem *item);
// An activation binding's call: on 1 when the accessory's body wakes, 0 when it rests.
typedef void (*ActiveActivationCallback)(bzLump *lump, ActiveItem *item, int32_t on);
// A limit trigger's check: the accessory lump, its body, the joint limit it reached and the
// default answer; 1 for the upper end, 2 for the lower, 0 for neither.
typedef int32_t (*ActiveCheckCallback)(bzLump *lump, BZDObject *body, bzPhysLimit *limit,
                                       int32_t defaultResult);

struct ActiveItemEffect
{
    int32_t kind; // 1 sound, 0 callback
    uint32_t mask, value;
    char accessory[ACTIVE_NAME_SIZE];
    bzLump *lump;
    char sound[ACTIVE_NAME_SIZE];
    uint32_t soundFlags;      // bit 0: played without a position
    bzSoundSet *soundSet;     // loaded by ActiveItems_Load ("DATA\sounds\<sound>"), one reference
    bzSoundInstance *playing; // the sound while it plays; cleared when it ends
    ActiveEffectCallback callback;
    ActiveItemEffect *next;
};

struct ActiveItemTrigger
{
    uint32_t mask, value, andMask, orMask;
    int32_t pending;
    int32_t edgeSlot; // -1 for "<TRIGGER>"
    int32_t fired;
    int32_t once; // a start-of-level trigger that has fired
    int32_t kind; // ActiveTriggerKind
    char name[ACTIVE_NAME_SIZE];
    void *object; // the lump, material or item resolved from the name
    float parameters[3];
    int32_t padTest;                // ACTIVE_PAD_*
    uint32_t crossMask, crossValue; // the other item's state test
    ActiveCheckCallback check;      // a limit trigger's, or null for "DEFAULT"
    ActiveItemTrigger *next;
};

struct ActiveItemTimer
{
    uint32_t mask, value;
    float period, range, accumulated;
    uint32_t andMask, orMask;
    ActiveItemTimer *next;
};

struct ActiveItem
{
    char name[ACTIVE_NAME_SIZE];
    uint32_t state;
    uint32_t spare;
    float data[4];
    ActiveItem *next;
    ActiveItemEffect *effects;
    ActiveItemTrigger *triggers;
    ActiveItemTimer *timers;
    float edgeSlots[ACTIVE_EDGE_SLOTS];
    void *hitter;
    int32_t updates; // frames updated
    // "<ACTIVATE>": the callback that hears the waking and resting of the bodies of the
    // accessories bound to the item (the level's activation list).
    ActiveActivationCallback activate;
    bzPhysContactLink *drive; // the push that ActiveItems_DriveJoint keeps on the body, or null
    BZDObject *driveBody;     // the body holding it
};

// An "<ACTIVATE>" binding of the level: the accessory whose body's waking and resting the item
// hears.
struct ActiveItemActivation
{
    char accessory[ACTIVE_NAME_SIZE];
    bzLump *lump; // resolved by ActiveItems_Load
    ActiveItem *item;
    ActiveItemActivation *next;
};

// An "<AI_ATTRACTION>" of the level: a place by an accessory (its position plus the offset,
// resolved by ActiveItems_Load) that holds while the item's state passes the mask and value,
// with the four numbers and the word that follow it in the file.
struct ActiveItemAttraction
{
    char accessory[ACTIVE_NAME_SIZE];
    bzLump *lump;
    ActiveItem *item;
    float offset[3];
    float position[3];
    uint32_t mask, value;
    float values[4];
    uint32_t word;
    ActiveItemAttraction *next;
};

struct ActiveEffectRow
{
    const char *name;
    ActiveEffectCallback function;
};
struct ActiveActivationRow
{
    const char *name;
    ActiveActivationCallback function;
};
struct ActiveCheckRow
{
    const char *name;
    ActiveCheckCallback function;
};
constexpr int32_t ACTIVE_EFFECT_CALLBACKS = 5;
constexpr int32_t ACTIVE_ACTIVATION_CALLBACKS = 2;
constexpr int32_t ACTIVE_CHECK_CALLBACKS = 1;

// The callbacks an item's file names, in three tables of rows {name, function}, each looked up
// by the exact name: the effect callbacks ("RELEASE", "MAKE_SOLID", "JOINT_MOVE", "ITEM_SNAP",
// "ITEM_SWING"), the activation callbacks ("JOINT_ACTIVATE", "JOINT_ACTIVATE_NON_SOLID") and the
// check callbacks ("CHECK_JOINT_STATE"). A test may put its own functions in the rows.
struct ActiveItemCallbackTable
{
    ActiveEffectRow effects[ACTIVE_EFFECT_CALLBACKS];
    ActiveActivationRow activations[ACTIVE_ACTIVATION_CALLBACKS];
    ActiveCheckRow checks[ACTIVE_CHECK_CALLBACKS];
};

// An impact or limit trigger entered in the level's list of its kind, so that the physics
// callbacks find the triggers of a lump without walking every item.
struct ActiveTriggerLink
{
    ActiveItemTrigger *trigger;
    ActiveItem *item;
    ActiveTriggerLink *next;
};

struct ActiveItemsState
{
    ActiveItem items[ACTIVE_ITEM_MAX];
    ActiveItemTrigger triggers[ACTIVE_TRIGGER_MAX];
    ActiveItemEffect effects[ACTIVE_EFFECT_MAX];
    ActiveItemTimer timers[ACTIVE_TIMER_MAX];
    ActiveItemActivation activationPool[ACTIVE_ACTIVATION_MAX];
    ActiveItemAttraction attractionPool[ACTIVE_ATTRACTION_MAX];
    ActiveTriggerLink triggerLinks[ACTIVE_TRIGGER_MAX];
    int32_t itemCount, triggerCount, effectCount, timerCount;
    int32_t activationCount, attractionCount, triggerLinkCount;
    ActiveItem *list; // newest first
    // The level's activation bindings and attractions, newest first.
    ActiveItemActivation *activations;
    ActiveItemAttraction *attractions;
    // The level's impact triggers and limit triggers with their items, newest first.
    ActiveTriggerLink *impactTriggers;
    ActiveTriggerLink *limitTriggers;
    uint32_t random; // the timers' draws
    ActiveItemCallbackTable callbacks;
};
extern ActiveItemsState gActiveItems;

// Forgets every item (the level goes), its sounds stopped and their sets released, and starts
// the timers' draws from the value.
void ActiveItems_Clear(uint32_t randomStart);
// Reads every "[ACTIVE_ITEM]" section of a description's lines.
void ActiveItems_ParseLines(const GameTextLines *lines);
// Resolves the items' names against the placed accessories, the materials and the items, and
// loads the sound effects' sets ("Couldn't load sound").
void ActiveItems_Load();
// One frame: each item's triggers, timers, then effects.
void ActiveItems_UpdateAll(float frameTime, float time);
// A hit of a strength on an accessory lump: its impact triggers whose least strength is at most
// the strength become pending; the item keeps the first hitter.
void ActiveItems_ImpactTrigger(bzLump *lump, float strength, void *hitter);
// The pool woke (on 1) or took back (0) the body of an accessory lump: the item of every
// activation binding of the lump hears it.
void ActiveItems_Activated(bzLump *lump, int32_t on);
// 1 when a spinner's angular velocity w (the body's frame) reaches a threshold on some axis:
// w >= t for a positive threshold, w <= t for a negative one; a zero threshold never fires.
int32_t ActiveItems_SpinnerFires(const float w[3], const float thresholds[3]);
// Where a body stands on its slider: the fraction of the way from the lower to the upper end
// of the first slide range of its world joint, measured at the joint's anchor; 0 and 0 out
// without a body, a world joint, a slide range or a range of any length.
int32_t ActiveItems_SliderFraction(const BZDObject *body, float *fraction);
// 1 when a pressure pad's fraction f passes its test against p1 (and p2 for BETWEEN).
int32_t ActiveItems_PadFires(int32_t test, float f, float p1, float p2);
// The item of that name, or null.
ActiveItem *ActiveItems_Find(const char *name);

// Drives the accessory's body along its joint: the previous drive removed, the body made
// movable, and a lasting push of the item's data direction (negated unless state bit 1 is
// set) added, kept as the item's drive; at the joint's child anchor for a joint whose state
// word is 0x302. Nothing without a body.
void ActiveItems_DriveJoint(ActiveItem *item, bzLump *lump, uint32_t state);
// Takes the item's drive off its body.
void ActiveItems_RemoveDrive(ActiveItem *item);
// How far a body stands from where its joint holds it: on a slider, the smaller distance to
// either end of its slide range; on a hinge with a cone limit, how far (x 100) the body's axis
// stands past the cone; 0 without a world joint or a limit.
float ActiveItems_JointTravel(const BZDObject *body);
// A joint whose drive pushes at its child anchor (linear mode 2, angular mode 3: a slider).
constexpr uint16_t ACTIVE_DRIVE_AT_POINT_JOINT = 0x302;
// The angular mode of a hinge.
constexpr int32_t ACTIVE_HINGE_MODE = 2;
// A "MAKE_SOLID" body comes to rest only this many contact distances from its joint's hold.
constexpr float ACTIVE_SOLID_TRAVEL = 5.0f;
// A joint limit of an accessory's body was reached: each limit trigger bound to the lump asks
// its check (or takes the default answer) and becomes pending when the answer is 1 for an
// "UPPER" trigger or another non-zero answer for a "LOWER" one. The triggers set pending.
int32_t ActiveItems_ContactTrigger(bzLump *lump, BZDObject *body, bzPhysLimit *limit,
                                   int32_t defaultResult);
// "CHECK_JOINT_STATE": on a cone limit of a hinge, 1 or 2 by the side of the hinge the body's
// axis passed the limit's axis on (the sign of their cross product along the hinge); on a
// slide range the default answer; else 0.
int32_t ActiveItems_CheckJointState(bzLump *lump, BZDObject *body, bzPhysLimit *limit,
                                    int32_t defaultResult);
