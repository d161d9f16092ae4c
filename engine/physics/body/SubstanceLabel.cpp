// The built-in label names and the sorted list of user labels.
#include "physics/body/SubstanceLabel.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "core/Strings.h"

#include <cstring>

namespace
{
// Indexed by label id, so ids 0 to 42 are the positions in this table. Name lookups compare
// against these before any user label, so a user label given one of these names is never found by
// name.
const char *const kBuiltIn[BZ_LABEL_BUILT_IN_COUNT] = {"(default label)",
                                                       "Default",
                                                       "SoftWood",
                                                       "PaintedSoftWood",
                                                       "HardWood",
                                                       "CarpetedFloor",
                                                       "Plant",
                                                       "Flesh",
                                                       "Rubber",
                                                       "TextileLoose",
                                                       "TextileTaut",
                                                       "Gold",
                                                       "Steel",
                                                       "Aluminium",
                                                       "CarbonFibre",
                                                       "FibreGlass",
                                                       "Plastic",
                                                       "Glass",
                                                       "Perspex",
                                                       "Bricks",
                                                       "SmoothConcrete",
                                                       "RoughConcrete",
                                                       "Stone",
                                                       "Water",
                                                       "Oil",
                                                       "Ice",
                                                       "Grease",
                                                       "Goop",
                                                       "RoadTarmac",
                                                       "RaceTarmac",
                                                       "Sand",
                                                       "Rock",
                                                       "DirtTrack",
                                                       "Mud",
                                                       "SoftMud",
                                                       "ShortGrass",
                                                       "LongGrass",
                                                       "GravelTrap",
                                                       "AstroTurf(tm)",
                                                       "Soft Tarmac",
                                                       "Stairs",
                                                       "Sticky",
                                                       "Default medium volume tree"};

// One user label: a node of a singly linked list kept in ascending id order, which the gap search
// in bz_Substance_AddNamed relies on.
struct Label
{
    uint16_t id;
    // Owned heap copy from bz_StrDup, freed when the label is removed or renamed.
    char *name;
    Label *next;
};

// The user labels, sorted by id; their records come from a pool made on the first add.
struct LabelList
{
    Label *head;
    uint32_t count;
    // Pool handle: 0 until the first add creates the pool, and 0 again after
    // bz_Substance_FreeNamed.
    int32_t pool;
};
// Static storage starts it zeroed: an empty list, a count of 0 and no pool.
LabelList gLabels;

// User ids start at 32768, so 32767 labels end at id 65534 and no user label can take
// BZ_LABEL_NONE (65535).
constexpr uint32_t kMostUserLabels = 32767;

// Linear walk. Ids are unique within the list, so the first match is the only one.
Label *Find(uint16_t id)
{
    for (Label *l = gLabels.head; l; l = l->next)
        if (l->id == id)
            return l;
    return nullptr;
}
} // namespace

uint16_t bz_Substance_IdFromName(const char *name)
{
    if (!name)
        return BZ_LABEL_NONE;
    for (int32_t i = 0; i < BZ_LABEL_BUILT_IN_COUNT; i++)
        if (std::strcmp(name, kBuiltIn[i]) == 0)
            return static_cast<uint16_t>(i);
    // User labels are searched in id order and only after every built-in name, so of two user
    // labels with one name the lower id is found.
    for (const Label *l = gLabels.head; l; l = l->next)
        if (std::strcmp(name, l->name) == 0)
            return l->id;
    return BZ_LABEL_NONE;
}

const char *bz_Substance_NameFromId(uint16_t id)
{
    // Ids 43 to 32767 are neither built-in nor user ids, so they give null.
    if (id < BZ_LABEL_FIRST_USER)
        return id < BZ_LABEL_BUILT_IN_COUNT ? kBuiltIn[id] : nullptr;
    const Label *l = Find(id);
    return l ? l->name : nullptr;
}

