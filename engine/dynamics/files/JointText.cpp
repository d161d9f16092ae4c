// The joints of the dynamics text: a joint text made into the body's joint, and back.
#include "dynamics/files/JointText.h"

#include "core/Error.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/files/DynText.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/mechanics/Mechanics.h"

#include <deque>
#include <string>

namespace
{
// Names that no callback answers to, kept for as long as the program runs (joints hold them).
// They are the module's own copies, not engine blocks (bz_StrDup): a joint's record may hold
// its name past any one start and shut-down of the dynamics (the engine restarts its memory
// manager at each engine start), and a program that reads joint text and never shuts the
// dynamics down must not lose them; the process's end frees them.
const char *KeepName(const std::string &name)
{
    static std::deque<std::string> names;
    for (const std::string &n : names)
        if (n == name)
            return n.c_str();
    names.push_back(name);
    return names.back().c_str();
}

// The handler of a name, or null with the name kept in *kept ("" and no name: neither).
template <class F> F Resolve(const std::string &name, const char **kept)
{
    *kept = nullptr;
    if (name.empty())
        return nullptr;
    if (bzCallbackFunction f = bz_FindNamedCallback(name.c_str()))
        return reinterpret_cast<F>(f);
    *kept = KeepName(name);
    return nullptr;
}

// A limit's handler: the named handlers in their limit form; another name as the callback
// registered under it.
bzPhysLimitWeakness ResolveLimit(const std::string &name, const char **kept)
{
    if (bzJointLimitHandler h = bz_JointBreak_FindLimitHandler(name.c_str()))
    {
        *kept = nullptr;
        return h;
    }
    return Resolve<bzPhysLimitWeakness>(name, kept);
}

template <class F> std::string NameOf(F handler, const char *kept)
{
    if (handler)
    {
        const char *name = bz_FindCallbackName(reinterpret_cast<bzCallbackFunction>(handler));
        return name ? name : "";
    }
    return kept ? kept : "";
}

} // namespace

int32_t bz_Joint_SetFromText(bzLump *lump, int32_t world, const bzDynJointText *text)
{
    if (!lump || !bz_Mech_Body(lump) || !text)
        return BZ_MECH_NOT_ELEMENT;
    // A joint to the parent is made whether or not the body hangs under its parent yet: a
    // description is read before the body is placed, and the attach keeps the joint.
    BZDJoint *joint = bz_Joint_RecordOf(lump, world);
    if (!joint)
        return BZ_ERROR_NO_MEMORY;
    if (const int32_t status = bz_Joint_RemoveLimitsOf(joint))
        return status;
    joint->kind = text->mode;
    joint->textValue = text->textFloat;
    joint->childAnchor = text->vectors[0];
    joint->parentAnchor = text->vectors[1];
    joint->linearAxis[0] = text->vectors[2];
    joint->linearAxis[1] = text->vectors[3];
    joint->angularAxis[0] = text->vectors[4];
    joint->angularAxis[1] = text->vectors[5];
    joint->parentHingeAxis = text->vectors[6];
    joint->childHingeAxis = text->vectors[7];
    // A rotation locked to the parent keeps the pose the body stands in under it: the text
    // holds no offset. A body not yet under its parent takes its pose when it is attached.
    if (!world && (joint->kind >> 8) == 3 && bz_Mech_Body(lump)->mech.parent)
        if (const int32_t status = bz_Mech_RecordPoseToParent(lump))
            return status;
    // Each limit goes to the head of the list: the last first, so the list keeps the text's
    // record order.
    for (auto it = text->limits.rbegin(); it != text->limits.rend(); ++it)
    {
        bzJointLimit *limit = bz_Joint_AddLimitTo(joint);
        if (!limit)
            return BZ_ERROR_NO_MEMORY;
        limit->kind = static_cast<uint32_t>(it->kind);
        limit->value1 = it->first;
        limit->value2 = it->second;
        limit->vectors[0] = it->vector1;
        limit->vectors[1] = it->vector2;
        limit->threshold = it->textFloat;
        limit->weakness = ResolveLimit(it->handler, &limit->handlerName);
        limit->secondaryAxes[0] = it->vector3;
        limit->secondaryAxes[1] = it->vector4;
    }
    if (!text->hasWeakness)
    {
        bz_Joint_DropWeaknessOf(joint);
        return 0;
    }
    bzJointWeakness *w = bz_Joint_WeaknessOf(joint);
    if (!w)
        return BZ_ERROR_NO_MEMORY;
    w->linear = Resolve<void (*)()>(text->weaknessHandler[0], &w->linearName);
    w->linearVector = text->weaknessVector[0];
    w->linearThreshold = text->weaknessThreshold[0];
    w->angular = Resolve<void (*)()>(text->weaknessHandler[1], &w->angularName);
    w->savedAngular = nullptr;
    w->angularVector = text->weaknessVector[1];
    w->angularThreshold = text->weaknessThreshold[1];
    return 0;
}

int32_t bz_Joint_GetText(bzLump *lump, int32_t world, bzDynJointText *out)
{
    const BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    const BZDJoint *joint = body ? (world ? body->worldJoint : body->parentJoint) : nullptr;
    if (!joint || !out)
        return 0;
    *out = bzDynJointText{};
    out->mode = joint->kind;
    out->textFloat = joint->textValue;
    const bzV3 vectors[8] = {joint->childAnchor,     joint->parentAnchor,   joint->linearAxis[0],
                             joint->linearAxis[1],   joint->angularAxis[0], joint->angularAxis[1],
                             joint->parentHingeAxis, joint->childHingeAxis};
    for (int32_t i = 0; i < 8; ++i)
        out->vectors[i] = vectors[i];
    int32_t guard = 0;
    for (const bzJointLimit *l = joint->limits; l && guard < 4096; l = l->next, ++guard)
    {
        bzDynJointLimitText t;
        t.kind = static_cast<int32_t>(l->kind);
        t.first = l->value1;
        t.second = l->value2;
        t.vector1 = l->vectors[0];
        t.vector2 = l->vectors[1];
        t.textFloat = l->threshold;
        const char *named = bz_JointBreak_LimitHandlerName(l->weakness);
        t.handler = named ? named : NameOf(l->weakness, l->handlerName);
        t.vector3 = l->secondaryAxes[0];
        t.vector4 = l->secondaryAxes[1];
        out->limits.push_back(std::move(t));
    }
    if (const bzJointWeakness *w = joint->weakness)
    {
        out->hasWeakness = true;
        out->weaknessHandler[0] = NameOf(w->linear, w->linearName);
        out->weaknessVector[0] = w->linearVector;
        out->weaknessThreshold[0] = w->linearThreshold;
        out->weaknessHandler[1] = NameOf(w->angular ? w->angular : w->savedAngular, w->angularName);
        out->weaknessVector[1] = w->angularVector;
        out->weaknessThreshold[1] = w->angularThreshold;
    }
    return 1;
}
