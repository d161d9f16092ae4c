// Micro-benchmarks of the vector and matrix kernels, for comparing later changes; the 3x3
// inverse, the transform of a million points and the spherical blend are timed against glm's,
// and the transform and the blend stop the run with an error when their
// answers differ from glm's by more than a hundred-thousandth (relative). Built as bench_maths;
// not run by the tests.
#include "maths/Approx.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Quat.h"
#include "maths/TransformBatch.h"
#include "maths/Vector.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <string>

namespace
{
// Every benchmark reads one shared set of inputs from Inputs(), a function-local static Data built
// on first use from a fixed seed, so all runs see identical values. Benchmarks that time one call
// per iteration step their index with the mask kCount - 1, which wraps back to zero only because
// kCount is a power of two. Batch benchmarks instead process all kCount entries per iteration and
// report that count as items. The million-point and slerp pairs first run an agreement check
// through FirstDifference, which skips the benchmark with an error instead of timing it when the
// answers differ.
constexpr int kCount = 1024;

// All five arrays are filled in the same loop iteration, so index i of each comes from one draw,
// and quats[i] is derived from matrices[i].
struct Data
{
    std::vector<bzM34> matrices;
    std::vector<bzV3> points;
    std::vector<bzQuat> quats;
    std::vector<bzBox> boxes;
    std::vector<bzM33> general; // well-conditioned 3x3 matrices that are not rotations

