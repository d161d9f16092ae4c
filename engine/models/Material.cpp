/*
 * Keeps the material library: a global doubly linked list of reference-counted materials, each
 * with a full name, its hash and a short name pointing into it, and an array of layers that hold
 * image references and optional transforms. Creation allocates, links, counts and names a record,
 * then gives it one layer. Any change to colour, layers or flags should be followed by
 * bz_UpdateMaterial, which recomputes the vertex format, layer counts and blend flags and then
 * hands the material to the renderer table's PDSetupMaterial. Release undoes everything in reverse
 * through the hooks, the layer references and the list. The library must be opened first, since
 * opening makes the default material and empties the list.
 */
#include "models/Material.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/NameHash.h"
#include "core/Strings.h"
#include "device/RenderTable.h"
#include "files/DebugOutput.h"
#include "files/File.h"
#include "models/ImgMap.h"

#include <cmath>
#include <iterator>
#include <cstdio>
#include <cstring>

// Head of the material list; the head's prev points to the tail, while the tail's next is null, so
// appending needs no walk.
bzMaterial *bzgMaterial_list;
// Raised by bz_AllocMaterial and lowered by bz_ReleaseMaterial when a record is freed.
int32_t bzgMaterial_count;
bzMaterial *bzgMaterial_default;
// Empty, or a folder ending in a backslash as stored by bz_SetMaterialFolder.
char bzgMaterial_folder[BZ_MATERIAL_FOLDER_SIZE];
bzMaterialMissingHook bzgMaterial_missingHook;
// Called by bz_ReleaseMaterial on a freed material's bound element, when both the element and the
// hook are set.
void (*bzgMaterial_destroyElement)(void *element);
void (*bzgMaterial_releaseBackEnd)(bzMaterial *material);
// Called first when a material's count drops to zero, while the record and its layers are still
// whole.
void (*bzgMaterial_freedHook)(bzMaterial *material);

namespace
{
// The single buffer MaterialFolderPath returns; each call overwrites what the previous one gave
// out.
char gFolderPath[BZ_MATERIAL_FOLDER_SIZE];
bzMaterialHook gMaterialHook; // kept for the application; the engine never calls it

// 0xFFFFBF00 minus trunc(cos(7.5 degrees) x -255), kept to 16 bits.
constexpr uint16_t kNewSpecular = 0xBFFC;
// Layer counts are stored in a uint8_t, so 255 is the largest count it can hold.
constexpr int32_t kMaxLayers = 255;

// Layers of these coordinate kinds need no texture coordinate set, so the vertex format and the
// set flags skip them.
bool NoTextureSet(uint8_t kind)
{
    return kind == 1 || kind == 2 || kind == 4 || kind == 5 || kind == 11;
}

// The same kinds as NoTextureSet less kind 11; any active layer of these marks the material
// additive.
bool Additive(uint8_t kind)
{
    return kind == 1 || kind == 2 || kind == 4 || kind == 5;
}

// When the first active layer is of one of these kinds, its alpha, blend kind or image alpha never
// make the material blended.
bool NeverBlends(uint8_t kind)
{
    return kind == 7 || kind == 9 || kind == 10;
}

// Layers alternate coordinate sets by index: layer 0 uses set 0, layer 1 set 1, layer 2 set 0
// again.
void InitLayer(bzMaterialLayer *layer, int32_t index)
{
    *layer = {};
    layer->alpha = 1.0f;
    layer->addressU = 1;
    layer->addressV = 1;
    layer->texCoordSet = static_cast<uint8_t>(index % 2);
}

// Releases what a layer holds: its image reference and its transform.
void ClearLayer(bzMaterialLayer *layer)
{
    bz_ReleaseImgMap(layer->image);
    layer->image = nullptr;
    bz_MemFree(layer->transform);
    layer->transform = nullptr;
}

// Stores name as the full name with its hash and short name; shortAt, when not negative, is
// where the short name starts. A new name (cutExtension) drops a four-character extension such
// as ".MTL"; a copied name is kept whole.
void StoreName(bzMaterial *material, const char *name, bool cutExtension, int32_t shortAt = -1)
{
    // The old full name is freed first, so a name that is the material's own full name must be
    // copied before the call, as bz_RenameMaterial and bz_CopyMaterial do.
    bz_MemFree(material->fullName);
    material->fullName = nullptr;
    material->shortName = nullptr;
    material->nameHash = 0;
    if (!name)
        return;
    size_t length = std::strlen(name);
    // Any character four from the end being a dot counts: "Set\Wood.MTL" becomes "Set\Wood", and
    // "Set\x.abc" becomes "Set\x".
    if (cutExtension && length >= 4 && name[length - 4] == '.')
        length -= 4;
    char *copy = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(length + 1), 0));
    // On allocation failure the material is left with no name, hash 0; bz_CopyMaterial checks for
    // this.
    if (!copy)
        return;
    std::memcpy(copy, name, length);
    copy[length] = 0;
    material->fullName = copy;
    material->nameHash = bz_HashString(copy);
    // An offset equal to the length is accepted, which gives an empty short name at the
    // terminator.
    if (shortAt >= 0 && static_cast<size_t>(shortAt) <= length)
        material->shortName = copy + shortAt;
    else
    {
        // Without an offset the short name is what follows the last backslash: "Set\Wood" gives
        // "Wood", and "Wood" is its own short name.
        const char *slash = std::strrchr(copy, '\\');
        material->shortName = slash ? slash + 1 : copy;
    }
}

