// The skinning benchmark's character: 3,000 vertices driven by one to four of 27 bones in a
// binary tree, posed by one animation frame with every bone turned a little. The benchmark and
// the model tests share it.
#pragma once

#include "maths/Matrix.h"
#include "maths/Quat.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "models/Model.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"

#include <cmath>
#include <random>
#include <vector>

namespace skinningbench
{
// Bone indices are stored as int8_t and influence bones as int16_t, so the bone count must stay
// below 128.
constexpr int32_t kBones = 27;
constexpr int32_t kVertices = 3000;

// A chain-and-branch skeleton posed by one animation frame with every bone turned a little.
struct Character
{
    std::vector<bzSkeletonBone> bones;
    std::vector<bzBox> boxes;
    std::vector<bzBonePose> bind;
    std::vector<bzV3> offsets, positions;
    std::vector<int16_t> influenceBones;
    std::vector<float> weights;
    std::vector<bzSkinInfluences> influences;
    // The skeleton points into the vectors above, which must not be resized after the constructor
    // fills them. The model only borrows the skeleton.
    bzSkeleton skeleton{};
    bzModel *model;
    bzSkinInstance *instance;
    bzAnimation *pose;
    bzLump lump{};

    Character()
    {
        std::mt19937 rng(7u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        bones.resize(kBones);
        for (int32_t b = 0; b < kBones; ++b)
        {
            // Bone b hangs on bone (b - 1) / 2: a binary tree.
            bones[b] = {static_cast<int8_t>(b ? (b - 1) / 2 : -1), -1, -1, -1, {}};
            boxes.push_back({{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}});
            // Each bone sits 0.3 above its parent and is shifted in z by 0.05 times (b % 3); the
            // root's offset is zero.
            offsets.push_back(b ? bzV3{0.0f, 0.3f, 0.05f * static_cast<float>(b % 3)} : bzV3{});
        }
        // Walking from the last bone down pushes each child onto the head of its parent's list, so
        // siblings end up in ascending order. For bone 0, b = 2 sets firstChild to 2, then b = 1
        // links 1 to 2 and becomes firstChild.
        for (int32_t b = kBones - 1; b > 0; --b)
        {
            const int32_t p = bones[b].parent;
            bones[b].nextSibling = bones[p].firstChild;
            bones[p].firstChild = static_cast<int8_t>(b);
        }
        bind.resize(kBones);
        for (int32_t b = 0; b < kBones; ++b)
        {
            bind[b].rotation = bzQuat{{0.0f, 0.0f, 0.0f, 1.0f}};
            // The parent (b - 1) / 2 is always below b, so its bind position is already final when
            // its child adds its offset to it.
            if (b)
                bz_V3_AddInto(&bind[bones[b].parent].position, &offsets[b], &bind[b].position);
        }
        for (int32_t v = 0; v < kVertices; ++v)
        {
            positions.push_back({unit(rng), 3.0f * unit(rng), unit(rng)});
            // Vertices take one to four influences in turn, with equal weights. For v = 5 that
            // gives two influences, bones 5 and 12, each with weight 0.5.
            const int32_t count = 1 + v % 4;
            influences.push_back(
                {static_cast<int16_t>(count), {}, static_cast<int32_t>(influenceBones.size())});
            for (int32_t k = 0; k < count; ++k)
            {
                // Steps of 7 for k up to 3 give bones 0, 7, 14 and 21 apart, so a vertex never
                // names the same bone twice.
                influenceBones.push_back(static_cast<int16_t>((v + 7 * k) % kBones));
                weights.push_back(1.0f / static_cast<float>(count));
            }
        }
        skeleton.boneCount = kBones;
        skeleton.nameTable = -1;
        skeleton.bones = bones.data();
        skeleton.boneBoxes = boxes.data();
        skeleton.bindPose = bind.data();
        skeleton.boneOffsets = offsets.data();
        skeleton.vertexPositions = positions.data();
        skeleton.influenceBones = influenceBones.data();
        skeleton.influenceWeights = weights.data();
        skeleton.vertexInfluences = influences.data();
        skeleton.influenceCount = static_cast<uint32_t>(influenceBones.size());
        model = bz_CreateModel(0, 0);
        bz_CreateModelPart(model)->vertexCount = kVertices;
        model->part->skeleton = &skeleton;
        instance = bz_CreateSkinInstance(model);
        pose = bz_CreateAnimation(0, 1, kBones);
        for (int32_t b = 0; b < kBones; ++b)
        {
            const float h = 0.1f * static_cast<float>(b % 5);
            // This quaternion turns the bone by 2h about x, so bone 7 (h = 0.2) turns 0.4 radians.
            pose->rotations[b] = bzQuat{{std::sin(h), 0.0f, 0.0f, std::cos(h)}};
        }
        lump.type = BZ_LUMP_TYPE_SKINNED_MODEL;
        lump.object = instance;
        instance->anim = pose;
        // Setting the flag makes the update below build the poses at once, so skinning can run
        // straight after construction.
        instance->flags = BZ_SKIN_NEEDS_UPDATE;
        bz_Skeleton_Update(&lump, model);
    }
    ~Character()
    {
        bz_FreeSkinInstance(instance);
        bz_ReleaseAnimation(pose, 0);
        // The skeleton belongs to this object, so it is detached before the model is released.
        model->part->skeleton = nullptr;
        bz_ReleaseModel(model);
    }
};
} // namespace skinningbench
