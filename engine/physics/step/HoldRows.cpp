// Beyond the basic step: the hold rows (physics/step/HoldRows.h says what for and which tests
// pin them).
#include "physics/step/HoldRows.h"

#include "physics/body/BodyIndex.h"
#include "physics/body/BodyKinematics.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/constraints/Impulses.h"
#include "physics/step/Regather.h"
#include "physics/constraints/RowTargets.h"
#include "physics/step/StepTypes.h"

namespace
{
// The tops of the trees that a set of contact rows touch, each once.
class TopSet
{
public:
    TopSet() = default;
    TopSet(const TopSet &) = delete;
    TopSet &operator=(const TopSet &) = delete;

    // Adds the tops of the bodies that rows name.
    void AddTops(const bzPhysRow *rows, int32_t count)
    {
        for (int32_t i = 0; i < count && n_ + 2 <= kRoom; ++i)
        {
            BZDObject *const both[2] = {rows[i].bodyA, rows[i].bodyB};
            for (BZDObject *b : both)
            {
                if (!b)
                    continue;
                BZDObject *top = bz_Phys_TopOf(b);
                if (index_.Find(top, tops_) < 0)
                {
                    index_.Add(top, n_);
                    tops_[n_++] = top;
                }
            }
        }
    }

    // Whether the row names a body of one of the trees.
    bool NamesOneOf(const bzPhysRow &row) const
    {
        return index_.Find(bz_Phys_TopOf(row.bodyA), tops_) >= 0 ||
               (row.bodyB && index_.Find(bz_Phys_TopOf(row.bodyB), tops_) >= 0);
    }

private:
    static constexpr int32_t kRoom = 2 * BZ_PHYS_CONTACT_ARRAY;
    BZDObject *tops_[kRoom];
    int32_t n_ = 0;
    bzBodyIndex<256> index_;
};

// The contact rows of the last solve, as rows that hold what their points reached (a fixed
// target of 0, pushing only): solved with the friction rows of the next iteration, they keep the
// friction's turn about the contact points from driving the body's other points into the world;
// solved with the rows of contacts found since, they keep what the last solve pushed against
// (a box's floor under a box landing on it) in the solve that pushes again. With tops given,
// only the rows of those trees come back: the rest of the last solve is not pushed again.
// A hold row of the last solve that pushed in it comes back as a hold row too, after the contact
// rows and only within heldRoom, so that it never takes the place of a row found since: a box
// that a box landing on it pushes down keeps the floor contacts it stood on, held since they
// were found, in every solve that pushes it again. A contact between bodies resting on each
// other asks no more than the contact itself would (bz_Phys_HoldRowTarget).
// given[i] receives the impulse the row at out[i] carried in the last solve (0 for a row that
// was switched off, and for a one-sided row, whose impulse moved its first body alone).
// The first idleLeftOut rows that pushed nothing in the last solve do not come back.
int32_t HoldRows(bzPhysRow *out, int32_t count, const bzPhysRow *previous, int32_t previousCount,
                 const bzPhysHeldRange &last, float *given, const TopSet *tops, int32_t heldRoom,
                 int32_t idleLeftOut)
{
    const bzPhysHeldRange held = previous == last.rows ? last : bzPhysHeldRange{};
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        const int32_t room = pass == 0 ? BZ_PHYS_CONTACT_ARRAY : heldRoom;
        for (int32_t i = 0; i < previousCount && count < room; ++i)
        {
            const bzPhysRow &row = previous[i];
            const uint32_t type = row.type & ~BZ_ROW_OFF;
            if (pass == 0 && ((type & BZ_ROW_ANGULAR) || type == BZ_ROW_FRICTION ||
                              type == BZ_ROW_TARGET || type >= BZ_ROW_LINEAR_JOINT))
                continue;
            const bool pushingHold = i >= held.start && i < held.end && type == BZ_ROW_TARGET &&
                                     !(row.type & BZ_ROW_OFF) && row.value > 0.0f;
            if (pass == 1 && !pushingHold)
                continue;
            if (tops && !tops->NamesOneOf(row))
                continue;
            if (idleLeftOut > 0 && ((row.type & BZ_ROW_OFF) || !(row.value > 0.0f)))
            {
                --idleLeftOut;
                continue;
            }
            given[count] =
                (row.type & BZ_ROW_OFF) || type == BZ_ROW_ONE_SIDED || !(row.value > 0.0f)
                    ? 0.0f
                    : row.value;
            const float target = bz_Phys_HoldRowTarget(&row);
            bzPhysRow &hold = out[count++];
            hold = row;
            hold.type = BZ_ROW_TARGET;
            hold.value = target;
        }
    }
    return count;
}

