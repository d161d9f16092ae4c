/*
 * Builds, destroys and runs the dependencies and possessions declared in DynDependency.h. Each
 * dependency owns a dependency link on the dependent side's list, which DynEvaluateDependencies
 * reads to flush the influencing side. When an evaluation callback is given it also owns an
 * influence link on the influencing side's list, which DynPropagate reads to mark dependents
 * pending. Both walks register as BZ_DYN_WALK_LINKS and every link leaves its list through Unlink,
 * so a callback that destroys dependencies mid-walk never leaves a walk on a given-back link.
 * Possessions are records on the element whose masks are ORed into element->possessed.
 */
#include "dynamics/controller/DynDependency.h"

#include "dynamics/controller/DynCtlState.h"
#include "dynamics/controller/DynList.h"

#include <bit>
#include <initializer_list>

namespace
{
bzDynPool *Pool(int32_t which)
{
    return &bzgDynCtl.pools[which];
}

void LinkInto(bzDynDependencyLink *link, bzDynDependencyLink **head)
{
    DynListPush(link, head, &bzDynDependencyLink::next, &bzDynDependencyLink::back);
}

// Null is accepted because a dependency made without an evaluation callback has no influence link.
// The walks are told while link->next still names the following record, and the record goes back
// to the pool only after it is off its list.
void Unlink(bzDynDependencyLink *link)
{
    if (!link)
        return;
    DynWalkLeave(BZ_DYN_WALK_LINKS, link, link->next);
    DynListUnlink(link, &bzDynDependencyLink::next, &bzDynDependencyLink::back);
    bz_DynRecPool_Give(Pool(BZ_DYN_POOL_DEPENDENCY_LINKS), link);
}

// The dependency and influence lists of a side: the class's, or the element's behind the slot.
bzDynDependencyLink **DependencyList(bzDynElementClass *cls, bzDynSlot *slot)
{
    // A class takes precedence: when both a class and a slot are given, the slot is ignored. The
    // result is null only with no class and a null or empty slot.
    if (cls)
        return &cls->dependencies;
    bzDynElement *element = DynElementOf(slot);
    return element ? &element->dependencies : nullptr;
}

bzDynDependencyLink **InfluenceList(bzDynElementClass *cls, bzDynSlot *slot)
{
    if (cls)
        return &cls->influences;
    bzDynElement *element = DynElementOf(slot);
    return element ? &element->influences : nullptr;
}

void ForgetIn(bzDynElement *element, const bzDynDependency *dependency)
{
    if (!element)
        return;
    // Every pending entry is checked, since one dependency may have marked several attributes of
    // the element.
    for (bzDynPending *p : element->pending)
    {
        if (p && p->dependency == dependency)
            p->dependency = nullptr;
    }
}

void ForgetInClass(bzDynElementClass *cls, const bzDynDependency *dependency)
{
    if (!cls)
        return;
    // A class's own elements first, then each child class depth first. Elements of derived classes
    // also evaluate their ancestors' class-level dependencies, so they may hold pending records
    // naming the dependency.
    for (bzDynElement *element = cls->elements; element; element = element->next)
        ForgetIn(element, dependency);
    for (bzDynElementClass *c = cls->firstChild; c; c = c->nextSibling)
        ForgetInClass(c, dependency);
}

// Flushes the influencing sides of the active links of one dependency list for the mask. A
// flush's callbacks may destroy the dependency of the link the walk goes to next: the walk is
// told (Unlink) and never reads a link given back.
bool EvaluateList(bzDynElement *element, bzDynDependencyLink *list, uint32_t mask)
{
    // The slot is kept so that after each flush the walk can check the element still lives there;
    // once it does not, the walk ends and false tells the caller to stop as well.
    bzDynSlot *slot = element->ownerSlot;
    bool held = true;
    DynWalk walk;
    DynWalkBegin(&walk, BZ_DYN_WALK_LINKS, nullptr, list);
    while (held && (walk.current = walk.next) != nullptr)
    {
        auto *link = static_cast<bzDynDependencyLink *>(walk.current);
        walk.next = link->next;
        const bzDynDependencyHalf *h = link->half;
        // The dependency link reads the influencing half and only the dependent bits asked for
        // count. With dependent 0b0110, mask 0b0100 gives d = 0b0100; mask 0b1000 gives 0 and
        // nothing is flushed.
        const uint32_t d = h->dependent & mask;
        if (!link->disabled && d)
        {
            // A class-level half links attributes of the same element, so the element's own slot
            // is flushed; an element-level half names the other element's slot.
            bz_DynCtl_FlushElement(h->cls ? slot : h->slot, h->influencing, d);
            held = DynStillHolds(slot, element);
        }
    }
    DynWalkEnd(&walk, BZ_DYN_WALK_LINKS);
    return held;
}
} // namespace

