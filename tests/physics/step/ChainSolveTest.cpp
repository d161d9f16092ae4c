// Long chains of ball-jointed links: every joint's rows are solved however long the chain, the
// envelope and the packed forms of the tree's factor give the same impulses, the work of the
// tree's solve grows with the links, a free hanging chain gains no energy at the game's step, and
// a swinging pendulum or short chain keeps its swing.
#include "core/FastPaths.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyLinks.h"
#include "physics/body/Joint.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/body/Substance.h"
#include "physics/constraints/ConstraintMatrix.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/constraints/RowTargets.h"
#include "physics/constraints/TreeFactor.h"
#include "physics/constraints/TreeStep.h"
#include "physics/step/BodyPrepare.h"
#include "physics/step/PhysStep.h"
#include "physics/step/TreeRecord.h"

#include "PhysRealWorld.h"
#include "PhysStepWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
using namespace physworld;

// The chain of the step benchmark: links 0.1 x 0.3 x 0.1 m of 1 kg held out level along x at
// y = 10, ball joints 0.15 m either side of the centres, the first link on a world anchor at
// (-0.15, 10, 0).
struct HangingChain
{
    std::vector<std::unique_ptr<Body>> links;
    std::vector<BZDJoint> joints;
    BZDObject *head = nullptr;

    explicit HangingChain(int n) : joints(n)
    {
        for (int i = 0; i < n; ++i)
        {
            links.push_back(std::make_unique<Body>());
            realworld::ChainLink(*links.back(), joints[i], i, i ? links[i - 1].get() : nullptr);
        }
        head = Link({links[0].get()});
    }
    BZDObject *Root() { return &links[0]->b; }
    double Energy(float g) const { return realworld::ChainEnergy(links, g); }
    float Highest() const
    {
        float y = -1e30f;
        for (const auto &l : links)
            y = std::fmax(y, l->Position().y);
        return y;
    }
    // The largest gap between the two anchors of a joint, the world's included.
    float AnchorError() const
    {
        bzV3 on, d;
        bz_M34_TransformPointInto(&links[0]->m, &on, &joints[0].childAnchor);
        const bzV3 world = links[0]->b.worldAnchor;
        bz_V3_SubInto(&on, &world, &d);
        float worst = bz_V3_Length(&d);
        for (size_t i = 1; i < links.size(); ++i)
        {
            bzV3 onParent;
            bz_M34_TransformPointInto(&links[i]->m, &on, &joints[i].childAnchor);
            bz_M34_TransformPointInto(&links[i - 1]->m, &onParent, &joints[i].parentAnchor);
            bz_V3_SubInto(&on, &onParent, &d);
            worst = std::fmax(worst, bz_V3_Length(&d));
        }
        return worst;
    }
};

class ChainSolveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
        GameSettings();
        bz_Phys_ResetServices();
        bz_Phys_SetCollisionProvider(nullptr);
        bz_Substance_RegisterBuiltIns();
        WorldGravity(10.0f);
        ASSERT_EQ(bz_PhysMem_Reserve(), 0);
    }
    void TearDown() override
    {
        bz_FastPaths_SetAll(true);
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
        bz_PhysMem_Release();
        bz_Phys_ResetServices();
        bz_Phys_ResetSettings();
    }
};

// One solve of the chain's tree record: its bodies prepared, its rows built, factored and
// solved over one step; the impulses, the rows' matrix and right-hand side, and the
// elements the record's work visited.
struct OneSolve
{
    std::vector<float> impulses, rhs, matrix;
    uint64_t work = 0;
    int32_t rows = 0;

    OneSolve(HangingChain &chain, bool banded) : OneSolve(chain.Root(), banded) {}
    OneSolve(BZDObject *root, bool banded)
    {
        bzgFastPaths.bandedTreeFactor = banded;
        // A step's work area, as the step starts: the root's preparation builds, factors and
        // solves its tree record over the step.
        bz_PhysMem_ResetWorkArea();
        root->treeStep = nullptr;
        const uint64_t before = bz_Phys_TreeFactorWork();
        bz_Phys_PrepareBody(root);
        work = bz_Phys_TreeFactorWork() - before;
        const bzPhysTreeStep *record = root->treeStep;
        if (!record)
            return;
        rows = record->rowCount;
        impulses.assign(record->impulses, record->impulses + rows);
        rhs.assign(record->rhs, record->rhs + rows);
        matrix.resize(static_cast<size_t>(rows) * (rows + 1) / 2);
        bz_Phys_BuildWholeMatrix(matrix.data(), record->pointers, rows);
    }
    // The largest |(A x - b)_r| over the rows, against the largest |b_r|.
    double Residual() const
    {
        double worst = 0.0;
        for (int32_t r = 0; r < rows; ++r)
        {
            double sum = -rhs[r];
            for (int32_t c = 0; c < rows; ++c)
            {
                const size_t at =
                    r >= c ? size_t(r) * (r + 1) / 2 + c : size_t(c) * (c + 1) / 2 + r;
                sum += double(matrix[at]) * impulses[c];
            }
            worst = std::fmax(worst, std::fabs(sum));
        }
        return worst;
    }
    double LargestTarget() const
    {
        double big = 0.0;
        for (float b : rhs)
            big = std::fmax(big, std::fabs(b));
        return big;
    }
};

