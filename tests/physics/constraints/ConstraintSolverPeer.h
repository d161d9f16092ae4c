// Generated constraint force problems (joint rows in separate blocks, the rest pushing rows),
// the solver's own answer to one with its joint blocks factored, and what a caller would write
// instead: projected Gauss-Seidel in float, keeping the residual A f - b up to date as each
// force changes, so that the test for the end looks at it once per sweep. Both answers are
// checked against the same conditions, worked in double; the benchmark times the two and the
// physics tests check that they agree.
#pragma once

#include "physics/constraints/ConstraintSolver.h"
#include "physics/constraints/TreeStep.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace solverpeer
{
inline int Tri(int r)
{
    return r * (r + 1) / 2;
}

struct Problem
{
    int n, nb;
    std::vector<int> blocks;
    std::vector<double> A; // dense
    std::vector<double> b;
    std::vector<float> packed;
    std::vector<float> denseFloat; // A in float, row after row
};

// A positive definite problem of n rows whose joint rows form blocks of separate columns: 10
// rows (one block of 4), 40 (two of 8) or 152 and more (eight of 16).
inline Problem MakeProblem(int n)
{
    Problem p;
    p.n = n;
    const int blockSize = n >= 40 ? (n >= 152 ? 16 : 8) : 4;
    const int blockCount = n >= 152 ? 8 : (n >= 40 ? 2 : 1);
    p.nb = blockSize * blockCount;
    p.blocks.assign(blockCount, blockSize);
    std::mt19937 rng(42);
    std::normal_distribution<double> normal(0.0, 1.0);
    const int shared = 12;
    const int columns = shared + blockCount * (blockSize + 2);
    std::vector<double> G(n * columns, 0.0);
    for (int r = 0; r < p.nb; ++r)
    {
        const int block = r / blockSize;
        for (int c = 0; c < blockSize + 2; ++c)
            G[r * columns + shared + block * (blockSize + 2) + c] = normal(rng);
    }
    for (int r = p.nb; r < n; ++r)
        for (int c = 0; c < columns; ++c)
            G[r * columns + c] = normal(rng) * (c < shared ? 1.0 : 0.3);
    p.A.assign(n * n, 0.0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
        {
            double s = 0.0;
            for (int k = 0; k < columns; ++k)
                s += G[r * columns + k] * G[c * columns + k];
            p.A[r * n + c] = s / columns + (r == c ? 0.05 : 0.0);
        }
    p.b.resize(n);
    for (double &v : p.b)
        v = normal(rng);
    p.packed.resize(Tri(n));
    for (int r = 0; r < n; ++r)
        for (int c = 0; c <= r; ++c)
            p.packed[Tri(r) + c] = static_cast<float>(p.A[r * n + c]);
    p.denseFloat.resize(p.A.size());
    for (size_t k = 0; k < p.A.size(); ++k)
        p.denseFloat[k] = static_cast<float>(p.A[k]);
    return p;
}

// The packed joint blocks of a problem, unfactored.
inline std::vector<std::vector<float>> BlockMatrices(const Problem &p)
{
    std::vector<std::vector<float>> out;
    int start = 0;
    for (int size : p.blocks)
    {
        std::vector<float> m(Tri(size));
        for (int r = 0; r < size; ++r)
            for (int c = 0; c <= r; ++c)
                m[Tri(r) + c] = static_cast<float>(p.A[(start + r) * p.n + start + c]);
        out.push_back(std::move(m));
        start += size;
    }
    return out;
}

// The solver's working set for one problem: the joint blocks, their records and the outputs.
struct ActiveSetSolve
{
    const Problem &p;
    std::vector<std::vector<float>> pristine, factors;
    std::vector<bzPhysTreeStep> records;
    std::vector<bzPhysTreeStep *> pointers;
    std::vector<float> b, x;
    std::vector<uint8_t> inactive;
    int32_t count = 0;

    explicit ActiveSetSolve(const Problem &problem)
        : p(problem), pristine(BlockMatrices(problem)), factors(pristine), records(pristine.size()),
          b(problem.n), x(problem.n), inactive(problem.n)
    {
        for (size_t k = 0; k < factors.size(); ++k)
        {
            records[k] = bzPhysTreeStep{p.blocks[k], factors[k].data(), 0, nullptr};
            pointers.push_back(&records[k]);
        }
        FactorBlocks();
    }
    // The joint blocks factored afresh from the matrix, as a step that built them does.
    void FactorBlocks()
    {
        for (size_t k = 0; k < factors.size(); ++k)
        {
            factors[k] = pristine[k];
            bz_Phys_FactorPackedMatrix(factors[k].data(), p.blocks[k]);
        }
    }
    // Needs the frame's solver block (bz_PhysMem_Reserve). The solver's result.
    int32_t Solve()
    {
        for (int r = 0; r < p.n; ++r)
            b[r] = static_cast<float>(p.b[r]);
        return bz_Phys_SolveConstraintForces(p.packed.data(), b.data(), x.data(), p.n,
                                             inactive.data(), &count, p.nb, pointers.data(),
                                             static_cast<int32_t>(pointers.size()));
    }
};

// Projected Gauss-Seidel in float from zero forces into f (n entries), keeping the residual
// w = A f - b (n entries) as it goes: each row's force moves to meet its row (a pushing row no
// lower than 0) and the change goes into every residual at once; after each sweep the residuals
// say whether every joint row is met to 1e-4 and every pushing row has f >= 0 with a residual
// of at least -1e-3 and none above 1e-3 under a force above 1e-3. The sweeps taken, or -1 when
// 20,000 did not meet them.
inline int GaussSeidel(const Problem &p, float *f, float *w)
{
    const int n = p.n;
    const float *A = p.denseFloat.data();
    for (int r = 0; r < n; ++r)
    {
        f[r] = 0.0f;
        w[r] = -static_cast<float>(p.b[r]);
    }
    for (int sweep = 1; sweep <= 20000; ++sweep)
    {
        for (int r = 0; r < n; ++r)
        {
            const float *row = A + r * n;
            float next = f[r] - w[r] / row[r];
            if (r >= p.nb && next < 0.0f)
                next = 0.0f;
            const float change = next - f[r];
            if (change == 0.0f)
                continue;
            f[r] = next;
            // A is symmetric: row r is column r.
            for (int c = 0; c < n; ++c)
                w[c] += change * row[c];
        }
        float worst = 0.0f;
        for (int r = 0; r < n; ++r)
        {
            const float a = w[r];
            if (r < p.nb)
                worst = std::fmax(worst, std::fabs(a) * 10.0f);
            else
                worst = std::fmax(worst, f[r] > 1e-3f ? std::fabs(a) : -a);
        }
        if (worst < 1e-3f)
            return sweep;
    }
    return -1;
}

// Whether forces x meet the problem's conditions, worked in double with the exact matrix: joint
// rows met to 2e-3, pushing forces at least -1e-3, pushing residuals at least -2e-3, and none
// above 2e-3 where a force above 2e-3 pushes (the solvers' own tolerances with room for float
// rounding). Empty when they do, else the first row that does not.
inline std::string ConditionFailure(const Problem &p, const float *x, const char *who)
{
    for (int r = 0; r < p.n; ++r)
    {
        double a = -p.b[r];
        for (int c = 0; c < p.n; ++c)
            a += p.A[r * p.n + c] * x[c];
        const bool met = r < p.nb ? std::fabs(a) <= 2e-3
                                  : x[r] >= -1e-3f && a >= -2e-3 && (x[r] <= 2e-3f || a <= 2e-3);
        if (!met)
        {
            char text[160];
            std::snprintf(text, sizeof text, "%s: row %d of %d has force %.6f and residual %.6f",
                          who, r, p.n, x[r], a);
            return text;
        }
    }
    return {};
}

// The first row on which two answers differ by more than tolerance, or empty.
inline std::string Difference(const Problem &p, const float *x, const float *f, double tolerance)
{
    for (int r = 0; r < p.n; ++r)
        if (!(std::fabs(static_cast<double>(x[r]) - f[r]) <= tolerance))
        {
            char text[160];
            std::snprintf(text, sizeof text,
                          "row %d of %d: the active-set solve gives %.6f, Gauss-Seidel %.6f", r,
                          p.n, x[r], f[r]);
            return text;
        }
    return {};
}

// Both solvers on the problem, their answers checked and compared; empty when they agree.
// Needs the frame's solver block.
inline std::string CompareSolvers(const Problem &p)
{
    ActiveSetSolve solve(p);
    const int32_t result = solve.Solve();
    if (result != 0)
        return "the active-set solve gave " + std::to_string(result);
    std::vector<float> f(p.n), w(p.n);
    if (GaussSeidel(p, f.data(), w.data()) < 0)
        return "Gauss-Seidel did not converge";
    std::string wrong = ConditionFailure(p, solve.x.data(), "active set");
    if (wrong.empty())
        wrong = ConditionFailure(p, f.data(), "Gauss-Seidel");
    if (wrong.empty())
        wrong = Difference(p, solve.x.data(), f.data(), 0.05);
    return wrong;
}
} // namespace solverpeer