void DynEvaluateDependencies(bzDynElement *element, uint32_t mask)
{
    bzDynSlot *slot = element->ownerSlot;
    // The class chain is walked from the element's own class up through each parent, and the
    // element's own list comes last. Any list ends the whole evaluation once a flush has taken the
    // element out of its slot.
    for (bzDynElementClass *c = element->cls; c; c = c->parent)
    {
        if (!EvaluateList(element, c->dependencies, mask))
            return;
    }
    if (DynStillHolds(slot, element))
        EvaluateList(element, element->dependencies, mask);
}

void DynPropagate(bzDynSlot *slot, bzDynDependencyLink *list, uint32_t bit)
{
    // A before-change callback of a marked attribute may destroy dependencies, the next one's
    // or this one's: the walk is told (Unlink), goes on past them and marks nothing more for a
    // dependency that is gone, so that no pending record names a freed one.
    bzDynElement *element = DynElementOf(slot);
    DynWalk walk;
    DynWalkBegin(&walk, BZ_DYN_WALK_LINKS, nullptr, list);
    // The walk also ends when a callback has taken the element out of its slot.
    while (DynStillHolds(slot, element) && (walk.current = walk.next) != nullptr)
    {
        auto *link = static_cast<bzDynDependencyLink *>(walk.current);
        walk.next = link->next;
        const bzDynDependencyHalf *h = link->half;
        // For example, influencing 0b0101 and bit 0b0100 give b = 0b0100. Dependent 0b1010 then
        // marks attributes 1 and 3 of the target, lowest first: countr_zero gives each index and m
        // &= m - 1 clears that bit.
        const uint32_t b = h->influencing & bit;
        if (link->disabled || !b)
            continue;
        bzDynSlot *target = h->cls ? slot : h->slot;
        bzDynDependency *dependency = link->dependency;
        // walk.current turns null when a callback of an earlier mark unlinks this link, so the
        // rest of its dependent bits stay unmarked.
        for (uint32_t m = h->dependent; m && walk.current; m &= m - 1)
            bz_DynCtl_MarkPending(target, std::countr_zero(m), b, dependency);
    }
    DynWalkEnd(&walk, BZ_DYN_WALK_LINKS);
}

void DynDestroyDependencies(bzDynDependencyLink **list)
{
    // Each destroy unlinks the head link, because that link belongs to the dependency being
    // destroyed, so the loop ends when the list is empty. The dependency's link on the other
    // side's list goes too.
    while (*list)
        bz_DynCtl_DestroyDependency((*list)->dependency);
}

void DynFreePossessions(bzDynElement *element)
{
    // Gives back every record and clears the possessed mask, without marking any attribute pending
    // as Release does.
    while (bzDynPossession *p = element->possessions)
    {
        element->possessions = p->next;
        bz_DynRecPool_Give(Pool(BZ_DYN_POOL_POSSESSIONS), p);
    }
    element->possessed = 0;
}