// Prints under debug mask 0x20 and sets the no-memory error, returning null so a creator can
// return it directly.
bzMaterial *NoMemory(const char *message)
{
    bz_DebugPrintMasked(0x20, "%s", message);
    bzgLastError = BZ_ERROR_NO_MEMORY;
    return nullptr;
}
} // namespace

// Joins the material folder with the file part of name: folder "Mats\" and name "Set\Wood.MTL"
// give "Mats\Wood.MTL". Null when no folder is set, no name is given, or the result does not fit.
const char *MaterialFolderPath(const char *name)
{
    if (!bzgMaterial_folder[0] || !name)
        return nullptr;
    const char *slash = std::strrchr(name, '\\');
    const int written = std::snprintf(gFolderPath, sizeof gFolderPath, "%s%s", bzgMaterial_folder,
                                      slash ? slash + 1 : name);
    if (written < 0 || written >= static_cast<int>(sizeof gFolderPath))
        return nullptr;
    return gFolderPath;
}

// The list and count are reset and the renderer is told before the default is made, so the default
// becomes the first listed material. Its colour 0xFFA0A0A0 gives alpha 1.0 and each channel
// 160/255. The folder is cleared last.
void bz_OpenMaterialLibrary()
{
    // Opened again, the library lets go of the default material it made the time before.
    bz_ReleaseMaterial(bzgMaterial_default);
    bzgMaterial_default = nullptr;
    bzgMaterial_list = nullptr;
    bzgMaterial_count = 0;
    if (bzgRenderTable.PDMaterialCreated)
        bzgRenderTable.PDMaterialCreated();
    bzgMaterial_default = bz_CreateMaterialWithColour("Default", 0xFFA0A0A0u);
    if (bzgMaterial_default)
        bzgMaterial_default->flags |= BZ_MATERIAL_DEFAULT_MARKS;
    std::memset(bzgMaterial_folder, 0, sizeof bzgMaterial_folder);
}

bzMaterial *bz_GetDefaultMaterial()
{
    return bzgMaterial_default;
}

// old receives the whole folder buffer. The copy is held one byte short so that the backslash
// bz_AppendBackslash may add still fits.
void bz_SetMaterialFolder(char *old, const char *folder)
{
    if (old)
        std::memcpy(old, bzgMaterial_folder, sizeof bzgMaterial_folder);
    if (!folder || !folder[0])
    {
        bzgMaterial_folder[0] = 0;
        return;
    }
    std::snprintf(bzgMaterial_folder, sizeof bzgMaterial_folder - 1, "%s", folder);
    bz_AppendBackslash(bzgMaterial_folder);
}

void bz_SetMaterialHook(bzMaterialHook hook)
{
    gMaterialHook = hook;
}

