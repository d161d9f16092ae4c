// Linking, walks, counts, name and path look-ups and flags of the lump tree.
#include "scene/Lump.h"

#include "core/Memory.h"
#include "core/Strings.h"
#include "files/Stream.h"
#include "scene/SceneServices.h"

namespace
{
// Because of this limit, two lump names that agree, without regard to case, in their first sixteen
// characters match even if they differ after that.
constexpr int32_t kNameLength = 16;

// Stores BZ_ERROR_INVALID_PARAMETER in the global last error and also returns it, so a caller can
// record and return the failure in one statement.
bzErrorCode Refuse()
{
    bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    return BZ_ERROR_INVALID_PARAMETER;
}

// The checks both attach forms make: 0 when the child may go below the parent.
bzErrorCode CheckAttach(bzLump *parent, bzLump *child)
{
    // Refuses a null parent or child, and refuses attaching a lump to itself.
    if (!parent || !child || parent == child)
        return Refuse();
    if (child->type == BZ_LUMP_TYPE_CAMERA)
    {
        bz_SetErrorOrigin("bz_Lump", 0, 1519);
        bz_ReportError("Error whilst trying to attach a lump.",
                       "Attaching camera's to lumps is illegal.");
        return Refuse();
    }
    // Below one of its own descendants the child would close a loop.
    for (const bzLump *l = parent->parent; l; l = l->parent)
        if (l == child)
            return Refuse();
    // The loop above starts at the parent's parent because the parent itself was compared at the
    // first check. Attaching a child to its current parent passes these checks; the caller then
    // relinks it.
    return BZ_ERROR_NONE;
}

// Names compare whole, without regard to case, on at most 16 characters.
bool SameName(const char *stored, const char *key)
{
    return stored && key && bz_StrCompareNoCase(stored, key, kNameLength) == 0;
}
} // namespace

// Prepends the child: it becomes child 0, and pre-order walks visit it before its older siblings.
// Detaching it first means a lump already under this parent moves to the front instead of
// appearing twice.
bzErrorCode bz_Lump_Attach(bzLump *parent, bzLump *child)
{
    const bzErrorCode result = CheckAttach(parent, child);
    if (result != BZ_ERROR_NONE)
        return result;
    bz_Lump_Detach(child);
    child->next = parent->firstChild;
    parent->firstChild = child;
    child->parent = parent;
    return BZ_ERROR_NONE;
}

// Walks to the end of the sibling list, so the cost grows with the number of children. The child
// becomes the last child, and the existing list order is kept.
bzErrorCode bz_Lump_AppendChild(bzLump *parent, bzLump *child)
{
    const bzErrorCode result = CheckAttach(parent, child);
    if (result != BZ_ERROR_NONE)
        return result;
    bz_Lump_Detach(child);
    bzLump **link = &parent->firstChild;
    while (*link)
        link = &(*link)->next;
    *link = child;
    // Needed because bz_Lump_Detach returns early for a lump with no parent without clearing that
    // lump's next link.
    child->next = nullptr;
    child->parent = parent;
    return BZ_ERROR_NONE;
}

// Unlinks by walking pointers to the links, so removing the first child and removing a later
// sibling use the same code.
bzErrorCode bz_Lump_Detach(bzLump *lump)
{
    if (!lump)
        return Refuse();
    // A root or an already detached lump counts as success, and its next link is left as it is.
    if (!lump->parent)
        return BZ_ERROR_NONE;
    for (bzLump **link = &lump->parent->firstChild; *link; link = &(*link)->next)
    {
        if (*link == lump)
        {
            *link = lump->next;
            lump->parent = nullptr;
            lump->next = nullptr;
            return BZ_ERROR_NONE;
        }
    }
    // The lump names a parent whose child list does not hold it; its links are left unchanged.
    bzgLastError = BZ_ERROR_NO_PARENT;
    return BZ_ERROR_NO_PARENT;
}

// Gives 0 for a null lump or any other lump type. Gives 1 for a null-type lump with zero children
// or exactly one child.
int32_t bz_Lump_IsLeafOrSingle(const bzLump *lump)
{
    return lump && lump->type == BZ_LUMP_TYPE_NULL &&
           (!lump->firstChild || !lump->firstChild->next);
}

