#include "dynamics/controller/DynLink.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/controller/DynCtlState.h"
#include "dynamics/controller/DynList.h"

#include <cstring>

namespace
{
enum
{
    kLinks,
    kNodes,
    kTemplateNodes,
};

// A walk in progress over one of the lists: where its next entry is kept, so that destroying
// that entry moves the walk past it. The walks in progress are chained through the walkers'
// own frames, innermost first, so links run from links may nest walks to any depth.
struct Cursor
{
    int32_t list; // 0 element list, 1 trigger list, 2 template list
    void **next;
    Cursor *outer;
};

// A link whose data is being initialised; gone is set when a callback takes it down meanwhile.
// Chained like the walks, innermost first, for init callbacks that make links of their own.
struct Birth
{
    const bzDynLink *link;
    bool gone;
    Birth *outer;
};

struct LinkState
{
    int32_t up;
    bzDynPool pools[3];
    Cursor *walks;
    Birth *births;
};
LinkState gLinks;

// Takes a data block for the table, or gives the link's own field; false when the pool is dry.
bool TakeData(const bzDynLinkHandlers *table, void **field)
{
    if (!table->dataPool)
    {
        *field = nullptr; // the data itself goes in the field
        return true;
    }
    *field = bz_Pool_Alloc(table->dataPool, BZ_MEM_CLEAR);
    return *field != nullptr;
}

// The data block a handler is given: the pool block, or the address of the link's own field
// that holds data of 4 bytes or less (so that every handler gets a pointer to its data).
void *ActionData(bzDynLink *link)
{
    return link->action->dataPool ? link->actionData : &link->actionData;
}

void *TriggerData(bzDynLink *link)
{
    return link->trigger->dataPool ? link->triggerData : &link->triggerData;
}

void GiveData(const bzDynLinkHandlers *table, void *data)
{
    if (table->dataPool && data)
        bz_Pool_FreeElement(table->dataPool, data);
}

void InitData(bzDynSlot *slot, bzDynLinkHandlers *action, bzDynLinkHandlers *trigger,
              bzDynLinkHandlers *table, const void *source, void *data)
{
    if (table->callbacks.init)
        table->callbacks.init(slot, action, trigger, source, data);
    else if (source && table->dataSize)
        std::memcpy(data, source, table->dataSize);
}

// Moves every walk whose next entry is the node past it.
void StepWalksPast(const bzDynLinkNode *node, const bzDynTemplateNode *templateNode)
{
    for (Cursor *w = gLinks.walks; w; w = w->outer)
    {
        Cursor &c = *w;
        if (node && c.list == 0 && *c.next == node)
            *c.next = node->nextByElement;
        else if (node && c.list == 1 && *c.next == node)
            *c.next = node->nextByTrigger;
        else if (c.list == 2 && templateNode && *c.next == templateNode)
            *c.next = templateNode->next;
    }
}

// Keeps the cursor in the chain of walks while it lives.
class Walk
{
public:
    Walk(int32_t list, void **next) : cursor_{list, next, gLinks.walks} { gLinks.walks = &cursor_; }
    ~Walk() { gLinks.walks = cursor_.outer; }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

private:
    Cursor cursor_;
};

// Keeps the link in the chain of births while its data is initialised.
class Born
{
public:
    explicit Born(const bzDynLink *link) : birth_{link, false, gLinks.births}
    {
        gLinks.births = &birth_;
    }
    ~Born() { gLinks.births = birth_.outer; }
    Born(const Born &) = delete;
    Born &operator=(const Born &) = delete;
    bool Gone() const { return birth_.gone; }

private:
    Birth birth_;
};

void MarkGoneIfBeingBorn(const bzDynLink *link)
{
    for (Birth *b = gLinks.births; b; b = b->outer)
        if (b->link == link)
            b->gone = true;
}

// A record or data block could not be had: the last-error pair is "Out of memory for operation"
// with the detail of a pool that cannot grow.
void NoMemory()
{
    bzgLastError = BZ_ERROR_NO_MEMORY;
    bzgMemStatus = BZ_MEM_POOL_GROW;
}

bzDynLinkHandlers *NewTable(uint32_t dataSize, const bzDynLinkCallbacks *callbacks,
                            uint32_t shortForm)
{
    auto *table =
        static_cast<bzDynLinkHandlers *>(bz_MemAlloc(sizeof(bzDynLinkHandlers), BZ_MEM_CLEAR));
    if (!table)
        return nullptr;
    table->dataSize = dataSize;
    table->shortForm = shortForm;
    if (callbacks)
        table->callbacks = *callbacks;
    if (dataSize > 4)
    {
        // The shared pool of that size, made once: tables made again and again (each start of
        // the dynamics) do not each take a pool of their own.
        table->dataPool = bz_Pool_FindForSize(dataSize);
        if (!table->dataPool)
        {
            bz_MemFree(table);
            return nullptr;
        }
    }
    return table;
}
} // namespace

