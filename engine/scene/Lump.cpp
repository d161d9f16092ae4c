// Creation and destruction of lumps, the objects of each type, materials and the statistics.
#include "scene/Lump.h"

#include "core/Memory.h"
#include "maths/Vector.h"
#include "scene/Light.h"
#include "scene/Octree.h"
#include "scene/Path.h"
#include "scene/SceneServices.h"

#include <cstring>

namespace
{
// The bytes of all live lump records: each create adds sizeof(bzLump) and each destroy takes it
// away.
uint32_t gTotalBytes;
int32_t gTotalCount;
// Live lumps per type code, kept by create, destroy and every type change.
int32_t gTypeCounters[BZ_LUMP_TYPE_COUNT];
// Callbacks for the object types this file has no case for; an empty entry means nothing is done.
bzLumpObjectHooks gObjectHooks[BZ_LUMP_TYPE_COUNT];
bzLumpTreeHooks gTreeHooks;

// Indexed by type code.
const char *const kTypeNames[BZ_LUMP_TYPE_COUNT] = {
    "BZ_LUMP_TYPE_NULL",           "BZ_LUMP_TYPE_MODEL",         "BZ_LUMP_TYPE_SPLINE",
    "BZ_LUMP_TYPE_SKINNED_MODEL",  "BZ_LUMP_TYPE_POLYLINE",      "BZ_LUMP_TYPE_LOD",
    "BZ_LUMP_TYPE_DIRLIGHT",       "BZ_LUMP_TYPE_POINTLIGHT",    "BZ_LUMP_TYPE_SPOTLIGHT",
    "BZ_LUMP_TYPE_FLARELIGHT",     "BZ_LUMP_TYPE_AMBIENTLIGHT",  "BZ_LUMP_TYPE_CAMERA",
    "BZ_LUMP_TYPE_BOUNDS",         "BZ_LUMP_TYPE_SOUND",         "BZ_LUMP_TYPE_PARTICLE_EMITTER",
    "BZ_LUMP_TYPE_STENCIL_SHADOW", "BZ_LUMP_TYPE_CLIPPED_MODEL", "BZ_LUMP_TYPE_LIGHT",
    "BZ_LUMP_TYPE_PORTALS_ROOT",   "BZ_LUMP_TYPE_SKIDMARKS",     "BZ_LUMP_TYPE_QUADBLOCKARRAY",
    "BZ_LUMP_TYPE_UNKNOWN",        "BZ_LUMP_TYPE_UNKNOWN",
};

bool IsLightType(uint8_t type)
{
    return type >= BZ_LUMP_TYPE_DIRLIGHT && type <= BZ_LUMP_TYPE_AMBIENTLIGHT;
}

// The name is zeroed first, so bytes past a shorter name are zero and a null name leaves it empty;
// at most 16 bytes are copied.
void CopyName(bzLump *lump, const char *name)
{
    std::memset(lump->name, 0, sizeof lump->name);
    if (name)
        std::strncpy(lump->name, name, 16);
}

// The hooks of a type code; none for a code without a counter (a type byte set by hand).
const bzLumpObjectHooks &HooksOf(uint8_t type)
{
    static const bzLumpObjectHooks none = {};
    return type < BZ_LUMP_TYPE_COUNT ? gObjectHooks[type] : none;
}

// A code outside the table has no counter to lower.
void CountDown(uint8_t type)
{
    if (type < BZ_LUMP_TYPE_COUNT)
        gTypeCounters[type]--;
}

// The new code indexes the counters unchecked, so callers pass only codes below
// BZ_LUMP_TYPE_COUNT.
void ChangeType(bzLump *lump, uint8_t type)
{
    CountDown(lump->type);
    lump->type = type;
    gTypeCounters[type]++;
}

// Takes the reference of the type table's last column for a new object.
void TakeObject(bzLump *lump, void *object)
{
    if (!object)
        return;
    // Models and paths get a use here; any other type goes through its hook, if it has one.
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_MODEL:
    case BZ_LUMP_TYPE_SPHERE_MODEL: bz_Scene_AddModelRef(static_cast<bzModel *>(object)); break;
    case BZ_LUMP_TYPE_POLYLINE: bz_Path_AddRef(static_cast<bzPath *>(object)); break;
    default:
        if (HooksOf(lump->type).take)
            HooksOf(lump->type).take(lump, object);
        break;
    }
}

