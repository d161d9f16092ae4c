// The constraint solver benchmark's problems and its Gauss-Seidel peer: on the benchmark's own
// problems both solvers meet the problem's conditions and give the same forces, so that the
// figures the benchmark reports compare two right answers.
#include "ConstraintSolverPeer.h"

#include "physics/body/PhysMemory.h"

#include <gtest/gtest.h>

namespace
{
using namespace solverpeer;

TEST(ConstraintSolverPeer, BothSolversMeetTheBenchmarkProblemsAlike)
{
    ASSERT_EQ(bz_PhysMem_Reserve(), 0);
    for (int rows : {10, 40, 152})
    {
        const Problem p = MakeProblem(rows);
        EXPECT_EQ(CompareSolvers(p), "") << rows << " rows";
    }
    bz_PhysMem_Release();
}

// The conditions the comparison rests on refuse answers that are wrong: zero forces leave the
// joint rows unmet, and a pushing row that pulls is caught.
TEST(ConstraintSolverPeer, ConditionsRefuseWrongForces)
{
    const Problem p = MakeProblem(10);
    std::vector<float> f(p.n), w(p.n);
    ASSERT_GT(GaussSeidel(p, f.data(), w.data()), 0);
    EXPECT_EQ(ConditionFailure(p, f.data(), "peer"), "");
    std::vector<float> zero(p.n, 0.0f);
    EXPECT_NE(ConditionFailure(p, zero.data(), "zero").find("row 0 "), std::string::npos);
    std::vector<float> pulling = f;
    pulling[p.nb] = -0.5f;
    EXPECT_NE(ConditionFailure(p, pulling.data(), "pulling"), "");
    EXPECT_NE(Difference(p, f.data(), pulling.data(), 0.05), "");
}
} // namespace
