// The dynamics object of a lump, which the physics calls a body: the record the dynamics
// controller owns and the physics reads and writes, field by field in the order of the record,
// under the names every part of the physics uses.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzForm;
struct bzDynCollisionCache;
struct bzPhysContact;
struct bzPhysContactLink;
struct bzPhysTreeStep;
struct BZDJoint;
struct BZDObject;
struct bzLump;
struct bzMechWorld;
struct bzDynPossession;

// A call back of the physics; each caller casts it to the form its part gives it.
typedef void (*bzPhysCallBack)();
// The sliding call back: own owner, other owner or null, world surface or null, friction impulse,
// slip speed, normal impulse, direction, own contact point, the other's contact point or null.
typedef void (*bzPhysSlidingCallBack)(void *owner, void *otherOwner, void *surface,
                                      float frictionImpulse, float slipSpeed, float normalImpulse,
                                      const bzV3 *direction, const bzV3 *point,
                                      const bzV3 *otherPoint);

// Mechanics flags of a body.
enum : uint32_t
{
    BZ_MECH_NEVER_SLEEP = 0x800,
};
// Parameter-set mask bits.
enum : uint32_t
{
    BZ_BODY_FLOOR_VELOCITY = 0x2000, // a floor velocity is present
    BZ_BODY_CAR_STEPPED = 0x10000,   // set by the car step
};
// The world-constraint kind the world collision skips unless bit 0 of the second flags is set.
constexpr uint16_t BZ_PHYS_SPECIAL_CONSTRAINT = 0x303;
// Sleep byte: the body is quiet.
constexpr uint8_t BZ_PHYS_SLEEP_QUIET = 0x2;

struct BZDObject
{
    void *owner; // the element or lump passed to every call back
    float mass;
    float density;
    bzForm *form;
    bzV3 linearVelocity;       // world frame
    bzV3 angularVelocity;      // body frame
    bzV3 savedAngularVelocity; // the value at the start of the step's current pass
    bzV3 centreOfMass;         // body frame
    bzV3 worldCentreOfMass;
    bzV3 principalMoments;
    float inertiaScale; // 1.0
    bzM34 startTransform;
    bzM34 *transform; // the lump's current transform
    uint32_t mechanicsFlags;
    uint32_t collisionMask; // changed-attribute bits are ORed in
    uint32_t parameterMask;
    int32_t substance;              // default substance slot
    bzPhysContact *forceList;       // one-shot entries (physics/body/BodyContact.h)
    bzPhysContactLink *contactList; // timed entries (physics/body/BodyContact.h)
    bzV3 frameStartLinearVelocity;
    bzV3 frameStartAngularVelocity;
    // Kept by the program above the physics (the dynamics' medium keeps its weight and drag
    // contacts here); spared by loose-contact removal.
    bzPhysContactLink *specialContacts[3];
    float contactSpeedScale; // 1.0 at preparation
    // The gather stamp has one meaning for every module: 0 = due to gather (not yet gathered in
    // this step, or stamped for gathering again since); any other value = the iteration in which
    // the step's gathering gathered the body. Only the gathering writes an iteration.
    uint16_t gatherStamp;
    // Only ever 0: written as 0 at preparation and where a chain is stamped for gathering again,
    // never set to an iteration. A body's due state is its gather stamp alone, and the gathering
    // tests each body pair once by its own order (step/ContactGather.cpp); an iteration kept
    // here would let the broad phase's stamp test, which with 0 lets every pair through, drop a
    // pair that the other body left to this one (contacts/BroadPhase.cpp).
    uint16_t contactStamp;
    float proximityRadius; // 0 = none
    uint8_t asleep;
    uint8_t stuck; // stuck on the world
    uint8_t busy;
    uint32_t mode; // 0, 1 or 2 (BZ_PHYS_MODE_PAIR_CALLBACK)
    bzV3 slideOrigin;
    bzBox bodyBox;
    bzBox treeBox;
    bzBox altTreeBox;
    bzBox localBounds;
    float radius;
    float radiusSquared;
    bzDynCollisionCache *collisionCache;
    // What the collision code keeps on the body.
    uint32_t collisionState;   // BZ_BODY_* of collision/CollisionContact.h
    uint8_t worldIntersecting; // the last world collision found the body inside the world
    bzV3 floorVelocity[2];
    float verticalGravity; // read by the car's down force
    BZDJoint *parentJoint; // kind byte 2 or 4: one free axis
    BZDJoint *worldJoint;
    uint16_t worldConstraintKind;
    BZDObject *secondPartner;
    BZDJoint *secondJoint;
    bzV3 worldAnchor;
    void *jointRows;
    // 32-bit, not 8: a tree's record holds all its joint rows, and a chain of 160 ball-jointed
    // links has 480; a byte would wrap and lose rows (the force solve still takes at most 128).
    int32_t jointRowCount;
    bzPhysCallBack postSolveCallBack;
    bzPhysCallBack pairCallBack;
    bzPhysCallBack worldContactCallBack;
    bzPhysSlidingCallBack slidingCallBack;
    uint32_t physicsFlags; // BZ_PHYS_* (physics/body/PhysSettings.h)
    uint32_t secondFlags;
    uint32_t groupMask;
    uint32_t ignoreMask;

