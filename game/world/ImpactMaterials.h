// Material changes of lump trees: a vehicle of the script may wear another paint than the one
// its model was saved with ("<MATERIAL_SWAP>"). The change replaces a material in the models of
// a tree and remembers every replaced pair, so that the level start puts each one back before
// the trees are used again or freed. Main thread only; the list is fixed.
#pragma once

#include <cstdint>

struct bzLump;
struct bzMaterial;
struct bzModel;

constexpr int32_t IMPACT_MATERIAL_CHANGES = 64; // replaced material entries remembered

// One replaced material entry: the model, the entry's index and the material it held (its
// reference kept until the change is reverted).
struct ImpactMaterialChange
{
    bzModel *model;
    int32_t entry;
    bzMaterial *old;
};

struct ImpactMaterialState
{
    ImpactMaterialChange changes[IMPACT_MATERIAL_CHANGES];
    int32_t count;
};
extern ImpactMaterialState gImpactMaterials;

// Loads the material `name` from the data folder (a material of that name already loaded is
// shared) and makes it the material of every entry of every MODEL lump of the tree that uses a
// material named `from` (case ignored), remembering each replaced entry once, up to the list's
// end. The number of entries changed; 0 when the material cannot be had. The replaced material
// is named by `from` because the only change the game makes is a vehicle actor's
// "<MATERIAL_SWAP>", which names both the material of the model and the one that replaces it;
// no level or environment file has an entry that changes a material.
int32_t Impacts_ApplyMaterialChange(bzLump *tree, const char *from, const char *name,
                                    const char *folder);
// Puts every remembered material back and empties the list.
void Impacts_RevertMaterialChanges();
// Puts back the materials of the tree's models only (the tree is about to be freed).
void Impacts_RevertMaterialChangesIn(bzLump *tree);
