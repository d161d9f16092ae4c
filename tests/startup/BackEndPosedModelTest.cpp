// A skinned model posed alike whichever back end took its vertices in: the same column of three
// bones, its middle and top rings weighted to two bones each, read from its file with the
// in-memory, the OpenGL and the Direct3D 8 back end installed in turn and posed with the same
// model-space bone poses. The positions a ray test reads are the skinning of the bind positions
// (out = sum over influences of weight * (rotation * (bind - bone's bind position) + bone's
// position)), and a segment through the posed column enters and leaves it on the same faces at
// the same points on every back end.
#include "backends/gl/GlTestSupport.h"
#include "support/MemoryBackEnd.h"
#include "support/BackEndSwitch.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Types.h"
#include "models/LoadOptions.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/PosedPositions.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/RayOptions.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
enum class Back
{
    Memory,
    OpenGL,
    Direct3D8
};

const char *NameOf(Back b)
{
    return b == Back::Memory ? "in memory" : b == Back::OpenGL ? "OpenGL" : "Direct3D 8";
}

constexpr float kHalf = 0.25f;
constexpr int32_t kRings = 3;
constexpr int32_t kVertices = 4 * kRings;
// Two segments of four sides of two triangles, and two triangles a cap.
constexpr int32_t kFaces = 2 * 4 * 2 + 2 * 2;

// Ring r at height r, corners turning about y.
bzV3 BindCorner(int32_t v)
{
    static const float kX[4] = {-kHalf, kHalf, kHalf, -kHalf};
    static const float kZ[4] = {-kHalf, -kHalf, kHalf, kHalf};
    return {kX[v % 4], float(v / 4), kZ[v % 4]};
}

struct Influence
{
    int32_t count;
    uint16_t bones[2];
    float weights[2];
};

// The bottom ring goes with the root, the middle one half with the root and half with the
// waist, the top one a quarter with the waist and three quarters with the neck.
const Influence kRingInfluences[kRings] = {
    {1, {0, 0}, {1.0f, 0.0f}},
    {2, {0, 1}, {0.5f, 0.5f}},
    {2, {1, 2}, {0.25f, 0.75f}},
};

// The bones' bind positions (model space, unrotated): the root at the bottom ring, the waist at
// the middle one, the neck at the top one.
const bzV3 kBoneBind[3] = {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}};

struct Pose
{
    bzQuat q;
    bzV3 p;
};

// The model-space poses: the root where it was, the waist turned a quarter about z and moved
// a little, the neck turned a third of a half turn about x and raised.
Pose PoseOf(int32_t b)
{
    const float s = std::sqrt(0.5f);
    const float a = 0.5f * 3.14159265f / 3.0f;
    switch (b)
    {
    case 0: return {{{0, 0, 0, 1}}, {0, 0, 0}};
    case 1: return {{{0, 0, s, s}}, {0.1f, 1.0f, 0.0f}};
    default: return {{{std::sin(a), 0, 0, std::cos(a)}}, {-0.9f, 1.2f, 0.1f}};
    }
}

bzV3 Rotate(const bzQuat &q, const bzV3 &v)
{
    const float x = q.v[0], y = q.v[1], z = q.v[2], w = q.v[3];
    // v + 2w (u x v) + 2 u x (u x v), u = (x, y, z).
    const bzV3 t{2 * (y * v.z - z * v.y), 2 * (z * v.x - x * v.z), 2 * (x * v.y - y * v.x)};
    return {v.x + w * t.x + (y * t.z - z * t.y), v.y + w * t.y + (z * t.x - x * t.z),
            v.z + w * t.z + (x * t.y - y * t.x)};
}

// Where the vertex read back at the bind position lies posed, by the skinning formula (the
// reader may order the vertices its own way: the ring is the height).
bzV3 Expected(const bzV3 &bind)
{
    const Influence &in = kRingInfluences[std::lround(bind.y)];
    bzV3 out{};
    for (int32_t k = 0; k < in.count; ++k)
    {
        const int32_t b = in.bones[k];
        const Pose pose = PoseOf(b);
        const bzV3 local{bind.x - kBoneBind[b].x, bind.y - kBoneBind[b].y, bind.z - kBoneBind[b].z};
        const bzV3 r = Rotate(pose.q, local);
        out.x += in.weights[k] * (r.x + pose.p.x);
        out.y += in.weights[k] * (r.y + pose.p.y);
        out.z += in.weights[k] * (r.z + pose.p.z);
    }
    return out;
}