// Each level's use of its model is given back before the block is freed.
void FreeLod(bzLumpLod *lod)
{
    for (bzModel *model : lod->models)
        bz_Scene_ReleaseModel(model);
    bz_MemFree(lod);
}

// Releases the lump's object by the type table's rule and clears the field.
void ReleaseObject(bzLump *lump)
{
    // A light's flare goes first, through the light module's release for a lump.
    bz_Light_FreeFlare(lump);
    void *object = lump->object;
    lump->object = nullptr;
    if (!object)
        return;
    switch (lump->type)
    {
    // A type-22 lump holds a use of its model, taken when the model was set (TakeObject), as a
    // MODEL lump does; it is let go here as there. Without it the model would keep a use that
    // nothing drops: it would never be freed, and it would outlive every lump that showed it.
    case BZ_LUMP_TYPE_MODEL:
    case BZ_LUMP_TYPE_SPHERE_MODEL: bz_Scene_ReleaseModel(static_cast<bzModel *>(object)); break;
    case BZ_LUMP_TYPE_POLYLINE: bz_Path_Release(static_cast<bzPath *>(object)); break;
    case BZ_LUMP_TYPE_LOD: FreeLod(static_cast<bzLumpLod *>(object)); break;
    case BZ_LUMP_TYPE_DIRLIGHT:
    case BZ_LUMP_TYPE_POINTLIGHT:
    case BZ_LUMP_TYPE_SPOTLIGHT:
    case BZ_LUMP_TYPE_FLARELIGHT:
    case BZ_LUMP_TYPE_AMBIENTLIGHT:
        // A light lump is marked inactive once its light is gone.
        lump->flags &= ~BZ_LUMP_ACTIVE;
        bz_Light_Free(static_cast<bzLight *>(object));
        break;
    case BZ_LUMP_TYPE_CAMERA:
    // Camera and bounds objects are plain blocks with nothing inside to release.
    case BZ_LUMP_TYPE_BOUNDS: bz_MemFree(object); break;
    case BZ_LUMP_TYPE_CLIPPED_MODEL:
        bz_Scene_ReleaseModel((static_cast<bzLumpClipped *>(object))->model);
        bz_MemFree(object);
        break;
    case BZ_LUMP_TYPE_STENCIL_SHADOW:
        bz_Scene_ReleaseModel((static_cast<bzLumpShadow *>(object))->model);
        bz_MemFree(object);
        break;
    // The skin instance is a block of its own, made by the models before the lump (and by the
    // container reader after it), not a child block of the lump record, so freeing the record
    // would not free it; and it holds a use of its model, taken when it was made. Freeing it
    // here gives back both: left alone, each destroyed skinned lump would leak its instance and
    // keep its model alive for good.
    case BZ_LUMP_TYPE_SKINNED_MODEL:
        bz_Lump_FreeSkinInstance(static_cast<bzSkinInstance *>(object));
        break;
    case BZ_LUMP_TYPE_SOUND:
    case BZ_LUMP_TYPE_LIGHT:
    case BZ_LUMP_TYPE_PORTALS_ROOT:
    // These types hold nothing this file releases.
    case BZ_LUMP_TYPE_NULL: break;
    default:
        if (HooksOf(lump->type).release)
            HooksOf(lump->type).release(lump, object);
        break;
    }
}

void ReleaseMaterial(bzLump *lump)
{
    // An uncounted material had no use taken, so none is given back.
    if (lump->material && !(lump->flags & BZ_LUMP_UNCOUNTED))
        bz_Scene_ReleaseMaterial(lump->material);
    lump->material = nullptr;
    // Both flags are cleared, so the lump shows no material at all.
    lump->flags &= ~(BZ_LUMP_UNCOUNTED | BZ_LUMP_HAS_MATERIAL);
}

