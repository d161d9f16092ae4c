// The state a test of whole frames starts from: the models' scene services installed, no
// viewports, fresh draw queues and batches, no GUI, no fade, no frame hooks or engine switches,
// and the display at the given size.
#pragma once

#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "render/DrawQueue.h"
#include "render/FrameDriver.h"
#include "render/Gui.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

#include <cstdint>
#include <vector>

// False when the draw queues cannot be made.
inline bool ResetRenderFrame(int32_t width, int32_t height)
{
    bz_Models_InstallSceneServices();
    bz_Viewport_ClearList();
    if (bz_DrawQueue_Init() != 0)
        return false;
    bz_Scene_ResetBatches();
    GUI_Reset();
    bz_Engine_ClearFade();
    bz_Engine_SetFrameHooks(nullptr);
    bzgEngineSwitches = {};
    bz_Display_SetSize(width, height);
    return true;
}

// Frees what a whole-frame test made, in order: the viewports, the scene and camera trees (either
// may be null), the models, the materials and the library's default one (made anew by each
// opening), and the images.
inline void FreeFrameScene(bzLump *root, bzLump *camera, const std::vector<bzModel *> &models,
                           const std::vector<bzMaterial *> &materials,
                           const std::vector<bz_IMGMAP *> &images)
{
    while (bzViewport *v = bz_Viewport_GetFirst())
        bz_Viewport_Destroy(v);
    if (root)
        bz_Lump_DestroyTree(root);
    if (camera)
        bz_Lump_DestroyTree(camera);
    for (bzModel *m : models)
        bz_ReleaseModel(m);
    for (bzMaterial *m : materials)
        bz_ReleaseMaterial(m);
    bz_ReleaseMaterial(bzgMaterial_default);
    bzgMaterial_default = nullptr;
    for (bz_IMGMAP *i : images)
        bz_ReleaseImgMap(i);
}
