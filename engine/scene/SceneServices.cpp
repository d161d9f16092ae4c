/*
 * Forwards the scene graph's calls to two tables of function pointers, one installed by the models
 * subsystem and one by the dynamics controller, each kept as a copy in a file-level static. Every
 * wrapper checks its pointer argument and the table entry first, and falls back to doing nothing,
 * null or 0 when either is missing. Only the resource save and the skin-instance creation also set
 * bzgLastError on that fallback. A table must be installed before the calls that should reach it,
 * and installing null clears every entry.
 */
#include "scene/SceneServices.h"

#include "core/Error.h"

namespace
{
bzSceneModelServices gModels;
bzSceneDynamicsServices gDynamics;
} // namespace

void bz_Scene_SetModelServices(const bzSceneModelServices *services)
{
    // The table is copied by value, so the caller's table need not outlive the call. Null gives a
    // value-initialised table whose entries are all null.
    gModels = services ? *services : bzSceneModelServices{};
}

void bz_Scene_SetDynamicsServices(const bzSceneDynamicsServices *services)
{
    gDynamics = services ? *services : bzSceneDynamicsServices{};
}

int32_t bz_Scene_SaveTreeResources(const char *folder, bzLump *root)
{
    // The assigned code is also the return value, so the caller and bzgLastError see the same
    // error.
    if (!gModels.saveTreeResources)
        return bzgLastError = BZ_ERROR_UNSUPPORTED;
    // A null folder reaches the entry as an empty string, while root is passed through unchecked.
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
    // The name is not checked and may reach the entry as null.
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
    // A missing model, matrix or entry gives 0, the same as an entry that itself returns 0.
    return model && matrix && gModels.transformModel ? gModels.transformModel(model, matrix) : 0;
}

bzSkinInstance *bz_Scene_CreateSkinInstance(bzModel *model)
{
    if (!model || !gModels.createSkinInstance)
    {
        // A null model reports an invalid parameter even when the entry is also missing. A
        // non-null model with no entry reports unsupported.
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

bzM34 *bz_Scene_GetSkinRoot(bzSkinInstance *instance)
{
    return instance && gModels.getSkinRoot ? gModels.getSkinRoot(instance) : nullptr;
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
    // Links are destroyed only for a non-null element. The lump goes to the mechanics and element
    // steps even when it is null, and those steps run whether or not links were destroyed.
    if (element && gDynamics.destroyLinks)
        gDynamics.destroyLinks(element);
    if (gDynamics.detachMechanics)
        gDynamics.detachMechanics(lump);
    if (gDynamics.destroyElement)
        gDynamics.destroyElement(lump);
}