// A chain that has swung for a second, so that its links move and turn and its rows have work.
void Swing(HangingChain &chain, int steps)
{
    for (int s = 0; s < steps; ++s)
        Frame(&chain.head, 10.0f);
}

// The packed form's impulses of a solve's rows, worked out aside from its matrix and targets.
std::vector<float> PackedImpulses(const OneSolve &solve, int32_t *retired = nullptr)
{
    std::vector<float> factor = solve.matrix, x(solve.rhs.size());
    const int32_t dependent = bz_Phys_FactorPackedMatrix(factor.data(), solve.rows);
    if (retired)
        *retired = dependent;
    bz_Phys_SolvePackedFactor(solve.rows, factor.data(), solve.rhs.data(), x.data());
    return x;
}

bool SameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

TEST_F(ChainSolveTest, EveryJointOfALongChainGetsItsRowsAndBothFormsSolveThemAlike)
{
    for (int links : {10, 40, 160})
    {
        SCOPED_TRACE(::testing::Message() << links << " links");
        // Two chains that swung alike, then one solve in each form.
        HangingChain a(links), b(links);
        Swing(a, 25);
        Swing(b, 25);
        const OneSolve banded(a, true);
        // A ball joint holds its anchor with three rows: the world's and every link's.
        ASSERT_EQ(banded.rows, 3 * links);
        // Every row is met: the solve's residual is a rounding of its largest target.
        ASSERT_GT(banded.LargestTarget(), 0.0);
        EXPECT_LT(banded.Residual(), 1e-3 * banded.LargestTarget());
        // The same impulses as the packed form's, to the bit (tolerance 0): the envelope form
        // sums what the packed form sums, in the same groups.
        EXPECT_TRUE(SameBits(banded.impulses, PackedImpulses(banded)));
        // The record in the packed form, where the work area holds its triangle (480 rows take
        // 460 KB, more than the work area has).
        const OneSolve packed(b, false);
        if (links > 40)
            continue;
        ASSERT_EQ(packed.rows, 3 * links);
        EXPECT_TRUE(SameBits(banded.rhs, packed.rhs));
        EXPECT_TRUE(SameBits(banded.impulses, packed.impulses));
    }
}

// A tree of links: the first on a world anchor with three branches of five links hanging from
// its right end, each from the link before it; with repeat, the first link of one branch is
// also held to the root by a second joint at its own joint's anchor, so that three of its rows
// repeat three others (dependent rows, which both forms retire).
struct BranchedTree
{
    std::vector<std::unique_ptr<Body>> links;
    std::vector<BZDJoint> joints;
    BZDJoint second = {};

    explicit BranchedTree(bool repeat) : joints(16)
    {
        links.push_back(std::make_unique<Body>());
        realworld::ChainLink(*links.back(), joints[0], 0, nullptr);
        for (int branch = 0; branch < 3; ++branch)
        {
            Body *before = links[0].get();
            for (int k = 1; k <= 5; ++k)
            {
                links.push_back(std::make_unique<Body>());
                Body &link = *links.back();
                BZDJoint &joint = joints[links.size() - 1];
                // Each branch leaves the root's end at its own angle in the x-z plane.
                const float angle = 0.6f * float(branch - 1);
                const float c = std::cos(angle), sn = std::sin(angle);
                const float along = 0.15f + 0.3f * float(k - 1) + 0.15f;
                link.Box("link", 1.0f, V(0.1f, 0.3f, 0.1f),
                         V(0.15f + c * along, 10.0f - 0.05f * float(k), sn * along));
                joint.kind = 0x0003;
                joint.childAnchor = V(-0.15f, 0.0f, 0.0f);
                joint.parentAnchor = V(0.15f, 0.0f, 0.0f);
                link.b.parentJoint = &joint;
                bz_Body_AttachChild(&link.b, &before->b);
                before = &link;
            }
        }
        if (repeat)
        {
            BZDObject *first = &links[1]->b;
            second = *first->parentJoint;
            first->secondJoint = &second;
            first->secondPartner = &links[0]->b;
        }
    }
};

