// The bullet query benchmark's crowd: 20 skinned characters of 3,000 vertices and 27 bones stand
// in a row, each stepped to a new pose every frame, and rays cast along the row; and what a
// caller with no ray query of the engine would write: every character skinned once a frame by a
// plain linear-blend loop with its box, and each ray tested against the box of every character
// and then against the faces of those whose box it meets. The benchmark times the engine's
// query against it and the model tests check that the two find the same hits.
#pragma once

#include "LinearBlendSkin.h"
#include "SegmentBox.h"

#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Quat.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "models/Model.h"
#include "models/PosedPositions.h"
#include "models/SceneLink.h"
#include "models/SkinInstance.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/ModelGeometry.h"
#include "scene/RayOptions.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace bulletcrowd
{
constexpr int32_t kBones = 27;
constexpr int32_t kRings = 100;
constexpr int32_t kSegments = 30; // 3,000 vertices
constexpr int32_t kCharacters = 20;
constexpr int32_t kQueries = 8;
constexpr float kHeight = 2.0f;
constexpr float kRadius = 0.3f;
constexpr float kBoneLength = kHeight / static_cast<float>(kBones);

// A tube of rings along y driven by a chain of bones up its middle: each vertex by the bone at
// its height and the next, in proportion.
struct Body
{
    bzSkeletonBone bones[kBones];
    bzBox boxes[kBones];
    bzBonePose bind[kBones];
    bzV3 offsets[kBones];
    std::vector<bzV3> positions;
    std::vector<int16_t> influenceBones;
    std::vector<float> weights;
    std::vector<bzSkinInfluences> influences;
    bzSkeleton skeleton{};
    bzModel *model = nullptr;
    bzAnimation *poses = nullptr;

    Body()
    {
        std::vector<bzV3> corners;
        for (int32_t r = 0; r < kRings; ++r)
            for (int32_t s = 0; s < kSegments; ++s)
            {
                const float a = 6.2831853f * static_cast<float>(s) / kSegments;
                corners.push_back({kRadius * std::cos(a),
                                   kHeight * static_cast<float>(r) / static_cast<float>(kRings - 1),
                                   kRadius * std::sin(a)});
            }
        std::vector<bzModelFace> faces;
        for (int32_t r = 0; r + 1 < kRings; ++r)
            for (int32_t s = 0; s < kSegments; ++s)
            {
                const uint32_t a = static_cast<uint32_t>(r * kSegments + s);
                const uint32_t b = static_cast<uint32_t>(r * kSegments + (s + 1) % kSegments);
                bzModelFace f{};
                f.v[0] = a, f.v[1] = b, f.v[2] = b + kSegments;
                faces.push_back(f);
                f.v[1] = b + kSegments, f.v[2] = a + kSegments;
                faces.push_back(f);
            }
        model = bz_Scene_CreateModel("body", corners.data(), static_cast<uint32_t>(corners.size()),
                                     faces.data(), static_cast<uint32_t>(faces.size()), nullptr);
        for (int32_t b = 0; b < kBones; ++b)
        {
            bones[b] = {static_cast<int8_t>(b - 1),
                        static_cast<int8_t>(b + 1 < kBones ? b + 1 : -1),
                        -1,
                        -1,
                        {}};
            boxes[b] = {{-kRadius, 0.0f, -kRadius}, {kRadius, kBoneLength, kRadius}};
            bind[b] = {
                {{0.0f, 0.0f, 0.0f, 1.0f}}, {0.0f, kBoneLength * static_cast<float>(b), 0.0f}, 0};
            offsets[b] = b ? bzV3{0.0f, kBoneLength, 0.0f} : bzV3{};
        }
        // The prepared part's own positions, whatever order the preparation left them in.
        const bzModelPart *part = model->part;
        positions.assign(part->positions[0], part->positions[0] + part->vertexCount);
        for (const bzV3 &p : positions)
        {
            const float along = p.y / kBoneLength;
            const int32_t low = std::min(kBones - 1, static_cast<int32_t>(along));
            const int32_t high = std::min(kBones - 1, low + 1);
            const float s = std::min(1.0f, along - static_cast<float>(low));
            influences.push_back({2, {}, static_cast<int32_t>(influenceBones.size())});
            influenceBones.push_back(static_cast<int16_t>(low));
            weights.push_back(1.0f - s);
            influenceBones.push_back(static_cast<int16_t>(high));
            weights.push_back(s);
        }
        skeleton.boneCount = kBones;
        skeleton.nameTable = -1;
        skeleton.bones = bones;
        skeleton.boneBoxes = boxes;
        skeleton.bindPose = bind;
        skeleton.boneOffsets = offsets;
        skeleton.vertexPositions = positions.data();
        skeleton.influenceBones = influenceBones.data();
        skeleton.influenceWeights = weights.data();
        skeleton.vertexInfluences = influences.data();
        skeleton.influenceCount = static_cast<uint32_t>(influenceBones.size());
        model->part->skeleton = &skeleton;
        // 16 poses, each bending every bone a little about z.
        poses = bz_CreateAnimation(0, 16, kBones);
        for (int32_t f = 0; f < 16; ++f)
            for (int32_t b = 0; b < kBones; ++b)
            {
                const float h = 0.01f * static_cast<float>((f + b) % 7) * static_cast<float>(b);
                poses->rotations[f * kBones + b] = bzQuat{{0.0f, 0.0f, std::sin(h), std::cos(h)}};
            }
    }
    ~Body()
    {
        bz_ReleaseAnimation(poses, 0);
        if (model)
            model->part->skeleton = nullptr;
        bz_ReleaseModel(model);
    }
};

// The characters stand at x = 0, 1, 2 ... and are attached in that order, which puts them in
// the root's list from the last made to the first.
struct Crowd
{
    std::unique_ptr<Body> body;
    bzLump *root = nullptr;
    std::vector<bzLump *> lumps;
    int32_t frame = 0;

    explicit Crowd(int32_t count = kCharacters) : lumps(static_cast<size_t>(count), nullptr)
    {
        bz_Models_InstallSceneServices();
        body = std::make_unique<Body>();
        root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "crowd");
        for (int32_t c = 0; c < count; ++c)
        {
            lumps[c] = bz_Lump_CreateSkinnedModel(body->model);
            lumps[c]->matrix.row[3] = {1.0f * static_cast<float>(c), 0.0f, 0.0f};
            bz_Lump_Attach(root, lumps[c]);
        }
    }
    ~Crowd()
    {
        bz_Lump_DestroyTree(root);
        body.reset();
        bz_Models_RemoveSceneServices();
    }
    // Every character steps to its next pose, as the game's animation does once a frame.
    int32_t Count() const { return static_cast<int32_t>(lumps.size()); }
    void Step()
    {
        ++frame;
        for (int32_t c = 0; c < Count(); ++c)
        {
            auto *instance = static_cast<bzSkinInstance *>(lumps[c]->object);
            instance->anim = body->poses;
            instance->frame = static_cast<int16_t>((frame + c) % 16);
            instance->frameFraction = 0.0f;
            instance->flags |= BZ_SKIN_NEEDS_UPDATE;
        }
    }
    // Ray q: from beyond the first character along the row at its own height and depth.
    bzRay Ray(int32_t q) const
    {
        const float y = 0.15f + 0.1f * static_cast<float>(q);
        const float z = 0.05f * static_cast<float>(q % 3) - 0.05f;
        return bzRay{{-2.0f, y, z}, {static_cast<float>(Count()) + 4.0f, 0.0f, 0.0f}, 0};
    }
    // The character ray q of a frame aims at first: the queries spread over the row.
    int32_t Target(int32_t q) const { return (2 * q + 1) * Count() / (2 * kQueries); }
    // Ray q aimed along the row from just before character Target(q), at Ray(q)'s height and
    // depth, on through every character behind it to the end of the row.
    bzRay AimedRay(int32_t q) const
    {
        bzRay ray = Ray(q);
        ray.origin.x = static_cast<float>(Target(q)) - 0.6f;
        ray.delta.x = static_cast<float>(Count()) + 1.0f - ray.origin.x;
        return ray;
    }
};

