// Beyond the basic step: the regathering of contacts within a step (physics/step/Regather.h
// says what for and which tests pin it).
#include "physics/step/Regather.h"

#include "collision/CollisionContact.h"
#include "collision/Shape.h"
#include "maths/Vector.h"
#include "physics/body/BodyKinematics.h"
#include "physics/body/BodyLinks.h"
#include "physics/step/ContactGather.h"
#include "physics/body/PhysSettings.h"

#include <cmath>

namespace
{
constexpr uint8_t kRegatherBudget = BZ_PHYS_REGATHER_BUDGET;

// Whether the rows hold a world contact row of the body.
bool HasWorldRowIn(bzPhysRow *const *rows, int32_t count, const BZDObject *b)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const uint32_t type = rows[i]->type & ~BZ_ROW_OFF;
        if (!rows[i]->bodyB && rows[i]->bodyA == b && type != BZ_ROW_FRICTION &&
            type < BZ_ROW_LINEAR_JOINT)
            return true;
    }
    return false;
}

// A body whose form is one sphere.
bool IsBall(const BZDObject *b)
{
    const bzShape *shape = b->form ? b->form->firstShape : nullptr;
    return shape && !shape->next && shape->kind == BZ_SHAPE_SPHERE;
}

// How fast a change of the body's turn dw (with dv, the change of its velocity; both in its
// frame) drives a corner of its form's box into a face that one of its world rows in the solve
// stands on: the most that dv + dw x r (r the corner from the centre of mass) runs against such
// a row's normal. A box on the floor that a solve turns about its centre (pushed down on one
// side, held up on the other) keeps its centre's speed and sinks with a corner that no row of
// the solve held: a corner that started the step below the face and was rising when the
// contacts were found has none. 0 for a ball, which turns in place, a body without a form, and
// a body with no world row in the solve.
// worldRows: the first of the body's world rows among rows (-1 for none); next[i] the one after
// row i.
float TurnIntoWorld(const BZDObject *b, const bzV3 &dv, const bzV3 &dw, bzPhysRow *const *rows,
                    int32_t worldRows, const int16_t *next)
{
    if (worldRows < 0 || !b->form || IsBall(b))
        return 0.0f;
    const bzBox &box = b->form->bounds;
    bzV3 change[8];
    for (int32_t c = 0; c < 8; ++c)
    {
        // Corner c (bit 0: x, 1: y, 2: z at the box's max), made here in registers.
        const bzV3 r = {((c & 1) ? box.max.x : box.min.x) - b->centreOfMass.x,
                        ((c & 2) ? box.max.y : box.min.y) - b->centreOfMass.y,
                        ((c & 4) ? box.max.z : box.min.z) - b->centreOfMass.z};
        bz_V3_CrossInto(&dw, &r, &change[c]);
        bz_V3_AddInto(&change[c], &dv, &change[c]);
    }
    float most = 0.0f;
    for (int32_t i = worldRows; i >= 0; i = next[i])
    {
        for (const bzV3 &v : change)
            most = std::fmax(most, -bz_V3_Dot(&v, &rows[i]->nA));
    }
    return most;
}

// The most that a change dv, dw (in the body's frame) moves a corner of the body's form's box;
// |dv| for a ball, which turns in place, and for a body without a form.
float CornerSpeed(const BZDObject *b, const bzV3 &dv, const bzV3 &dw)
{
    if (!b->form || IsBall(b))
        return bz_V3_Length(&dv);
    const bzBox &box = b->form->bounds;
    float most = 0.0f;
    for (int32_t c = 0; c < 8; ++c)
    {
        const bzV3 r = {((c & 1) ? box.max.x : box.min.x) - b->centreOfMass.x,
                        ((c & 2) ? box.max.y : box.min.y) - b->centreOfMass.y,
                        ((c & 4) ? box.max.z : box.min.z) - b->centreOfMass.z};
        bzV3 change;
        bz_V3_CrossInto(&dw, &r, &change);
        bz_V3_AddInto(&change, &dv, &change);
        most = std::fmax(most, bz_V3_Length(&change));
    }
    return most;
}
} // namespace

BZDObject *bz_Phys_TopOf(BZDObject *body)
{
    while (body->parent && body->parentJoint)
        body = body->parent;
    return body;
}