int32_t bz_Dyn_InitLinkPools()
{
    if (gLinks.up)
        return 0;
    gLinks = LinkState{};
    const uint32_t sizes[3] = {sizeof(bzDynLink), sizeof(bzDynLinkNode), sizeof(bzDynTemplateNode)};
    const uint32_t grow[3] = {4, 3, 2};
    for (int32_t i = 0; i < 3; ++i)
    {
        if (bz_DynRecPool_Create(&gLinks.pools[i], sizes[i], 16, grow[i]) != 0)
        {
            for (int32_t j = 0; j <= i; ++j)
                bz_DynRecPool_Destroy(&gLinks.pools[j]);
            return BZ_DYN_NO_MEMORY;
        }
    }
    gLinks.up = 1;
    return 0;
}

void bz_Dyn_DestroyLinkPools()
{
    if (!gLinks.up)
        return;
    for (bzDynPool &pool : gLinks.pools)
        bz_DynRecPool_Destroy(&pool);
    gLinks = LinkState{};
}

int32_t bz_Dyn_LinkPoolsUp()
{
    return gLinks.up;
}

bzDynPool *bz_Dyn_LinkPool(int32_t which)
{
    return which >= 0 && which < 3 ? &gLinks.pools[which] : nullptr;
}

bzDynLinkHandlers *bz_Dyn_CreateHandlerTable(uint32_t dataSize, const bzDynLinkCallbacks *callbacks)
{
    return NewTable(dataSize, callbacks, 0);
}

bzDynLinkHandlers *bz_Dyn_CreateShortHandlerTable(uint32_t dataSize,
                                                  const bzDynLinkCallbacks *callbacks)
{
    return NewTable(dataSize, callbacks, 1);
}

void bz_Dyn_DestroyHandlerTable(bzDynLinkHandlers *table)
{
    if (!table)
        return;
    while (table->links)
        bz_Dyn_DestroyLink(table->links->link);
    bz_MemFree(table);
}

bzDynLink *bz_Dyn_AddLink(bzDynSlot *slot, bzDynLinkHandlers *trigger, bzDynLinkHandlers *action,
                          uint32_t selfDestroy, const void *triggerSource, const void *actionSource)
{
    bzDynElement *element = DynElementOf(slot);
    if (!element || !trigger || !action || trigger->shortForm || !gLinks.up)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto *link = static_cast<bzDynLink *>(bz_DynRecPool_Take(&gLinks.pools[kLinks]));
    auto *node =
        link ? static_cast<bzDynLinkNode *>(bz_DynRecPool_Take(&gLinks.pools[kNodes])) : nullptr;
    bool ok = node != nullptr;
    if (ok)
        ok = TakeData(action, &link->actionData);
    if (ok && !TakeData(trigger, &link->triggerData))
    {
        GiveData(action, link->actionData);
        ok = false;
    }
    if (!ok)
    {
        bz_DynRecPool_Give(&gLinks.pools[kNodes], node);
        bz_DynRecPool_Give(&gLinks.pools[kLinks], link);
        NoMemory();
        return nullptr;
    }
    link->ownerSlot = slot;
    link->action = action;
    link->trigger = trigger;
    link->selfDestroy = selfDestroy;
    link->node = node;
    node->link = link;
    DynListPush(node, &trigger->links, &bzDynLinkNode::nextByTrigger,
                &bzDynLinkNode::backByTrigger);
    DynListPush(node, &element->links, &bzDynLinkNode::nextByElement,
                &bzDynLinkNode::backByElement);
    // The data is initialised once the link stands whole, so that an init callback may look at
    // it or take it down. A link taken down is back in its pool (and may even have been taken
    // again for another link): it is neither initialised further nor handed out.
    Born born(link);
    InitData(slot, action, trigger, action, actionSource, ActionData(link));
    if (!born.Gone())
        InitData(slot, action, trigger, trigger, triggerSource, TriggerData(link));
    return born.Gone() ? nullptr : link;
}