void StoreMaterial(bzLump *lump, bzMaterial *material, bool counted)
{
    // The new reference first: the old override may be the same material.
    if (counted)
        bz_Scene_AddMaterialRef(material);
    // With the same counted material, the use goes up, then down: the count is unchanged, where
    // releasing first could free the material before it is stored.
    ReleaseMaterial(lump);
    lump->material = material;
    if (!material)
        return;
    lump->flags |= BZ_LUMP_HAS_MATERIAL;
    // Marks a material this lump holds without a use, so that release and take skip it.
    if (!counted)
        lump->flags |= BZ_LUMP_UNCOUNTED;
}

// Sets the last error and also returns the code, so callers can do both in one statement.
bzErrorCode Refuse()
{
    bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    return BZ_ERROR_INVALID_PARAMETER;
}
} // namespace

void bz_Lump_SetObjectHooks(uint8_t type, const bzLumpObjectHooks *hooks)
{
    // A null pointer empties the entry; an unknown code is ignored.
    if (type < BZ_LUMP_TYPE_COUNT)
        gObjectHooks[type] = hooks ? *hooks : bzLumpObjectHooks{};
}

void bz_Lump_SetTreeHooks(const bzLumpTreeHooks *hooks)
{
    gTreeHooks = hooks ? *hooks : bzLumpTreeHooks{};
}

bzLump *bz_Lump_Create(uint8_t type, const char *name)
{
    // Only codes with a counter may be created.
    if (type >= BZ_LUMP_TYPE_COUNT)
    {
        Refuse();
        return nullptr;
    }
    bzLump *lump = static_cast<bzLump *>(bz_MemAlloc(sizeof(bzLump), BZ_MEM_CLEAR));
    if (!lump)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    lump->type = type;
    // A new lump is active with an identity matrix; every other field is zero from the cleared
    // allocation.
    lump->flags = BZ_LUMP_ACTIVE;
    CopyName(lump, name);
    bz_M34_SetIdentity(&lump->matrix);
    gTotalBytes += sizeof(bzLump);
    gTotalCount++;
    gTypeCounters[type]++;
    return lump;
}

bzLump *bz_Lump_CreateModel(bzModel *model)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, nullptr);
    if (!lump)
        return nullptr;
    lump->object = model;
    // A use is added for the lump, so the caller keeps its own.
    TakeObject(lump, model);
    return lump;
}

bzSkinInstance *bz_Lump_CreateSkinInstance(bzModel *model)
{
    return bz_Scene_CreateSkinInstance(model);
}

void bz_Lump_FreeSkinInstance(bzSkinInstance *instance)
{
    bz_Scene_FreeSkinInstance(instance);
}

bzModel *bz_Lump_GetSkinModel(const bzSkinInstance *instance)
{
    return instance ? *reinterpret_cast<bzModel *const *>(instance) : nullptr;
}

bzLump *bz_Lump_CreateSkinnedModel(bzModel *model)
{
    bzSkinInstance *instance = bz_Lump_CreateSkinInstance(model);
    if (!instance)
        return nullptr;
    // The instance comes first and is given back if the lump cannot be made; no model use is taken
    // here, as the instance holds it.
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_SKINNED_MODEL, nullptr);
    if (!lump)
    {
        bz_Lump_FreeSkinInstance(instance);
        return nullptr;
    }
    lump->object = instance;
    return lump;
}

bzLump *bz_Lump_CreateCamera(const bzM34 *matrix, float fieldOfView)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_CAMERA, "camera");
    if (!lump)
        return nullptr;
    bzCamera *camera = static_cast<bzCamera *>(bz_MemAlloc(sizeof(bzCamera), BZ_MEM_CLEAR));
    if (!camera)
    {
        bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    camera->fieldOfView = fieldOfView;
    // New cameras are perspective cameras.
    camera->perspective = 1;
    lump->object = camera;
    if (matrix)
        lump->matrix = *matrix;
    return lump;
}