bzPhysSpeedsBefore::bzPhysSpeedsBefore(bzPhysRow *const *rows, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        // A row against the world asks about its first body twice, which the first time
        // has taken or left: no branch on whether the row has a second body.
        BZDObject *const a = rows[i]->bodyA;
        BZDObject *const both[2] = {a, rows[i]->bodyB ? rows[i]->bodyB : a};
        for (BZDObject *b : both)
        {
            if (!b || Find(b) < n_ || !(b->inverseMass > 0.0f))
                continue;
            index_.Add(b, n_);
            bodies_[n_] = b;
            linear_[n_] = b->localLinearVelocity;
            angular_[n_++] = b->angularVelocity;
        }
    }
}

void bzPhysSpeedsBefore::GatherChanged(bzPhysStepState &step, float tolerance,
                                       bzPhysRow *const *rows, const float *x, const float *given,
                                       int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
        TakeOutOwnSweep(rows[i], x[i] - given[i]);
    IndexWorldRows(rows, count);
    for (int32_t k = 0; k < n_; ++k)
    {
        BZDObject *b = bodies_[k];
        bzV3 dv, dw;
        bz_V3_SubInto(&b->localLinearVelocity, &linear_[k], &dv);
        bz_V3_SubInto(&b->angularVelocity, &angular_[k], &dw);
        // The budget bounds the gatherings that a change of speed alone asks for. A change
        // that drives the body into the world asks whatever was spent: else the solves that
        // follow hold none of its world contacts, and the step may end with it deep in the
        // world (a floor box that the boxes landing on it push down after its budget is
        // spent goes centimetres into the floor in one step).
        const bool moved = b->regathered < kRegatherBudget &&
                           bz_V3_Length(&dv) + bz_V3_Length(&dw) * b->radius > tolerance;
        if (!moved && !(TurnIntoWorld(b, dv, dw, rows, worldRows_[k], next_) > tolerance ||
                        Unheld(b, dv, dw, tolerance, worldRows_[k])))
            continue;
        if (b->regathered < UINT8_MAX)
            ++b->regathered;
        if (KeepsWorldRows(b, dv, dw, tolerance, rows, worldRows_[k], next_))
        {
            bz_Phys_StampPairsForGathering(step, b);
            SkipHeldBalls(step, b, rows, x, count);
            continue;
        }
        bz_Phys_StampForGathering(step, b);
    }
}

bool bzPhysSpeedsBefore::HasWorldRow(const BZDObject *b, bzPhysRow *const *rows,
                                     int32_t count) const
{
    const int32_t k = Find(b);
    return k < n_ ? worldRows_[k] >= 0 : HasWorldRowIn(rows, count, b);
}

// Whether the change dv, dw moved a body that rests on the world in this step (a world row of
// it pushed in some solve) by more than tolerance at some corner of its form's box, in a
// solve that held none of its world rows (worldRows < 0): nothing in the solve kept the
// change from driving it into the world.
bool bzPhysSpeedsBefore::Unheld(const BZDObject *b, const bzV3 &dv, const bzV3 &dw, float tolerance,
                                int32_t worldRows)
{
    if (worldRows >= 0 || !(b->contactKind & BZ_PHYS_CONTACT_WORLD))
        return false;
    return CornerSpeed(b, dv, dw) > tolerance;
}

// The position of b among the bodies, n_ when it is not one of them.
int32_t bzPhysSpeedsBefore::Find(const BZDObject *b) const
{
    const int32_t k = index_.Find(b, bodies_);
    return k < 0 ? n_ : k;
}

// A contact row of a body against the world, the rows that can drive its corners into it.
bool bzPhysSpeedsBefore::IsWorldRow(const bzPhysRow *row)
{
    const uint32_t type = row->type & ~BZ_ROW_OFF;
    return !row->bodyB && type != BZ_ROW_FRICTION && !(type & BZ_ROW_ANGULAR) &&
           type < BZ_ROW_LINEAR_JOINT;
}

// Lists each body's world rows in the order they come: the passes per body then walk their
// own rows, not all of them.
void bzPhysSpeedsBefore::IndexWorldRows(bzPhysRow *const *rows, int32_t count)
{
    for (int32_t k = 0; k < n_; ++k)
        worldRows_[k] = -1;
    for (int32_t i = count - 1; i >= 0; --i)
    {
        if (!IsWorldRow(rows[i]))
            continue;
        const int32_t k = Find(rows[i]->bodyA);
        if (k == n_)
            continue;
        next_[i] = worldRows_[k];
        worldRows_[k] = int16_t(i);
    }
}