uint16_t bz_Substance_AddNamed(const char *name)
{
    // Every failure returns 0, which is also the id of the first built-in label.
    if (!name)
        return 0;
    // Where the new label goes: at the head when 32768 is free, else at the first gap (taking
    // the id just below the label after it), else after the last label.
    Label **link = &gLabels.head;
    uint16_t id = BZ_LABEL_FIRST_USER;
    // An empty list, or one whose head is above 32768, takes 32768 at the head.
    if (gLabels.head && gLabels.head->id == BZ_LABEL_FIRST_USER)
    {
        Label *at = gLabels.head;
        // Walks the unbroken run of ids from 32768. For ids 32768, 32769 and 32772 it stops at
        // 32769.
        while (at->next && at->next->id == at->id + 1)
            at = at->next;
        // Only a list with no gap can be full: with 32767 labels the run reaches 65534.
        if (!at->next && gLabels.count >= kMostUserLabels)
            return 0;
        // In the 32768, 32769, 32772 example the new id is 32771 and it goes between 32769 and
        // 32772. With no gap the new id is one past the last label. Either way the list stays
        // sorted.
        id = at->next ? static_cast<uint16_t>(at->next->id - 1) : static_cast<uint16_t>(at->id + 1);
        link = &at->next;
    }
    // Grows by whole blocks of its first size, not a smaller grow count (see bz_Pool_Create).
    if (!gLabels.pool)
        gLabels.pool = bz_Pool_Create(sizeof(Label), 32, 1, 0);
    // A failed pool creation leaves the handle at 0, so the next add tries again.
    Label *label = gLabels.pool ? static_cast<Label *>(bz_Pool_Alloc(gLabels.pool, 0)) : nullptr;
    char *copy = label ? bz_StrDup(name) : nullptr;
    // Both failures land here. The pool element is given back, so a failed add leaves the list and
    // the count untouched.
    if (!copy)
    {
        if (label)
            bz_Pool_FreeElement(gLabels.pool, label);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return 0;
    }
    label->id = id;
    label->name = copy;
    // Splices the new label in at link, ahead of the label that followed the chosen place.
    label->next = *link;
    *link = label;
    gLabels.count++;
    return id;
}

uint16_t bz_Substance_Intern(const char *name)
{
    const uint16_t id = bz_Substance_IdFromName(name);
    // Looks the name up first so an existing label is reused. Only an unknown name adds a label,
    // and a failed add gives 0.
    return id != BZ_LABEL_NONE ? id : bz_Substance_AddNamed(name);
}

int32_t bz_Substance_RemoveNamed(uint16_t id)
{
    // Built-in ids are never in the list, so they are refused before the walk.
    if (id < BZ_LABEL_FIRST_USER)
        return 0;
    // Walks by link so the matching node can be unlinked without a previous pointer. It stops
    // after the first match because ids are unique.
    for (Label **link = &gLabels.head; *link; link = &(*link)->next)
    {
        Label *l = *link;
        if (l->id != id)
            continue;
        *link = l->next;
        bz_MemFree(l->name);
        bz_Pool_FreeElement(gLabels.pool, l);
        gLabels.count--;
        break;
    }
    // Returns 0 whether or not a label was removed.
    return 0;
}

void bz_Substance_RenameNamed(uint16_t id, const char *name)
{
    Label *l = id >= BZ_LABEL_FIRST_USER ? Find(id) : nullptr;
    // The copy is made before the old name is freed, so running out of memory keeps the old name.
    char *copy = l && name ? bz_StrDup(name) : nullptr;
    if (!copy)
        return;
    bz_MemFree(l->name);
    l->name = copy;
}

int32_t bz_Substance_ClearNamed()
{
    // Each removal unlinks the head, so the loop ends when the list is empty. The pool is kept for
    // later adds.
    while (gLabels.head)
        bz_Substance_RemoveNamed(gLabels.head->id);
    return 0;
}

void bz_Substance_FreeNamed()
{
    bz_Substance_ClearNamed();
    if (gLabels.pool)
        bz_Pool_Destroy(gLabels.pool);
    // Reset so that the next add creates a fresh pool.
    gLabels.pool = 0;
}

uint32_t bz_Substance_NamedCount()
{
    return gLabels.count;
}