TEST_F(ChainSolveTest, BranchedTreesAndRepeatedJointsSolveAlikeInBothForms)
{
    for (bool repeat : {false, true})
    {
        SCOPED_TRACE(repeat ? "a repeated joint" : "three branches");
        BranchedTree a(repeat), b(repeat);
        const OneSolve banded(&a.links[0]->b, true);
        const OneSolve packed(&b.links[0]->b, false);
        // 16 ball joints, and 3 rows more for the second joint.
        ASSERT_EQ(banded.rows, repeat ? 51 : 48);
        ASSERT_EQ(packed.rows, banded.rows);
        EXPECT_TRUE(SameBits(banded.rhs, packed.rhs));
        EXPECT_TRUE(SameBits(banded.impulses, packed.impulses));
        int32_t retired = -1;
        EXPECT_TRUE(SameBits(banded.impulses, PackedImpulses(banded, &retired)));
        EXPECT_EQ(retired, repeat ? 3 : 0);
        // The rows are met, the repeated ones by the rows they repeat.
        EXPECT_LT(banded.Residual(), 1e-3 * banded.LargestTarget() + 1e-6);
    }
}

// The impulses of a solve's rows worked out aside by plain Gaussian elimination with partial
// pivoting in double precision, on the whole square matrix.
std::vector<double> DenseImpulses(const OneSolve &solve)
{
    const int32_t n = solve.rows;
    std::vector<double> a(size_t(n) * n), x(solve.rhs.begin(), solve.rhs.end());
    for (int32_t r = 0; r < n; ++r)
    {
        for (int32_t c = 0; c < n; ++c)
        {
            const size_t at = r >= c ? size_t(r) * (r + 1) / 2 + c : size_t(c) * (c + 1) / 2 + r;
            a[size_t(r) * n + c] = solve.matrix[at];
        }
    }
    for (int32_t k = 0; k < n; ++k)
    {
        int32_t pivot = k;
        for (int32_t r = k + 1; r < n; ++r)
        {
            if (std::fabs(a[size_t(r) * n + k]) > std::fabs(a[size_t(pivot) * n + k]))
                pivot = r;
        }
        for (int32_t c = 0; c < n; ++c)
            std::swap(a[size_t(k) * n + c], a[size_t(pivot) * n + c]);
        std::swap(x[k], x[pivot]);
        for (int32_t r = k + 1; r < n; ++r)
        {
            const double f = a[size_t(r) * n + k] / a[size_t(k) * n + k];
            for (int32_t c = k; c < n; ++c)
                a[size_t(r) * n + c] -= f * a[size_t(k) * n + c];
            x[r] -= f * x[k];
        }
    }
    for (int32_t k = n - 1; k >= 0; --k)
    {
        for (int32_t c = k + 1; c < n; ++c)
            x[k] -= a[size_t(k) * n + c] * x[c];
        x[k] /= a[size_t(k) * n + k];
    }
    return x;
}

TEST_F(ChainSolveTest, AMovingBranchedTreeOutOfEveryPlaneSolvesAsAPlainDenseSolveDoes)
{
    // The three branches leave the root in three directions of the x-z plane. Every link is
    // kicked along and about all three axes and the tree swings for half a second, so that its
    // links stand turned every way; then each is kicked again, so that every row of every joint
    // has work and every term of the factor's substitutions counts.
    BranchedTree tree(false);
    auto kick = [&tree](float phase)
    {
        for (size_t i = 0; i < tree.links.size(); ++i)
        {
            const float k = float(i) + phase;
            tree.links[i]->b.linearVelocity =
                V(0.3f * std::sin(1.7f * k), 0.2f * std::cos(2.3f * k) - 0.4f,
                  0.5f * std::sin(0.9f * k + 1));
            tree.links[i]->b.angularVelocity =
                V(1.1f * std::cos(1.3f * k), 0.7f * std::sin(2.9f * k + 2),
                  0.9f * std::cos(0.7f * k + 3));
        }
    };
    kick(0.0f);
    BZDObject *head = Link({tree.links[0].get()});
    for (int step = 0; step < 12; ++step)
        Frame(&head, 10.0f);
    kick(0.5f);
    const OneSolve banded(&tree.links[0]->b, true);
    ASSERT_EQ(banded.rows, 48);
    const std::vector<double> dense = DenseImpulses(banded);
    double largest = 0.0;
    for (double x : dense)
        largest = std::fmax(largest, std::fabs(x));
    ASSERT_GT(largest, 0.1);
    int32_t moving[3] = {};
    for (int32_t r = 0; r < banded.rows; ++r)
    {
        // Each axis's rows (x, y and z of every ball joint) carry impulses of their own.
        if (std::fabs(dense[r]) > 1e-3 * largest)
            ++moving[r % 3];
        EXPECT_NEAR(banded.impulses[r], dense[r], 1e-3 * largest) << "row " << r;
    }
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_GE(moving[axis], 12) << "axis " << axis;
}

