// A sample level for the camera's picks: a "World" root holding one building, a cube of side
// 2 centred 10 units down the z axis, seen by a viewport of the given size through the camera
// lump; installed as the game's world and game viewport for its lifetime.
#pragma once

#include "game/view/ViewPorts.h"
#include "models/SceneLink.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

#include "CubeModel.h"

class SampleLevel
{
public:
    SampleLevel(bzLump *camera, int32_t width, int32_t height) : saved_(gGameViewPorts)
    {
        bz_Models_InstallSceneServices();
        world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        building = bz_Lump_CreateModel(MakeCubeModel("Building", nullptr, -1.0f, 1.0f));
        if (!world || !building)
            return;
        building->matrix.row[3] = {{{0.0f, 0.0f, 10.0f}}};
        bz_Lump_Attach(world, building);
        view = bz_Viewport_Create(0, camera, world, 0, 0, width, height);
        gGameViewPorts.view[GAME_VIEW_GAME] = view;
        gGameViewPorts.world = world;
    }
    ~SampleLevel()
    {
        gGameViewPorts = saved_;
        if (view)
            bz_Viewport_Destroy(view);
        if (world)
            bz_Lump_DestroyTree(world);
        else if (building)
            bz_Lump_DestroyTree(building);
    }
    SampleLevel(const SampleLevel &) = delete;
    SampleLevel &operator=(const SampleLevel &) = delete;
    bool Ready() const { return world && building && view; }

    bzLump *world = nullptr;
    bzLump *building = nullptr;
    bzViewport *view = nullptr;

private:
    GameViewPorts saved_;
};