bzDynLink *bz_Dyn_AddDataLink(bzDynLinkTemplate *linkTemplate, bzDynSlot *slot,
                              const void *triggerSource, const void *actionSource)
{
    if (!linkTemplate)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto *tn = static_cast<bzDynTemplateNode *>(bz_DynRecPool_Take(&gLinks.pools[kTemplateNodes]));
    if (!tn)
    {
        NoMemory();
        return nullptr;
    }
    bzDynLink *link = bz_Dyn_AddLink(slot, linkTemplate->trigger, linkTemplate->action,
                                     linkTemplate->selfDestroy, triggerSource, actionSource);
    if (!link)
    {
        bz_DynRecPool_Give(&gLinks.pools[kTemplateNodes], tn);
        return nullptr;
    }
    link->linkTemplate = linkTemplate;
    link->templateNode = tn;
    tn->link = link;
    tn->linkTemplate = linkTemplate;
    DynListPush(tn, &linkTemplate->links, &bzDynTemplateNode::next, &bzDynTemplateNode::back);
    return link;
}

void bz_Dyn_DestroyLink(bzDynLink *link)
{
    if (!link || !link->node)
        return;
    bzDynLinkNode *node = link->node;
    // Unlinked first, so that a destroy callback that destroys other links, or this one again,
    // finds it gone.
    link->node = nullptr;
    MarkGoneIfBeingBorn(link);
    StepWalksPast(node, link->templateNode);
    DynListUnlink(node, &bzDynLinkNode::nextByTrigger, &bzDynLinkNode::backByTrigger);
    DynListUnlink(node, &bzDynLinkNode::nextByElement, &bzDynLinkNode::backByElement);
    if (bzDynTemplateNode *tn = link->templateNode)
    {
        DynListUnlink(tn, &bzDynTemplateNode::next, &bzDynTemplateNode::back);
        bz_DynRecPool_Give(&gLinks.pools[kTemplateNodes], tn);
    }
    if (link->action->callbacks.destroy)
        link->action->callbacks.destroy(link->ownerSlot, link->action, link->trigger,
                                        ActionData(link));
    if (link->trigger->callbacks.destroy)
        link->trigger->callbacks.destroy(link->ownerSlot, link->action, link->trigger,
                                         TriggerData(link));
    GiveData(link->action, link->actionData);
    GiveData(link->trigger, link->triggerData);
    bz_DynRecPool_Give(&gLinks.pools[kNodes], node);
    bz_DynRecPool_Give(&gLinks.pools[kLinks], link);
}

void DynDestroyElementLinks(bzDynElement *element)
{
    while (element->links)
        bz_Dyn_DestroyLink(element->links->link);
}

void bz_Dyn_DestroyElementLinks(bzDynSlot *slot)
{
    if (bzDynElement *element = DynElementOf(slot))
        DynDestroyElementLinks(element);
}

bzDynStatus bz_Dyn_CallLinkHandlers(bzDynLink *link)
{
    if (!link || !link->node)
        return BZ_DYN_LINK_NO_ELEMENT;
    const bzDynElement *element = DynElementOf(link->ownerSlot);
    if (!element)
        return BZ_DYN_LINK_NO_ELEMENT;
    if (element->flags & BZ_DYN_ELEMENT_SUSPENDED)
        return BZ_DYN_SUSPENDED;
    bzDynLinkNode *node = link->node;
    if (link->trigger->callbacks.call &&
        !link->trigger->callbacks.call(link->ownerSlot, link->action, link->trigger,
                                       TriggerData(link)))
        return BZ_DYN_OK;
    // The trigger may have taken the link down.
    if (link->node != node || node->link != link)
        return BZ_DYN_OK;
    if (link->action->callbacks.call &&
        link->action->callbacks.call(link->ownerSlot, link->action, link->trigger,
                                     ActionData(link)) &&
        link->node == node && node->link == link && link->selfDestroy)
        bz_Dyn_DestroyLink(link);
    return BZ_DYN_OK;
}

