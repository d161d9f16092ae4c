/*
 * Runs the dynamics controller: one global state holds record pools, element kinds, trees of
 * element classes and the elements that sit in owner slots. Attributes registered on a class live
 * in a table shared by every class of the same base, and each attribute is reached from the slot
 * through a chain of offsets. Setting an attribute that its class is interested in keeps a pending
 * record, calls its beforeChange and propagates the change along influence lists; flushing
 * evaluates the pending dependencies, then calls the subscribers. bz_DynCtl_Init must run first.
 * Any callback may destroy the element, so the code checks DynStillHolds after each one before
 * touching the element again.
 */
#include "dynamics/controller/DynController.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/controller/DynCtlState.h"
#include "dynamics/controller/DynList.h"
#include "dynamics/controller/DynDependency.h"

#include <bit>
#include <cstdarg>
#include <cstring>

// The single controller state. Init and Shutdown both reset it to its defaults, and its up flag
// gates Init, Shutdown and SetBeforeShutdown.
bzDynCtlState bzgDynCtl;

namespace
{
// The three arguments that bz_DynRecPool_Create takes for one pool, in kPools order.
struct PoolShape
{
    uint32_t size, perBlock, grow;
};

// Records, records per block and grow count of the seven pools, in creation order.
const PoolShape kPools[BZ_DYN_POOL_COUNT] = {
    {sizeof(bzDynElement), 32, 20},
    {sizeof(bzDynPending), 16, 12},
    {sizeof(bzDynDependency), 16, 1},
    {sizeof(bzDynDependencyLink), 16, 2},
    {64, 16, 1}, // flush points (DynFlush.h checks the record fits)
    {64, 16, 1}, // flush events
    {sizeof(bzDynPossession), 32, 8},
};

// The index must be below 32, because a shift by 32 or more is undefined; IndexRange keeps
// maxIndex + 1 under that limit.
uint32_t Bit(int32_t index)
{
    return 1u << index;
}

// Frees the element's pending records of the mask.
void FreePending(bzDynElement *element, uint32_t mask)
{
    // Each pass clears the lowest set bit. Mask 0b1010 visits index 1 and then index 3. Every
    // visited entry goes to the pool's Give and is then nulled, even an entry that is already
    // empty.
    for (uint32_t m = mask; m; m &= m - 1)
    {
        const int32_t i = std::countr_zero(m);
        bz_DynRecPool_Give(&bzgDynCtl.pools[BZ_DYN_POOL_PENDING], element->pending[i]);
        element->pending[i] = nullptr;
    }
}

// The mask of the indices from the class's minimum to its maximum index.
uint32_t IndexRange(const bzDynElementClass *cls)
{
    // A class with no attributes keeps minIndex and maxIndex at -1, so it gets an empty mask.
    if (cls->minIndex < 0 || cls->maxIndex < cls->minIndex)
        return 0;
    // With minIndex 2 and maxIndex 4, upTo = Bit(5) - 1 = 0x1F and the low mask is ~0x3, which
    // gives 0x1C (bits 2, 3 and 4). A maxIndex of 31 takes all ones, so Bit(32) is never formed.
    const uint32_t upTo = cls->maxIndex >= 31 ? 0xFFFFFFFFu : (Bit(cls->maxIndex + 1) - 1);
    return upTo & ~(Bit(cls->minIndex) - 1);
}

void LinkElement(bzDynElement *element, bzDynElementClass *cls)
{
    DynListPush(element, &cls->elements, &bzDynElement::next, &bzDynElement::back);
}

void UnlinkElement(bzDynElement *element)
{
    // An element walk that has saved this element as its next record is moved on to the element's
    // successor. This must happen before the unlink, while element->next still holds that
    // successor.
    DynWalkLeave(BZ_DYN_WALK_ELEMENTS, element, element->next);
    DynListUnlink(element, &bzDynElement::next, &bzDynElement::back);
}

} // namespace

// New interest bits reach every class already below this one. A class derived later copies its
// parent's interest when it is made.
void DynAddInterest(bzDynElementClass *cls, uint32_t bits)
{
    cls->interest |= bits;
    for (bzDynElementClass *c = cls->firstChild; c; c = c->nextSibling)
        DynAddInterest(c, bits);
}

void DynForEachActiveElement(bzDynElementClass *cls, void (*visit)(bzDynSlot *, void *),
                             void *context)
{
    // Visits the owner slot of every element in the class and in its descendants, skipping
    // suspended elements. Classes go depth first, and each class's own elements come before its
    // children.
    if (!cls)
        return;
    // A visit's callbacks may destroy the element the walk goes to next, or the class itself
    // with its elements and child classes: the walks are told (UnlinkElement, DestroyClass),
    // and the saved next record is never one given back.
    DynWalk classes, elements;
    DynWalkBegin(&classes, BZ_DYN_WALK_CLASSES, cls, nullptr);
    DynWalkBegin(&elements, BZ_DYN_WALK_ELEMENTS, nullptr, cls->elements);
    while (auto *element = static_cast<bzDynElement *>(elements.next))
    {
        // The next record is read before the visit, so the visit may destroy the current element.
        elements.next = element->next;
        if (!(element->flags & BZ_DYN_ELEMENT_SUSPENDED))
            visit(element->ownerSlot, context);
    }
    DynWalkEnd(&elements, BZ_DYN_WALK_ELEMENTS);
    // A class that went during the visits took its child classes with it.
    classes.next = classes.current ? cls->firstChild : nullptr;
    while (auto *child = static_cast<bzDynElementClass *>(classes.next))
    {
        classes.next = child->nextSibling;
        DynForEachActiveElement(child, visit, context);
        // A child destroyed during its own recursion clears the current record too. The sibling
        // walk stops there instead of following a freed class.
        if (!classes.current)
            break;
    }
    DynWalkEnd(&classes, BZ_DYN_WALK_CLASSES);
}

