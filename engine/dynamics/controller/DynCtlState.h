// The controller's one state record and the calls its parts (DynController.cpp,
// DynDependency.cpp, DynFlush.cpp, DynRecord.cpp, DynLink.cpp) make of each other. Not for use
// outside the dynamics area.
#pragma once

#include "dynamics/controller/DynController.h"
#include "dynamics/controller/DynPool.h"

enum
{
    BZ_DYN_POOL_ELEMENTS,
    BZ_DYN_POOL_PENDING,
    BZ_DYN_POOL_DEPENDENCIES,
    BZ_DYN_POOL_DEPENDENCY_LINKS,
    BZ_DYN_POOL_FLUSH_POINTS,
    BZ_DYN_POOL_FLUSH_EVENTS,
    BZ_DYN_POOL_POSSESSIONS,
    BZ_DYN_POOL_COUNT,
};

struct bzDynFlushPoint;

// A walk over a list whose records a callback it makes may take out (a flush, a propagation, a
// flush point's run): it stands on one record and knows the one it goes to next. A record that
// leaves its list while walks are under way moves every walk that would go to it on to the
// record after it, and clears the walks that stand on it, so that no walk reads or frees a
// record given back meanwhile. Walks nest (a callback may start another); each is held on the
// stack of its caller and registered while it runs.
struct DynWalk
{
    void *current; // the record the walk stands on; null once it has left its list
    void *next;    // the record the walk goes to next, or null
    DynWalk *outer;
};

enum
{
    BZ_DYN_WALK_ELEMENTS, // a class's element list
    BZ_DYN_WALK_CLASSES,  // a class and its child list
    BZ_DYN_WALK_EVENTS,   // a flush point's event list
    BZ_DYN_WALK_LINKS,    // a dependency or influence list
    BZ_DYN_WALK_COUNT,
};

struct bzDynCtlState
{
    int32_t up;
    bzDynPool pools[BZ_DYN_POOL_COUNT];
    bzDynElementKind *kinds;        // newest first
    bzDynElementClass *baseClasses; // newest first
    bzDynDependency *dependencies;  // newest first
    bzDynFlushPoint *flushPoints;   // newest first
    bzDynElementKind *defaultKinds[4];
    bzDynElementClass *defaultClasses[4];
    bzDynFlushPoint *defaultPoints[9];
    int32_t flushDepth;                // element flushes under way
    bzDynSubscriber *deadSubscribers;  // removed during them
    void (*beforeShutdown)();          // what stands on the elements, taken down first
    DynWalk *walks[BZ_DYN_WALK_COUNT]; // innermost first
};
extern bzDynCtlState bzgDynCtl;

inline void DynWalkBegin(DynWalk *walk, int32_t list, void *current, void *next)
{
    *walk = DynWalk{current, next, bzgDynCtl.walks[list]};
    bzgDynCtl.walks[list] = walk;
}
inline void DynWalkEnd(DynWalk *walk, int32_t list)
{
    bzgDynCtl.walks[list] = walk->outer;
}
// Tells the walks of the list that the record is leaving it; next is the record after it.
inline void DynWalkLeave(int32_t list, const void *record, void *next)
{
    for (DynWalk *w = bzgDynCtl.walks[list]; w; w = w->outer)
    {
        if (w->current == record)
            w->current = nullptr;
        if (w->next == record)
            w->next = next;
    }
}

// The element behind a slot, or null.
inline bzDynElement *DynElementOf(bzDynSlot *slot)
{
    return slot ? static_cast<bzDynElement *>(*slot) : nullptr;
}
// True while the slot still holds the element (a callback may have destroyed it).
inline bool DynStillHolds(bzDynSlot *slot, const bzDynElement *element)
{
    return *slot == element;
}
// The attribute descriptor of the index for the element's class, or null.
inline bzDynAttribute *DynAttributeOf(const bzDynElementClass *cls, int32_t index)
{
    if (!cls || static_cast<uint32_t>(index) >= BZ_DYN_MAX_ATTRIBUTES)
        return nullptr;
    return cls->base->attributes[index];
}

// Adds the bits to the interest mask of the class and of every class below it.
void DynAddInterest(bzDynElementClass *cls, uint32_t bits);
// Calls visit (the element's slot, context) for every element of the class and of its child
// classes, depth first, that is not suspended. The visits may destroy elements and classes of
// the walk (the class itself included) or move elements to other classes: the walk goes on with
// what is left.
void DynForEachActiveElement(bzDynElementClass *cls, void (*visit)(bzDynSlot *, void *),
                             void *context);

// Dependencies (DynDependency.cpp): propagation of a change of one bit over a list, the
// evaluation of the dependency lists inside an update, and destroying every dependency of a
// list.
void DynPropagate(bzDynSlot *slot, bzDynDependencyLink *list, uint32_t bit);
void DynEvaluateDependencies(bzDynElement *element, uint32_t mask);
void DynDestroyDependencies(bzDynDependencyLink **list);
void DynFreePossessions(bzDynElement *element);
// Flush points (DynFlush.cpp): removes every event of the kind (0 class, 1 element) that names
// the target (a class, an owner slot).
void DynRemoveFlushEvents(uint32_t kind, const void *target);
bzDynStatus DynCreateDefaultFlushPoints();
void DynDestroyAllFlushPoints();
// Recording (DynRecord.cpp): records a set of the attribute with the value when the element is
// recorded and the replay is not playing back; marks a destroyed element's registry entry;
// releases an attribute's replay information.
void DynRecordSet(bzDynSlot *slot, bzDynElement *element, int32_t index, const bzDynAttribute *a,
                  const void *value);
void DynForgetOwner(bzDynSlot *slot);
void DynReviveOwner(bzDynSlot *slot);
// Forgets the class as the last class of every owner (the class is being destroyed).
void DynForgetClass(const bzDynElementClass *cls);
// Empties the owner registry (the controller's shut-down): keys recorded before name nothing.
void DynForgetAllOwners();
void DynReleaseReplayInfo(bzDynAttribute *attribute);
// Links (DynLink.cpp): destroys every link of the element.
void DynDestroyElementLinks(bzDynElement *element);