    Data()
    {
        // The fixed seed gives the same inputs on every run, so timings stay comparable across
        // changes.
        std::mt19937 engine(7);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (int i = 0; i < kCount; i++)
        {
            bzM34 m;
            // The z component lies in [1, 3), so the axis can never be zero-length, whatever x and
            // y are drawn.
            const bzV3 axis = {u(engine), u(engine), u(engine) + 2.0f};
            bz_M34_FromAxisAngle(&m, &axis, 180.0f * u(engine));
            bz_M34_SetTranslation(&m, 10 * u(engine), 10 * u(engine), 10 * u(engine));
            matrices.push_back(m);
            points.push_back(bzV3{5 * u(engine), 5 * u(engine), 5 * u(engine)});
            bzQuat q;
            bz_Quat_FromM33(&m, &q);
            quats.push_back(q);
            // Each lower corner lies in [-2, 0) per axis and the box has unit sides. For example,
            // u = 0.5 gives lo.x = -0.5 and hi.x = 0.5, so some boxes contain the origin and
            // others do not.
            const bzV3 lo = {u(engine) - 1, u(engine) - 1, u(engine) - 1};
            boxes.push_back(bzBox{lo, {lo.x + 1, lo.y + 1, lo.z + 1}});
            bzM33 g;
            for (int r = 0; r < 3; r++)
                g.row[r] = bzV3{u(engine), u(engine), u(engine)};
            // Each diagonal entry lies in [2, 4), while the two off-diagonal entries in its row
            // sum to less than 2 in magnitude. Each matrix is therefore strictly diagonally
            // dominant, and so invertible.
            g.row[0].x += 3.0f;
            g.row[1].y += 3.0f;
            g.row[2].z += 3.0f;
            general.push_back(g);
        }
    }
};

// Built on the first call, which every benchmark makes before its timed loop, so construction is
// never timed.
const Data &Inputs()
{
    static const Data data;
    return data;
}

void BM_MulM34Into(benchmark::State &state)
{
    const Data &d = Inputs();
    bzM34 out;
    int i = 0;
    for (auto _ : state)
    {
        // This pairs matrices[i] with its successor, and the mask pairs entry 1023 with entry 0.
        // The output is the middle argument.
        bz_MulM34Into(&d.matrices[i], &out, &d.matrices[(i + 1) & (kCount - 1)]);
        // Marks out as used, so the compiler cannot drop the multiply as dead code.
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_MulM34Into);

void BM_MulM33Into(benchmark::State &state)
{
    const Data &d = Inputs();
    bzM33 out;
    int i = 0;
    for (auto _ : state)
    {
        bz_MulM33Into(&d.matrices[i], &out, &d.matrices[(i + 1) & (kCount - 1)]);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_MulM33Into);

void BM_MulM44Into(benchmark::State &state)
{
    const Data &d = Inputs();
    bzM44 a, b, out;
    // Both operands are converted once, outside the timed loop. Because they never change,
    // ClobberMemory below forces each iteration to redo and store the product instead of reusing a
    // hoisted result.
    bz_M34ToM44(&a, &d.matrices[0]);
    bz_M34ToM44(&b, &d.matrices[1]);
    for (auto _ : state)
    {
        bz_MulM44Into(&a, &out, &b);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MulM44Into);

void BM_TransformPoints(benchmark::State &state)
{
    const Data &d = Inputs();
    const bzM34 &m = d.matrices[3];
    for (auto _ : state)
    {
        for (const bzV3 &p : d.points)
        {
            bzV3 out;
            bz_M34_TransformPointInto(&m, &out, &p);
            benchmark::DoNotOptimize(out);
        }
    }
    // Each iteration transforms all kCount points, so throughput is counted per point.
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_TransformPoints);

void BM_InverseTransformPoints(benchmark::State &state)
{
    const Data &d = Inputs();
    const bzM34 &m = d.matrices[5];
    for (auto _ : state)
    {
        for (const bzV3 &p : d.points)
        {
            bzV3 out;
            bz_M34_InverseTransformPointInto(&m, &out, &p);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_InverseTransformPoints);

void BM_NormaliseV3(benchmark::State &state)
{
    const Data &d = Inputs();
    for (auto _ : state)
    {
        for (const bzV3 &p : d.points)
        {
            // The copy is needed because the normalise works in place while the inputs are const.
            bzV3 v = p;
            bz_V3_Normalise(&v);
            benchmark::DoNotOptimize(v);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_NormaliseV3);

void BM_CrossAndDot(benchmark::State &state)
{
    const Data &d = Inputs();
    for (auto _ : state)
    {
        float sum = 0.0f;
        // The bound i + 1 < kCount gives 1023 pairs and keeps points[i + 1] in range. The sum
        // exists only so that the work has an observed result.
        for (int i = 0; i + 1 < kCount; i++)
        {
            bzV3 c;
            bz_V3_CrossInto(&d.points[i], &d.points[i + 1], &c);
            sum += bz_V3_Dot(&c, &d.points[i]);
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_CrossAndDot);

void BM_InverseOrthoM34(benchmark::State &state)
{
    const Data &d = Inputs();
    bzM34 out;
    int i = 0;
    for (auto _ : state)
    {
        // These matrices are axis-angle rotations plus a translation, the input this inverse is
        // named for. BM_InverseM34 times the general inverse on the same matrices.
        bz_InverseOrthoM34Into(&d.matrices[i], &out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_InverseOrthoM34);

void BM_InverseM34(benchmark::State &state)
{
    const Data &d = Inputs();
    bzM34 out;
    int i = 0;
    for (auto _ : state)
    {
        bz_InverseM34Into(&d.matrices[i], &out);
        benchmark::DoNotOptimize(out);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_InverseM34);

// The 3x3 inverse over 1,024 matrices per round: the checked and unchecked forms, and glm's.
void BM_InverseM33_Checked(benchmark::State &state)
{
    const Data &d = Inputs();
    // The outputs are allocated before timing, so only the inversions are measured.
    std::vector<bzM33> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            bz_InverseM33Into(&d.general[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_InverseM33_Checked);

void BM_InverseM33_Unchecked(benchmark::State &state)
{
    const Data &d = Inputs();
    std::vector<bzM33> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            bz_InverseM33IntoSigned(&d.general[i], &out[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_InverseM33_Unchecked);

void BM_InverseM33_Glm(benchmark::State &state)
{
    const Data &d = Inputs();
    std::vector<glm::mat3> in(kCount), out(kCount);
    // glm indexes a mat3 by column, so this stores the transpose of each matrix. The inverse of a
    // transpose is the transpose of the inverse, so glm does equivalent work and the timing stays
    // comparable.
    for (int i = 0; i < kCount; i++)
        for (int r = 0; r < 3; r++)
            in[i][r] =
                glm::vec3(d.general[i].row[r].x, d.general[i].row[r].y, d.general[i].row[r].z);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            out[i] = glm::inverse(in[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_InverseM33_Glm);

void BM_QuatRotateV3(benchmark::State &state)
{
    const Data &d = Inputs();
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
        {
            bzV3 out;
            bz_Quat_RotateV3Into(&d.quats[i], &out, &d.points[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_QuatRotateV3);

void BM_QuatMatrixRoundTrip(benchmark::State &state)
{
    const Data &d = Inputs();
    int i = 0;
    for (auto _ : state)
    {
        bzQuat q;
        bz_Quat_FromM33(&d.matrices[i], &q);
        bzM33 m;
        bz_Quat_ToM33(&q, &m);
        benchmark::DoNotOptimize(m);
        i = (i + 1) & (kCount - 1);
    }
}
BENCHMARK(BM_QuatMatrixRoundTrip);

void BM_RayBox(benchmark::State &state)
{
    const Data &d = Inputs();
    for (auto _ : state)
    {
        int hits = 0;
        for (int i = 0; i < kCount; i++)
        {
            // The direction is the negated start point, so each ray aims back through the origin.
            // Boxes near the origin give a mix of hits and misses.
            const bzRay ray = {d.points[i], {-d.points[i].x, -d.points[i].y, -d.points[i].z}, 0};
            // Counting hits gives the loop an observed result.
            hits += bz_Ray_BoxIntersect(&ray, &d.boxes[i], nullptr, nullptr, nullptr) != 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_RayBox);

void BM_BoxTransform(benchmark::State &state)
{
    const Data &d = Inputs();
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
        {
            bzBox out;
            // Unlike the multiply kernels, this call takes its output last.
            bz_Box_TransformInto(&d.boxes[i], &d.matrices[i], &out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_BoxTransform);

void BM_ATan2(benchmark::State &state)
{
    const Data &d = Inputs();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (const bzV3 &p : d.points)
            sum += bz_ATan2(p.y, p.x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_ATan2);

// A million points through one 3x4 transform, array to array, against glm's 4x4 matrix times
// the point with w = 1.
constexpr int kMillion = 1 << 20;

// The 1 << 20 points use a seed of their own and are built once on first use by the immediately
// invoked lambda.
const std::vector<bzV3> &MillionPoints()
{
    static const std::vector<bzV3> points = []
    {
        std::vector<bzV3> p(kMillion);
        std::mt19937 engine(11);
        std::uniform_real_distribution<float> u(-100.0f, 100.0f);
        for (bzV3 &v : p)
            v = bzV3{u(engine), u(engine), u(engine)};
        return p;
    }();
    return points;
}

glm::mat4 GlmOf(const bzM34 &m)
{
    // Starting from the identity leaves the fourth entry of each column as 0, 0, 0, 1. So g times
    // (p, 1) is p.x * row0 + p.y * row1 + p.z * row2 + row3, with w staying 1.
    glm::mat4 g(1.0f);
    for (int r = 0; r < 4; r++)
        for (int j = 0; j < 3; j++)
            g[r][j] = m.row[r].v[j]; // column r of glm holds row r: p M is g p
    return g;
}

void TransformOurs(const bzM34 &m, const std::vector<bzV3> &in, std::vector<bzV3> &out)
{
    // out must already hold in.size() elements. The count of 1,048,576 fits in int32_t.
    bz_M34_TransformPointsInto(&m, in.data(), out.data(), static_cast<int32_t>(in.size()));
}

void TransformGlm(const glm::mat4 &g, const std::vector<bzV3> &in, std::vector<glm::vec3> &out)
{
    // out must be presized. Converting the vec4 to vec3 drops the w of 1.
    for (size_t i = 0; i < in.size(); i++)
        out[i] = glm::vec3(g * glm::vec4(in[i].x, in[i].y, in[i].z, 1.0f));
}

// The first element on which two answers differ by more than 1e-5 of their size (and 1e-6).
template <typename A, typename B>
std::string FirstDifference(const A &a, const B &b, size_t count, int components)
{
    for (size_t i = 0; i < count; i++)
        for (int j = 0; j < components; j++)
        {
            const float x = a(i, j), y = b(i, j);
            // The test is negated so that a NaN in either answer also counts as a difference. For
            // example, x = 100 and y = 100.0012 differ by 0.0012, above the tolerance of about
            // 0.001, so they are reported. The 1e-6 term lets values near zero pass, such as 0
            // against 5e-7.
            if (!(std::fabs(x - y) <= 1e-5f * std::fmax(std::fabs(x), std::fabs(y)) + 1e-6f))
                return "element " + std::to_string(i) + " component " + std::to_string(j) +
                       ": ours " + std::to_string(x) + ", glm " + std::to_string(y);
        }
    // An empty string means every component agreed, and callers test exactly that.
    return {};
}

// Both benchmarks in the pair call this, so the full million-point comparison runs twice, each
// time before timing starts.
bool TransformsAgree(benchmark::State &state)
{
    const Data &d = Inputs();
    const std::vector<bzV3> &in = MillionPoints();
    std::vector<bzV3> ours(in.size());
    std::vector<glm::vec3> theirs(in.size());
    TransformOurs(d.matrices[3], in, ours);
    TransformGlm(GlmOf(d.matrices[3]), in, theirs);
    const std::string wrong =
        FirstDifference([&](size_t i, int j) { return ours[i].v[j]; },
                        [&](size_t i, int j) { return theirs[i][j]; }, in.size(), 3);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    return wrong.empty();
}

void BM_TransformMillionPoints(benchmark::State &state)
{
    // Returning here means the timed loop never runs, so no timing is reported for a wrong answer.
    if (!TransformsAgree(state))
        return;
    const std::vector<bzV3> &in = MillionPoints();
    std::vector<bzV3> out(in.size());
    for (auto _ : state)
    {
        TransformOurs(Inputs().matrices[3], in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}
// One iteration covers a million points, so microseconds read better than nanoseconds.
BENCHMARK(BM_TransformMillionPoints)->Unit(benchmark::kMicrosecond);

void BM_TransformMillionPoints_Glm(benchmark::State &state)
{
    if (!TransformsAgree(state))
        return;
    const std::vector<bzV3> &in = MillionPoints();
    std::vector<glm::vec3> out(in.size());
    // The glm matrix is built once, outside timing.
    const glm::mat4 g = GlmOf(Inputs().matrices[3]);
    for (auto _ : state)
    {
        TransformGlm(g, in, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kMillion);
}
BENCHMARK(BM_TransformMillionPoints_Glm)->Unit(benchmark::kMicrosecond);

// The spherical blend of 1,024 pairs of rotations at a fraction each, against glm::slerp (both
// along the shorter arc).
glm::quat GlmOf(const bzQuat &q)
{
    // glm's quaternion constructor takes w first.
    return glm::quat(q.w, q.x, q.y, q.z);
}

float Fraction(int i)
{
    // i % 97 runs from 0 to 96, so fractions cover both ends. For example, i = 48 gives 0.5, i =
    // 96 gives 1 and i = 97 gives 0.
    return static_cast<float>(i % 97) / 96.0f;
}

bool SlerpsAgree(benchmark::State &state)
{
    const Data &d = Inputs();
    std::vector<bzQuat> ours(kCount);
    std::vector<glm::quat> theirs(kCount);
    for (int i = 0; i < kCount; i++)
    {
        // Entry 1023 pairs with entry 0.
        const int k = (i + 1) % kCount;
        // Ours takes the pair in the order (k, i), while glm gets (i, k) with the same fraction.
        // The check below holds this pairing to glm's result, and BM_QuatSlerp times the identical
        // call.
        bz_Quat_Slerp(&d.quats[k], &d.quats[i], &ours[i], Fraction(i), 0);
        theirs[i] = glm::slerp(GlmOf(d.quats[i]), GlmOf(d.quats[k]), Fraction(i));
    }
    // Either sign of a quaternion is the same rotation: compare with glm's turned to ours.
    for (int i = 0; i < kCount; i++)
        if (ours[i].w * theirs[i].w + ours[i].x * theirs[i].x + ours[i].y * theirs[i].y +
                ours[i].z * theirs[i].z <
            0.0f)
            theirs[i] = -theirs[i];
    // Component 3 is read through .w, so the comparison against ours[i].v[3] does not depend on
    // the order glm stores its components.
    const std::string wrong = FirstDifference(
        [&](size_t i, int j) { return ours[i].v[j]; },
        [&](size_t i, int j) { return j == 3 ? theirs[i].w : theirs[i][j]; }, kCount, 4);
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    return wrong.empty();
}

void BM_QuatSlerp(benchmark::State &state)
{
    if (!SlerpsAgree(state))
        return;
    const Data &d = Inputs();
    std::vector<bzQuat> out(kCount);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            bz_Quat_Slerp(&d.quats[(i + 1) % kCount], &d.quats[i], &out[i], Fraction(i), 0);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_QuatSlerp);

void BM_QuatSlerp_Glm(benchmark::State &state)
{
    if (!SlerpsAgree(state))
        return;
    const Data &d = Inputs();
    std::vector<glm::quat> in(kCount), out(kCount);
    for (int i = 0; i < kCount; i++)
        in[i] = GlmOf(d.quats[i]);
    for (auto _ : state)
    {
        for (int i = 0; i < kCount; i++)
            out[i] = glm::slerp(in[i], in[(i + 1) % kCount], Fraction(i));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_QuatSlerp_Glm);
} // namespace