int32_t bz_Lump_CountChildren(const bzLump *lump)
{
    int32_t n = 0;
    for (const bzLump *c = lump ? lump->firstChild : nullptr; c; c = c->next)
        n++;
    return n;
}

// Counts from 0 in list order. With three children, n = 2 gives the last child, and n = 3 runs off
// the end and gives null.
bzLump *bz_Lump_GetChild(const bzLump *lump, int32_t n)
{
    if (!lump || n < 0)
        return nullptr;
    bzLump *c = lump->firstChild;
    for (; c && n > 0; n--)
        c = c->next;
    return c;
}

// Counts the lump and all of its descendants. Passing the lump as the walk's root keeps its
// siblings out, and a null lump gives 0.
int32_t bz_Lump_CountTree(const bzLump *lump)
{
    int32_t n = 0;
    for (const bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        n++;
    return n;
}

int32_t bz_Lump_CountDescendants(const bzLump *lump)
{
    return lump ? bz_Lump_CountTree(lump) - 1 : 0;
}

// The lump itself is tested as well as its descendants; a null filter counts nothing.
int32_t bz_Lump_CountMatching(const bzLump *lump, bzLumpFilter filter)
{
    int32_t n = 0;
    if (!filter)
        return n;
    for (const bzLump *l = lump; l; l = bz_Lump_NextPreOrder(l, lump))
        if (filter(l))
            n++;
    return n;
}

int32_t bz_Lump_CountModels(const bzLump *lump)
{
    return bz_Lump_CountMatching(lump,
                                 [](const bzLump *l) -> int32_t {
                                     return l->type == BZ_LUMP_TYPE_MODEL ||
                                            l->type == BZ_LUMP_TYPE_SKINNED_MODEL;
                                 });
}

// Climbs from the lump to the first lump with a next sibling, stopping at the root. For R{A{A1},
// B}: from A1 it climbs to A and returns B; from B it reaches R and returns null.
bzLump *bz_Lump_NextSkipChildren(const bzLump *lump, const bzLump *root)
{
    for (const bzLump *l = lump; l && l != root; l = l->parent)
        if (l->next)
            return l->next;
    return nullptr;
}

// Pre-order, so for R{A{A1}, B} the visits are R, A, A1, B.
bzLump *bz_Lump_NextPreOrder(const bzLump *lump, const bzLump *root)
{
    if (!lump)
        return nullptr;
    if (lump->firstChild)
        return lump->firstChild;
    return bz_Lump_NextSkipChildren(lump, root);
}

// Stops at the first nonzero callback result and returns it; gives 0 when every lump was visited.
intptr_t bz_Lump_Walk(bzLump *root, bzLumpWalkFunction fn, void *user)
{
    if (!root || !fn)
        return 0;
    for (bzLump *l = root; l;)
    {
        // The next lump is taken first, so the callback may detach the one it is given.
        bzLump *next = bz_Lump_NextPreOrder(l, root);
        if (const intptr_t result = fn(l, user))
            return result;
        l = next;
    }
    return 0;
}

// Returns the lump itself as the nonzero stop value, so bz_Lump_Walk hands the found lump back to
// the caller.
intptr_t bz_Lump_MatchName(bzLump *lump, void *name)
{
    return SameName(lump->name, static_cast<const char *>(name)) ? (intptr_t)lump : 0;
}

// Unlike lump names, model names are compared with no length limit.
intptr_t bz_Lump_MatchModelName(bzLump *lump, void *name)
{
    const char *modelName = bz_Scene_GetModelName(bz_Lump_GetModel(lump));
    return modelName && name && bz_StrCompareNoCase(modelName, static_cast<const char *>(name)) == 0
               ? (intptr_t)lump
               : 0;
}

// Walking with this callback tells whether a given lump lies in the tree.
intptr_t bz_Lump_CompareEqual(bzLump *lump, void *other)
{
    return lump == other ? (intptr_t)lump : 0;
}

// Gives the first match in pre-order, and the root itself is checked first.
bzLump *bz_Lump_FindByName(bzLump *root, const char *name)
{
    if (!name)
    {
        Refuse();
        return nullptr;
    }
    return (bzLump *)bz_Lump_Walk(root, bz_Lump_MatchName, (void *)name);
}

bzLump *bz_Lump_FindByModelName(bzLump *root, const char *name)
{
    if (!name)
    {
        Refuse();
        return nullptr;
    }
    return (bzLump *)bz_Lump_Walk(root, bz_Lump_MatchModelName, (void *)name);
}

// Reads a count, then that many child indices. Each index picks that child of the current lump;
// for example, count 2 with indices 1, 0 gives the root's second child's first child. A count of 0
// gives the root. The cursor advances past what is read, even when the look-up fails.
bzLump *bz_Lump_FindByPath(bzLump *root, const uint8_t **cursor, const uint8_t *end)
{
    if (!root || !cursor || !*cursor || !end)
    {
        Refuse();
        return nullptr;
    }
    uint32_t count = 0;
    if (!bz_Mem_ReadVarUIntN(cursor, end, &count))
        return nullptr;
    bzLump *l = root;
    for (uint32_t k = 0; k < count; k++)
    {
        uint32_t index = 0;
        if (!bz_Mem_ReadVarUIntN(cursor, end, &index))
            return nullptr;
        // An index above INT32_MAX would turn negative in the cast, so it is treated as a missing
        // child.
        l = index > 0x7FFFFFFFu ? nullptr : bz_Lump_GetChild(l, static_cast<int32_t>(index));
        if (!l)
            return nullptr;
    }
    return l;
}

// Writes the form that bz_Lump_FindByPath reads. A lump equal to the ancestor writes depth 0 with
// no indices. An ancestor that is not above the lump is refused before anything is written.
bzErrorCode bz_Lump_WritePathIndices(bzFileHandle *file, const bzLump *lump, const bzLump *ancestor)
{
    if (!file || !lump || !ancestor)
        return Refuse();
    int32_t depth = 0;
    const bzLump *l = lump;
    for (; l && l != ancestor; l = l->parent)
        depth++;
    if (!l)
        return Refuse();
    uint32_t *indices = nullptr;
    if (depth > 0)
    {
        indices = static_cast<uint32_t *>(
            bz_TempStack_Alloc(1, static_cast<uint32_t>(depth) * sizeof(uint32_t), 0));
        if (!indices)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return BZ_ERROR_NO_MEMORY;
        }
    }
    // Filled from the lump up, written from the ancestor down.
    int32_t k = depth;
    for (l = lump; l != ancestor; l = l->parent)
    {
        uint32_t index = 0;
        // The lump's position among its siblings, counted from the parent's first child.
        for (const bzLump *c = l->parent->firstChild; c != l; c = c->next)
            index++;
        indices[--k] = index;
    }
    bz_Stream_WriteVarUInt(file, static_cast<uint32_t>(depth));
    for (k = 0; k < depth; k++)
        bz_Stream_WriteVarUInt(file, indices[k]);
    if (indices)
        bz_TempStack_Free(1, indices);
    return BZ_ERROR_NONE;
}

