#include "startup/ServiceTables.h"

#include "device/ViewportRecord.h"
#include "effects/Dent.h"
#include "models/Model.h"
#include "render/SceneRender.h"
#include "scene/Anim.h"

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
} // namespace

void bz_Startup_InstallServiceTables()
{
    // The action replay that would keep dents as events is not part of the engine: a dent
    // asked to be recorded is applied and not recorded.
    const bzDentServices dents = {DentPart, nullptr, nullptr};
    bz_Dent_SetServices(&dents);
    const bzAnimServices anim = {RenderFrame, ViewportCamera, SetViewportCamera};
    bz_Anim_SetServices(&anim);
}