bzDynDependency *bz_DynCtl_AddDependency(bzDynElementClass *dependentClass,
                                         bzDynSlot *dependentSlot, uint32_t dependent,
                                         bzDynElementClass *influencingClass,
                                         bzDynSlot *influencingSlot, uint32_t influencing,
                                         bzDynEvaluate evaluate)
{
    bzDynDependencyLink **dependencyList = DependencyList(dependentClass, dependentSlot);
    bzDynDependencyLink **influenceList = InfluenceList(influencingClass, influencingSlot);
    // The sides and masks are checked before any record is taken, so bad input takes nothing from
    // the pools.
    if (!dependencyList || !influenceList || !dependent || !influencing)
        return nullptr;
    auto *d = static_cast<bzDynDependency *>(bz_DynRecPool_Take(Pool(BZ_DYN_POOL_DEPENDENCIES)));
    auto *dl = d ? static_cast<bzDynDependencyLink *>(
                       bz_DynRecPool_Take(Pool(BZ_DYN_POOL_DEPENDENCY_LINKS)))
                 : nullptr;
    // Without an evaluation callback no influence link is made, and changes of the influencing
    // side are not propagated over this dependency.
    auto *il = dl && evaluate ? static_cast<bzDynDependencyLink *>(
                                    bz_DynRecPool_Take(Pool(BZ_DYN_POOL_DEPENDENCY_LINKS)))
                              : nullptr;
    if (!d || !dl || (evaluate && !il))
    {
        bz_DynRecPool_Give(Pool(BZ_DYN_POOL_DEPENDENCY_LINKS), dl);
        bz_DynRecPool_Give(Pool(BZ_DYN_POOL_DEPENDENCIES), d);
        return nullptr;
    }
    // Both halves carry the same two masks and differ only in the side they name. A class-level
    // side stores a null slot, so a slot passed with a class is dropped.
    d->influencingHalf = {influencingClass, influencingClass ? nullptr : influencingSlot,
                          influencing, dependent};
    d->dependentHalf = {dependentClass, dependentClass ? nullptr : dependentSlot, influencing,
                        dependent};
    d->evaluate = evaluate;
    // The dependency link sits on the dependent side's list but reads the influencing half, which
    // names what to flush. The influence link reads the dependent half, which names what to mark.
    dl->half = &d->influencingHalf;
    dl->dependency = d;
    LinkInto(dl, dependencyList);
    d->dependencyLink = dl;
    if (il)
    {
        il->half = &d->dependentHalf;
        il->dependency = d;
        LinkInto(il, influenceList);
        d->influenceLink = il;
    }
    // Both sides become of interest: the dependent attributes so that reads update them, the
    // influencing ones so that their sets propagate.
    if (dependentClass)
        DynAddInterest(dependentClass, dependent);
    else
        DynElementOf(dependentSlot)->interest |= dependent;
    if (influencingClass)
        DynAddInterest(influencingClass, influencing);
    else
        DynElementOf(influencingSlot)->interest |= influencing;
    DynListPush(d, &bzgDynCtl.dependencies, &bzDynDependency::next, &bzDynDependency::back);
    return d;
}

void bz_DynCtl_DestroyDependency(bzDynDependency *dependency)
{
    if (!dependency)
        return;
    // Both links are unlinked first so that running link walks step past them. The pending records
    // are cleared before the record is given back.
    Unlink(dependency->influenceLink);
    Unlink(dependency->dependencyLink);
    dependency->influenceLink = dependency->dependencyLink = nullptr;
    DynListUnlink(dependency, &bzDynDependency::next, &bzDynDependency::back);
    // A pending record naming it would call a freed callback at the next flush: such records
    // become plain changes.
    for (bzDynSlot *slot : {dependency->dependentHalf.slot, dependency->influencingHalf.slot})
        ForgetIn(DynElementOf(slot), dependency);
    // For an element-level side the class is null and ForgetInClass returns at once.
    for (bzDynElementClass *cls : {dependency->dependentHalf.cls, dependency->influencingHalf.cls})
        ForgetInClass(cls, dependency);
    bz_DynRecPool_Give(Pool(BZ_DYN_POOL_DEPENDENCIES), dependency);
}

namespace
{
void SetDisabled(bzDynDependency *dependency, uint32_t disabled)
{
    // Disabled links stay on their lists and are only skipped by propagation and evaluation.
    if (!dependency)
        return;
    for (bzDynDependencyLink *link : {dependency->influenceLink, dependency->dependencyLink})
    {
        if (link)
            link->disabled = disabled;
    }
}
} // namespace

void bz_DynCtl_EnableDependency(bzDynDependency *dependency)
{
    SetDisabled(dependency, 0);
}

void bz_DynCtl_DisableDependency(bzDynDependency *dependency)
{
    SetDisabled(dependency, 1);
}

bzDynDependency *bz_DynCtl_FirstDependency()
{
    return bzgDynCtl.dependencies;
}

