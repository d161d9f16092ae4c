// Links, walks, saving and marks of body trees.
#include "physics/body/BodyLinks.h"

#include "core/Debug.h"
#include "physics/body/Coupling.h"
#include "physics/body/PhysSettings.h"

// Follows parent links until one is null; a null body trips the assert and returns null.
BZDObject *bz_Body_Root(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return nullptr;
    while (body->parent)
        body = body->parent;
    return body;
}

// Example: under root A, with B the only child of A and C the only child of B, the walk goes A, B,
// C; from C neither C nor B has a sibling, the climb reaches A and stops, so the answer is null.
BZDObject *bz_Body_NextInSubtreeWalk(BZDObject *body, BZDObject *subtreeRoot)
{
    BZ_ASSERT(body && subtreeRoot);
    if (!body || !subtreeRoot)
        return nullptr;
    if (body->firstChild)
        return body->firstChild;
    // The climb halts at subtreeRoot, so the root's own siblings are never returned.
    for (BZDObject *b = body; b && b != subtreeRoot; b = b->parent)
    {
        if (b->nextSibling)
            return b->nextSibling;
    }
    return nullptr;
}

// The recursion goes one level deeper for each generation of the tree, and it returns as soon as
// any call answers nonzero.
int32_t bz_Body_FindInTree(BZDObject *body, int32_t (*fn)(BZDObject *, void *), void *user)
{
    BZ_ASSERT(body && fn);
    if (!body || !fn)
        return 0;
    if (const int32_t r = fn(body, user))
        return r;
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
    {
        if (const int32_t r = bz_Body_FindInTree(c, fn, user))
            return r;
    }
    return 0;
}

void bz_Body_Unlink(BZDObject *body)
{
    BZ_ASSERT(body);
    BZDObject *parent = body ? body->parent : nullptr;
    if (!parent)
        return;
    // Walking pointers to the links lets the first child and later siblings be removed the same
    // way, with no separate case for the head of the list.
    for (BZDObject **link = &parent->firstChild; *link; link = &(*link)->nextSibling)
    {
        if (*link == body)
        {
            *link = body->nextSibling;
            break;
        }
    }
    // The links are cleared even when the body was not found in its parent's list.
    body->parent = nullptr;
    body->nextSibling = nullptr;
}

void bz_Body_AttachChild(BZDObject *body, BZDObject *parent)
{
    BZ_ASSERT(body && parent && !body->parent);
    if (!body || !parent || body->parent)
        return;
    // The body goes in front of the existing children, so children attached one at a time end up
    // in reverse order.
    body->parent = parent;
    body->nextSibling = parent->firstChild;
    parent->firstChild = body;
}

void bz_Body_AttachSiblingsTo(BZDObject *body, BZDObject *parent)
{
    BZ_ASSERT(body && parent);
    if (!body || !parent)
        return;
    BZDObject *last = body;
    for (BZDObject *b = body; b; b = b->nextSibling)
    {
        b->parent = parent;
        last = b;
    }
    // The whole chain keeps its order and is spliced in front of the parent's existing children.
    last->nextSibling = parent->firstChild;
    parent->firstChild = body;
}

namespace
{
// Copies the records of the sibling chain from body and their subtrees; returns the capacity
// left.
template <typename Copy>
int32_t CopyList(BZDObject *body, int32_t capacity, int32_t *index, Copy copy)
{
    // index is shared through the pointer, so each record takes the next slot in depth-first
    // order; once capacity reaches 0, every remaining body is skipped.
    for (BZDObject *b = body; b && capacity > 0; b = b->nextSibling)
    {
        // The links are read before a restore may write them.
        BZDObject *child = b->firstChild, *next = b->nextSibling;
        copy(b, (*index)++);
        --capacity;
        // The recursion hands back what its subtree left, so capacity stays one running count for
        // the whole tree.
        capacity = CopyList(child, capacity, index, copy);
        if (!next)
            break;
    }
    return capacity;
}
} // namespace

int32_t bz_Body_SaveTree(BZDObject *body, BZDObject *buffer, int32_t capacity)
{
    BZ_ASSERT(buffer || capacity <= 0);
    if (!body || capacity <= 0)
        return capacity > 0 ? capacity : 0;
    int32_t index = 0;
    return CopyList(body, capacity, &index, [buffer](BZDObject *b, int32_t i) { buffer[i] = *b; });
}

int32_t bz_Body_RestoreTree(BZDObject *body, const BZDObject *buffer, int32_t capacity)
{
    BZ_ASSERT(buffer || capacity <= 0);
    if (!body || capacity <= 0)
        return capacity > 0 ? capacity : 0;
    int32_t index = 0;
    return CopyList(body, capacity, &index, [buffer](BZDObject *b, int32_t i) { *b = buffer[i]; });
}

void bz_Body_MarkTree(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    // Stamped for gathering again in the gathering's terms: 0 (physics/body/Body.h), over the
    // whole chain (a body already due says nothing of its parents); the root's contact stamp is
    // cleared.
    BZDObject *last = body;
    for (BZDObject *p = body; p; p = p->parent)
    {
        p->gatherStamp = 0;
        last = p;
    }
    // After the loop, last is the root.
    last->contactStamp = 0;
}

void bz_Body_MarkRootDisturbed(BZDObject *body)
{
    // A null body gives no root, so nothing is set.
    if (BZDObject *root = bz_Body_Root(body))
        root->disturbed = 1;
}

void bz_Body_InitCoupling(BZDObject *body, BZDObject *partner)
{
    BZ_ASSERT(body);
    // A body with no coupling record, or with the marker in its place, is left unchanged.
    if (!body || !body->coupling || body->coupling == BZ_PHYS_COUPLING_MARKER)
        return;
    auto *c = static_cast<bzPhysCoupling *>(body->coupling);
    c->state = 0;
    c->partner = partner;
}

void bz_V3_MulComponents(const bzV3 *a, const bzV3 *b, bzV3 *out)
{
    BZ_ASSERT(a && b && out);
    if (!a || !b || !out)
        return;
    // Building the result in r first keeps it right when out is a or b.
    const bzV3 r = {{{a->x * b->x, a->y * b->y, a->z * b->z}}};
    *out = r;
}
