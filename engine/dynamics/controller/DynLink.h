// Dynamics links: a two-stage rule on an element. Each time a link runs, its trigger handler
// decides whether to go on and its action handler then acts; a self-destroying link goes once
// its action has succeeded. A handler table holds the callbacks shared by every link of its
// sort and the size of the data block each link keeps for it: blocks of 4 bytes or less live
// in the link's own field, larger ones come from a shared pool of the memory manager. Links
// made from a template can be run together. Destroying an element destroys its links.
// Callbacks may destroy any link, the element or its links: the walks step past them.
#pragma once

#include "dynamics/controller/DynController.h"

#include <cstdint>

struct bzDynLinkHandlers;
struct bzDynLinkTemplate;
struct bzDynTemplateNode;
struct bzDynLink;

// Fill a new link's data block: (slot, action table, trigger table, source, data block).
typedef void (*bzDynLinkInit)(bzDynSlot *slot, bzDynLinkHandlers *action,
                              bzDynLinkHandlers *trigger, const void *source, void *data);
typedef void (*bzDynLinkDestroy)(bzDynSlot *slot, bzDynLinkHandlers *action,
                                 bzDynLinkHandlers *trigger, void *data);
// Non-zero to go on (trigger) or on success (action).
typedef int32_t (*bzDynLinkCall)(bzDynSlot *slot, bzDynLinkHandlers *action,
                                 bzDynLinkHandlers *trigger, void *data);

struct bzDynLinkCallbacks
{
    bzDynLinkInit init;
    bzDynLinkDestroy destroy;
    bzDynLinkCall call;
};

struct bzDynLinkNode
{
    bzDynLink *link;
    bzDynLinkNode *nextByTrigger;
    bzDynLinkNode **backByTrigger;
    bzDynLinkNode *nextByElement;
    bzDynLinkNode **backByElement;
};

struct bzDynLinkHandlers
{
    uint32_t dataSize;
    int32_t dataPool; // 0 when the data fits in 4 bytes
    bzDynLinkCallbacks callbacks;
    bzDynLinkNode *links; // links using this table as their trigger (the long form only)
    uint32_t shortForm;   // non-zero: may serve only as an action table
};

struct bzDynLink
{
    bzDynSlot *ownerSlot;
    bzDynLinkTemplate *linkTemplate;
    bzDynLinkHandlers *action;
    bzDynLinkHandlers *trigger;
    uint32_t selfDestroy;
    void *actionData;  // a pool block, or (4 bytes or less) the data itself; handlers are given
    void *triggerData; // the block or this field's address
    bzDynLinkNode *node;
    bzDynTemplateNode *templateNode;
};

struct bzDynTemplateNode
{
    bzDynLink *link;
    bzDynLinkTemplate *linkTemplate;
    bzDynTemplateNode *next;
    bzDynTemplateNode **back;
};

struct bzDynLinkTemplate
{
    bzDynLinkHandlers *action;
    bzDynLinkHandlers *trigger;
    uint32_t selfDestroy;
    bzDynTemplateNode *links;
};

// The three pools (link records 16/4, link nodes 16/3, template nodes 16/2); 0, or 152.
int32_t bz_Dyn_InitLinkPools();
void bz_Dyn_DestroyLinkPools();
int32_t bz_Dyn_LinkPoolsUp();
// The pools, for tests: 0 links, 1 link nodes, 2 template nodes.
struct bzDynPool;
bzDynPool *bz_Dyn_LinkPool(int32_t which);

// Handler tables (long form; the short one serves only as an action table); null when memory
// runs out or the data pool cannot be had. Free with bz_Dyn_DestroyHandlerTable once its links
// are gone.
bzDynLinkHandlers *bz_Dyn_CreateHandlerTable(uint32_t dataSize,
                                             const bzDynLinkCallbacks *callbacks);
bzDynLinkHandlers *bz_Dyn_CreateShortHandlerTable(uint32_t dataSize,
                                                  const bzDynLinkCallbacks *callbacks);
// Destroys the links that use the table as their trigger, then frees it.
void bz_Dyn_DestroyHandlerTable(bzDynLinkHandlers *table);

// A new link on the element; null when the slot holds no element, a table is missing, the
// trigger table is of the short form (last error 29), or a record or data block cannot be had
// (last error 14 "Out of memory for operation" with the memory detail 97, nothing made); null
// too, with the last error untouched, when an init callback took the new link down.
bzDynLink *bz_Dyn_AddLink(bzDynSlot *slot, bzDynLinkHandlers *trigger, bzDynLinkHandlers *action,
                          uint32_t selfDestroy, const void *triggerSource,
                          const void *actionSource);
bzDynLink *bz_Dyn_AddDataLink(bzDynLinkTemplate *linkTemplate, bzDynSlot *slot,
                              const void *triggerSource, const void *actionSource);
// The same with the arguments passed otherwise: the slot first; an action source only; a trigger
// source only.
inline bzDynLink *bz_Dyn_AddTemplateLink(bzDynSlot *slot, bzDynLinkTemplate *linkTemplate,
                                         const void *triggerSource, const void *actionSource)
{
    return bz_Dyn_AddDataLink(linkTemplate, slot, triggerSource, actionSource);
}
inline bzDynLink *bz_Dyn_AddTemplateActionLink(bzDynLinkTemplate *linkTemplate, bzDynSlot *slot,
                                               const void *actionSource)
{
    return bz_Dyn_AddDataLink(linkTemplate, slot, nullptr, actionSource);
}
inline bzDynLink *bz_Dyn_AddTemplateTriggerLink(bzDynLinkTemplate *linkTemplate, bzDynSlot *slot,
                                                const void *triggerSource)
{
    return bz_Dyn_AddDataLink(linkTemplate, slot, triggerSource, nullptr);
}
void bz_Dyn_DestroyLink(bzDynLink *link);
void bz_Dyn_DestroyElementLinks(bzDynSlot *slot);

// Runs one link: 160 when the slot holds no element, 159 when it is suspended, else 0.
bzDynStatus bz_Dyn_CallLinkHandlers(bzDynLink *link);
// With a slot: every link of the element whose trigger is the table; without: every link of
// the table's list. The last non-zero status, or 0.
bzDynStatus bz_Dyn_CallAllLinkHandlers(bzDynSlot *slot, bzDynLinkHandlers *trigger);
// With a slot: the element's links made from the template until one gives a non-zero status,
// which is returned (0 and nothing run without an element or when it is suspended); without:
// every link of the template.
bzDynStatus bz_Dyn_RunTemplateLinks(bzDynSlot *slot, bzDynLinkTemplate *linkTemplate);
bzDynStatus bz_Dyn_RunTemplate(bzDynLinkTemplate *linkTemplate);
bzDynStatus bz_Dyn_RunHandlerLinks(bzDynLinkHandlers *trigger);

bzDynLinkTemplate *bz_Dyn_CreateTemplate(bzDynLinkHandlers *action, bzDynLinkHandlers *trigger,
                                         uint32_t selfDestroy);
// Frees the template; links still made from it stay as plain links.
void bz_Dyn_DestroyTemplate(bzDynLinkTemplate *linkTemplate);
// Its two equal forms.
inline void bz_Dyn_FreeTemplate(bzDynLinkTemplate *linkTemplate)
{
    bz_Dyn_DestroyTemplate(linkTemplate);
}
inline void bz_Dyn_ReleaseTemplate(bzDynLinkTemplate *linkTemplate)
{
    bz_Dyn_DestroyTemplate(linkTemplate);
}
