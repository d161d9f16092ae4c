// Joint limits and the limit weakness call back. Each iteration of the step, after the contacts
// are gathered, every limit of every body of the ring being solved is checked and one pushing
// row is added for each limit the bodies crossed during the step. After the solve a limit's
// weakness call back is asked about any limit row whose force passed its threshold: leave it,
// cap the whole solution so the row carries exactly the threshold, or cap it and have the
// tree's joint rows rebuilt.
//
// Kinds checked: the cone, the slide range and the tether (two bodies and world), the twist (two
// bodies; on a world joint it adds no row), and for world joints the slide from the anchor and
// the world box.
//
// The twist (kind 2) holds the turn of the body about an axis against its partner's:
// vectors[0] is the axis in the body's frame, vectors[1] the same axis in the partner's frame,
// value1 the cosine of the largest twist either way. Each frame measures the twist by a
// reference across its axis: the frame's unit axis least aligned with the axis (x before y
// before z on a tie) made perpendicular to it. The body's reference is carried onto the
// partner's axis by the shortest rotation between the two axes, and the twist is the angle from
// it to the partner's reference; so a pure swing of the axis twists nothing, and two frames
// whose local axes and references agree are untwisted where they coincide.
#pragma once

#include "physics/body/Body.h"
#include "physics/body/Joint.h"
#include "physics/constraints/ConstraintRow.h"

#include <cstdint>

struct bzPhysLimit;

// The weakness call back: (ownerA, ownerB or null, limit, threshold, force) answers
// BZ_PHYS_CB_NOTHING (leave it), BZ_PHYS_CB_DEFAULT (cap) or BZ_PHYS_CB_BROKE (cap and rebuild
// the tree's joint rows).
typedef int32_t (*bzPhysLimitWeakness)(void *ownerA, void *ownerB, bzPhysLimit *limit,
                                       float threshold, float force);
// Called when the limit is hit: (owner, null, limit, side); side 0 for a cone, 1 for the upper
// end of a slide range (past value1, its maximum) and 2 for the lower (past value2). The ends
// are named by the values they are measured from: the range's makers give value1 as the
// maximum and value2 as the minimum, and the game's limit triggers hear 1 as the upper end.
typedef void (*bzPhysLimitHit)(void *owner, void *unused, bzPhysLimit *limit, int32_t side);

enum : uint32_t
{
    BZ_LIMIT_NONE = 0,
    BZ_LIMIT_CONE = 1,
    BZ_LIMIT_TWIST = 2,
    BZ_LIMIT_SLIDE_RANGE = 11,
    BZ_LIMIT_WORLD_BOX = 13,
    BZ_LIMIT_TETHER = 14,
    BZ_LIMIT_SLIDE_FROM_ANCHOR = 15,
    BZ_LIMIT_REMOVED = 0xFFFFFFFFu,
};

// The limit record, made by the dynamics joints (dynamics/Joints.h, its bzJointLimit) in that
// record's order; the limit-hit call back and the weakness threshold are the physics' own,
// after it. The kind is the record's i32, read unsigned: -1 (BZ_LIMIT_REMOVED) marks a record
// that was removed.
struct bzPhysLimit
{
    uint32_t kind;
    BZDJoint *joint;   // the owning joint
    bzPhysLimit *next; // the next limit of the same joint
    float value1; // cone, twist: cosine of the half angle; slide: upper offset; tether: distance
    float value2; // slide: lower offset; tether: the squared distance
    bzPhysLimitWeakness weakness; // the limit's handler
    const char *handlerName;      // the handler's name while it is null (the text format's)
    bzV3 vectors[2]; // cone: the body's axis and the limit axis; twist: the axis in the body's
                     // and in the partner's frame; box: lower and upper corner;
                     // tether: body point and world point; slide range: [1] the slide axis;
                     // slide from the anchor: [0] the slide axis
    // Force threshold of the weakness call back: the record's float, which the joint text
    // gives (the joint operations leave it, a breakable joint's maker sets it). It is the only
    // float of the record after the vectors, and nothing else writes a limit's threshold; a
    // threshold held apart from it stayed 0, so that a weak limit gave way at its first push.
    float threshold;
    bzV3 secondaryAxes[2]; // twist: the secondary axis in the body's and the partner's frame
    // The physics' own.
    bzPhysLimitHit onLimit;
};