bzLump *bz_Lump_CreatePolyline(const char *name, bzColour colour, bzPath **outPath)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_POLYLINE, name);
    if (!lump)
        return nullptr;
    bzPath *path = bz_Path_Create();
    if (!path)
    {
        bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // The path's creation use becomes the lump's, with none added.
    lump->object = path;
    // The lump holds the new material's only reference.
    bzMaterial *material = bz_Scene_CreateMaterialWithColour(name, colour);
    if (material)
    {
        bz_Scene_ClearMaterialFlags(material, 4 | 8);
        bz_Scene_UpdateMaterial(material, 128);
        lump->material = material;
        lump->flags |= BZ_LUMP_HAS_MATERIAL;
    }
    if (outPath)
        *outPath = path;
    return lump;
}

bzLump *bz_Lump_CreateLight(uint8_t type, const bzM34 *matrix, const bzLightParameters *params)
{
    static const char *const kNames[] = {"DirLight", "PointLight", "SpotLight", "FlareLight",
                                         "PointLight"};
    if (!IsLightType(type))
    {
        Refuse();
        return nullptr;
    }
    // The name is picked by offset from DIRLIGHT: SPOTLIGHT takes the third entry.
    bzLump *lump = bz_Lump_Create(type, kNames[type - BZ_LUMP_TYPE_DIRLIGHT]);
    if (!lump)
        return nullptr;
    const bzLightParameters none = {};
    // Without parameters the light gets parameters 0 and no flare.
    if (!params)
        params = &none;
    bzLight *light =
        bz_Light_Create(type, params->parameter1, params->parameter2, params->flareTemplate);
    if (!light)
    {
        // The lump has no object yet, so destroying it gives back only the record and its counts.
        bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    lump->object = light;
    if (matrix)
        lump->matrix = *matrix;
    return lump;
}

bzLump *bz_Lump_CreateLod(const char *name, bzModel *const *models, int32_t count)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_LOD, name);
    if (!lump)
        return nullptr;
    bzLumpLod *lod = static_cast<bzLumpLod *>(bz_MemAlloc(sizeof(bzLumpLod), BZ_MEM_CLEAR));
    if (!lod)
    {
        bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // Extra models are dropped; with a null array every level stays empty. The models are stored
    // as given, with no use taken here.
    if (count > BZ_LUMP_LOD_LEVELS)
        count = BZ_LUMP_LOD_LEVELS;
    for (int32_t k = 0; models && k < count; k++)
        lod->models[k] = models[k];
    lump->object = lod;
    return lump;
}

bzErrorCode bz_Lump_AddLodLevel(bzLump *lump, int32_t level, bzModel *model)
{
    if (!lump || (lump->type != BZ_LUMP_TYPE_MODEL && lump->type != BZ_LUMP_TYPE_LOD))
        return Refuse();
    // The level is checked before a MODEL lump becomes a LOD lump: a call that is refused with
    // 20 changes nothing, so a MODEL lump given a level out of range stays a MODEL lump with its
    // model, and its type counters stay where they were.
    if (level < 0 || level >= BZ_LUMP_LOD_LEVELS)
    {
        bzgLastError = BZ_ERROR_PARAMETER_OUT_OF_RANGE;
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    }
    if (lump->type == BZ_LUMP_TYPE_MODEL)
    {
        bzLumpLod *lod = static_cast<bzLumpLod *>(bz_MemAlloc(sizeof(bzLumpLod), BZ_MEM_CLEAR));
        if (!lod)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return BZ_ERROR_NO_MEMORY;
        }
        // The model lump's reference moves over to level 0.
        lod->models[0] = static_cast<bzModel *>(lump->object);
        lump->object = lod;
        ChangeType(lump, BZ_LUMP_TYPE_LOD);
    }
    bzLumpLod *lod = static_cast<bzLumpLod *>(lump->object);
    // A LOD lump with no block is refused.
    if (!lod)
        return Refuse();
    // A level that already holds a model lets its use go when another takes its place, and
    // the same model put again takes no second use: either way the level holds one use of the
    // model it shows, and a replaced model is never kept alive by a lump that no longer has it.
    if (lod->models[level] == model)
        return BZ_ERROR_NONE;
    // The new use is taken before the old one is given back, the same order StoreMaterial keeps.
    bz_Scene_AddModelRef(model);
    bz_Scene_ReleaseModel(lod->models[level]);
    lod->models[level] = model;
    return BZ_ERROR_NONE;
}