namespace
{
// Adds the bit to the attribute set of the class and of every class below it.
void AddToSetBelow(bzDynElementClass *cls, uint32_t bit)
{
    // Keeps a class's attribute set a superset of its parent's when an attribute is added after
    // the children exist.
    cls->attributeSet |= bit;
    for (bzDynElementClass *c = cls->firstChild; c; c = c->nextSibling)
        AddToSetBelow(c, bit);
}

bzDynElementClass *NewClass(bzDynElementKind *kind, const bzDynClassCallbacks *callbacks)
{
    // The record is zeroed, so lists, interest, base and parent start empty. The caller sets base
    // and parent.
    auto *cls =
        static_cast<bzDynElementClass *>(bz_MemAlloc(sizeof(bzDynElementClass), BZ_MEM_CLEAR));
    if (!cls)
        return nullptr;
    cls->kind = kind;
    if (callbacks)
        cls->callbacks = *callbacks;
    // -1 marks a class that has no attribute yet; AddAttribute and IndexRange both test for it.
    cls->minIndex = cls->maxIndex = -1;
    return cls;
}

void LinkClass(bzDynElementClass *cls, bzDynElementClass **head)
{
    DynListPush(cls, head, &bzDynElementClass::nextSibling, &bzDynElementClass::back);
}

// Pending record of the index, taken when missing; null when the pool cannot supply one.
bzDynPending *PendingFor(bzDynElement *element, int32_t index)
{
    // A second change of the same index reuses the existing record, so each index has at most one
    // pending record.
    if (!element->pending[index])
        element->pending[index] =
            static_cast<bzDynPending *>(bz_DynRecPool_Take(&bzgDynCtl.pools[BZ_DYN_POOL_PENDING]));
    return element->pending[index];
}

void CallBeforeChange(bzDynElement *element, int32_t index, bzDynSlot *slot,
                      const bzDynAttribute *a)
{
    if (a->beforeChange)
        a->beforeChange(element->cls, index, slot, a->size,
                        bz_DynCtl_GetAttributeAddress(slot, element->cls, index), 0);
}

// Propagation of a change of the bit: the element's influence list, then its class's.
void PropagateChange(bzDynSlot *slot, bzDynElement *element, uint32_t bit)
{
    DynPropagate(slot, element->influences, bit);
    // The class's influence list is used only if the element survived the element's own list.
    if (DynStillHolds(slot, element))
        DynPropagate(slot, element->cls->influences, bit);
}

// Forgets the kind in the class and the classes below it.
void ForgetKind(bzDynElementClass *cls, const bzDynElementKind *kind)
{
    // Walks the siblings and recurses into the children. Called with the base-class list, it
    // reaches every class linked under a base.
    for (; cls; cls = cls->nextSibling)
    {
        if (cls->kind == kind)
            cls->kind = nullptr;
        ForgetKind(cls->firstChild, kind);
    }
}
} // namespace

// --- life ----------------------------------------------------------------------------------

bzDynStatus bz_DynCtl_Init()
{
    // A second Init while the controller is up does nothing and succeeds.
    if (bzgDynCtl.up)
        return BZ_DYN_OK;
    bzgDynCtl = bzDynCtlState{};
    for (int32_t i = 0; i < BZ_DYN_POOL_COUNT; ++i)
    {
        if (bz_DynRecPool_Create(&bzgDynCtl.pools[i], kPools[i].size, kPools[i].perBlock,
                                 kPools[i].grow) != 0)
        {
            // On a failed pool, the pools made so far and the failing one are destroyed. The state
            // stays down, with up still 0.
            for (int32_t j = 0; j <= i; ++j)
                bz_DynRecPool_Destroy(&bzgDynCtl.pools[j]);
            return BZ_DYN_NO_MEMORY;
        }
    }
    // up is set before the kinds are made, so the Shutdown calls on the failure paths below do a
    // full take-down instead of returning early.
    bzgDynCtl.up = 1;
    for (bzDynElementKind *&kind : bzgDynCtl.defaultKinds)
    {
        if (!(kind = bz_DynCtl_CreateElementKind(nullptr)))
        {
            bz_DynCtl_Shutdown();
            return BZ_DYN_NO_MEMORY;
        }
    }
    // The mechanics registers its attributes on the first class (bz_Mech_RegisterAttributes),
    // which the dynamics start (bz_Dynamics_Init) calls straight after this one returns, not here
    // between the first class and the second: the controller sits below the mechanics and calls
    // none of it. The other three classes take no attributes at their making, so the first
    // class's table comes out the same (the twelve mechanics attributes at indices 0-11).
    for (int32_t i = 0; i < 4; ++i)
    {
        // Each default class is a base class of the default kind with the same index, made with no
        // callbacks.
        if (!(bzgDynCtl.defaultClasses[i] = bz_DynCtl_CreateBaseClass(bzgDynCtl.defaultKinds[i])))
        {
            bz_DynCtl_Shutdown();
            return BZ_DYN_NO_MEMORY;
        }
    }
    if (const bzDynStatus status = DynCreateDefaultFlushPoints())
    {
        bz_DynCtl_Shutdown();
        return status;
    }
    return BZ_DYN_OK;
}

void bz_DynCtl_Shutdown()
{
    // Does nothing unless Init has succeeded.
    if (!bzgDynCtl.up)
        return;
    // The mechanics' bodies are elements of the default class: it goes down first.
    if (bzgDynCtl.beforeShutdown)
        bzgDynCtl.beforeShutdown();
    // The order matters. Classes go before kinds because destroying a class destroys its elements,
    // and those elements' removed callbacks reach their kinds. The pools go last, once every
    // record has been given back.
    DynDestroyAllFlushPoints();
    // The default classes and kinds, and those their makers left behind.
    while (bzgDynCtl.baseClasses)
        bz_DynCtl_DestroyClass(bzgDynCtl.baseClasses);
    while (bzgDynCtl.kinds)
        bz_DynCtl_DestroyElementKind(bzgDynCtl.kinds);
    while (bzgDynCtl.dependencies)
        bz_DynCtl_DestroyDependency(bzgDynCtl.dependencies);
    for (bzDynPool &pool : bzgDynCtl.pools)
        bz_DynRecPool_Destroy(&pool);
    DynForgetAllOwners();
    // Clears up and the hook, so Init can run again.
    bzgDynCtl = bzDynCtlState{};
}