TEST_F(ChainSolveTest, TheWorkOfAChainsSolveGrowsWithItsLinksAndThePackedFormsWithTheirSquare)
{
    uint64_t bandedWork[3] = {}, packedWork[3] = {};
    const int lengths[3] = {10, 40, 160};
    for (int k = 0; k < 3; ++k)
    {
        HangingChain a(lengths[k]), b(lengths[k]);
        bandedWork[k] = OneSolve(a, true).work;
        // The packed form's triangle is walked aside when the work area cannot hold it.
        const OneSolve packed(b, false);
        packedWork[k] = packed.rows ? packed.work : 0;
        if (!packed.rows)
        {
            const OneSolve aside(b, true);
            const uint64_t before = bz_Phys_TreeFactorWork();
            PackedImpulses(aside);
            // With the build of the whole triangle.
            packedWork[k] = bz_Phys_TreeFactorWork() - before + aside.matrix.size();
        }
        ASSERT_GT(bandedWork[k], 0u) << lengths[k];
    }
    for (int k = 1; k < 3; ++k)
    {
        SCOPED_TRACE(::testing::Message() << lengths[k - 1] << " to " << lengths[k] << " links");
        // Four times the links: at most about five times the work.
        EXPECT_LE(bandedWork[k], 5 * bandedWork[k - 1]);
        // The packed form walks the whole triangle: about sixteen times.
        EXPECT_GE(packedWork[k], 12 * packedWork[k - 1]);
    }
}

TEST_F(ChainSolveTest, AHangingFreeChainGainsNoEnergyAndNeverRisesAboveItsAnchor)
{
    for (int links : {10, 40, 160})
    {
        SCOPED_TRACE(::testing::Message() << links << " links");
        HangingChain chain(links);
        const float anchorY = chain.Root()->worldAnchor.y;
        const double e0 = chain.Energy(10.0f);
        float worstGap = 0.0f, highest = -1e30f;
        double most = e0;
        // Six seconds at the game's step.
        for (int step = 1; step <= 150; ++step)
        {
            Frame(&chain.head, 10.0f);
            most = std::fmax(most, chain.Energy(10.0f));
            highest = std::fmax(highest, chain.Highest());
            worstGap = std::fmax(worstGap, chain.AnchorError());
        }
        // Released level with its anchor, the chain holds no more energy than it started with
        // (a part in a thousand of its height energy for the rounding of the sums).
        EXPECT_LE(most, e0 + 1e-3 * std::fabs(e0));
        EXPECT_LE(highest, anchorY);
        EXPECT_LT(worstGap, 0.05f);
        // It fell: its end hangs below the anchor.
        EXPECT_LT(chain.links.back()->Position().y, anchorY - 0.1f * 0.3f * links);
    }
}

// A box of 0.1 m and 1 kg hung 1 m below a world pivot by a ball joint, kicked sideways at
// 0.2 m/s (about 3.6 degrees out), swinging for 25 s at a step of dt. The largest sideways
// offset in the first period and in the tenth, and the mean period over the nine periods between
// the first upward crossing of the pivot's vertical and the tenth.
struct PendulumSwing
{
    float firstAmplitude = 0.0f, tenthAmplitude = 0.0f;
    double period = 0.0;
};