bzLump *bz_Lump_CreateStencilShadow(const char *name, bzModel *model)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_STENCIL_SHADOW, name);
    if (!lump)
        return nullptr;
    bzLumpShadow *shadow =
        static_cast<bzLumpShadow *>(bz_MemAlloc(sizeof(bzLumpShadow), BZ_MEM_CLEAR));
    if (!shadow)
    {
        bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    shadow->model = model;
    // New shadows start with an extrusion of 20.
    shadow->extrusion = 20.0f;
    // The shadow holds a use of its own, given back in ReleaseObject.
    bz_Scene_AddModelRef(model);
    bz_Scene_PrepareShadow(model);
    lump->object = shadow;
    return lump;
}

bzErrorCode bz_Lump_SplitCopy(const bzLump *source, bzLump *first, bzLump *second,
                              const bzPlane *plane)
{
    // The three lumps must differ: writing into the source would release its object before its
    // model is read.
    if (!source || !first || !second || !plane || first == second || first == source ||
        second == source)
        return Refuse();
    bzLumpClipped *records[2] = {
        static_cast<bzLumpClipped *>(bz_MemAlloc(sizeof(bzLumpClipped), BZ_MEM_CLEAR)),
        static_cast<bzLumpClipped *>(bz_MemAlloc(sizeof(bzLumpClipped), BZ_MEM_CLEAR))};
    if (!records[0] || !records[1])
    {
        // Only one of the two records could be had: it is freed, and no lump has been changed.
        for (bzLumpClipped *r : records)
            if (r)
                bz_MemFree(r);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    // Read once before the loop; the source lump keeps its object and its use.
    bzModel *model = bz_Lump_GetModel(source);
    bzLump *const lumps[2] = {first, second};
    for (int k = 0; k < 2; k++)
    {
        bzLump *l = lumps[k];
        // Each target gives back its old object, then moves its counts to the clipped type.
        ReleaseObject(l);
        ChangeType(l, BZ_LUMP_TYPE_CLIPPED_MODEL);
        records[k]->plane = *plane;
        records[k]->model = model;
        // The first target shows side 0 of the plane and the second side 1.
        records[k]->side = static_cast<uint32_t>(k);
        // Each record holds a use of its own.
        bz_Scene_AddModelRef(model);
        l->object = records[k];
        l->matrix = source->matrix;
        std::memcpy(l->name, source->name, sizeof l->name);
    }
    return BZ_ERROR_NONE;
}

bzLump *bz_Lump_CreateClippedModel(bzLump *lump, const bzPlane *plane)
{
    if (!lump || !plane || lump->type != BZ_LUMP_TYPE_MODEL)
    {
        Refuse();
        return nullptr;
    }
    // Every allocation is made before the lump is touched, so a failure leaves it a MODEL lump
    // holding its model.
    bzLumpClipped *kept =
        static_cast<bzLumpClipped *>(bz_MemAlloc(sizeof(bzLumpClipped), BZ_MEM_CLEAR));
    if (!kept)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bzLump *left = bz_Lump_Create(BZ_LUMP_TYPE_CLIPPED_MODEL, "LeftSide");
    bzLumpClipped *other =
        left ? static_cast<bzLumpClipped *>(bz_MemAlloc(sizeof(bzLumpClipped), BZ_MEM_CLEAR))
             : nullptr;
    if (!other)
    {
        bz_MemFree(kept);
        // Destroy refuses a null lump, setting invalid-parameter; the no-memory code written next
        // replaces it.
        bz_Lump_Destroy(left);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bzModel *model = static_cast<bzModel *>(lump->object);
    kept->plane = *plane;
    kept->model = model; // the model lump's reference
    // The original lump keeps side 1; the new LeftSide lump shows side 0.
    kept->side = 1;
    lump->object = kept;
    ChangeType(lump, BZ_LUMP_TYPE_CLIPPED_MODEL);
    other->plane = *plane;
    other->model = model;
    other->side = 0;
    // The new lump's record takes a second use, so each clipped lump gives back one on destroy.
    bz_Scene_AddModelRef(model);
    left->object = other;
    left->matrix = lump->matrix;
    // Both matrices are copied, so the new lump stands where the original does before any update.
    left->worldMatrix = lump->worldMatrix;
    return left;
}

bzLump *bz_Lump_LoadModelLump(const char *fileName)
{
    if (!fileName)
    {
        Refuse();
        return nullptr;
    }
    bzModel *model = bz_Scene_LoadModel(fileName);
    if (!model)
    {
        bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    const char *base = fileName;
    // The name is the part after the last '/', '\\' or ':': "data/cars\\car.mdl" gives "car.mdl".
    for (const char *c = fileName; *c; c++)
        if (*c == '/' || *c == '\\' || *c == ':')
            base = c + 1;
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, base);
    if (!lump)
    {
        // The loader's use is given back when no lump can hold it.
        bz_Scene_ReleaseModel(model);
        return nullptr;
    }
    // The lump holds the only reference: the loader's own is the lump's.
    lump->object = model;
    return lump;
}

bzErrorCode bz_Lump_SetObject(bzLump *lump, void *object)
{
    if (!lump)
        return Refuse();
    // Setting the current object again neither releases nor takes a use.
    if (lump->object == object)
        return BZ_ERROR_NONE;
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_MODEL:
    case BZ_LUMP_TYPE_POLYLINE:
    case BZ_LUMP_TYPE_STENCIL_SHADOW:
    case BZ_LUMP_TYPE_SKIDMARKS:
    case BZ_LUMP_TYPE_QUADBLOCKARRAY:
    case BZ_LUMP_TYPE_POOLED_EMITTER:
    // Type 22 lets its old model go on replacement as on destroy (ReleaseObject says why).
    case BZ_LUMP_TYPE_SPHERE_MODEL: ReleaseObject(lump); break;
    case BZ_LUMP_TYPE_PARTICLE_EMITTER:
        // Only the old particle system's back-link is cleared; the system lives on.
        if (lump->object && gObjectHooks[lump->type].unlink)
            gObjectHooks[lump->type].unlink(lump, lump->object);
        break;
    default: break;
    }
    lump->object = object;
    // The new object takes its use by the same type rules as creation.
    TakeObject(lump, object);
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_SetMaterial(bzLump *lump, bzMaterial *material)
{
    if (!lump)
        return Refuse();
    StoreMaterial(lump, material, true);
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_SetMaterialTree(bzLump *lump, bzMaterial *material)
{
    if (!lump)
        return Refuse();
    // A pre-order walk bounded by the given lump: every lump in the subtree takes its own counted
    // use.
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        StoreMaterial(l, material, true);
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_SetMaterialTreeUncounted(bzLump *lump, bzMaterial *material)
{
    if (!lump)
        return Refuse();
    // No lump in the subtree takes a use, so the caller must keep the material alive while they
    // show it.
    for (bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        StoreMaterial(l, material, false);
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_SetMaterialUncounted(bzLump *lump, bzMaterial *material)
{
    if (!lump)
        return Refuse();
    StoreMaterial(lump, material, false);
    return BZ_ERROR_NONE;
}

bzMaterial *bz_Lump_GetUncountedMaterial(const bzLump *lump)
{
    // A counted material is not returned here; bz_Lump_TakeMaterial gives that one with a use.
    return lump && (lump->flags & BZ_LUMP_UNCOUNTED) ? lump->material : nullptr;
}

bzMaterial *bz_Lump_TakeMaterial(const bzLump *lump)
{
    // The caller gets a use of its own; uncounted or absent materials give null.
    if (!lump || (lump->flags & BZ_LUMP_UNCOUNTED) || !lump->material)
        return nullptr;
    bz_Scene_AddMaterialRef(lump->material);
    return lump->material;
}

void bz_Lump_FreeOctree(bzLump *lump)
{
    if (!lump)
        return;
    // The octree's own release unless another one is installed.
    if (lump->octree)
        (gTreeHooks.freeOctree ? gTreeHooks.freeOctree : bzOctree_FreeLumpField)(lump->octree);
    lump->octree = nullptr;
    // The flag and pointer are cleared even when there was no octree.
    lump->flags &= ~BZ_LUMP_OCTREE;
}

bzErrorCode bz_Lump_Destroy(bzLump *lump)
{
    if (!lump)
        return Refuse();
    // Counts drop first, while the type is still the one that was counted.
    CountDown(lump->type);
    if (lump->parent)
        bz_Lump_Detach(lump);
    // Children left behind become roots of their own rather than keep a freed parent.
    while (lump->firstChild)
        bz_Lump_Detach(lump->firstChild);
    if (lump->dynamicsElement || lump->dynamicsObject)
        bz_Scene_DestroyDynamics(lump, lump->dynamicsElement);
    lump->dynamicsElement = nullptr;
    bz_Lump_FreeOctree(lump);
    // Room links are undone only when the portals hook reports ready; otherwise the field is left
    // as it is.
    if (lump->roomLink && gTreeHooks.portalsReady && gTreeHooks.portalsReady())
    {
        if ((lump->flags & BZ_LUMP_IN_PORTALS) && gTreeHooks.portalDestroy)
            gTreeHooks.portalDestroy(lump);
        if (gTreeHooks.freeRoomChain)
            gTreeHooks.freeRoomChain(lump->roomLink);
        lump->roomLink = nullptr;
    }
    // Object, then material, then the record itself, so neither release reads a freed lump.
    ReleaseObject(lump);
    ReleaseMaterial(lump);
    bz_MemFree(lump);
    gTotalBytes -= sizeof(bzLump);
    gTotalCount--;
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_DestroyTree(bzLump *lump)
{
    if (!lump)
        return BZ_ERROR_NONE;
    // Post-order without recursion: go down first children, destroy leaves, climb back.
    bzLump *l = lump;
    for (;;)
    {
        // Destroy detaches each lump from its parent, so the parent's first child moves on. A root
        // A with child B, and B with child C, goes C, B, A.
        while (l->firstChild)
            l = l->firstChild;
        bzLump *parent = l->parent;
        // Taken before the destroy, as the lump is freed after it.
        const bool last = l == lump;
        bz_Lump_Destroy(l);
        if (last)
            break;
        l = parent;
    }
    return BZ_ERROR_NONE;
}

bzModel *bz_Lump_GetModel(const bzLump *lump)
{
    if (!lump || !lump->object)
        return nullptr;
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_MODEL: return static_cast<bzModel *>(lump->object);
    // The skin instance's first word is its model pointer, as bz_Lump_GetSkinModel also reads it.
    case BZ_LUMP_TYPE_SKINNED_MODEL: return *static_cast<bzModel *const *>(lump->object);
    // A LOD lump answers with its level 0 model.
    case BZ_LUMP_TYPE_LOD: return (static_cast<const bzLumpLod *>(lump->object))->models[0];
    case BZ_LUMP_TYPE_CLIPPED_MODEL:
        return (static_cast<const bzLumpClipped *>(lump->object))->model;
    case BZ_LUMP_TYPE_STENCIL_SHADOW:
        return (static_cast<const bzLumpShadow *>(lump->object))->model;
    case BZ_LUMP_TYPE_PARTICLE_EMITTER:
        return gObjectHooks[lump->type].getModel ? gObjectHooks[lump->type].getModel(lump->object)
                                                 : nullptr;
    default: return nullptr;
    }
}

bzModel *bz_Lump_GetLodModel(const bzLump *lump, int32_t level)
{
    if (!lump || !lump->object)
        return nullptr;
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_MODEL:
    case BZ_LUMP_TYPE_SKINNED_MODEL: return level == 0 ? bz_Lump_GetModel(lump) : nullptr;
    case BZ_LUMP_TYPE_LOD:
    {
        const bzLumpLod *lod = static_cast<const bzLumpLod *>(lump->object);
        // A negative level asks for the level in use.
        if (level < 0)
            level = lod->currentLevel;
        return level >= 0 && level < BZ_LUMP_LOD_LEVELS ? lod->models[level] : nullptr;
    }
    default: return nullptr;
    }
}

int32_t bz_Lump_SetLodLevel(int32_t level, bzLump *lump)
{
    if (!lump || lump->type != BZ_LUMP_TYPE_LOD || !lump->object || level < 0 ||
        level >= BZ_LUMP_LOD_LEVELS)
        return level;
    bzLumpLod *lod = static_cast<bzLumpLod *>(lump->object);
    // Walks down to the nearest filled level: with levels 0 and 2 filled, asking for 3 gives 2 and
    // asking for 1 gives 0; -1 when none is filled. Bad arguments return the level unchanged.
    for (int32_t k = level; k >= 0; k--)
        if (lod->models[k])
        {
            lod->currentLevel = k;
            return k;
        }
    return -1;
}

int32_t bz_Lump_HasModel(const bzLump *lump)
{
    return lump && (lump->type == BZ_LUMP_TYPE_MODEL || lump->type == BZ_LUMP_TYPE_SKINNED_MODEL ||
                    lump->type == BZ_LUMP_TYPE_LOD);
}

int32_t bz_Lump_IsLight(const bzLump *lump)
{
    // Covers DIRLIGHT up to FLARELIGHT.
    return lump && lump->type >= BZ_LUMP_TYPE_DIRLIGHT && lump->type <= BZ_LUMP_TYPE_FLARELIGHT;
}

int32_t bz_Lump_IsTransient(const bzLump *lump)
{
    return lump && (lump->flags & BZ_LUMP_TRANSIENT) ? 1 : 0;
}

const char *bz_Lump_GetTypeName(int32_t type)
{
    // Any code outside the table is reported as unknown.
    return type >= 0 && type < BZ_LUMP_TYPE_COUNT ? kTypeNames[type] : "BZ_LUMP_TYPE_UNKNOWN";
}

const char *bz_Lump_GetName(const bzLump *lump)
{
    return lump ? lump->name : nullptr;
}

const char *bz_Lump_GetObjectName(const bzLump *lump)
{
    if (!lump)
        return nullptr;
    // Model types give their model's name. LOD, camera and the listed lights have none. Any other
    // type gives the lump's own name.
    switch (lump->type)
    {
    case BZ_LUMP_TYPE_MODEL:
    case BZ_LUMP_TYPE_SKINNED_MODEL:
    case BZ_LUMP_TYPE_STENCIL_SHADOW: return bz_Scene_GetModelName(bz_Lump_GetModel(lump));
    case BZ_LUMP_TYPE_PARTICLE_EMITTER:
        return lump->object && gObjectHooks[lump->type].getName
                   ? gObjectHooks[lump->type].getName(lump->object)
                   : nullptr;
    case BZ_LUMP_TYPE_LOD:
    case BZ_LUMP_TYPE_DIRLIGHT:
    case BZ_LUMP_TYPE_POINTLIGHT:
    case BZ_LUMP_TYPE_SPOTLIGHT:
    case BZ_LUMP_TYPE_AMBIENTLIGHT:
    case BZ_LUMP_TYPE_CAMERA: return nullptr;
    default: return lump->name;
    }
}

uint32_t bz_Lump_GetTotalBytes()
{
    return gTotalBytes;
}

int32_t bz_Lump_GetTotalCount()
{
    return gTotalCount;
}

bzErrorCode bz_Lump_SetType(bzLump *lump, uint8_t type)
{
    // Stores the error and returns it in one step.
    if (!lump)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    if (type >= BZ_LUMP_TYPE_COUNT)
    {
        Refuse();
        return bzgLastError;
    }
    // Only the counts move to the new code; the object is left as it is.
    ChangeType(lump, type);
    return BZ_ERROR_NONE;
}

int32_t bz_Lump_GetTypeCounter(int32_t type)
{
    return type >= 0 && type < BZ_LUMP_TYPE_COUNT ? gTypeCounters[type] : 0;
}

void bz_Lump_ClearTypeCounters()
{
    // Only the per-type counts are zeroed; total bytes and count stay.
    for (int32_t &counter : gTypeCounters)
        counter = 0;
}
