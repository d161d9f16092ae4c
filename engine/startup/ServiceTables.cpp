#include "startup/ServiceTables.h"

#include "collision/ShapePair.h"
#include "collision/ShapeRay.h"
#include "device/ViewportRecord.h"
#include "effects/Dent.h"
#include "maths/Vector.h"
#include "models/ImgFile.h"
#include "models/ImgMap.h"
#include "models/MaterialFile.h"
#include "models/Model.h"
#include "models/ModelLoad.h"
#include "render/SceneRender.h"
#include "scene/Anim.h"
#include "scene/Container.h"
#include "scene/ParticleSystem.h"
#include "text/TextValues.h"

namespace
{
// The part's vertex positions, count and flag word; 0 without a part or positions.
int32_t DentPart(bzModel *model, bzV3 **positions, uint32_t *count, uint32_t **partFlags)
{
    bzModelPart *part = model ? model->part : nullptr;
    if (!part || !part->positions[0] || part->vertexCount <= 0)
        return 0;
    *positions = part->positions[0];
    *count = static_cast<uint32_t>(part->vertexCount);
    *partFlags = &part->flags;
    return 1;
}

uint32_t RenderFrame()
{
    return bzgFrameCounter;
}

bzLump *ViewportCamera(bzViewport *viewport)
{
    return viewport->camera;
}

void SetViewportCamera(bzViewport *viewport, bzLump *camera)
{
    viewport->camera = camera;
}

// The image map of the name from the list or its file; the option only chooses this loader
// over the plain image file.
bz_IMGMAP *GetImgMap(int32_t, const char *name)
{
    return bz_GetImgMap(name);
}

int32_t FormContainsPoint(bzForm *form, const bzV3 *point)
{
    return bz_Form_ContainsPoint(form, point);
}

// The nearest hit of the segment against the form's shapes, with its fraction and normal.
int32_t FormSegment(bzForm *form, const bzV3 *from, const bzV3 *to, float *t, bzV3 *normal)
{
    bzRay ray{};
    ray.origin = *from;
    bz_V3_SubInto(to, from, &ray.delta);
    return bz_Form_RayIntersect(form, &ray, t, nullptr, normal, nullptr);
}
} // namespace

void bz_Startup_InstallServiceTables()
{
    // The action replay that would keep dents as events is not part of the engine: a dent
    // asked to be recorded is applied and not recorded.
    const bzDentServices dents = {DentPart, nullptr, nullptr};
    bz_Dent_SetServices(&dents);
    const bzAnimServices anim = {RenderFrame, ViewportCamera, SetViewportCamera};
    bz_Anim_SetServices(&anim);
    const bzTextAssetLoaders loaders = {bz_LoadMaterial, bz_LoadModel, GetImgMap, bz_LoadImgFile,
                                        bz_Lump_LoadCNT};
    bz_Text_SetAssetLoaders(&loaders);
    const bzParticleFormServices forms = {FormContainsPoint, FormSegment};
    bz_ParticleSystem_SetFormServices(&forms);
}
