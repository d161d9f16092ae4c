// A cube or box model of twelve faces built through the scene's model-creation service
// (installed by the models' scene link), for tests that need real faces: corners lo..hi on every
// axis, each face wound so that its face normal, (p0 - p1) x (p0 - p2), points out of the cube
// (the side rays meet).
#pragma once

#include "maths/Types.h"
#include "scene/ModelGeometry.h"

#include <array>

// A box model of twelve faces with corners lo..hi per axis, wound as the cube below.
inline bzModel *MakeBoxModel(const char *name, bzMaterial *material, bzV3 lo, bzV3 hi)
{
    const bzV3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z},
                             {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z},
                             {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    static const uint32_t idx[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                        {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 7, 6},
                                        {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    std::array<bzModelFace, 12> faces{};
    for (int f = 0; f < 12; ++f)
        for (int k = 0; k < 3; ++k)
            faces[f].v[k] = idx[f][k];
    return bz_Scene_CreateModel(name, corners, 8, faces.data(), 12, material);
}

inline bzModel *MakeCubeModel(const char *name, bzMaterial *material, float lo, float hi)
{
    return MakeBoxModel(name, material, {lo, lo, lo}, {hi, hi, hi});
}