bzDynStatus bz_DynCtl_PropagateAttribute(bzDynSlot *slot, int32_t index)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    if (static_cast<uint32_t>(index) >= BZ_DYN_MAX_ATTRIBUTES)
        return BZ_DYN_BAD_ATTRIBUTE;
    // A negative index becomes a huge unsigned value and is refused above. Index 3 gives bit
    // 0b1000.
    const uint32_t bit = 1u << index;
    DynPropagate(slot, element->influences, bit);
    if (DynStillHolds(slot, element))
        DynPropagate(slot, element->cls->influences, bit);
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_PropagateClassAttribute(bzDynElementClass *cls, int32_t index)
{
    // A guard on bad input, as every controller call that takes an index: 29 for no class or
    // an index past the attribute table.
    if (!cls || static_cast<uint32_t>(index) >= BZ_DYN_MAX_ATTRIBUTES)
        return BZ_DYN_BAD_ATTRIBUTE;
    // The index is passed by address and read back by the lambda. The lambda has no captures, so
    // it converts to the plain function pointer. Each element's status is dropped.
    DynForEachActiveElement(
        cls,
        [](bzDynSlot *slot, void *i)
        { bz_DynCtl_PropagateAttribute(slot, *static_cast<const int32_t *>(i)); },
        &index);
    return BZ_DYN_OK;
}

bzDynPossession *bz_DynCtl_Possess(bzDynSlot *slot, uint32_t mask, uint32_t updateMask,
                                   bzDynStatus *status)
{
    bzDynElement *element = DynElementOf(slot);
    if (status)
        *status = element ? BZ_DYN_OK : BZ_DYN_NO_ELEMENT;
    if (!element)
        return nullptr;
    // Only attributes of interest can be possessed. With mask 0b1010 and interest 0b0011, m =
    // 0b0010, and the call gives null if bit 1 is already possessed. In both refusals *status
    // stays OK.
    const uint32_t m = mask & element->cls->interest;
    if (!m || (element->possessed & m))
        return nullptr;
    auto *p = static_cast<bzDynPossession *>(bz_DynRecPool_Take(Pool(BZ_DYN_POOL_POSSESSIONS)));
    if (!p)
    {
        if (status)
            *status = BZ_DYN_NO_MEMORY;
        return nullptr;
    }
    p->mask = m;
    DynListPush(p, &element->possessions, &bzDynPossession::next, &bzDynPossession::back);
    element->possessed |= m;
    if (updateMask)
        bz_DynCtl_UpdateAttributes(element, m & updateMask);
    // An update callback may destroy the element. The result is then null while *status still
    // reads OK.
    return DynStillHolds(slot, element) ? p : nullptr;
}

bzDynStatus bz_DynCtl_Release(bzDynSlot *slot, bzDynPossession *possession, uint32_t refresh)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_NO_ELEMENT;
    bool found = false;
    // The whole list is scanned without stopping at a match. A null possession skips the loop and
    // gives BZ_DYN_NOT_POSSESSION.
    for (bzDynPossession *p = element->possessions; p && possession; p = p->next)
        found = found || p == possession;
    if (!found)
        return BZ_DYN_NOT_POSSESSION;
    DynListUnlink(possession, &bzDynPossession::next, &bzDynPossession::back);
    const uint32_t mask = possession->mask;
    bz_DynRecPool_Give(Pool(BZ_DYN_POOL_POSSESSIONS), possession);
    // The mask is rebuilt from the remaining records rather than by clearing the released bits.
    element->possessed = 0;
    for (bzDynPossession *p = element->possessions; p; p = p->next)
        element->possessed |= p->mask;
    bzDynElementClass *cls = element->cls;
    // A negative minIndex means the class has no attribute range, so there is nothing to mark.
    if (cls->minIndex < 0)
        return BZ_DYN_OK;
    // With mask 0b0110, refresh 0b0100 and bit 2 of interest, only attribute 2 is marked. It is
    // marked with no influencing bits and no dependency, and the loop stops if a callback destroys
    // the element.
    const uint32_t marks = mask & refresh & (cls->interest | element->interest);
    for (int32_t i = cls->minIndex; i <= cls->maxIndex && DynStillHolds(slot, element); ++i)
    {
        if (marks & (1u << i))
            bz_DynCtl_MarkPending(slot, i, 0, nullptr);
    }
    return BZ_DYN_OK;
}