    // What the object lists and checks of the collision step keep on the body
    // (physics/step/PhysObjectLists.h).
    bzV3 pendingLinearVelocity;  // the solver's result, made current after the solve
    bzV3 pendingAngularVelocity; // body frame
    uint32_t pendingStepWord;    // cleared when the pending velocities are made current
    bzV3 velocityChange;         // the solver's velocity change at the contact points
    BZDObject *flatNext;         // link of a flattened body list
    float levelHeight;           // with levelOffset, the level below which faces are marked
    float levelOffset;           // 0: no level

    bzV3 localLinearVelocity; // body frame
    // The body relative to its parent: a welded child's, and a child's whose rotation is locked
    // to its parent's (the mechanics' "Local space to parent space transform").
    bzM34 weldTransform;
    bzV3 weldAngularOffset;  // angular-velocity offset of a welded child
    bzV3 stepLinearVelocity; // copies taken when the body is prepared for the step
    bzV3 stepAngularVelocity;
    bzV3 inversePrincipalMoments;
    float inverseMass;
    int32_t restCounter;
    float previousSpeedSquared[2];
    uint32_t countWord;
    uint8_t quiet;
    uint8_t sleep; // BZ_PHYS_SLEEP_QUIET
    uint8_t wasAsleep;
    uint8_t contactKind; // BZ_PHYS_CONTACT_* of the last solve
    uint8_t savedContactKind;
    uint8_t disturbed;
    uint8_t excluded;
    uint8_t solveGroup; // 0 = not yet taken into a solve in this step
    uint8_t regathered; // times its contacts were gathered again in this step (bounded)
    BZDObject *ring;    // circular list of bodies solved together
    BZDObject *nextSibling;
    BZDObject *firstChild;
    BZDObject *parent;
    BZDObject *top; // represents a welded group
    BZDObject *rootList;
    BZDObject *broadPhase;
    // The deferred-wake list's link, kept apart from the broad phase's: a wake can be asked for
    // while the gathering walks a broad-phase chain (a pair call back, or the wake of a sleeping
    // partner and the wakes its links ask for), and the body it defers may be a candidate of
    // that chain; pushing it, and clearing its link when the wake runs, through the shared link
    // would cut the walk short or lead it into the deferred bodies.
    BZDObject *deferredWake;
    BZDObject *stepList;
    void *coupling;
    bzPhysTreeStep *treeStep;
    int32_t bounceCount;
    void *bounces;
    // The heap block the bounce record array is allocated under, freed with it: the body itself
    // when the body is a heap block of its own (the mechanics sets it), null for a body in a
    // pool's array or its caller's storage, whose array bz_Phys_ForgetBounceRecords frees.
    void *bounceParent;
    uint32_t attributeMask;
    // What the object pair collision keeps on the body.
    BZDObject *linkPartner; // the body the overlap pass last linked it to, or null

    // What the mechanics (the dynamics layer, dynamics/Mechanics.h) keeps on the body beyond
    // the fields above that it shares with the physics; the physics never reads these.
    struct Mechanics
    {
        bzV3 renderAngularVelocity; // extrapolates the render matrix
        bzLump *nextElement;        // next lump of the world's element list or the parent's
        bzLump *firstChild;         // first child element
        bzLump *parent;             // parent element, null at the top
        bzLump **back;              // the word that points at this element
        bzMechWorld *world;         // null when in no world
        bzDynPossession *stepPossession;
        uint32_t possessionMask;
        void *volumeLinks;
        void *mediumParameters;
        uint32_t mediumMode;
        uint32_t mediumForceFlags;
        bzV3 lastWeight;
        uint32_t parameterMask; // bit n: collision parameter n set explicitly
        uint32_t timeStamp;     // mechanics time, ms
        uint8_t broken;
        uint8_t touched;    // the physics' mark, read by the pools; this physics sets it nowhere
        uint32_t lockState; // 0 free, 2 driven to a target this step
        bzBox collisionBox;
        uint32_t sharingBits;  // BZ_MECH_SHARED_*
        uint32_t physicsCount; // the physics' count, read by the pools' rest test; kept at 0
        uint32_t jointFlags;   // bits 1-9: the joint mode bits (dynamics/Joints.h)
        void *springs;         // the body's first spring or damper (dynamics/Springs.h)
        // The application's contact words, read by its contact call back: the contact-kind
        // word (its low byte the kind), the cue word, the contact value and the data block.
        uint32_t contactKind;
        int32_t contactCue;
        uint32_t contactValue;
        void *contactData;
        // Written when a joint lets the body go to a volume (dynamics/JointBreak.h).
        uint32_t releaseState;
        uint32_t releaseValue;
        uint32_t released;
    } mech;
};

// Sets the body's radius and squared radius from its form's box: on each axis the corner
// coordinate with the larger square. A body without a form is left unchanged.
void bz_Phys_SetBoundingRadius(BZDObject *body);

// Marks the body as standing on a moving floor (BZ_BODY_FLOOR_VELOCITY) and gives it the pair
// of floor velocities; with null the pair is taken from the body's parent body (left as it is
// when the body has no parent).
void bz_Dyn_SetFloorVelocity(BZDObject *body, const bzV3 *pair);

// The physics' special body: a fixed body (inverse mass and moments 0, identity transforms)
// that stands for the world where a partner body is needed, with its solve-group byte; a
// dynamic-object pool never takes it back.
extern BZDObject bzgPhysSpecialBody;
// Puts the special body back to its fixed starting state.
void bz_Phys_ResetSpecialBody();