PendulumSwing SwingPendulum(float dt)
{
    bzgPhysSettings.timeStep = dt;
    Body box;
    BZDJoint joint = {};
    box.Box("bob", 1.0f, V(0.1f, 0.1f, 0.1f), V(0.0f, 9.0f, 0.0f));
    joint.kind = 0x0003;
    joint.childAnchor = V(0.0f, 1.0f, 0.0f);
    box.b.worldJoint = &joint;
    box.b.worldAnchor = V(0.0f, 10.0f, 0.0f);
    // The kick's turn with it: the box swings as one piece about the pivot.
    box.b.linearVelocity = V(0.2f, 0.0f, 0.0f);
    box.b.angularVelocity = V(0.0f, 0.0f, 0.2f);
    BZDObject *head = Link({&box});
    PendulumSwing swing;
    double firstCrossing = 0.0;
    int crossings = 0;
    float before = 0.0f;
    const int steps = int(25.0f / dt);
    for (int s = 1; s <= steps; ++s)
    {
        Frame(&head, 10.0f);
        const float x = box.Position().x;
        // The first period, and the tenth (the small swing's period is near 2 s).
        if (s * dt <= 2.0f)
            swing.firstAmplitude = std::fmax(swing.firstAmplitude, std::fabs(x));
        if (s * dt > 18.0f && s * dt <= 20.0f)
            swing.tenthAmplitude = std::fmax(swing.tenthAmplitude, std::fabs(x));
        if (before < 0.0f && x >= 0.0f)
        {
            const double t = (s - 1 + before / (before - x)) * dt;
            if (++crossings == 1)
                firstCrossing = t;
            if (crossings == 10)
                swing.period = (t - firstCrossing) / 9.0;
        }
        before = x;
    }
    return swing;
}

TEST_F(ChainSolveTest, APendulumKeepsItsSwingAndItsPeriodAtEitherStep)
{
    // A compound pendulum: I = m L^2 + m (0.1^2 + 0.1^2) / 12 about the pivot, T = 2 pi
    // sqrt(I / (m g L)) = 1.98855 s at g = 10; at 3.6 degrees the swing adds 0.03 %.
    const double period = 2.0 * 3.14159265 * std::sqrt((1.0 + 0.02 / 12.0) / 10.0);
    for (float dt : {0.02f, 0.04f})
    {
        SCOPED_TRACE(::testing::Message() << "step " << dt << " s");
        const PendulumSwing swing = SwingPendulum(dt);
        // The kick takes the box about 0.2 / sqrt(g / L) = 0.063 m out.
        EXPECT_NEAR(swing.firstAmplitude, 0.063f, 0.002f);
        // Ten periods on, the swing is as wide, within 2 %.
        EXPECT_NEAR(swing.tenthAmplitude, swing.firstAmplitude, 0.02f * swing.firstAmplitude);
        EXPECT_NEAR(swing.period, period, 0.01 * period);
    }
}

// A chain of five links hanging from its anchor, released at 30 degrees from the vertical,
// swinging for 12 s at a step of dt: the energy its fall frees (above the chain hanging at rest)
// at the start, at the end, and the most it held.
struct ChainSwing
{
    double start = 0.0, end = 0.0, most = 0.0;
};

ChainSwing SwingChainOfFive(float dt)
{
    bzgPhysSettings.timeStep = dt;
    HangingChain chain(5);
    // Each link turned about z so that its joints' axis x points 30 degrees off straight down.
    const float a = -60.0f * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    double rest = 0.0;
    for (size_t i = 0; i < chain.links.size(); ++i)
    {
        Body &link = *chain.links[i];
        const float along = 0.15f + 0.3f * float(i);
        link.Place(-0.15f + c * along, 10.0f + s * along, 0.0f);
        link.b.startTransform.row[0] = V(c, s, 0.0f);
        link.b.startTransform.row[1] = V(-s, c, 0.0f);
        link.m = link.b.startTransform;
        rest += 10.0 * (10.0 - along);
    }
    ChainSwing swing;
    swing.start = swing.most = chain.Energy(10.0f) - rest;
    for (int step = 1; step <= int(12.0f / dt); ++step)
    {
        Frame(&chain.head, 10.0f);
        swing.most = std::fmax(swing.most, chain.Energy(10.0f) - rest);
    }
    swing.end = chain.Energy(10.0f) - rest;
    return swing;
}

TEST_F(ChainSolveTest, AChainOfFiveReleasedAtThirtyDegreesKeepsItsSwing)
{
    for (float dt : {0.02f, 0.04f})
    {
        SCOPED_TRACE(::testing::Message() << "step " << dt << " s");
        const ChainSwing swing = SwingChainOfFive(dt);
        // 10 m/s^2 x 1 kg x (1 - cos 30 degrees) x the links' depths 0.15 ... 1.35 m: 5.02 J.
        EXPECT_NEAR(swing.start, 5.02, 0.01);
        // It swings on: the joints' velocity solve takes a part out as the links pull on each
        // other, but after 12 s it holds more than half, and never more than it started with.
        EXPECT_GT(swing.end, 0.5 * swing.start);
        EXPECT_LE(swing.most, swing.start * (1.0 + 1e-2));
    }
}

} // namespace
