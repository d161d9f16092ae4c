// The joint record of the dynamics joints, which the dynamics layer owns and the physics reads:
// the fields of a joint between a child body and its parent (or the world), in record order.
// Its first 16-bit word is the joint's kind and also its row-count word (physics/
// ConstraintRow.h, bz_JointRowCount).
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzPhysLimit;

// The weakness record of a joint, made by the dynamics joints (dynamics/Joints.h, its
// bzJointWeakness) on first use, in that record's order: the first weakness is the linear
// (force) one, the second the angular (limit, torque) one. Handlers are the weakness call
// backs of physics/constraints/JointWeakness.h; a negative threshold is inert. The accumulated
// impulses are the physics' own, beside the record.
// The words are not those of a record of 32-bit words: the handlers are pointers, the text
// format keeps each handler's name beside it and the angular handler a saved copy, so the
// angular call back is found by its field, not as the record's ninth word. The two vectors the
// text format gives are kept as read (it writes them back), so the impulses are accumulated in
// fields of their own and cleared there when the joint's rows are built.
struct bzPhysJointWeakness
{
    float linearThreshold;  // of the linear rows (type 33)
    void (*linear)();       // first handler: the linear weakness call back, or null
    const char *linearName; // the handler's name while it is null (the text format's)
    bzV3 linearVector;      // kept by the text format
    float angularThreshold; // of the limit rows (type 97)
    void (*angular)();      // second handler: the angular (limit) weakness call back, or null
    void (*savedAngular)(); // the second handler while it is switched off
    const char *angularName;
    bzV3 angularVector;
    // The physics' own.
    bzV3 linearImpulse; // accumulated, cleared when the joint's rows are built
    bzV3 angularImpulse;
};

// The joint record, in the dynamics joints' order (dynamics/Joints.h names its fields as
// body A, the carrier, and partner B). The physics' names of the shared fields:
//   state word (linear mode low byte, angular mode high)   kind
//   float kept by the text format                          textValue
//   limit list, weakness                                   limits, weakness
//   pivot in A's frame, pivot in B's frame (world: world)  childAnchor, parentAnchor
//   first and second constrained directions                linearAxis[0..1]
//   first and second constrained axes                      angularAxis[0..1]
//   hinge axis in B's frame                                parentHingeAxis
//   free direction in A's frame (the hinge axis in A)      childHingeAxis
// A coupled joint (BZ_JOINT_COUPLED) holds its anchors along the hinge axes, one in each frame.
// The flags are the physics' own, after them.
struct BZDJoint
{
    uint16_t kind;       // low byte the linear kind (0-3), high byte the angular kind (0-4)
    float textValue;     // kept by the text format; neither the joints nor the physics read it
    bzPhysLimit *limits; // the joint's chain of limits (physics/constraints/JointLimits.h), or null
    bzPhysJointWeakness *weakness;
    bzV3 childAnchor;     // anchor point on the child, child frame
    bzV3 parentAnchor;    // anchor point on the parent, parent frame (a world joint: world)
    bzV3 linearAxis[2];   // first and second linear axes
    bzV3 angularAxis[2];  // first and second angular axes
    bzV3 parentHingeAxis; // hinge axis of the parent, parent frame
    bzV3 childHingeAxis;  // hinge axis of the child, child frame
    // The physics' own.
    uint8_t flags; // BZ_JOINT_AXIS_IN_BODY
};

// Joint flags: a world joint's axes are given in the body's frame, not the world's. Set by
// whoever makes such a joint; the dynamics' joint makers and the joint text give world joints'
// axes in the world's frame, so nothing in the engine or the game sets it, and those joints'
// axes are turned into the body's frame at each step.
constexpr uint8_t BZ_JOINT_AXIS_IN_BODY = 0x1;

// Kind words with a meaning of their own.
enum : uint16_t
{
    BZ_JOINT_COUPLED = 0x0402, // a coupled joint: solved apart from the rows (no row of its own)
    BZ_JOINT_DEMOTED = 0x0203, // a coupled joint turned ordinary: three linear, two angular rows
};