// The column with its source bones and skin weights in its vertex data.
bzModel *MakeColumn()
{
    bzModel *m = bz_CreateModel(kFaces, kVertices);
    if (!m)
        return nullptr;
    std::strcpy(m->name, "column");
    bzModelVertexData *d = m->vertexData;
    for (int32_t v = 0; v < kVertices; ++v)
    {
        const bzV3 c = BindCorner(v);
        d->vertices[v].x = c.x;
        d->vertices[v].y = c.y;
        d->vertices[v].z = c.z;
    }
    int32_t f = 0;
    auto face = [&](int32_t a, int32_t b, int32_t c)
    {
        d->polygons[f].v[0] = uint32_t(a);
        d->polygons[f].v[1] = uint32_t(b);
        d->polygons[f].v[2] = uint32_t(c);
        d->polygons[f].smoothing = 1;
        ++f;
    };
    for (int32_t r = 0; r + 1 < kRings; ++r)
        for (int32_t s = 0; s < 4; ++s)
        {
            const int32_t a = 4 * r + s, b = 4 * r + (s + 1) % 4;
            face(a, b, b + 4);
            face(a, b + 4, a + 4);
        }
    face(0, 2, 1);
    face(0, 3, 2);
    face(8, 9, 10);
    face(8, 10, 11);
    d->userWord = BZ_VDATA_BONES;
    auto *bones =
        static_cast<bzModelBoneData *>(bz_MemAlloc(sizeof(bzModelBoneData), BZ_MEM_CLEAR));
    d->boneData = bones;
    bones->boneCount = 3;
    auto *records =
        static_cast<bzModelDataBone *>(bz_MemAlloc(3 * sizeof(bzModelDataBone), BZ_MEM_CLEAR));
    bones->bones = records;
    static const char *kNames[3] = {"root", "waist", "neck"};
    for (int32_t b = 0; b < 3; ++b)
    {
        std::strcpy(records[b].name, kNames[b]);
        records[b].parent = int8_t(b - 1);
        records[b].rows[0] = {1, 0, 0};
        records[b].rows[1] = {0, 1, 0};
        records[b].rows[2] = {0, 0, 1};
        records[b].position = kBoneBind[b];
    }
    bones->weightCount = kVertices;
    auto *skins = static_cast<bzModelSkinVertex *>(
        bz_MemAlloc(kVertices * sizeof(bzModelSkinVertex), BZ_MEM_CLEAR));
    bones->weights = skins;
    for (int32_t v = 0; v < kVertices; ++v)
    {
        const Influence &in = kRingInfluences[v / 4];
        skins[v].count = int16_t(in.count);
        for (int32_t k = 0; k < in.count; ++k)
        {
            skins[v].bones[k] = in.bones[k];
            skins[v].weights[k] = in.weights[k];
        }
    }
    m->flags |= BZ_MODEL_SKINNED;
    return m;
}

struct Hit
{
    int32_t hit = 0;
    uint32_t face = 0;
    bzV3 point{};
};

// What one back end gives: the posed positions a ray test reads, and the nearest faces met by
// a segment through the column and by the same segment run backwards.
struct Result
{
    bool ok = false;
    std::vector<bzV3> bind, posed;
    Hit entry, exit;
};

Hit Trace(bzLump *lump, const bzV3 &from, const bzV3 &to)
{
    bzRayOptions options{};
    options.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    const bzRay ray{from, {to.x - from.x, to.y - from.y, to.z - from.z}, 0};
    float t = BZ_SEGMENT_LIMIT;
    Hit h;
    h.hit = bz_Lump_RayModelFiltered(lump, &options, &t, &ray);
    if (h.hit)
    {
        float w1 = 0, w2 = 0;
        bz_Lump_GetLastHit(&h.face, &w1, &w2);
        h.point = {from.x + t * ray.delta.x, from.y + t * ray.delta.y, from.z + t * ray.delta.z};
    }
    return h;
}

// Reads the column from its file as the game does (the skeleton block), with the back end in
// the renderer table, poses it and traces through it.
Result PoseThrough(const std::string &file)
{
    Result r;
    bzModel *m = bz_ReadModelFile(file.c_str(), 0);
    EXPECT_NE(m, nullptr) << bzgLastError;
    if (!m || !m->part || !m->part->skeleton || m->part->vertexCount != kVertices)
    {
        ADD_FAILURE() << "the column did not read back with its skeleton";
        if (m)
            bz_ReleaseModel(m);
        return r;
    }
    r.bind.assign(m->part->positions[0], m->part->positions[0] + kVertices);
    bzLump *lump = bz_Lump_CreateSkinnedModel(m);
    bz_ReleaseModel(m);
    EXPECT_NE(lump, nullptr);
    if (!lump)
        return r;
    auto *instance = static_cast<bzSkinInstance *>(lump->object);
    instance->frame = -1;
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;
    for (int32_t b = 0; b < 3; ++b)
    {
        const Pose p = PoseOf(b);
        instance->poses[b].rotation = p.q;
        instance->poses[b].position = p.p;
    }
    bz_Skeleton_NewFrame();
    if (const bzV3 *posed = bz_Skeleton_GetPosedPositions(lump))
    {
        r.posed.assign(posed, posed + kVertices);
        // Through the middle ring's height, where the waist bends the column.
        const bzV3 from{-3.0f, 0.9f, 0.05f}, to{3.0f, 0.9f, 0.05f};
        r.entry = Trace(lump, from, to);
        r.exit = Trace(lump, to, from);
        r.ok = true;
    }
    else
        ADD_FAILURE() << "no posed positions (error " << bzgLastError << ")";
    bz_Lump_Destroy(lump);
    return r;
}

class BackEndPosedModelTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        bz_Font_ReleaseDefault();
        bz_Models_InstallSceneServices();
    }
    void TearDown() override
    {
        bzgModelLoadOptions = 0;
        GlTest::TearDown();
        DX8_DefaultDisplayHooks();
    }

    // The column's file as the game ships it: read once from its source bones (which builds
    // the skeleton) and written again with the skeleton block alone.
    void WriteColumn()
    {
        InstallMemoryBackEnd();
        bz_OpenMaterialLibrary();
        bzModel *source = MakeColumn();
        ASSERT_NE(source, nullptr);
        ASSERT_EQ(bz_SaveModelToFile("column.MDL", source, 1, 0), 0);
        bz_ReleaseModel(source);
        bzgModelLoadOptions = 1;
        bzModel *built = bz_ReadModelFile("column", 0);
        bzgModelLoadOptions = 0;
        ASSERT_NE(built, nullptr);
        ASSERT_NE(built->part->skeleton, nullptr);
        ASSERT_EQ(bz_SaveModelToFile("prepared.MDL", built, 0, 1), 0);
        bz_ReleaseModel(built);
        bz_ReleaseMaterial(bzgMaterial_default);
    }

    Result Run(Back back)
    {
        Result r;
        const bool device = back != Back::Memory;
        const bool direct3D = back == Back::Direct3D8;
        if (device)
        {
            const int32_t code = OpenBackEnd(direct3D, 320, 240);
            EXPECT_EQ(code, 0) << NameOf(back);
            if (code != 0)
            {
                CloseBackEnd(direct3D);
                return r;
            }
        }
        else
        {
            InstallMemoryBackEnd();
        }
        bz_OpenMaterialLibrary();
        r = PoseThrough("prepared");
        bz_ReleaseMaterial(bzgMaterial_default);
        if (device)
            CloseBackEnd(direct3D);
        return r;
    }
    ScopedTempDir dir_;
};

TEST_F(BackEndPosedModelTest, EveryBackEndPosesTheSameSkinAndTheSegmentMeetsTheSameFaces)
{
    WriteColumn();
    if (HasFatalFailure())
        return;
    std::vector<Result> results;
    for (Back back : {Back::Memory, Back::OpenGL, Back::Direct3D8})
    {
        SCOPED_TRACE(NameOf(back));
        results.push_back(Run(back));
        const Result &r = results.back();
        ASSERT_TRUE(r.ok);
        for (int32_t v = 0; v < kVertices; ++v)
        {
            const bzV3 &bind = r.bind[size_t(v)];
            bool corner = false;
            for (int32_t c = 0; c < kVertices; ++c)
                corner = corner || (BindCorner(c).x == bind.x && BindCorner(c).y == bind.y &&
                                    BindCorner(c).z == bind.z);
            ASSERT_TRUE(corner) << "vertex " << v << " is not a corner of the column";
            const bzV3 want = Expected(bind);
            EXPECT_NEAR(r.posed[size_t(v)].x, want.x, 1e-4f) << "vertex " << v;
            EXPECT_NEAR(r.posed[size_t(v)].y, want.y, 1e-4f) << "vertex " << v;
            EXPECT_NEAR(r.posed[size_t(v)].z, want.z, 1e-4f) << "vertex " << v;
        }
        EXPECT_EQ(r.entry.hit, 1);
        EXPECT_EQ(r.exit.hit, 1);
        // The segment meets the posed column from the left and leaves it on the right.
        EXPECT_LT(r.entry.point.x, r.exit.point.x);
    }
    const Result &memory = results[0];
    for (size_t i = 1; i < results.size(); ++i)
    {
        SCOPED_TRACE(NameOf(Back(i)));
        for (size_t v = 0; v < size_t(kVertices); ++v)
        {
            EXPECT_NEAR(results[i].posed[v].x, memory.posed[v].x, 1e-4f) << "vertex " << v;
            EXPECT_NEAR(results[i].posed[v].y, memory.posed[v].y, 1e-4f) << "vertex " << v;
            EXPECT_NEAR(results[i].posed[v].z, memory.posed[v].z, 1e-4f) << "vertex " << v;
        }
        EXPECT_EQ(results[i].entry.face, memory.entry.face);
        EXPECT_EQ(results[i].exit.face, memory.exit.face);
        EXPECT_NEAR(results[i].entry.point.x, memory.entry.point.x, 1e-4f);
        EXPECT_NEAR(results[i].exit.point.x, memory.exit.point.x, 1e-4f);
    }
}
} // namespace