// What the step does for a body of the ring whose limits added rows while its mode word is
// BZ_PHYS_MODE_PAIR_CALLBACK: the body's contact call-back handling (its pair call back, asked
// with no partner, and its top stamped for gathering), as for its world contacts.
using bzPhysLimitRowsHandler = void (*)(void *user, BZDObject *body);

// Adds the rows of the limits crossed by the bodies of the ring from first (and their subtrees)
// to rows, which holds count rows and room for capacity; returns the new count. A body with
// BZ_PHYS_NO_LIMITS is passed by. When a ring body of mode BZ_PHYS_MODE_PAIR_CALLBACK added
// rows (its own or its subtree's), onRows (when given) is called with user and the body.
int32_t bz_Phys_DetectLimits(BZDObject *first, bzPhysRow *rows, int32_t count, int32_t capacity,
                             bzPhysLimitRowsHandler onRows = nullptr, void *user = nullptr);
// The limits of every body of the sibling list from first and of their descendants, depth first
// in sibling order (a body, then its subtree, then its next sibling), while the count is below
// the capacity; returns the new count. A body with BZ_PHYS_NO_LIMITS is passed by, its subtree
// is not.
int32_t bz_Phys_DetectLimitsInSubtree(BZDObject *first, bzPhysRow *rows, int32_t count,
                                      int32_t capacity);
// The limits of one body: its joint to its parent (unless welded), its second joint and its
// world joint, each chain in order, while the count is below the capacity.
int32_t bz_Phys_DetectBodyLimits(BZDObject *body, bzPhysRow *rows, int32_t count, int32_t capacity);
// One limit of a joint between the body and its partner (null: the world joint). A limit of an
// unknown kind reports physics error 8 once (one mark for joint limits, one for world limits)
// and adds no row. Returns the new count. The joint whose chain holds the limit comes with it:
// the cone's and the twist's rows run through that joint's anchors, and the slide ranges measure
// from them. The caller walks that joint's chain and so holds it; the limit's own link to its
// joint is the dynamics joints' field, which a limit made elsewhere leaves unset, and a body's
// partner alone does not name the joint when the partner is both parent and second partner.
int32_t bz_Phys_DetectJointLimit(BZDObject *body, BZDObject *partner, BZDJoint *joint,
                                 bzPhysLimit *limit, bzPhysRow *rows, int32_t count);

// 1 when the twist of frame a against frame b about the axes (axisA in a's frame, axisB in b's;
// need not be unit) is beyond the limit: the cosine of the twist below cosineLimit. Axes less than
// 0.99 from opposite are aligned through their bisector; nearly opposite ones through a's
// reference, which gives a defined answer.
int32_t bz_Phys_TwistBeyond(const bzM34 *a, const bzM34 *b, const bzV3 *axisA, const bzV3 *axisB,
                            float cosineLimit);

// After a solve: each limit row with a weakness call back (types 97 and 33) whose force
// forces[first + i] passes its threshold (strictly) is put to the call back; a cap scales
// forces[0..first + rowCount - 1] by threshold / force. Returns 1 when it capped, else 0.
int32_t bz_Phys_LimitWeakness(float *forces, bzPhysRow *const *rows, int32_t rowCount,
                              int32_t first);

// Set when a limit with a weakness call back was checked or examined; the tree solve runs the
// weakness pass only while it is set.
int32_t bz_Phys_LimitWeaknessSeen();
// Clears the switch and the once-only error marks.
void bz_Phys_ResetLimits();