// How fast a row's bodies move apart along it: the points' velocities along a linear row, the
// turn about an angular row's axis.
float RowSpeed(const bzPhysRow *row)
{
    const bool angular = (row->type & BZ_ROW_ANGULAR) != 0;
    const bzV3 va =
        angular ? row->bodyA->angularVelocity : bz_Body_PointVelocity(row->bodyA, row->rA);
    float s = bz_V3_Dot(&va, &row->nA);
    if (row->bodyB && (row->type & ~BZ_ROW_OFF) != BZ_ROW_ONE_SIDED)
    {
        const bzV3 vb =
            angular ? row->bodyB->angularVelocity : bz_Body_PointVelocity(row->bodyB, row->rB);
        s -= bz_V3_Dot(&vb, &row->nB);
    }
    return s;
}

// The hold rows give back the impulses they carried in the last solve, and every row's target
// grows by what that took from its speed: the solve asks for the same speeds as before, but the
// contacts now share their load anew with the friction rows. Friction at the bottom of a sliding
// body turns it about its contact points; the contacts ahead then take more of the load and
// those behind less, where pushing alone could only lift the body about its leading edge. A hold
// row's impulse may end below what it gave back, down to nothing (in effect the solve's impulse
// on it may go down to minus what it gave back).
// The hold rows among the solve's contact rows with what they give back, times sign; returns how
// many.
int32_t Held(bzPhysRow **pointers, int32_t nb, int32_t count, const float *given, float sign,
             bzPhysRow **held, float *impulses)
{
    int32_t n = 0;
    for (int32_t i = 0; i < count && i < BZ_PHYS_CONTACT_ARRAY; ++i)
    {
        // Written in any case and kept when the row gave something back.
        held[n] = pointers[nb + i];
        impulses[n] = sign * given[i];
        n += given[i] > 0.0f;
    }
    return n;
}

} // namespace

int32_t bz_Phys_CarryHoldRows(bzPhysRow *out, int32_t count, const bzPhysRow *previous,
                              int32_t previousCount, const bzPhysHeldRange &held,
                              const bzPhysRow *gathered, int32_t found, int32_t treeIteration,
                              float *given)
{
    TopSet touched;
    if (count == 0)
        touched.AddTops(gathered, found);
    const int32_t holdStart = count;
    const TopSet *only = count > 0 ? nullptr : &touched;
    count = HoldRows(out, holdStart, previous, previousCount, held, given, only,
                     BZ_ROW_MERGE_LIMIT - found, 0);
    // A tree with more contacts than the room can go round: the rows that find no room are
    // found again in the next iteration, while holds that pushed nothing take their place, up
    // to the iteration cap, and a body whose floor rows never get a place falls into the floor.
    // So once the tree has run BZ_PHYS_IDLE_HOLDS_GIVE_WAY iterations, as many of the rows that
    // pushed nothing in the last solve as the found rows lack room for do not come back: they
    // hold nothing, and the found rows get into the solve. Before that the idle holds stay, as
    // the piles settle and sleep sooner with them.
    const int32_t lacking = found - (BZ_ROW_MERGE_LIMIT - count);
    if (lacking > 0 && treeIteration >= BZ_PHYS_IDLE_HOLDS_GIVE_WAY)
    {
        for (int32_t i = holdStart; i < count; ++i)
            given[i] = 0.0f;
        count = HoldRows(out, holdStart, previous, previousCount, held, given, only,
                         BZ_ROW_MERGE_LIMIT - found, lacking);
    }
    return count;
}

void bz_Phys_GiveBackHeld(bzPhysRow **pointers, int32_t nb, int32_t count, const float *given,
                          float *rhs)
{
    bzPhysRow *held[BZ_PHYS_CONTACT_ARRAY];
    float impulses[BZ_PHYS_CONTACT_ARRAY];
    const int32_t n = Held(pointers, nb, count, given, 1.0f, held, impulses);
    if (n == 0)
        return;
    float before[BZ_SOLVER_MAX_ACTIVE];
    for (int32_t i = 0; i < nb + count; ++i)
        before[i] = RowSpeed(pointers[i]);
    bz_Phys_TakeBackContactImpulses(held, impulses, n);
    for (int32_t i = 0; i < nb + count; ++i)
        rhs[i] += before[i] - RowSpeed(pointers[i]);
}

// A solve that ends without applying its impulses puts back what the hold rows gave back.
void bz_Phys_RestoreHeld(bzPhysRow **pointers, int32_t nb, int32_t count, const float *given)
{
    bzPhysRow *held[BZ_PHYS_CONTACT_ARRAY];
    float impulses[BZ_PHYS_CONTACT_ARRAY];
    const int32_t n = Held(pointers, nb, count, given, -1.0f, held, impulses);
    bz_Phys_TakeBackContactImpulses(held, impulses, n);
}