// The change the swept world row made to its body (impulse y), counted as though the body
// had it before, when the body is solved alone.
void bzPhysSpeedsBefore::TakeOutOwnSweep(const bzPhysRow *row, float y)
{
    const uint32_t type = row->type & ~BZ_ROW_OFF;
    // The kind first: few rows are swept, so the test nearly always ends there.
    if ((type != BZ_CONTACT_SWEPT_ROUND_ON_FACE && type != BZ_CONTACT_SWEPT_ON_FACE_EDGE) ||
        row->bodyB || (row->type & BZ_ROW_OFF))
        return;
    BZDObject *root = bz_Body_Root(row->bodyA);
    const int32_t k = Find(row->bodyA);
    if (root->ring != root || k == n_)
        return;
    bzV3 dv, dw;
    bz_V3_ScaleInto(&row->nA, &dv, y * row->bodyA->inverseMass);
    bz_V3_AddInto(&linear_[k], &dv, &linear_[k]);
    bz_V3_ScaleInto(&row->wA, &dw, y);
    bz_V3_AddInto(&angular_[k], &dw, &angular_[k]);
}

// Whether the body gathers again its contacts with other bodies alone. A ball (a body of one
// sphere) turns without moving its surface, so a change of its speed moves it against the
// world only along its path: a ball with world rows in the solve that the change drives into
// none of (by more than tolerance at their points) keeps the world contacts found for this
// step. In a pile of balls most changes are pushes from the balls around, and the world
// contacts a ball finds again add nothing. A body of any other form turns corners into the
// world, and one with no world row in the solve or driven into one gathers everything again.
// Two balls touch at one point, which turning moves on neither: the pairs of a ball that
// gathers its pairs alone with the balls whose contact with it the solve held (impulse above
// 0) would only find that contact again; they are not tested.
void bzPhysSpeedsBefore::SkipHeldBalls(bzPhysStepState &step, BZDObject *ball,
                                       bzPhysRow *const *rows, const float *x, int32_t count)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const bzPhysRow *row = rows[i];
        const uint32_t type = row->type & ~BZ_ROW_OFF;
        if (!row->bodyB || !(x[i] > 0.0f) || type == BZ_ROW_FRICTION || (type & BZ_ROW_ANGULAR) ||
            type >= BZ_ROW_LINEAR_JOINT)
            continue;
        BZDObject *other = row->bodyA == ball   ? row->bodyB
                           : row->bodyB == ball ? row->bodyA
                                                : nullptr;
        if (other && IsBall(other))
            bz_Phys_SkipPairInGathering(step, ball, other);
    }
}

bool bzPhysSpeedsBefore::KeepsWorldRows(const BZDObject *b, const bzV3 &dv, const bzV3 &dw,
                                        float tolerance, bzPhysRow *const *rows, int32_t worldRows,
                                        const int16_t *next)
{
    if (!IsBall(b))
        return false;
    bool world = false;
    for (int32_t i = worldRows; i >= 0; i = next[i])
    {
        const bzPhysRow *row = rows[i];
        bzV3 change;
        bz_V3_CrossInto(&dw, &row->rA, &change);
        bz_V3_AddInto(&change, &dv, &change);
        if (bz_V3_Dot(&change, &row->nA) < -tolerance)
            return false;
        world = true;
    }
    return world;
}

void bz_Phys_RegatherPushedBodies(bzPhysStepState &step, bzPhysRow *const *rows, const float *x,
                                  int32_t count, const bzPhysSpeedsBefore &speeds)
{
    for (int32_t i = 0; i < count; ++i)
    {
        const bzPhysRow *row = rows[i];
        const uint32_t type = row->type & ~BZ_ROW_OFF;
        if (!row->bodyB || !(x[i] > 0.0f) || type == BZ_ROW_FRICTION || type == BZ_ROW_TARGET ||
            type >= BZ_ROW_LINEAR_JOINT)
            continue;
        BZDObject *const both[2] = {row->bodyA, row->bodyB};
        for (BZDObject *b : both)
        {
            if (!b->regathered)
            {
                b->regathered = 1;
                bz_Phys_StampForGathering(step, b);
            }
            else if (b->regathered == 1 && (b->contactKind & BZ_PHYS_CONTACT_WORLD) &&
                     !speeds.HasWorldRow(b, rows, count))
            {
                b->regathered = 2;
                bz_Phys_StampForGathering(step, b);
            }
        }
    }
}