// With recurse set, the lump's whole subtree is updated in pre-order. For example, flags 1010,
// value 0001 and mask 0011 give 1001.
bzErrorCode bz_Lump_SetFlagsMasked(bzLump *lump, uint32_t value, uint32_t mask, int32_t recurse)
{
    if (!lump)
        return Refuse();
    // The value's bits under the mask replace the lump's: taking the value's bits outside the
    // mask instead would leave every masked bit cleared and set bits the caller meant to keep,
    // so setting a bit with itself as the mask would clear it.
    for (bzLump *l = lump; l; l = recurse ? bz_Lump_NextPreOrder(l, lump) : nullptr)
        l->flags = (l->flags & ~mask) | (value & mask);
    return BZ_ERROR_NONE;
}

bzErrorCode bz_Lump_SetFlags(bzLump *lump, uint32_t bits, int32_t recurse)
{
    return bz_Lump_SetFlagsMasked(lump, bits, bits, recurse);
}

bzErrorCode bz_Lump_ClearFlags(bzLump *lump, uint32_t bits, int32_t recurse)
{
    return bz_Lump_SetFlagsMasked(lump, 0, bits, recurse);
}

// Changes only this lump; its descendants keep their own flags.
bzErrorCode bz_Lump_Activate(bzLump *lump)
{
    return bz_Lump_SetFlags(lump, BZ_LUMP_ACTIVE, 0);
}

bzErrorCode bz_Lump_Deactivate(bzLump *lump)
{
    return bz_Lump_ClearFlags(lump, BZ_LUMP_ACTIVE, 0);
}