bzDynStatus bz_Dyn_CallAllLinkHandlers(bzDynSlot *slot, bzDynLinkHandlers *trigger)
{
    if (!trigger)
        return BZ_DYN_OK;
    bzDynStatus last = BZ_DYN_OK;
    if (!slot)
    {
        void *next = trigger->links;
        Walk walk(1, &next);
        while (next)
        {
            auto *node = static_cast<bzDynLinkNode *>(next);
            next = node->nextByTrigger;
            if (const bzDynStatus s = bz_Dyn_CallLinkHandlers(node->link))
                last = s;
        }
        return last;
    }
    bzDynElement *element = DynElementOf(slot);
    if (!element)
        return BZ_DYN_LINK_NO_ELEMENT;
    void *next = element->links;
    Walk walk(0, &next);
    while (next && DynStillHolds(slot, element))
    {
        auto *node = static_cast<bzDynLinkNode *>(next);
        next = node->nextByElement;
        if (node->link->trigger != trigger)
            continue;
        if (const bzDynStatus s = bz_Dyn_CallLinkHandlers(node->link))
            last = s;
    }
    return last;
}

bzDynStatus bz_Dyn_RunTemplateLinks(bzDynSlot *slot, bzDynLinkTemplate *linkTemplate)
{
    if (!linkTemplate)
        return BZ_DYN_OK;
    bzDynElement *element = nullptr;
    if (slot)
    {
        element = DynElementOf(slot);
        if (!element || (element->flags & BZ_DYN_ELEMENT_SUSPENDED))
            return BZ_DYN_OK;
    }
    void *next = linkTemplate->links;
    Walk walk(2, &next);
    while (next)
    {
        auto *tn = static_cast<bzDynTemplateNode *>(next);
        next = tn->next;
        if (slot && tn->link->ownerSlot != slot)
            continue;
        const bzDynStatus s = bz_Dyn_CallLinkHandlers(tn->link);
        // Without a slot every link of the template runs: one link's failure (its element
        // suspended or gone) must not keep the others of the template from running.
        if (slot && s)
            return s;
    }
    return BZ_DYN_OK;
}

bzDynStatus bz_Dyn_RunTemplate(bzDynLinkTemplate *linkTemplate)
{
    return bz_Dyn_RunTemplateLinks(nullptr, linkTemplate);
}

bzDynStatus bz_Dyn_RunHandlerLinks(bzDynLinkHandlers *trigger)
{
    return bz_Dyn_CallAllLinkHandlers(nullptr, trigger);
}

bzDynLinkTemplate *bz_Dyn_CreateTemplate(bzDynLinkHandlers *action, bzDynLinkHandlers *trigger,
                                         uint32_t selfDestroy)
{
    auto *t =
        static_cast<bzDynLinkTemplate *>(bz_MemAlloc(sizeof(bzDynLinkTemplate), BZ_MEM_CLEAR));
    if (!t)
        return nullptr;
    t->action = action;
    t->trigger = trigger;
    t->selfDestroy = selfDestroy;
    return t;
}

void bz_Dyn_DestroyTemplate(bzDynLinkTemplate *linkTemplate)
{
    if (!linkTemplate)
        return;
    while (bzDynTemplateNode *tn = linkTemplate->links)
    {
        StepWalksPast(nullptr, tn);
        linkTemplate->links = tn->next;
        tn->link->linkTemplate = nullptr;
        tn->link->templateNode = nullptr;
        bz_DynRecPool_Give(&gLinks.pools[kTemplateNodes], tn);
    }
    bz_MemFree(linkTemplate);
}
