#include "startup/ServiceTables.h"

#include "collision/FaceList.h"
#include "collision/FaceQueries.h"
#include "collision/FormQuery.h"
#include "collision/ShapePair.h"
#include "collision/ShapeRay.h"
#include "device/ViewportRecord.h"
#include "display/DisplayLumps.h"
#include "dynamics/DynServices.h"
#include "dynamics/Dynamics.h"
#include "effects/Dent.h"
#include "maths/Vector.h"
#include "models/ImgFile.h"
#include "models/ImgMap.h"
#include "models/MaterialFile.h"
#include "models/Model.h"
#include "models/ModelLoad.h"
#include "render/DebugDraw.h"
#include "render/FrameStats.h"
#include "render/ReplayPanel.h"
#include "render/SceneRender.h"
#include "scene/Anim.h"
#include "scene/Bounds.h"
#include "scene/ModelGeometry.h"
#include "scene/Container.h"
#include "scene/ParticleSystem.h"
#include "text/TextValues.h"

#include <new>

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

// The form-against-tree query of the scene: its header block holds the face list, its buffer
// block the faces.
static_assert(BZ_FORM_LIST_HEADER_BYTES >= sizeof(bzDynFaceList));
static_assert(BZ_FORM_LIST_BUFFER_BYTES >= BZ_FORM_FACE_LIMIT * sizeof(bzDynFaceHit));

bool Aligned(const void *block, size_t alignment)
{
    return reinterpret_cast<uintptr_t>(block) % alignment == 0;
}

// Gathers the faces of the tree's model lumps that reach into the form's bounds (world
// coordinates); a full list keeps the faces it holds.
int32_t GatherFormFaces(bzForm *form, bzLump *tree, void *header, void *buffer, int32_t capacity)
{
    if (!Aligned(header, alignof(bzDynFaceList)) || !Aligned(buffer, alignof(bzDynFaceHit)))
        return 0;
    auto *list = new (header) bzDynFaceList{};
    const int32_t room = static_cast<int32_t>(BZ_FORM_LIST_BUFFER_BYTES / sizeof(bzDynFaceHit));
    list->capacity = capacity < room ? capacity : room;
    list->entries = buffer;
    bz_DynForm_IntersectLumpTree(&form->bounds, nullptr, nullptr, tree, list, 0, 0, 0, 0);
    return list->count;
}

int32_t TestFormFaces(void *header, bzForm *form)
{
    return bz_DynFaceList_IntersectForm(form, static_cast<const bzDynFaceList *>(header), nullptr);
}
} // namespace

void bz_Startup_InstallServiceTables()
{
    const bzDentServices dents = {DentPart};
    bz_Dent_SetServices(&dents);
    const bzAnimServices anim = {RenderFrame, ViewportCamera, SetViewportCamera};
    bz_Anim_SetServices(&anim);
    const bzTextAssetLoaders loaders = {bz_LoadMaterial, bz_LoadModel, GetImgMap, bz_LoadImgFile,
                                        bz_Lump_LoadCNT};
    bz_Text_SetAssetLoaders(&loaders);
    const bzParticleFormServices forms = {FormContainsPoint, FormSegment};
    bz_ParticleSystem_SetFormServices(&forms);
    const bzSceneFormServices trees = {GatherFormFaces, TestFormFaces};
    bz_Scene_SetFormServices(&trees);
    bz_FrameStats_SetRenderStats(&bzgRenderStats);
    const bzDebugDrawMarkerBuilders markers = {bz_CreateDiamondLump, bz_CreateConeLump};
    bz_DebugDraw_SetMarkerBuilders(&markers);
    bz_Replay_SetPanelLagSource(bz_Mech_GetRenderLag);
    bz_Dyn_InstallServices();
}