void bz_DynCtl_SetBeforeShutdown(void (*takeDown)())
{
    // The hook is dropped while the controller is down, and Init resets it.
    if (bzgDynCtl.up)
        bzgDynCtl.beforeShutdown = takeDown;
}

int32_t bz_DynCtl_IsUp()
{
    return bzgDynCtl.up;
}

bzDynElementKind *bz_DynCtl_DefaultKind(int32_t which)
{
    // Out of range gives null. An entry is also nulled once its kind or class is destroyed.
    return which >= 0 && which < 4 ? bzgDynCtl.defaultKinds[which] : nullptr;
}

bzDynElementClass *bz_DynCtl_DefaultClass(int32_t which)
{
    return which >= 0 && which < 4 ? bzgDynCtl.defaultClasses[which] : nullptr;
}

bzDynElementKind *bz_DynCtl_FirstKind()
{
    return bzgDynCtl.kinds;
}

bzDynElementClass *bz_DynCtl_FirstBaseClass()
{
    return bzgDynCtl.baseClasses;
}

bzDynPool *bz_DynCtl_Pool(int32_t which)
{
    return which >= 0 && which < BZ_DYN_POOL_COUNT ? &bzgDynCtl.pools[which] : nullptr;
}

// --- elements ------------------------------------------------------------------------------