// Appends at the tail with next null; a lone element's prev points to itself. The record must not
// already be listed, which is why bz_MoveMaterialToListEnd unlinks first.
void bz_LinkMaterial(bzMaterial *material)
{
    if (!material)
        return;
    material->next = nullptr;
    if (!bzgMaterial_list)
    {
        material->prev = material;
        bzgMaterial_list = material;
        return;
    }
    bzMaterial *last = bzgMaterial_list->prev;
    last->next = material;
    material->prev = last;
    bzgMaterial_list->prev = material;
}

// A null prev means the record is not listed, so it is left alone. The head's prev always names
// the tail, so it is handed on when the head goes and rewritten when the tail goes.
void bz_UnlinkMaterial(bzMaterial *material)
{
    if (!material || !material->prev)
        return;
    if (material == bzgMaterial_list)
    {
        bzgMaterial_list = material->next;
        if (bzgMaterial_list)
            bzgMaterial_list->prev = material->prev;
    }
    else
    {
        material->prev->next = material->next;
        if (material->next)
            material->next->prev = material->prev;
        else
            bzgMaterial_list->prev = material->prev;
    }
    // Cleared links mark the record as unlisted for later calls.
    material->prev = nullptr;
    material->next = nullptr;
}

// A name containing a backslash is matched against full names, with the hash as a filter before
// the case-blind compare; any other name is matched against short names. The first match in list
// order wins.
bzMaterial *bz_FindMaterial(const char *name)
{
    if (!name)
        return nullptr;
    if (std::strchr(name, '\\'))
    {
        const uint32_t hash = bz_HashString(name);
        for (bzMaterial *m = bzgMaterial_list; m; m = m->next)
            if (m->nameHash == hash && m->fullName && bz_StrCompareNoCase(m->fullName, name) == 0)
                return m;
        return nullptr;
    }
    for (bzMaterial *m = bzgMaterial_list; m; m = m->next)
        if (m->shortName && bz_StrCompareNoCase(m->shortName, name) == 0)
            return m;
    return nullptr;
}

// Gives the material back when its full or short name equals name ignoring case, else null.
bzMaterial *MaterialHasName(bzMaterial *material, const char *name)
{
    if (!material || !name)
        return nullptr;
    if ((material->fullName && bz_StrCompareNoCase(material->fullName, name) == 0) ||
        (material->shortName && bz_StrCompareNoCase(material->shortName, name) == 0))
        return material;
    return nullptr;
}