// The answer of one query: whether it hit, where along the ray and which character.
struct Hit
{
    int32_t hit = 0;
    float t = 0.0f;
    int32_t character = -1;
};

// The engine's query with the ray against the crowd.
inline Hit EngineQuery(Crowd &crowd, const bzRay &ray)
{
    Hit h;
    bzLumpRayHit record{};
    bzRayOptions options{};
    options.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    h.hit = bz_Lump_RayIntersectFirst(&h.t, &record, &ray, crowd.root, &options);
    for (int32_t c = 0; c < crowd.Count(); ++c)
        if (h.hit && record.lump == crowd.lumps[c])
            h.character = c;
    return h;
}

// The engine's query q against the crowd.
inline Hit EngineQuery(Crowd &crowd, int32_t q)
{
    return EngineQuery(crowd, crowd.Ray(q));
}

// The plain peer: every character skinned at the start of the frame, then each query tests
// the characters' boxes and the faces of those it meets, both sides of every face.
struct PlainCrowd
{
    Crowd &crowd;
    std::vector<std::vector<bzV3>> posed;
    std::vector<bzBox> boxes;
    bzM34 matrices[kBones];

    explicit PlainCrowd(Crowd &c)
        : crowd(c), posed(static_cast<size_t>(c.Count())), boxes(static_cast<size_t>(c.Count()))
    {
        for (std::vector<bzV3> &p : posed)
            p.resize(crowd.body->positions.size());
    }
    // Poses and skins every character for the frame.
    void SkinAll()
    {
        bzModel *model = crowd.body->model;
        const int32_t count = model->part->vertexCount;
        for (int32_t c = 0; c < crowd.Count(); ++c)
        {
            bz_Skeleton_Update(crowd.lumps[c], model);
            linearblend::SkinMatrices(crowd.lumps[c], model, matrices);
            linearblend::Skin(&crowd.body->skeleton, matrices, count, crowd.body->positions.data(),
                              posed[c].data());
            bz_Box_FromPoints(posed[c].data(), count, &boxes[c]);
        }
    }
    Hit Query(int32_t q) const { return Query(crowd.Ray(q)); }
    Hit Query(const bzRay &world) const
    {
        Hit h;
        const bzModelPart *part = crowd.body->model->part;
        float best = BZ_SEGMENT_LIMIT;
        for (int32_t c = 0; c < crowd.Count(); ++c)
        {
            bzM34 inverse;
            bz_InverseM34Into(&crowd.lumps[c]->matrix, &inverse);
            bzRay ray;
            bz_Ray_Transform(&inverse, &world, &ray);
            if (!SegmentMeetsBox(ray, boxes[c], best))
                continue;
            const bzV3 *p = posed[c].data();
            for (int32_t f = 0; f < part->faceCount; ++f)
            {
                // Moller-Trumbore, either side.
                const bzV3 &a = p[part->faces[f].v[0]], &b = p[part->faces[f].v[1]],
                           &d = p[part->faces[f].v[2]];
                bzV3 e1, e2, s, pv, qv;
                bz_V3_SubInto(&b, &a, &e1);
                bz_V3_SubInto(&d, &a, &e2);
                bz_V3_CrossInto(&ray.delta, &e2, &pv);
                const float det = bz_V3_Dot(&e1, &pv);
                if (std::fabs(det) < 1e-12f)
                    continue;
                const float inv = 1.0f / det;
                bz_V3_SubInto(&ray.origin, &a, &s);
                const float u = bz_V3_Dot(&s, &pv) * inv;
                if (u < 0.0f || u > 1.0f)
                    continue;
                bz_V3_CrossInto(&s, &e1, &qv);
                const float v = bz_V3_Dot(&ray.delta, &qv) * inv;
                if (v < 0.0f || u + v > 1.0f)
                    continue;
                const float t = bz_V3_Dot(&e2, &qv) * inv;
                if (t >= 0.0f && t < best)
                {
                    best = t;
                    h.hit = 1;
                    h.t = t;
                    h.character = c;
                }
            }
        }
        return h;
    }
};

// Whether two answers of a query agree: the same hit on the same character at distances within
// 1e-4 of the ray.
inline bool SameHit(const Hit &a, const Hit &b)
{
    return a.hit == b.hit &&
           (!a.hit || (a.character == b.character && std::fabs(a.t - b.t) <= 1e-4f));
}
} // namespace bulletcrowd