bzDynStatus bz_DynCtl_AddElement(bzDynSlot *slot, bzDynElementClass *cls)
{
    // The slot must be empty: an element is never put over another one.
    if (!slot || !cls)
        return BZ_DYN_NO_ELEMENT;
    if (*slot)
        return BZ_DYN_SLOT_TAKEN;
    auto *element =
        static_cast<bzDynElement *>(bz_DynRecPool_Take(&bzgDynCtl.pools[BZ_DYN_POOL_ELEMENTS]));
    if (!element)
        return BZ_DYN_NO_MEMORY;
    *slot = element;
    element->ownerSlot = slot;
    element->cls = cls;
    LinkElement(element, cls);
    DynReviveOwner(slot);
    // Runs from the element's class up through its parents. At each level the kind's added
    // callback comes before the class's. The kind's callback is given the element's own class, not
    // the level's class. The climb stops once the element is gone.
    for (bzDynElementClass *c = cls; c && DynStillHolds(slot, element); c = c->parent)
    {
        if (c->kind && c->kind->callbacks.added)
            c->kind->callbacks.added(slot, element->cls);
        if (c->callbacks.added && DynStillHolds(slot, element))
            c->callbacks.added(slot);
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_DestroyElement(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    // Clears the change and request bits before the links come down, so no later step sees them
    // set.
    element->changed = element->request = 0;
    DynDestroyElementLinks(element);
    *slot = nullptr;
    DynForgetOwner(slot);
    // The element flush events that name the slot go with the element. An event names the
    // object's owner slot, and an object goes right after its element (a lump or material takes
    // its element down as it is freed): an event left behind would have the next run of its
    // point read a slot in freed memory. A later element in the same slot is given events of its
    // own.
    DynRemoveFlushEvents(1, slot);
    // Runs from leaf to root. At each level the class's removed callback comes before the kind's,
    // the reverse of the order AddElement uses.
    for (bzDynElementClass *c = element->cls; c; c = c->parent)
    {
        if (c->callbacks.removed)
            c->callbacks.removed(slot);
        if (c->kind && c->kind->callbacks.removed)
            c->kind->callbacks.removed(slot, c);
    }
    DynDestroyDependencies(&element->dependencies);
    DynDestroyDependencies(&element->influences);
    // Links a removed callback made after the first take-down go too.
    DynDestroyElementLinks(element);
    DynFreePossessions(element);
    UnlinkElement(element);
    // Every pending record goes back, whatever index it holds.
    FreePending(element, 0xFFFFFFFFu);
    bz_DynRecPool_Give(&bzgDynCtl.pools[BZ_DYN_POOL_ELEMENTS], element);
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_ChangeClass(bzDynSlot *slot, bzDynElementClass *cls)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    // A null class leaves the element where it is.
    if (!cls)
        return BZ_DYN_BAD_ATTRIBUTE;
    // Flushes every pending change while the element still has its old class, whose attribute
    // range the flush walks. The flush may destroy the element.
    bz_DynCtl_FlushElement(slot, 0xFFFFFFFFu, 0);
    if (!DynStillHolds(slot, element))
        return BZ_DYN_NO_ELEMENT;
    // Moved to the new class's list, so that the class's flushes and its destruction find it.
    UnlinkElement(element);
    element->cls = cls;
    LinkElement(element, cls);
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_SuspendElement(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    // The flag is set before the callbacks. FlushElement refuses a suspended element, and
    // DynForEachActiveElement skips it. At each level the class's callback runs before the kind's.
    element->flags |= BZ_DYN_ELEMENT_SUSPENDED;
    for (bzDynElementClass *c = element->cls; c && DynStillHolds(slot, element); c = c->parent)
    {
        if (c->callbacks.suspend)
            c->callbacks.suspend(slot);
        if (c->kind && c->kind->callbacks.suspend && DynStillHolds(slot, element))
            c->kind->callbacks.suspend(slot, c);
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_ResumeElement(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    // The flag is cleared before the callbacks. Here the kind's callback comes before the class's
    // at each level, the reverse of Suspend.
    element->flags &= static_cast<uint8_t>(~BZ_DYN_ELEMENT_SUSPENDED);
    for (bzDynElementClass *c = element->cls; c && DynStillHolds(slot, element); c = c->parent)
    {
        if (c->kind && c->kind->callbacks.resume)
            c->kind->callbacks.resume(slot, c);
        if (c->callbacks.resume && DynStillHolds(slot, element))
            c->callbacks.resume(slot);
    }
    return BZ_DYN_OK;
}

int32_t bz_DynCtl_GetElementState(bzDynSlot *slot)
{
    const bzDynElement *element = DynElementOf(slot);
    if (!element)
        return 0;
    // 0 means no element, 1 active, 2 suspended.
    return (element->flags & BZ_DYN_ELEMENT_SUSPENDED) ? 2 : 1;
}

bzDynStatus bz_DynCtl_ClearFlags(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    element->changed = element->request = 0;
    return BZ_DYN_OK;
}

void bz_DynCtl_ClearClassFlags(bzDynElementClass *cls)
{
    if (!cls)
        return;
    // Clears the bits of the class's elements and then recurses into the child classes. It does
    // not flush, and it frees no pending records.
    for (bzDynElement *e = cls->elements; e; e = e->next)
        e->changed = e->request = 0;
    for (bzDynElementClass *c = cls->firstChild; c; c = c->nextSibling)
        bz_DynCtl_ClearClassFlags(c);
}

bzDynElementClass *bz_DynCtl_GetClass(bzDynSlot *slot)
{
    const bzDynElement *element = DynElementOf(slot);
    return element ? element->cls : nullptr;
}

bzDynElementClass *bz_DynCtl_GetBaseClass(bzDynSlot *slot)
{
    const bzDynElement *element = DynElementOf(slot);
    // A class made by CreateClass or CreateBaseClass is its own base.
    return element ? element->cls->base : nullptr;
}

bzDynElementClass *bz_DynCtl_GetParentClass(bzDynSlot *slot)
{
    const bzDynElement *element = DynElementOf(slot);
    return element ? element->cls->parent : nullptr;
}

bzDynElementKind *bz_DynCtl_GetKind(bzDynSlot *slot)
{
    const bzDynElement *element = DynElementOf(slot);
    return element ? element->cls->kind : nullptr;
}

int32_t bz_DynCtl_GetMinIndex(const bzDynElementClass *cls)
{
    return cls ? cls->minIndex : -1;
}

int32_t bz_DynCtl_GetMaxIndex(const bzDynElementClass *cls)
{
    return cls ? cls->maxIndex : -1;
}

bzDynLinkNode **bz_DynCtl_GetLinkList(bzDynSlot *slot)
{
    bzDynElement *element = DynElementOf(slot);
    return element ? &element->links : nullptr;
}

// --- kinds and classes ---------------------------------------------------------------------

bzDynElementKind *bz_DynCtl_CreateElementKind(const bzDynKindCallbacks *callbacks)
{
    auto *kind =
        static_cast<bzDynElementKind *>(bz_MemAlloc(sizeof(bzDynElementKind), BZ_MEM_CLEAR));
    if (!kind)
        return nullptr;
    if (callbacks)
        kind->callbacks = *callbacks;
    // Every kind is pushed onto the global list, so Shutdown frees the ones their makers leave
    // behind.
    DynListPush(kind, &bzgDynCtl.kinds, &bzDynElementKind::next, &bzDynElementKind::back);
    return kind;
}

void bz_DynCtl_DestroyElementKind(bzDynElementKind *kind)
{
    if (!kind)
        return;
    // Classes that outlive their kind call no kind callbacks.
    ForgetKind(bzgDynCtl.baseClasses, kind);
    for (bzDynElementKind *&d : bzgDynCtl.defaultKinds)
    {
        if (d == kind)
            d = nullptr;
    }
    DynListUnlink(kind, &bzDynElementKind::next, &bzDynElementKind::back);
    bz_MemFree(kind);
}

bzDynElementClass *bz_DynCtl_CreateClass(bzDynElementKind *kind,
                                         const bzDynClassCallbacks *callbacks)
{
    // The class is linked into no list. Shutdown never reaches it, so its maker must destroy it.
    bzDynElementClass *cls = NewClass(kind, callbacks);
    if (cls)
        cls->base = cls;
    return cls;
}

bzDynElementClass *bz_DynCtl_CreateBaseClass(bzDynElementKind *kind,
                                             const bzDynClassCallbacks *callbacks)
{
    bzDynElementClass *cls = bz_DynCtl_CreateClass(kind, callbacks);
    if (!cls)
        return nullptr;
    LinkClass(cls, &bzgDynCtl.baseClasses);
    return cls;
}

bzDynElementClass *bz_DynCtl_CreateDerivedClass(bzDynElementClass *parent,
                                                const bzDynClassCallbacks *callbacks)
{
    if (!parent)
        return nullptr;
    bzDynElementClass *cls = NewClass(parent->kind, callbacks);
    if (!cls)
        return nullptr;
    // A derived class shares its base's attribute table. It starts with its parent's index range
    // and attribute set.
    cls->base = parent->base;
    cls->parent = parent;
    cls->minIndex = parent->minIndex;
    cls->maxIndex = parent->maxIndex;
    cls->attributeSet = parent->attributeSet;
    // The parents' subscribers, callbacks and dependencies reach its elements too.
    cls->interest = parent->interest;
    LinkClass(cls, &parent->firstChild);
    return cls;
}

void bz_DynCtl_DestroyClass(bzDynElementClass *cls)
{
    if (!cls)
        return;
    // Children go first, and each one takes its own elements with it.
    while (cls->firstChild)
        bz_DynCtl_DestroyClass(cls->firstChild);
    // Elements left in the class are taken down first: none may keep a freed class.
    while (cls->elements)
    {
        bzDynElement *element = cls->elements;
        // An element whose slot no longer points back at it is only unlinked.
        if (element->ownerSlot && *element->ownerSlot == element)
            bz_DynCtl_DestroyElement(element->ownerSlot);
        else
            UnlinkElement(element);
    }
    DynDestroyDependencies(&cls->dependencies);
    DynDestroyDependencies(&cls->influences);
    while (cls->subscribers)
        bz_DynCtl_RemoveSubscriber(cls->subscribers);
    // Its subscribers removed while a flush is under way wait to be freed after it; being child
    // blocks of the class they go with it below, so they leave that list now and are freed
    // once. No flush walks them any more: the flushes of this class's elements end as those
    // elements went above.
    for (bzDynSubscriber **at = &bzgDynCtl.deadSubscribers; *at;)
    {
        // Matches on parent rather than cls, because removal has already nulled cls.
        if ((*at)->parent == cls)
            *at = (*at)->nextDead;
        else
            at = &(*at)->nextDead;
    }
    // The attributes this class added to the base table (all of them for a base class).
    const uint32_t inherited = cls->parent ? cls->parent->attributeSet : 0;
    for (uint32_t m = cls->attributeSet & ~inherited; m; m &= m - 1)
    {
        const int32_t i = std::countr_zero(m);
        if (bzDynAttribute *a = cls->base->attributes[i])
        {
            DynReleaseReplayInfo(a);
            bz_MemFree(a);
            cls->base->attributes[i] = nullptr;
        }
    }
    // Flush events that name the class are removed before its block is freed.
    DynRemoveFlushEvents(0, cls);
    DynForgetClass(cls);
    // An active class walk is moved on to the next sibling before the unlink.
    DynWalkLeave(BZ_DYN_WALK_CLASSES, cls, cls->nextSibling);
    DynListUnlink(cls, &bzDynElementClass::nextSibling, &bzDynElementClass::back);
    for (bzDynElementClass *&d : bzgDynCtl.defaultClasses)
    {
        if (d == cls)
            d = nullptr;
    }
    bz_MemFree(cls);
}

// --- attributes ----------------------------------------------------------------------------

int32_t bz_DynCtl_AddAttribute(bzDynElementClass *cls, uint32_t descriptor,
                               bzDynBeforeChange beforeChange, int32_t depth, ...)
{
    // The depth is checked before the class, so a chain that is too deep gives
    // BZ_DYN_CHAIN_TOO_DEEP even with a null class.
    if (depth > BZ_DYN_MAX_DEPTH)
        return BZ_DYN_CHAIN_TOO_DEEP;
    if (!cls || depth < 1)
        return -1;
    int32_t index = -1;
    // Takes the first free index in the shared base table, so classes of one base never reuse each
    // other's indices.
    for (int32_t i = 0; i < BZ_DYN_MAX_ATTRIBUTES; ++i)
    {
        if (!cls->base->attributes[i])
        {
            index = i;
            break;
        }
    }
    if (index < 0)
        return -1;
    // A child block of the class it is registered on: it goes with the class's block.
    auto *a = static_cast<bzDynAttribute *>(bz_MemAlloc(sizeof(bzDynAttribute),
                                                        BZ_MEM_CLEAR | BZ_MEM_LABEL | BZ_MEM_PARENT,
                                                        "Controlled attribute", cls));
    if (!a)
        return -1;
    // The top 8 bits give the type and the low 24 bits the size. For 0x3000004 that is type 3 and
    // size 4.
    a->type = static_cast<uint16_t>(descriptor >> 24);
    a->size = descriptor & 0xFFFFFFu;
    a->depth = static_cast<uint16_t>(depth);
    va_list args;
    va_start(args, depth);
    // The caller must pass exactly depth int arguments. Each one is narrowed to 16 bits.
    for (int32_t i = 0; i < depth; ++i)
        a->offsets[i] = static_cast<uint16_t>(va_arg(args, int));
    va_end(args);
    a->beforeChange = beforeChange;
    cls->base->attributes[index] = a;
    // Without beforeChange no interest is added. A set then writes straight through, with no
    // pending record, unless a subscriber has added the bit.
    if (beforeChange)
        DynAddInterest(cls, Bit(index));
    // The range grows only on this class. Classes already derived from it keep their own range.
    if (cls->minIndex == -1 || cls->minIndex > index)
        cls->minIndex = static_cast<int16_t>(index);
    if (cls->maxIndex == -1 || cls->maxIndex < index)
        cls->maxIndex = static_cast<int16_t>(index);
    AddToSetBelow(cls, Bit(index));
    return index;
}

int32_t bz_DynCtl_AddAttributeAt(bzDynElementClass *cls, uint32_t descriptor, uint32_t offset,
                                 bzDynBeforeChange beforeChange)
{
    // A single offset with the type and size taken from the descriptor.
    return bz_DynCtl_AddAttribute(cls, descriptor, beforeChange, 1, static_cast<int>(offset));
}

int32_t bz_DynCtl_AddBlockAttribute(bzDynElementClass *cls, uint32_t size, uint32_t offset,
                                    bzDynBeforeChange beforeChange)
{
    return bz_DynCtl_AddAttribute(cls, (uint32_t(BZ_DYN_TYPE_BLOCK) << 24) | size, beforeChange, 1,
                                  static_cast<int>(offset));
}

int32_t bz_DynCtl_AddIndirectBlockAttribute(bzDynElementClass *cls, uint32_t size, uint32_t offset,
                                            bzDynBeforeChange beforeChange)
{
    // A two-step chain: the given offset, then offset 0.
    return bz_DynCtl_AddAttribute(cls, (uint32_t(BZ_DYN_TYPE_BLOCK) << 24) | size, beforeChange, 2,
                                  static_cast<int>(offset), 0);
}

int32_t bz_DynCtl_AddFloatAttribute(bzDynElementClass *cls, uint32_t offset,
                                    bzDynBeforeChange beforeChange)
{
    return bz_DynCtl_AddAttribute(cls, 0x3000004u, beforeChange, 1, static_cast<int>(offset));
}

int32_t bz_DynCtl_AddIntAttribute(bzDynElementClass *cls, uint32_t bytes, uint32_t kind,
                                  uint32_t offset, bzDynBeforeChange beforeChange)
{
    // Only 1, 2 or 4 bytes and kind 1 or 2 are taken; kind becomes the descriptor's type.
    if ((bytes != 1 && bytes != 2 && bytes != 4) || (kind != 1 && kind != 2))
        return -1;
    return bz_DynCtl_AddAttribute(cls, (kind << 24) | bytes, beforeChange, 1,
                                  static_cast<int>(offset));
}

bzDynSubscriber *bz_DynCtl_AddSubscriber(bzDynElementClass *cls, uint32_t watched,
                                         bzDynSubscriberCallback callback)
{
    if (!cls)
        return nullptr;
    auto *s = static_cast<bzDynSubscriber *>(bz_MemAlloc(
        sizeof(bzDynSubscriber), BZ_MEM_CLEAR | BZ_MEM_LABEL | BZ_MEM_PARENT, "Subscriber", cls));
    if (!s)
        return nullptr;
    s->watched = watched;
    s->callback = callback;
    s->cls = cls;
    s->parent = cls;
    // Appended at the tail, so a flush calls subscribers in the order they were registered.
    bzDynSubscriber **at = &cls->subscribers;
    while (*at)
        at = &(*at)->next;
    *at = s;
    // The watched bits become interest of the class and all classes below it, so sets of those
    // bits keep pending records.
    DynAddInterest(cls, watched);
    return s;
}

bzDynStatus bz_DynCtl_RemoveSubscriber(bzDynSubscriber *subscriber)
{
    // A subscriber that was already removed has a null cls and gives BZ_DYN_NOT_SUBSCRIBED again.
    if (!subscriber || !subscriber->cls)
        return BZ_DYN_NOT_SUBSCRIBED;
    for (bzDynSubscriber **at = &subscriber->cls->subscribers; *at; at = &(*at)->next)
    {
        if (*at == subscriber)
        {
            *at = subscriber->next;
            // A flush under way may hold it as its next subscriber: it is freed once the flushes
            // are over, and called by none of them meanwhile.
            subscriber->cls = nullptr;
            // While any flush runs, the block goes on the dead list. FlushElement frees that list
            // when the outermost flush ends.
            if (bzgDynCtl.flushDepth)
            {
                subscriber->nextDead = bzgDynCtl.deadSubscribers;
                bzgDynCtl.deadSubscribers = subscriber;
            }
            else
                bz_MemFree(subscriber);
            return BZ_DYN_OK;
        }
    }
    return BZ_DYN_NOT_SUBSCRIBED;
}

bzDynStatus bz_DynCtl_GetClassInfo(const bzDynElementClass *cls, bzDynClassInfo *info,
                                   bzDynSubscriber **subscribers, int32_t room)
{
    if (!cls || !info)
        return BZ_DYN_BAD_ATTRIBUTE;
    info->callbacks = cls->callbacks;
    info->kind = cls->kind;
    info->base = cls->base;
    info->parent = cls->parent;
    // Copies at most the smaller of room and the class's count. With a null array, the count is 0.
    const int32_t most = room < cls->count ? room : cls->count;
    int32_t n = 0;
    for (bzDynSubscriber *s = cls->subscribers; s && n < most && subscribers; s = s->next)
        subscribers[n++] = s;
    info->subscriberCount = n;
    return BZ_DYN_OK;
}

// --- reading -------------------------------------------------------------------------------

void bz_DynCtl_UpdateAttributes(bzDynElement *element, uint32_t mask)
{
    if (!element)
        return;
    // Bits already being updated are dropped, so a callback that asks for them again returns at
    // once.
    const uint32_t m = mask & ~element->updating;
    if (!m)
        return;
    bzDynSlot *slot = element->ownerSlot;
    element->updating |= m;
    bz_DynCtl_FlushElement(slot, m, 0);
    // The element may be gone after the flush. In that case nothing more is touched, including its
    // updating bits.
    if (!DynStillHolds(slot, element))
        return;
    DynEvaluateDependencies(element, m);
    if (DynStillHolds(slot, element))
        element->updating &= ~m;
}

void *bz_DynCtl_ReadAttributeAddress(bzDynSlot *slot, int32_t index, uint32_t *size)
{
    bzDynElement *element = DynElementOf(slot);
    const bzDynAttribute *a = element ? DynAttributeOf(element->cls, index) : nullptr;
    if (!a)
        return nullptr;
    if (size)
        *size = a->size;
    // bz_DynCtl_MarkChanged runs before the address is handed out. If the element is gone
    // afterwards, the result is null.
    bz_DynCtl_MarkChanged(element, index);
    return DynStillHolds(slot, element) ? bz_DynCtl_GetAttributeAddress(slot, element->cls, index)
                                        : nullptr;
}

bzDynStatus bz_DynCtl_GetAttribute(bzDynSlot *slot, int32_t index, void *destination)
{
    uint32_t size = 0;
    if (!DynElementOf(slot))
        return BZ_DYN_NO_ELEMENT;
    const void *address = bz_DynCtl_ReadAttributeAddress(slot, index, &size);
    if (!address || !destination)
        return BZ_DYN_BAD_ATTRIBUTE;
    // The destination must hold the attribute's full size.
    if (address != destination)
        std::memcpy(destination, address, size);
    return BZ_DYN_OK;
}

namespace
{
template <class T> T ReadTyped(bzDynSlot *slot, int32_t index)
{
    uint32_t size = 0;
    const void *address = bz_DynCtl_ReadAttributeAddress(slot, index, &size);
    T value{};
    // Copies the smaller of the two sizes into a zeroed value. A 2-byte attribute read as int32
    // fills two bytes and leaves the rest zero. With no attribute the result is 0.
    if (address)
        std::memcpy(&value, address, size < sizeof value ? size : sizeof value);
    return value;
}
} // namespace

float bz_DynCtl_GetFloat(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<float>(slot, index);
}
int32_t bz_DynCtl_GetInt32(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<int32_t>(slot, index);
}
int16_t bz_DynCtl_GetInt16(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<int16_t>(slot, index);
}
int8_t bz_DynCtl_GetInt8(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<int8_t>(slot, index);
}
uint32_t bz_DynCtl_GetUInt32(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<uint32_t>(slot, index);
}
uint16_t bz_DynCtl_GetUInt16(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<uint16_t>(slot, index);
}
uint8_t bz_DynCtl_GetUInt8(bzDynSlot *slot, int32_t index)
{
    return ReadTyped<uint8_t>(slot, index);
}

// --- flush ---------------------------------------------------------------------------------

namespace
{
// The flush of the mask, which no flush of the element under way holds (FlushElement).
bzDynStatus FlushBody(bzDynSlot *slot, bzDynElement *element, uint32_t mask, uint32_t exception)
{
    bzDynElementClass *cls = element->cls;
    // Returns at once when no bit of the mask interests the class or element, or when every
    // changed bit of the mask is in the exception.
    if (!(mask & (cls->interest | element->interest)))
        return BZ_DYN_OK;
    if (!(element->changed & ~exception & mask))
        return BZ_DYN_OK;
    // Only indices inside the class's attribute range are walked.
    const uint32_t walk = mask & IndexRange(cls);
    bzDynDependency *last = nullptr;
    for (uint32_t m = walk; m; m &= m - 1)
    {
        const int32_t i = std::countr_zero(m);
        const bzDynPending *p = element->pending[i];
        if (!p || !p->dependency || !p->dependency->evaluate)
            continue;
        // Returns without running subscribers or freeing records when the evaluation would go back
        // into the same slot for an excepted bit.
        if ((exception & p->influencing) && p->ownerSlot == slot)
            return BZ_DYN_OK;
        bzDynDependency *dependency = p->dependency;
        dependency->evaluate(slot, i, p->ownerSlot, p->influencing, dependency);
        if (!DynStillHolds(slot, element))
            return BZ_DYN_NO_ELEMENT;
        // The last dependency evaluated is passed on to the subscribers.
        last = dependency;
    }
    // Runs the subscribers of the class and then its parents, leaf first.
    for (bzDynElementClass *c = element->cls; c; c = c->parent)
    {
        for (bzDynSubscriber *s = c->subscribers; s;)
        {
            // The next subscriber is saved before the call. A removed subscriber stays unfreed
            // during the flush and is skipped through its null cls.
            bzDynSubscriber *next = s->next;
            const uint32_t w = s->watched & mask;
            if (w && s->callback && s->cls)
            {
                // Passes the watched bits of the mask and, of those, the ones that are requested.
                s->callback(slot, s, w, element->request & w, last);
                if (!DynStillHolds(slot, element))
                    return BZ_DYN_NO_ELEMENT;
            }
            s = next;
        }
    }
    // Frees the records of the walked indices and clears the mask's request bits.
    FreePending(element, walk);
    element->request &= ~mask;
    return BZ_DYN_OK;
}

// Frees the subscribers removed while flushes were under way.
void FreeDeadSubscribers()
{
    while (bzDynSubscriber *s = bzgDynCtl.deadSubscribers)
    {
        bzgDynCtl.deadSubscribers = s->nextDead;
        bz_MemFree(s);
    }
}
} // namespace

bzDynStatus bz_DynCtl_FlushElement(bzDynSlot *slot, uint32_t mask, uint32_t exception)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    if (element->flags & BZ_DYN_ELEMENT_SUSPENDED)
        return BZ_DYN_SUSPENDED;
    // A callback that flushes the bits again (a request over the change being flushed) finds
    // them taken, so that the flush cannot recur without end.
    mask &= ~element->flushing;
    if (!mask)
        return BZ_DYN_OK;
    element->flushing |= mask;
    // The depth tells RemoveSubscriber to defer its frees.
    ++bzgDynCtl.flushDepth;
    const bzDynStatus status = FlushBody(slot, element, mask, exception);
    // The bits are released only if the element survived.
    if (DynStillHolds(slot, element))
        element->flushing &= ~mask;
    if (--bzgDynCtl.flushDepth == 0)
        FreeDeadSubscribers();
    return status;
}

// --- setting -------------------------------------------------------------------------------

bzDynStatus bz_DynCtl_SetAttribute(bzDynSlot *slot, int32_t index, const void *value,
                                   int32_t request, uint32_t influencing,
                                   bzDynDependency *dependency)
{
    // The loop runs at most twice: one flush, then one retry.
    bool flushed = false;
    for (;;)
    {
        bzDynElement *element = DynElementOf(slot);
        if (!element)
            return BZ_DYN_NO_ELEMENT;
        const bzDynAttribute *a = DynAttributeOf(element->cls, index);
        if (!a)
            return BZ_DYN_BAD_ATTRIBUTE;
        void *address = bz_DynCtl_GetAttributeAddress(slot, element->cls, index);
        if (!address)
            return BZ_DYN_BAD_ATTRIBUTE;
        // Recorded elements log the new value, or the current contents when there is no value.
        if ((element->flags & BZ_DYN_ELEMENT_RECORDED) && a->replay)
            DynRecordSet(slot, element, index, a, value ? value : address);
        const uint32_t bit = Bit(index);
        // With no interest in the bit, the value is simply copied. Nothing is pending and nothing
        // propagates.
        if (!(bit & (element->cls->interest | element->interest)))
        {
            if (value && value != address)
                std::memcpy(address, value, a->size);
            return BZ_DYN_OK;
        }
        if (element->possessed & bit)
            return BZ_DYN_POSSESSED;
        bzDynPending *p = element->pending[index];
        // A request over a pending change flushes the change first. A flush that cannot free the
        // record (a suspended element) turns it into the request instead of trying again.
        if (p && request && !p->request && !flushed)
        {
            flushed = true;
            bz_DynCtl_FlushElement(slot, bit, 0);
            continue;
        }
        // The record is taken before beforeChange. It is taken again afterwards, because the
        // callback may flush and free it.
        if (!(p = PendingFor(element, index)))
            return BZ_DYN_NO_MEMORY;
        CallBeforeChange(element, index, slot, a);
        if (!DynStillHolds(slot, element))
            return BZ_DYN_NO_ELEMENT;
        if ((p = element->pending[index]) == nullptr && !(p = PendingFor(element, index)))
            return BZ_DYN_NO_MEMORY;
        // A value is copied at once. Otherwise a dependency is stored for the flush to evaluate.
        // With neither, the bit is only marked changed.
        if (value)
        {
            if (value != address)
                std::memcpy(address, value, a->size);
        }
        else if (dependency)
        {
            p->ownerSlot = slot;
            p->influencing = influencing;
            p->dependency = dependency;
        }
        p->request = static_cast<uint32_t>(request);
        element->changed |= bit;
        if (request)
            element->request |= bit;
        else
            element->request &= ~bit;
        PropagateChange(slot, element, bit);
        return BZ_DYN_OK;
    }
}

bzDynStatus bz_DynCtl_MarkPending(bzDynSlot *slot, int32_t index, uint32_t influencing,
                                  bzDynDependency *dependency)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    const bzDynAttribute *a = DynAttributeOf(element->cls, index);
    void *address = a ? bz_DynCtl_GetAttributeAddress(slot, element->cls, index) : nullptr;
    if (!address)
        return BZ_DYN_BAD_ATTRIBUTE;
    // Records the current contents, since there is no new value.
    if ((element->flags & BZ_DYN_ELEMENT_RECORDED) && a->replay)
        DynRecordSet(slot, element, index, a, address);
    const uint32_t bit = Bit(index);
    if (!(bit & (element->cls->interest | element->interest)))
        return BZ_DYN_OK;
    if (element->possessed & bit)
        return BZ_DYN_POSSESSED;
    if (!PendingFor(element, index))
        return BZ_DYN_NO_MEMORY;
    CallBeforeChange(element, index, slot, a);
    if (!DynStillHolds(slot, element))
        return BZ_DYN_NO_ELEMENT;
    bzDynPending *p = PendingFor(element, index);
    if (!p)
        return BZ_DYN_NO_MEMORY;
    if (dependency)
    {
        p->ownerSlot = slot;
        p->influencing = influencing;
        p->dependency = dependency;
    }
    // A mark is never a request: it clears the request on both the record and the element.
    p->request = 0;
    element->request &= ~bit;
    element->changed |= bit;
    PropagateChange(slot, element, bit);
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_RequestAttribute(bzDynSlot *slot, int32_t index, const void *value)
{
    // Any failure of the set becomes BZ_DYN_SET_FAILED, so the cause is lost.
    return bz_DynCtl_SetAttribute(slot, index, value, 1, 0, nullptr) ? BZ_DYN_SET_FAILED
                                                                     : BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_SetAttributeChecked(bzDynSlot *slot, int32_t index, const void *value)
{
    return bz_DynCtl_SetAttribute(slot, index, value, 0, 0, nullptr) ? BZ_DYN_SET_FAILED
                                                                     : BZ_DYN_OK;
}

// --- raw access ----------------------------------------------------------------------------

namespace
{
// The attribute's address and size with no update, or null.
void *RawAddress(bzDynSlot *slot, int32_t index, uint32_t *size)
{
    // Does not flush and does not call MarkChanged.
    const bzDynElement *element = DynElementOf(slot);
    const bzDynAttribute *a = element ? DynAttributeOf(element->cls, index) : nullptr;
    if (!a)
        return nullptr;
    if (size)
        *size = a->size;
    return bz_DynCtl_GetAttributeAddress(slot, element->cls, index);
}

// Writes without interest, replay record, pending record or propagation.
bzDynStatus RawWrite(bzDynSlot *slot, int32_t index, const void *value, bzDynStatus noElement)
{
    if (!DynElementOf(slot))
        return noElement;
    uint32_t size = 0;
    void *address = RawAddress(slot, index, &size);
    if (!address || !value)
        return BZ_DYN_BAD_ATTRIBUTE;
    if (address != value)
        std::memcpy(address, value, size);
    return BZ_DYN_OK;
}

bzDynStatus RawRead(bzDynSlot *slot, int32_t index, void *destination, bzDynStatus noElement)
{
    if (!DynElementOf(slot))
        return noElement;
    uint32_t size = 0;
    const void *address = RawAddress(slot, index, &size);
    if (!address || !destination)
        return BZ_DYN_BAD_ATTRIBUTE;
    if (address != destination)
        std::memcpy(destination, address, size);
    return BZ_DYN_OK;
}
} // namespace

bzDynStatus bz_DynCtl_PokeAttribute(bzDynSlot *slot, int32_t index, const void *value)
{
    // Poke and WriteRaw differ only in the status they return for an empty slot.
    return RawWrite(slot, index, value, BZ_DYN_SET_FAILED);
}

bzDynStatus bz_DynCtl_PeekAttribute(bzDynSlot *slot, int32_t index, void *destination)
{
    return RawRead(slot, index, destination, BZ_DYN_PEEK_NO_ELEMENT);
}

bzDynStatus bz_DynCtl_WriteRaw(bzDynSlot *slot, int32_t index, const void *value)
{
    return RawWrite(slot, index, value, BZ_DYN_NO_ELEMENT);
}

bzDynStatus bz_DynCtl_ReadRaw(bzDynSlot *slot, int32_t index, void *destination)
{
    return RawRead(slot, index, destination, BZ_DYN_NO_ELEMENT);
}

void *bz_DynCtl_PeekAttributeAddress(bzDynSlot *slot, int32_t index, uint32_t *size)
{
    return RawAddress(slot, index, size);
}

int32_t bz_DynCtl_GetAttributeState(bzDynSlot *slot, int32_t index)
{
    const bzDynElement *element = DynElementOf(slot);
    if (!element)
        return -1;
    // The cast makes a negative index out of range. 0 means nothing pending, 1 a change, 2 a
    // request.
    if (static_cast<uint32_t>(index) >= BZ_DYN_MAX_ATTRIBUTES || !element->pending[index])
        return 0;
    return element->pending[index]->request ? 2 : 1;
}

void bz_DynCtl_GetPendingInfo(const bzDynPending *pending, bzDynDependency **dependency,
                              bzDynSlot **ownerSlot, uint32_t *influencing)
{
    // A null record gives null pointers and 0.
    if (dependency)
        *dependency = pending ? pending->dependency : nullptr;
    if (ownerSlot)
        *ownerSlot = pending ? pending->ownerSlot : nullptr;
    if (influencing)
        *influencing = pending ? pending->influencing : 0;
}
