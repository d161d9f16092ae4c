#include "scene/SceneServices.h"

#include "core/Error.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
bzSceneModelServices gModels;
bzSceneDynamicsServices gDynamics;
constexpr const char *kMatrixModeSession = "MAKE_MATRIX_GLOBAL";
} // namespace

void bz_Scene_SetModelServices(const bzSceneModelServices *services)
{
    gModels = services ? *services : bzSceneModelServices{};
}

void bz_Scene_SetDynamicsServices(const bzSceneDynamicsServices *services)
{
    gDynamics = services ? *services : bzSceneDynamicsServices{};
}

int32_t bz_Scene_SaveTreeResources(const char *folder, bzLump *root)
{
    if (!gModels.saveTreeResources)
        return bzgLastError = BZ_ERROR_UNSUPPORTED;
    return gModels.saveTreeResources(folder ? folder : "", root);
}

void bz_Scene_AddModelRef(bzModel *model)
{
    if (model && gModels.addModelRef)
        gModels.addModelRef(model);
}

void bz_Scene_ReleaseModel(bzModel *model)
{
    if (model && gModels.releaseModel)
        gModels.releaseModel(model);
}

const char *bz_Scene_GetModelName(const bzModel *model)
{
    return model && gModels.getModelName ? gModels.getModelName(model) : nullptr;
}

bzMaterial *bz_Scene_CreateMaterialWithColour(const char *name, bzColour colour)
{
    return gModels.createMaterialWithColour ? gModels.createMaterialWithColour(name, colour)
                                            : nullptr;
}

void bz_Scene_ClearMaterialFlags(bzMaterial *material, uint32_t bits)
{
    if (material && gModels.clearMaterialFlags)
        gModels.clearMaterialFlags(material, bits);
}

void bz_Scene_UpdateMaterial(bzMaterial *material, uint32_t value)
{
    if (material && gModels.updateMaterial)
        gModels.updateMaterial(material, value);
}

void bz_Scene_AddMaterialRef(bzMaterial *material)
{
    if (material && gModels.addMaterialRef)
        gModels.addMaterialRef(material);
}

void bz_Scene_ReleaseMaterial(bzMaterial *material)
{
    if (material && gModels.releaseMaterial)
        gModels.releaseMaterial(material);
}

bzModel *bz_Scene_LoadModel(const char *path)
{
    return path && gModels.loadModel ? gModels.loadModel(path) : nullptr;
}

int32_t bz_Scene_TransformModel(bzModel *model, const bzM34 *matrix)
{
    return model && matrix && gModels.transformModel ? gModels.transformModel(model, matrix) : 0;
}

bzSkinInstance *bz_Scene_CreateSkinInstance(bzModel *model)
{
    if (!model || !gModels.createSkinInstance)
    {
        bzgLastError = model ? BZ_ERROR_UNSUPPORTED : BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return gModels.createSkinInstance(model);
}

void bz_Scene_FreeSkinInstance(bzSkinInstance *instance)
{
    if (instance && gModels.freeSkinInstance)
        gModels.freeSkinInstance(instance);
}

void bz_Scene_PrepareShadow(bzModel *model)
{
    if (model && gModels.prepareShadow)
        gModels.prepareShadow(model);
}

bzM34 *bz_Scene_GetMatrixAttribute(void *element)
{
    return element && gDynamics.getMatrixAttribute ? gDynamics.getMatrixAttribute(element)
                                                   : nullptr;
}

int32_t bz_Scene_HasOverride(const void *object)
{
    return object && gDynamics.hasOverride ? gDynamics.hasOverride(object) : 0;
}

void bz_Scene_DestroyDynamics(bzLump *lump, void *element)
{
    if (element && gDynamics.destroyLinks)
        gDynamics.destroyLinks(element);
    if (gDynamics.detachMechanics)
        gDynamics.detachMechanics(lump);
    if (gDynamics.destroyElement)
        gDynamics.destroyElement(lump);
}

bzReplaySession *bz_Scene_MatrixModeSession()
{
    if (bzReplaySession *session =
            bz_Replay_FindSession(kMatrixModeSession, bz_Scene_ReplayMatrixMode))
        return session;
    return bz_Replay_CreateSession(kMatrixModeSession, 4, nullptr, nullptr,
                                   bz_Scene_ReplayMatrixMode, 0, 1, nullptr);
}

void bz_Scene_RecordMatrixMode(bzLump *lump, uint32_t value)
{
    if (!lump || !bz_Replay_IsRecording())
        return;
    bz_Replay_RecordEvent(bz_Scene_MatrixModeSession(), reinterpret_cast<uintptr_t>(lump), &value);
}

void bz_Scene_ReplayMatrixMode(bzReplaySession *, const void *data, void *, uintptr_t key,
                               float weight)
{
    bzLump *lump = reinterpret_cast<bzLump *>(key);
    if (!lump || !data)
        return;
    uint32_t value;
    std::memcpy(&value, data, sizeof value);
    const bool world = ((value & 1) != 0) == (weight > 0.0f);
    const bool byBody = value == 2 || value == 3;
    if (byBody)
        lump->type = static_cast<uint8_t>(-lump->type);
    if (world)
        bz_Lump_MakeMatrixWorld(lump);
    else
        bz_Lump_MakeMatrixRelative(lump);
    if (byBody)
        lump->type = static_cast<uint8_t>(-lump->type);
}
