/*
 * Swaps one named material for another in the models of a lump tree and records each replaced
 * entry with its old material in a fixed list, so the swap can be undone for the whole list or for
 * one tree only. The list holds the old material's reference, and each swapped entry holds one
 * added reference to the new material until it is put back.
 */
#include "game/world/ImpactMaterials.h"

#include "core/Strings.h"
#include "game/common/DataPaths.h"
#include "models/Material.h"
#include "models/MaterialFile.h"
#include "models/Model.h"
#include "scene/Lump.h"

ImpactMaterialState gImpactMaterials;

namespace
{
const char *NameOf(const bzMaterial *material)
{
    // The name compared against `from`: the short name when set, else the full name.
    if (material->shortName)
        return material->shortName;
    return material->fullName ? material->fullName : "";
}

bool Remembered(const bzModel *model, int32_t entry)
{
    // A linear search over the recorded entries, matched by model and entry index.
    for (int32_t i = 0; i < gImpactMaterials.count; ++i)
        if (gImpactMaterials.changes[i].model == model &&
            gImpactMaterials.changes[i].entry == entry)
            return true;
    return false;
}

// The material: one already loaded under its plain name, else read from the data folder.
bzMaterial *Load(const char *name, const char *folder)
{
    // A material that is already loaded gets a reference added, so the caller's one release at the
    // end balances either path.
    if (bzMaterial *found = bz_FindMaterial(name))
        return bz_AddRefMaterial(found);
    char path[GAME_PATH_SIZE];
    return Path_MakeDataPath(path, name, folder) ? bz_LoadMaterial(path) : nullptr;
}
} // namespace

int32_t Impacts_ApplyMaterialChange(bzLump *tree, const char *from, const char *name,
                                    const char *folder)
{
    // A null tree or a null or empty name changes nothing and loads nothing.
    if (!tree || !from || !from[0] || !name || !name[0])
        return 0;
    bzMaterial *material = Load(name, folder);
    if (!material)
        return 0;
    int32_t changed = 0;
    for (bzLump *l = tree; l; l = bz_Lump_NextPreOrder(l, tree))
    {
        bzModel *model = l->type == BZ_LUMP_TYPE_MODEL ? bz_Lump_GetModel(l) : nullptr;
        bzModelPart *part = model ? model->part : nullptr;
        for (int32_t e = 0; part && part->entries && e < part->entryCount; ++e)
        {
            bzMaterialEntry &entry = part->entries[e];
            // Skips entries with no material, entries that already hold the new material, and
            // entries whose names differ from `from`, ignoring case.
            if (!entry.material || entry.material == material ||
                bz_StrCompareNoCase(NameOf(entry.material), from) != 0)
                continue;
            // An entry is remembered once, with the material it was saved with; a full list
            // changes nothing more.
            if (Remembered(model, e) || gImpactMaterials.count >= IMPACT_MATERIAL_CHANGES)
                continue;
            gImpactMaterials.changes[gImpactMaterials.count++] = {model, e, entry.material};
            entry.material = bz_AddRefMaterial(material);
            ++changed;
        }
    }
    // Drops the reference Load took. For example, with two entries changed, the material keeps the
    // two references those entries added.
    bz_ReleaseMaterial(material);
    return changed;
}

namespace
{
bool InTree(const bzModel *model, bzLump *tree)
{
    for (bzLump *l = tree; l; l = bz_Lump_NextPreOrder(l, tree))
        if (l->type == BZ_LUMP_TYPE_MODEL && bz_Lump_GetModel(l) == model)
            return true;
    return false;
}

// Puts back the remembered entries (of the tree's models, or all without a tree) and keeps the
// others in order.
void Revert(bzLump *tree)
{
    // Entries that are kept slide down in order, and the slots past the new count are zeroed.
    int32_t kept = 0;
    for (int32_t i = 0; i < gImpactMaterials.count; ++i)
    {
        ImpactMaterialChange c = gImpactMaterials.changes[i];
        if (tree && !InTree(c.model, tree))
        {
            gImpactMaterials.changes[kept++] = c;
            continue;
        }
        // Releases the replacement's reference and restores the old material, whose reference the
        // list was holding.
        bzMaterialEntry &entry = c.model->part->entries[c.entry];
        bz_ReleaseMaterial(entry.material);
        entry.material = c.old;
    }
    for (int32_t i = kept; i < gImpactMaterials.count; ++i)
        gImpactMaterials.changes[i] = {};
    gImpactMaterials.count = kept;
}
} // namespace

void Impacts_RevertMaterialChanges()
{
    Revert(nullptr);
}

void Impacts_RevertMaterialChangesIn(bzLump *tree)
{
    // A null tree does nothing here, whereas Revert(nullptr) would put back every entry.
    if (tree)
        Revert(tree);
}
