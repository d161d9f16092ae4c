// The game's set-up of the physics world, done once at start-up (gravity, the contact
// callback, the dynamics root's collision parameters, the shape-test tolerances and tuning),
// the dispatcher that turns the physics' contacts into game reactions (a sound cue and the
// script's timed codes, an accessory hit, a rag-doll start), and the console switch
// "PhysicsEdges".
//
// The mechanics world (its gravity through the medium, its contact callback, the root
// object's collision parameters) and the physics' contact record belong to the dynamics
// layer; they are reached through the world table below, whose empty slots are skipped, and
// the dispatcher reads each record through the table's reader. The reactions are the sound,
// scripting, accessory and rag-doll modules' and are reached through the reactions table.
#pragma once

#include "dynamics/Dynamics.h"
#include "maths/Types.h"

#include <cstdint>

struct BZDObject;
struct bzLump;
struct bzPhysRow;

// Contact kinds of a body (the low byte of its contact-kind word).
enum : int32_t
{
    GAME_CONTACT_NONE = 0,
    GAME_CONTACT_CUE = 1,       // a sound cue with script codes
    GAME_CONTACT_ACCESSORY = 2, // an accessory is hit
    GAME_CONTACT_CHARACTER = 4, // a character starts its rag-doll
};

constexpr int32_t GAME_CONTACT_BUFFER_CONTACTS = 500;
constexpr int32_t GAME_CONTACT_BUFFER_ENTRY = 68; // bytes
constexpr float GAME_GRAVITY = 10.0f;             // downwards
constexpr uint32_t GAME_ROOT_PARAMETER_56 = 0x80000000u;
constexpr float GAME_PHYSICS_FLOAT_TUNING = 700.0f;
constexpr int32_t GAME_PHYSICS_INT_TUNING = 3;

// What the dispatcher needs of one physics contact record.
struct GamePhysicsContact
{
    float strength; // 0: not a contact
    BZDObject *body[2];
    bzV3 point;      // world co-ordinates
    bzV3 localPoint; // in the second body's frame
    bzV3 normal;     // the first vector
    bzV3 second;     // the second body's vector
    void *data[2];   // the bodies' contact data blocks
    uint32_t value;
    uint32_t extra;
    uint32_t otherSideValue; // the value seen from the second body
    uint32_t flags;
    // The bodies' velocities when the contact was found (before its impulse acted), m/s.
    bzV3 velocity[2];
};

// The event handed to the reactions, 29 words, built per contact and body.
struct GameContactEvent
{
    int32_t otherHasKind;  // 1
    BZDObject *self;       // 2
    BZDObject *other;      // 3 (null for a one-body contact)
    int32_t selfKind;      // 4
    int32_t otherKind;     // 5
    int32_t selfCue;       // 6
    int32_t otherCue;      // 7
    float workingStrength; // 8
    float strength;        // 9
    bzV3 point;            // 10-12
    bzV3 localPoint;       // 13-15
    bzV3 first;            // 16-18
    bzV3 second;           // 19-21
    void *selfData;        // 22
    void *otherData;       // 23
    uint32_t value;        // 24
    uint32_t extra;        // 25
    uint32_t otherValue;   // 26
    uint32_t valueAgain;   // 27
    void *firstSecondData; // 28
    uint32_t flags;        // 29
    // Beyond the 29 words: the event time, and this and the other body's velocities when the
    // contact was found (zero for no other body).
    float time;
    bzV3 selfVelocity;
    bzV3 otherVelocity;
};

// The dynamics layer's side: the world, the root object and the contact records.
struct GamePhysicsWorld
{
    // Installs the contact callback of the current mechanics world.
    void (*setContactCallback)(void (*callback)(int32_t count, const void *records));
    // The medium's gravity, downwards (m/s^2).
    void (*setGravity)(float gravity);
    // A collision parameter of the dynamics root object, and whether it has a contact buffer.
    void (*setRootParameter)(int32_t n, uintptr_t value);
    int32_t (*rootHasContactBuffer)();
    // The physics' float tuning value.
    void (*setFloatTuning)(float value);
    // Record i of the callback's records read into the game's view.
    void (*readContact)(const void *records, int32_t i, GamePhysicsContact *out);
    // Of a body: 1 when it belongs to the current world; its contact-kind word, cue word and
    // contact value; its second data block; its matrix.
    int32_t (*inCurrentWorld)(const BZDObject *body);
    uint32_t (*contactKindWord)(const BZDObject *body);
    int32_t (*cueWord)(const BZDObject *body);
    uint32_t (*contactValue)(const BZDObject *body);
    void *(*secondData)(const BZDObject *body);
    const bzM34 *(*matrix)(const BZDObject *body);
    // Gives the model lumps of a tree line lumps of their edges (lumps bound to the dynamics or
    // to a pooled object get none).
    void (*addEdgeLines)(bzLump *root);
};

