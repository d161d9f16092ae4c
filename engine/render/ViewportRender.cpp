// One viewport's render: the back end set up for the viewport, the scene walk, the lights, the
// foreground tree, the batch pass, the skid marks, the draw queues, then the poly-line and
// spline lumps, and last the lens flares of the flare lights.
#include "core/Memory.h"
#include "device/RenderTable.h"
#include "maths/Matrix.h"
#include "render/DebugDraw.h"
#include "render/DrawQueue.h"
#include "render/RenderSlots.h"
#include "render/SceneRender.h"
#include "render/SkidRibbon.h"
#include "render/Viewport.h"
#include "scene/Flare.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/Spline.h"

namespace
{
// Raised while a viewport whose camera asks for it renders; the back end reads it.
uint32_t gCameraBackEndFlag = 0;

// The lights go through the renderer table's light slots as both back ends take them: no
// viewport to the disabling slot, and a light index in the first argument of the setting slot,
// which neither back end reads (each numbers its lights in call order from the last disable),
// so a viewport in that place would carry nothing either.
void SetLights()
{
    bzSlot::DisableLights();
    static const int32_t kOrder[] = {BZ_RLIST_DIRLIGHT, BZ_RLIST_AMBIENTLIGHT, BZ_RLIST_POINTLIGHT,
                                     BZ_RLIST_SPOTLIGHT};
    int32_t index = 0;
    for (int32_t list : kOrder)
        for (bzLump *l = bz_Scene_GetRenderList(list); l; l = l->renderLink)
            bz_SetLight(index++, l, &l->worldMatrix);
}
} // namespace

uint32_t bz_Viewport_GetCameraBackEndFlag()
{
    return gCameraBackEndFlag;
}

void bz_Viewport_Render(bzViewport *v)
{
    if (!v)
        return;
    if (bzgRenderTable.PDSetAmbientLight)
        bzgRenderTable.PDSetAmbientLight(v->ambient);
    if (bzgRenderTable.PDSetProjection)
        bzgRenderTable.PDSetProjection(v);
    // The walk's sphere test reads the side planes and the guard band: both are made current
    // here whatever the back end refreshed.
    bz_Viewport_SetupProjectionM34(v, nullptr);
    if (bzgRenderTable.PDSetViewport)
        bzgRenderTable.PDSetViewport(v);
    if (bzgRenderTable.PDClearViewport)
        bzgRenderTable.PDClearViewport(v);
    if (v->preRender)
        v->preRender(v);
    const bzCamera *camera = v->camera && v->camera->type == BZ_LUMP_TYPE_CAMERA
                                 ? static_cast<const bzCamera *>(v->camera->object)
                                 : nullptr;
    if (v->camera)
    {
        bz_InverseOrthoM34Into(bz_Lump_GetMatrix(v->camera), &v->viewMatrix);
        gCameraBackEndFlag = camera && camera->backEndWord ? 1 : 0;
    }
    else
    {
        bz_M34_Copy(bz_M34_Identity(), &v->viewMatrix);
        gCameraBackEndFlag = 0;
    }
    bz_DrawQueue_Open();
    bz_Scene_OpenBatches();
    bz_Scene_Render(v);
    SetLights();
    if (v->foreground)
        bz_Viewport_DrawForeground(v);
    bz_Scene_DrawBatches(v);
    for (bzLump *l = bz_Scene_GetRenderList(BZ_RLIST_SKIDMARKS); l; l = l->renderLink)
        DrawSkidMarks(static_cast<const bzSkidMarkSet *>(l->object), v);
    bz_DrawQueue_Flush(v);
    for (bzLump *l = bz_Scene_GetRenderList(BZ_RLIST_POLYLINE); l; l = l->renderLink)
    {
        if (bzgRenderTable.PDSetWorldMatrix)
            bzgRenderTable.PDSetWorldMatrix(&l->worldMatrix, v);
        PDDrawPolyLine(l, v);
    }
    for (bzLump *l = bz_Scene_GetRenderList(BZ_RLIST_SPLINE); l; l = l->renderLink)
    {
        if (bzgRenderTable.PDSetWorldMatrix)
            bzgRenderTable.PDSetWorldMatrix(&l->worldMatrix, v);
        if (l->object)
            bz_Spline_Render(static_cast<const bzSpline *>(l->object));
    }
    // The flares go over everything the viewport drew: they are the glare of a light seen
    // through the lens, not objects standing in the scene.
    bz_Viewport_DrawFlares(v);
    gCameraBackEndFlag = 0;
}

void bz_Viewport_DrawFlares(bzViewport *v)
{
    if (!v)
        return;
    bzFlareView view{};
    bool projected = false;
    // The walk collects flare lights with the spotlights.
    for (bzLump *l = bz_Scene_GetRenderList(BZ_RLIST_SPOTLIGHT); l; l = l->renderLink)
    {
        if (l->type != BZ_LUMP_TYPE_FLARELIGHT || !l->object)
            continue;
        const bzFlare *flare = static_cast<const bzLight *>(l->object)->flare;
        if (!flare)
            continue;
        if (!projected)
        {
            view.x = static_cast<float>(v->x);
            view.y = static_cast<float>(v->y);
            view.width = static_cast<float>(v->width);
            view.height = static_cast<float>(v->height);
            // The viewport's projection already scales y by its aspect; scaling the projected
            // y by it once more would pull every flare off its light.
            view.aspect = 1.0f;
            bz_Viewport_SetupProjection(v, &view.viewProjection);
            projected = true;
        }
        // The light's intensity as bz_Flare_SetIntensity last set it: a fifth of it is kept in
        // the flare's dim word (a new flare holds its template's word there).
        const float intensity = bz_Flare_GetDimIntensity(flare) * 5.0f;
        // The walk has brought the light's place into the camera's frame.
        bz_Flare_Project(&view, flare, &l->worldMatrix.row[3], intensity);
    }
}

void bz_Viewport_DrawForeground(bzViewport *v)
{
    bzLump *root = v ? v->foreground : nullptr;
    if (!root)
        return;
    // The tree is placed in camera space: its rotation by the camera's, no view translation.
    if (v->camera)
        bz_MulM33TransposedInto(bz_Lump_GetMatrix(v->camera), &root->worldMatrix, &root->matrix);
    else
        root->worldMatrix = root->matrix;
    root->worldMatrix.row[3] = root->matrix.row[3];
    // The foreground lump is drawn as a tree of its own: its view matrix is the one just
    // placed in camera space, which composing it with a parent it may still have in the scene
    // would throw away, and the walk ends at it rather than climbing on to that parent's other
    // children, which are not part of the foreground.
    bzLump *lump = root;
    while (lump && (lump->flags & BZ_LUMP_ACTIVE))
    {
        if (lump != root)
            bz_MulM34Into(&lump->parent->worldMatrix, &lump->worldMatrix, &lump->matrix);
        if (lump->type == BZ_LUMP_TYPE_MODEL)
            bzSlot::DrawModelInstance(bz_Lump_GetModel(lump), &lump->worldMatrix, v, lump);
        if (lump->firstChild)
        {
            lump = lump->firstChild;
            continue;
        }
        while (lump && lump != root && !lump->next)
            lump = lump->parent;
        lump = lump && lump != root ? lump->next : nullptr;
    }
}
