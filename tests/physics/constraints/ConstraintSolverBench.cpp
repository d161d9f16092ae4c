// Cost of the constraint force solve for 10, 40 and 152 rows (a quarter to five sixths of them
// joint rows in factored blocks, the rest pushing rows), against what a caller would write
// instead: projected Gauss-Seidel in float on the same problems until it meets the same
// tolerances, keeping its residuals up to date so that it looks at them once per sweep. The
// active-set solve is timed with its joint blocks factored inside the timing, as a step that
// builds them does, and (as a second figure, against itself) with the factors a step reuses.
// Before timing, each benchmark solves its problem both ways, checks both answers against the
// problem's conditions in double and compares them; a disagreement stops the run with an
// error, as does a timed answer that differs from the one checked. Built as
// bench_physics_constraints; not run by the tests.
//
// Growth: the solve adds one row per iteration and each added row costs one factor row
// (O(active^2)), so the whole solve grows with the square of the rows for a fixed share of
// active rows; the joint blocks add their factorisation, O(block^3) each.
//
// Measured (Release, one pinned core of a loaded 8-core machine, median CPU time of 5
// interleaved repetitions): the active-set solve with its blocks factored 0.68, 7.8 and 56 us
// for 10, 40 and 152 rows (0.64, 7.5 and 44 us reusing the factors); the Gauss-Seidel peer
// 0.79, 11.5 and 48 us (10, 31 and 16 sweeps), so the active-set solve is 1.16 and 1.48 times
// faster at 10 and 40 rows and 1.18 times slower at 152, where its factor rows across the 128
// joint columns cost more than the peer's 16 sweeps.
#include "ConstraintSolverPeer.h"

#include "physics/body/PhysMemory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace solverpeer;

// The two solvers agree on the problem; else the run stops with the first difference.
bool Agree(benchmark::State &state, const Problem &p)
{
    const std::string wrong = CompareSolvers(p);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    return wrong.empty();
}

void ActiveSet(benchmark::State &state, bool factorBlocks)
{
    const Problem p = MakeProblem(static_cast<int>(state.range(0)));
    if (bz_PhysMem_Reserve() != 0)
    {
        state.SkipWithError("no physics memory");
        return;
    }
    if (Agree(state, p))
    {
        ActiveSetSolve solve(p);
        solve.Solve();
        const std::vector<float> checked = solve.x;
        int32_t result = 0;
        for (auto _ : state)
        {
            if (factorBlocks)
                solve.FactorBlocks();
            result = solve.Solve();
            benchmark::DoNotOptimize(solve.x.data());
        }
        state.counters["active_pushing"] = p.n - p.nb - solve.count;
        if (result != 0 || solve.x != checked)
            state.SkipWithError("a timed solve gave another answer than the one checked");
    }
    bz_PhysMem_Release();
}

void GaussSeidelPeer(benchmark::State &state)
{
    const Problem p = MakeProblem(static_cast<int>(state.range(0)));
    if (bz_PhysMem_Reserve() != 0)
    {
        state.SkipWithError("no physics memory");
        return;
    }
    const bool agree = Agree(state, p);
    bz_PhysMem_Release();
    if (!agree)
        return;
    std::vector<float> f(p.n), w(p.n);
    const int checkedSweeps = GaussSeidel(p, f.data(), w.data());
    const std::vector<float> checked = f;
    int sweeps = 0;
    for (auto _ : state)
    {
        sweeps = GaussSeidel(p, f.data(), w.data());
        benchmark::DoNotOptimize(f.data());
    }
    state.counters["sweeps"] = sweeps;
    if (sweeps != checkedSweeps || f != checked)
        state.SkipWithError("a timed solve gave another answer than the one checked");
}

void BM_ActiveSetSolve(benchmark::State &state)
{
    ActiveSet(state, true);
}
void BM_ActiveSetSolveReusingBlockFactors(benchmark::State &state)
{
    ActiveSet(state, false);
}
void BM_GaussSeidelFloatPeer(benchmark::State &state)
{
    GaussSeidelPeer(state);
}
} // namespace

BENCHMARK(BM_ActiveSetSolve)->Arg(10)->Arg(40)->Arg(152)->ArgNames({"rows"});
BENCHMARK(BM_ActiveSetSolveReusingBlockFactors)->Arg(10)->Arg(40)->Arg(152)->ArgNames({"rows"});
BENCHMARK(BM_GaussSeidelFloatPeer)->Arg(10)->Arg(40)->Arg(152)->ArgNames({"rows"});