// Counts the run from *list, sorts an array of its pointers by insertion and relinks them in
// order. The sort is stable because only a strict "less than" moves an item. When the array cannot
// be allocated, the run keeps its order.
void bz_SortMaterials(int32_t (*compare)(const bzMaterial *a, const bzMaterial *b),
                      bzMaterial **list)
{
    if (!compare || !list || !*list)
        return;
    uint32_t n = 0;
    for (bzMaterial *m = *list; m; m = m->next)
        ++n;
    auto **items = static_cast<bzMaterial **>(bz_MemAlloc(n * sizeof(bzMaterial *), 0));
    if (!items)
        return;
    uint32_t i = 0;
    for (bzMaterial *m = *list; m; m = m->next)
        items[i++] = m;
    for (i = 1; i < n; ++i)
    {
        bzMaterial *record = items[i];
        uint32_t j = i;
        while (j > 0 && compare(record, items[j - 1]) < 0)
        {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = record;
    }
    for (i = 0; i < n; ++i)
    {
        // The first item's prev is the last item, the same convention bz_LinkMaterial keeps for
        // the list head.
        items[i]->prev = i ? items[i - 1] : items[n - 1];
        items[i]->next = i + 1 < n ? items[i + 1] : nullptr;
    }
    *list = items[0];
    bz_MemFree(items);
}

// The gathering step: each material met goes to the list end and the first one moved is
// remembered. The material already recorded in *first is not moved again, so the run keeps its
// start; after A then B are moved, meeting A again leaves the run A, B intact.
void bz_MoveMaterialToListEnd(bzMaterial *material, bzMaterial **first)
{
    if (!material || !first)
        return;
    if (material != *first)
    {
        bz_UnlinkMaterial(material);
        bz_LinkMaterial(material);
    }
    if (!*first)
        *first = material;
}

// Does the same for the image maps of one material's layers, or with all of every material from it
// to the list end. The count is the run's length from the first image moved to the end of the
// image list.
void bz_MoveMaterialImagesToListEnd(bzMaterial *material, int32_t all, int32_t *count)
{
    bz_IMGMAP *firstMoved = nullptr;
    for (bzMaterial *m = material; m; m = all ? m->next : nullptr)
        for (int32_t i = 0; i < m->layerCount; ++i)
        {
            bz_IMGMAP *image = m->layers[i].image;
            if (!image)
                continue;
            if (image != firstMoved)
            {
                bz_UnlinkImgMap(image);
                bz_LinkImgMap(image);
            }
            if (!firstMoved)
                firstMoved = image;
        }
    if (count)
    {
        *count = 0;
        for (bz_IMGMAP *image = firstMoved; image; image = image->next)
            ++*count;
    }
}

void bz_ListMaterials()
{
    // An empty list is reported as a library that is not open.
    if (!bzgMaterial_list)
    {
        bz_DebugPrint("Materials:: Material library not open.");
        return;
    }
    bz_DebugPrint("Materials::");
    for (bzMaterial *m = bzgMaterial_list; m; m = m->next)
    {
        if (m->fullName)
            bz_DebugPrint("   %s", m->fullName);
        else
            bz_DebugPrint("   no name availble");
    }
    bz_DebugPrint("\n");
}

// The record is zeroed, listed, counted and given one reference before it is named. A name whose
// copy could not be allocated still yields the material, nameless.
bzMaterial *bz_AllocMaterial(const char *name)
{
    auto *material = static_cast<bzMaterial *>(bz_MemAlloc(sizeof(bzMaterial), BZ_MEM_CLEAR));
    if (!material)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bz_LinkMaterial(material);
    ++bzgMaterial_count;
    material->refCount = 1;
    StoreName(material, name, true);
    return material;
}

// A failed layer allocation releases the new record, whose single reference makes that free it.
// The one layer is marked BZ_LAYER_FIRST, and update chooses whether the derived state and back
// end are set up now.
bzMaterial *bz_CreateMaterial(const char *name, int32_t update)
{
    bzMaterial *material = bz_AllocMaterial(name);
    if (!material)
        return nullptr;
    material->layers = static_cast<bzMaterialLayer *>(bz_MemAlloc(sizeof(bzMaterialLayer), 0));
    if (!material->layers)
    {
        bz_ReleaseMaterial(material);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    material->specular = kNewSpecular;
    material->red = material->green = material->blue = 1.0f;
    material->layerCount = 1;
    InitLayer(&material->layers[0], 0);
    material->layers[0].flags = BZ_LAYER_FIRST;
    material->flags = BZ_MATERIAL_NEW_FLAGS;
    if (update)
        bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return material;
}

bzMaterial *bz_CreateMaterialWithColour(const char *name, bzColour colour)
{
    bzMaterial *material = bz_CreateMaterial(name, 0);
    if (!material)
        return NoMemory("bz_CreateMaterialWithColour::BZ_ERROR_NO_MEMORY");
    // The colour is read as ARGB bytes: 0xFFA0A0A0 gives each channel about 0.627 and a
    // first-layer alpha of 1.0.
    material->red = static_cast<float>(colour >> 16 & 0xFF) / 255.0f;
    material->green = static_cast<float>(colour >> 8 & 0xFF) / 255.0f;
    material->blue = static_cast<float>(colour & 0xFF) / 255.0f;
    material->layers[0].alpha = static_cast<float>(colour >> 24 & 0xFF) / 255.0f;
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return material;
}

bzMaterial *bz_CreateMaterialFromTextureHandle(bz_IMGMAP *image)
{
    bzMaterial *material = bz_CreateMaterial(nullptr, 0);
    if (!material)
        return NoMemory("bz_CreateMaterialFromTextureHandle::BZ_ERROR_NO_MEMORY");
    material->red = material->green = material->blue = 1.0f;
    // The layer takes its own reference, so the caller's reference on image is left as it was.
    material->layers[0].image = bz_AddRefImgMap(image);
    material->layers[0].blendKind = 0;
    bz_UpdateMaterial(material, BZ_MATUPDATE_ALL);
    return material;
}

bzMaterial *bz_CreateMaterialFromImageName(const char *name)
{
    bz_IMGMAP *image = bz_GetImgMap(name);
    if (!image)
        return nullptr;
    bzMaterial *material = bz_CreateMaterialFromTextureHandle(image);
    // bz_GetImgMap gave this call a reference of its own, and the material now holds a separate
    // one, so this one is dropped.
    bz_ReleaseImgMap(image);
    return material;
}

int32_t bz_CopyMaterial(bzMaterial *destination, const bzMaterial *source, const char *name,
                        const char *shortName)
{
    BZ_ASSERT(destination && source && destination != source);
    // The destination is resized to the source's layer count first, so the per-layer copy below
    // stays within both arrays.
    if (int32_t code = bz_ResizeMaterialLayers(destination, source->layerCount))
        return code;
    // These fields identify the destination itself: its layer array, its list links, its reference
    // count, its bound element and its old name. They are saved here and put back after the
    // whole-record copy.
    bzMaterialLayer *layers = destination->layers;
    bzMaterial *prev = destination->prev;
    bzMaterial *next = destination->next;
    const int32_t refCount = destination->refCount;
    // The bound dynamics element stays the destination's own: a copied pointer would leave two
    // materials destroying one element.
    void *element = destination->boundElement;
    char *oldName = destination->fullName;
    // The back end's set-up state is the destination's own (a shared block would be freed
    // twice and the destination's lost); it is set up again for the copied layers below.
    uint32_t renderer[std::size(destination->renderer)];
    std::memcpy(renderer, destination->renderer, sizeof renderer);

    // The destination keeps its place in the walk's batches (empty outside a render).
    bzSceneBatchEntry *batchEntries[2] = {destination->batchEntries[0],
                                          destination->batchEntries[1]};
    bzMaterial *batchNext[2] = {destination->batchNext[0], destination->batchNext[1]};

    *destination = *source;
    std::memcpy(destination->renderer, renderer, sizeof renderer);
    std::memcpy(destination->batchEntries, batchEntries, sizeof batchEntries);
    std::memcpy(destination->batchNext, batchNext, sizeof batchNext);
    destination->layers = layers;
    destination->prev = prev;
    destination->next = next;
    destination->refCount = refCount;
    destination->boundElement = element;
    destination->fullName = oldName;

    int32_t result = 0;
    for (int32_t i = 0; i < source->layerCount; ++i)
    {
        // The destination's old image reference and transform are given back before the source
        // layer overwrites them; the copied image then gets its own reference.
        ClearLayer(&layers[i]);
        layers[i] = source->layers[i];
        bz_AddRefImgMap(layers[i].image);
        if (source->layers[i].transform)
        {
            // The transform is copied deeply, so neither material frees the other's. On allocation
            // failure the layer is left with no transform and the result is no memory.
            layers[i].transform = static_cast<bzM23 *>(bz_MemAlloc(sizeof(bzM23), 0));
            if (layers[i].transform)
                *layers[i].transform = *source->layers[i].transform;
            else
                result = BZ_ERROR_NO_MEMORY;
        }
    }

    // With name given, shortName is used with it; otherwise the source's own names are used.
    // shortAt is kept only when the short name points inside from, for example name "Set\Wood"
    // with shortName name + 4 giving 4.
    const char *from = name ? name : source->fullName;
    const char *shortFrom = name ? shortName : source->shortName;
    const int32_t shortAt =
        from && shortFrom && shortFrom >= from && shortFrom <= from + std::strlen(from)
            ? static_cast<int32_t>(shortFrom - from)
            : -1;
    // The name may be the destination's own: copy it before the old one is freed. It is stored
    // as given: a source's full name already lost its extension when it was made, and cutting
    // again would shorten a name such as Set\x.abc to Set\x.
    char *copy = from ? bz_StrDup(from) : nullptr;
    // StoreName frees this old full name, then stores the copy whole with the computed short-name
    // offset.
    destination->fullName = oldName;
    StoreName(destination, copy, false, shortAt);
    bz_MemFree(copy);
    // A name was asked for but none was stored, so the name copy ran out of memory.
    if (from && !destination->fullName)
        result = BZ_ERROR_NO_MEMORY;
    // Recomputes the derived state from the copied layers and sets up the destination's own
    // renderer state again.
    bz_UpdateMaterial(destination, BZ_MATUPDATE_ALL);
    return result;
}

bzMaterial *bz_DuplicateMaterial(const bzMaterial *source)
{
    if (!source)
        return nullptr;
    // Created with update, so the new record is set up before the copy replaces its contents.
    bzMaterial *material = bz_CreateMaterial(source->fullName, 1);
    if (!material)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bz_CopyMaterial(material, source, nullptr, nullptr);
    return material;
}

void bz_RenameMaterial(bzMaterial *material, const char *name)
{
    if (!material)
        return;
    // The name is copied first because it may be the material's own full name, which StoreName
    // frees. A null name leaves the material nameless.
    char *copy = name ? bz_StrDup(name) : nullptr;
    StoreName(material, copy, true);
    bz_MemFree(copy);
}

int32_t bz_SetMaterialColour(bzMaterial *material, bzColour colour)
{
    if (!material)
        return BZ_ERROR_NOT_A_MATERIAL;
    // The alpha byte is ignored here, unlike bz_CreateMaterialWithColour, which puts it in the
    // first layer.
    material->red = static_cast<float>(colour >> 16 & 0xFF) / 255.0f;
    material->green = static_cast<float>(colour >> 8 & 0xFF) / 255.0f;
    material->blue = static_cast<float>(colour & 0xFF) / 255.0f;
    bz_UpdateMaterial(material, BZ_MATUPDATE_COLOUR);
    return 0;
}

void bz_SetMaterialLayerTexture(bzMaterial *material, int32_t index, bz_IMGMAP *image)
{
    if (!material || index < 0 || index >= material->layerCount)
        return;
    // The reference is taken before the old one is released, so passing the image the layer
    // already holds never lets its count reach zero in between.
    bz_AddRefImgMap(image);
    bz_ReleaseImgMap(material->layers[index].image);
    material->layers[index].image = image;
    bz_UpdateMaterial(material, BZ_MATUPDATE_LAYERS);
}

int32_t bz_SetMaterialLayerImageRaw(bzMaterial *material, int32_t index, bz_IMGMAP *image,
                                    float alpha)
{
    // An index of a layer the material does not have is refused: below eight is not enough when
    // the array holds fewer layers, as the store would land past its end.
    if (!material || index < 0 || index >= material->layerCount ||
        index >= BZ_MATERIAL_MAX_FILE_LAYERS)
        return BZ_ERROR_INVALID_PARAMETER;
    // The pointer is stored with no reference taken or dropped, and the previous image's reference
    // is left as it stood.
    material->layers[index].image = image;
    material->layers[index].alpha = alpha;
    bz_UpdateMaterial(material, BZ_MATUPDATE_LAYERS);
    return 0;
}

// Counts run from 0 to 255; 0 frees the array. Layers added by growing are initialised as new
// layers.
int32_t bz_ResizeMaterialLayers(bzMaterial *material, int32_t count)
{
    if (!material || count < 0 || count > kMaxLayers)
        return BZ_ERROR_INVALID_PARAMETER;
    const int32_t old = material->layerCount;
    if (count == old)
        return 0;
    // Layers beyond a smaller count give back their image references and transforms before they
    // go: dropped as they stood, their images would never be freed.
    for (int32_t i = count; i < old; ++i)
        ClearLayer(&material->layers[i]);
    if (count == 0)
    {
        bz_MemFree(material->layers);
        material->layers = nullptr;
        material->layerCount = 0;
        return 0;
    }
    auto *layers = static_cast<bzMaterialLayer *>(
        bz_MemRealloc(material->layers, static_cast<uint32_t>(count) * sizeof(bzMaterialLayer), 0));
    if (!layers)
    {
        // The shrunk array could not be reallocated, but its layers past count were already
        // cleared, so only the count is lowered and the larger block is kept.
        if (count < old)
            material->layerCount = static_cast<uint8_t>(count); // the dropped layers are cleared
        return BZ_ERROR_NO_MEMORY;
    }
    for (int32_t i = old; i < count; ++i)
        InitLayer(&layers[i], i);
    material->layers = layers;
    material->layerCount = static_cast<uint8_t>(count);
    return 0;
}

// Any index below 255 is accepted: the array grows to index + 1, and the layers between the old
// count and the index are initialised too.
bzMaterialLayer *bz_GetMaterialLayer(bzMaterial *material, int32_t index)
{
    if (!material || index < 0 || index >= kMaxLayers)
        return nullptr;
    if (index >= material->layerCount && bz_ResizeMaterialLayers(material, index + 1) != 0)
        return nullptr;
    return &material->layers[index];
}

// The layer is made when the material lacks it, and its transform is allocated zeroed when it has
// none. A null transform leaves the matrix zeroed, or as it was before.
int32_t bz_SetMaterialTransformPtr(int32_t index, bzMaterial *material, const bzM23 *transform)
{
    if (!material)
        return BZ_ERROR_NOT_A_MATERIAL;
    bzMaterialLayer *layer = bz_GetMaterialLayer(material, index);
    if (!layer)
    {
        // The layer array could not grow to the index: the same out-of-memory result as the
        // transform's own allocation, so it is reported the same way.
        bz_DebugPrint("bz_SetMaterialTransformPtr::BZ_ERROR_NO_MEMORY");
        return BZ_ERROR_NO_MEMORY;
    }
    if (!layer->transform)
    {
        layer->transform = static_cast<bzM23 *>(bz_MemAlloc(sizeof(bzM23), BZ_MEM_CLEAR));
        if (!layer->transform)
        {
            bz_DebugPrint("bz_SetMaterialTransformPtr::BZ_ERROR_NO_MEMORY");
            return BZ_ERROR_NO_MEMORY;
        }
    }
    if (transform)
        *layer->transform = *transform;
    return 0;
}

void bz_FreeMaterialLayerTransform(int32_t index, bzMaterial *material)
{
    if (!material || index < 0 || index >= material->layerCount)
        return;
    bz_MemFree(material->layers[index].transform);
    material->layers[index].transform = nullptr;
}

// The base value is 0x4; each textured layer of a coordinate-using kind sets 0x8000. The highest
// set number plus one, capped at 7, goes into bits 12 to 14; vertex colours add 0x400, and 0x280
// is added last. One textured layer on set 0 without vertex colours gives 0x9284. Layers marked
// off are counted here too.
uint32_t MaterialVertexFormat(const bzMaterial *material)
{
    uint32_t format = 0x4;
    uint32_t sets = 0;
    for (int32_t i = 0; i < material->layerCount; ++i)
    {
        const bzMaterialLayer &layer = material->layers[i];
        if (!layer.image || NoTextureSet(layer.texCoordKind))
            continue;
        const uint32_t wanted = layer.texCoordSet + 1u;
        if (wanted > sets)
            sets = wanted > 7 ? 7 : wanted;
        format |= 0x8000;
    }
    format |= sets << 12;
    if (material->flags & BZ_MATERIAL_VERTEX_COLOURS)
        format += 0x400;
    return format + 0x280;
}

int32_t bz_UpdateMaterial(bzMaterial *material, int32_t mask)
{
    if (!material)
        return BZ_ERROR_NOT_A_MATERIAL;
    material->vertexFormat = MaterialVertexFormat(material);
    // The derived flags are cleared and rebuilt from the active layers only, so a layer switched
    // off stops contributing.
    material->flags &= ~BZ_MATERIAL_ADDITIVE_LAYER;
    material->derivedFlags &= ~(BZ_MATDERIVED_SET0 | BZ_MATDERIVED_SET1 | BZ_MATDERIVED_EXTRA);
    material->activeLayers = 0;
    const bzMaterialLayer *first = nullptr;
    for (int32_t i = 0; i < material->layerCount; ++i)
    {
        bzMaterialLayer &layer = material->layers[i];
        if (layer.flags & BZ_LAYER_OFF)
            continue;
        if (!first)
            first = &layer;
        ++material->activeLayers;
        material->lastActiveLayer = static_cast<uint8_t>(i);
        // Alpha is clamped into the range 0 to 1 in the layer itself, so the stored value changes.
        if (layer.alpha > 1.0f)
            layer.alpha = 1.0f;
        // A NaN alpha is also set to 0.0: it fails both compares, so it would stay and reach
        // the device as an undefined blend factor.
        else if (layer.alpha < 0.0f || std::isnan(layer.alpha))
            layer.alpha = 0.0f;
        if (layer.image && !NoTextureSet(layer.texCoordKind))
        {
            // Only sets 0 and 1 have flags; a layer on a higher set adds none.
            if (layer.texCoordSet == 0)
                material->derivedFlags |= BZ_MATDERIVED_SET0;
            else if (layer.texCoordSet == 1)
                material->derivedFlags |= BZ_MATDERIVED_SET1;
        }
        if (Additive(layer.texCoordKind))
        {
            material->derivedFlags |= BZ_MATDERIVED_EXTRA;
            material->flags |= BZ_MATERIAL_ADDITIVE_LAYER;
        }
    }
    if (material->flags & BZ_MATERIAL_LIGHTING)
        material->derivedFlags |= BZ_MATDERIVED_EXTRA;

    // Blended when the material is always blended, or when the first active layer (layer 0 when
    // every layer is off) is not a never-blending kind and has alpha below 1, a non-zero blend
    // kind or an image with alpha.
    material->flags &= ~BZ_MATERIAL_BLENDED;
    if (material->flags & BZ_MATERIAL_ALWAYS_BLENDED)
        material->flags |= BZ_MATERIAL_BLENDED;
    else
    {
        if (!first && material->layerCount > 0)
            first = &material->layers[0];
        if (first && !NeverBlends(first->texCoordKind) &&
            (first->alpha < 1.0f || first->blendKind != 0 ||
             (first->image && (first->image->flags & BZ_IMGMAP_HAS_ALPHA))))
            material->flags |= BZ_MATERIAL_BLENDED;
    }
    // The result is the back end's, or 0 when the renderer table has no set-up function.
    return bzgRenderTable.PDSetupMaterial ? bzgRenderTable.PDSetupMaterial(material, mask) : 0;
}

// Has the material-visitor signature and always returns 0, so a visit with it goes on over every
// material.
intptr_t bz_Material_ForceFlags(bzMaterial *material, void *)
{
    if (!material)
        return 0;
    material->flags |= 0xC00;
    bz_UpdateMaterial(material, 128);
    return 0;
}

bzMaterial *bz_AddRefMaterial(bzMaterial *material)
{
    if (material)
        ++material->refCount;
    return material;
}

void bz_ReleaseMaterial(bzMaterial *material)
{
    if (!material)
        return;
    // Only the reference that brings the count to zero or below frees the record.
    if (--material->refCount > 0)
        return;
    // Teardown runs from the outside in: the freed hook, the bound element and the back end go
    // first, then the layer references, the list links, the count and the memory.
    if (bzgMaterial_freedHook)
        bzgMaterial_freedHook(material);
    if (material->boundElement && bzgMaterial_destroyElement)
        bzgMaterial_destroyElement(material->boundElement);
    material->boundElement = nullptr;
    if (bzgMaterial_releaseBackEnd)
        bzgMaterial_releaseBackEnd(material);
    for (int32_t i = 0; i < material->layerCount; ++i)
        ClearLayer(&material->layers[i]);
    bz_UnlinkMaterial(material);
    --bzgMaterial_count;
    bz_MemFree(material->layers);
    bz_MemFree(material->fullName);
    material->fullName = nullptr;
    material->shortName = nullptr;
    // Clears the library's default pointer so that reopening the library does not release a freed
    // record.
    if (material == bzgMaterial_default)
        bzgMaterial_default = nullptr;
    bz_MemFree(material);
}