// The reactions of the other game modules.
struct GameContactReactions
{
    void (*playCue)(int32_t cue, const GameContactEvent *event);
    void (*postScriptCodes)(const GameContactEvent *event, float time);
    void (*hitAccessory)(const GameContactEvent *event);
    void (*startRagdoll)(const GameContactEvent *event);
};

// The mechanics' contacts wait here from the physics step that found them until the game
// frame dispatches them after the mechanics frame: the reactions make and free bodies, which
// must not happen inside a step.
struct GameContactQueue
{
    GamePhysicsContact entries[GAME_CONTACT_BUFFER_CONTACTS];
    int32_t count;
    int32_t dropped; // contacts that found the queue full
};

struct GamePhysicsHooks
{
    GamePhysicsWorld world;
    GameContactReactions reactions;
    // The installed contact callback and the queue the mechanics' contact hook fills.
    void (*contactCallback)(int32_t count, const void *records);
    GameContactQueue queue;
    // The contact buffer made for the root object: a header whose first word is the capacity,
    // then the entries.
    uint8_t *contactBuffer;
    int32_t edgesBuilt;
    // The time of a contact event, seconds; the game's own unless a test sets one.
    float (*eventTime)();
};

extern GamePhysicsHooks gGamePhysicsHooks;

void Game_SetupPhysicsHooks();
// The world table over the real mechanics; Game_SetupPhysicsHooks fills the empty slots of
// gGamePhysicsHooks.world from it, and the empty reactions from the game's
// (game/world/ContactReactions.h).
extern const GamePhysicsWorld gGameMechanicsWorld;
// The mechanics' contact hook: queues the contact rows of a step that touch a body with a
// contact kind or a cue (the physics' rows in their owners' terms). Returns 0.
int32_t Game_QueueContactRows(bzPhysRow *rows, int32_t count);
// Hands the queued contacts to the installed contact callback and empties the queue; the game
// frame calls it after the mechanics frame.
void Game_DispatchQueuedContacts();
// Gives the lump's body its contact kind, cue, value and data block; 0 without a body.
int32_t Game_SetContactKind(bzLump *lump, int32_t kind, int32_t cue, void *data);
// The physics world's contact callback.
void Game_DispatchContacts(int32_t count, const void *contacts);
// The event of contact c seen from body side (0 the first, 1 the second).
void Game_BuildContactEvent(const GamePhysicsContact *c, int32_t side, GameContactEvent *out);
// The console command "PhysicsEdges"; 0.
int32_t Game_ShowPhysicsEdges(int32_t argc, char **argv);
// Frees the contact buffer (shut-down).
void Game_FreePhysicsHooks();
// Makes the lump's body collide with the faces of the level's world: its collision cache
// gathers them into a list of that capacity from the box round the body (minimum x, y, z, then
// maximum x, y, z, in the body's frame). 1 when linked; 0 without a body or a level.
int32_t Game_CollideWithLevel(bzLump *lump, int32_t capacity, const float box[6]);
// The same for every body of the dynamic-object pool (and each clone of its template's child
// bodies) while the pool holds them, so that a body it hands out collides with the level from
// the start and takes nothing from the heap for it then. 1 when every body did; 0 without the
// pool or a level.
int32_t Game_PoolCollidesWithLevel(uint32_t pool, int32_t capacity, const float box[6]);
// After pools are made (as a level loads): the mechanics makes room among the bodies it knows
// for every body of every pool out at once, so that a pool handing bodies out in a frame takes
// nothing from the heap for that. 1, or 0 without memory.
int32_t Game_ReservePoolBodies();
// Links a call to the lump's body that runs before each physics step whatever the lump's view
// flags (the frame event's gate holds back other links). The handler table of the call is made
// on first need into *table (the caller frees it). The link, or null without a mechanics
// element or a table.
bzDynLink *Game_LinkBeforePhysics(bzLump *lump, bzDynLinkHandlers **table, bzDynLinkCall call);
// The handler table of such a call, made into *table when it holds none (as a level loads, so
// that linking the call later takes nothing from the heap); the table, or null.
bzDynLinkHandlers *Game_MakeBeforePhysicsTable(bzDynLinkHandlers **table, bzDynLinkCall call);
