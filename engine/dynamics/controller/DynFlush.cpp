/*
 * Keeps the flush points. Each is a list of events naming a class or an element's slot, with an
 * attribute mask; bz_DynCtl_RunFlushPoint walks them in list order, flushing the class's active
 * elements or the one element. Events leave their point only through FreeEvent, which tells any
 * BZ_DYN_WALK_EVENTS walk first, so a run survives callbacks that remove events or destroy the
 * point. The nine default points live in bzgDynCtl.defaultPoints and are cleared there when
 * destroyed. The rest writes a text report of kinds, classes with their subscribers, attributes
 * and elements, flush points and the global dependency list.
 */
#include "dynamics/controller/DynFlush.h"

#include "dynamics/controller/DynCtlState.h"
#include "dynamics/controller/DynList.h"
#include "dynamics/controller/DynDependency.h"
#include "files/DebugOutput.h"
#include "pc/PcTime.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <ctime>

// Both records are taken from the controller's pools; the build fails if either grows past 64
// bytes.
static_assert(sizeof(bzDynFlushPoint) <= 64 && sizeof(bzDynFlushEvent) <= 64);

namespace
{
bzDynPool *Points()
{
    return &bzgDynCtl.pools[BZ_DYN_POOL_FLUSH_POINTS];
}

bzDynPool *Events()
{
    return &bzgDynCtl.pools[BZ_DYN_POOL_FLUSH_EVENTS];
}

void FreeEvent(bzDynFlushEvent *event)
{
    // The walks are told while event->next still names the following event. The record goes back
    // to the pool only after it is off its list.
    DynWalkLeave(BZ_DYN_WALK_EVENTS, event, event->next);
    DynListUnlink(event, &bzDynFlushEvent::next, &bzDynFlushEvent::back);
    bz_DynRecPool_Give(Events(), event);
}
} // namespace

bzDynStatus DynCreateDefaultFlushPoints()
{
    // The defaults are filled in order. A failed take returns at once, leaving that entry null and
    // the later ones untouched; the points made before stay on the global list.
    for (bzDynFlushPoint *&point : bzgDynCtl.defaultPoints)
    {
        if (!(point = bz_DynCtl_CreateFlushPoint()))
            return BZ_DYN_NO_MEMORY;
    }
    return BZ_DYN_OK;
}

void DynDestroyAllFlushPoints()
{
    // Each destroy unlinks the head point, so the loop ends when the list is empty. Destroying
    // also frees each point's events and clears its default entry.
    while (bzgDynCtl.flushPoints)
        bz_DynCtl_DestroyFlushPoint(bzgDynCtl.flushPoints);
}

void DynRemoveFlushEvents(uint32_t kind, const void *target)
{
    // Every point is searched. next is saved before FreeEvent, because the freed record's link
    // cannot be read afterwards.
    for (bzDynFlushPoint *point = bzgDynCtl.flushPoints; point; point = point->next)
    {
        for (bzDynFlushEvent *event = point->events; event;)
        {
            bzDynFlushEvent *next = event->next;
            if (event->kind == kind && event->target == target)
                FreeEvent(event);
            event = next;
        }
    }
}

bzDynFlushPoint *bz_DynCtl_DefaultFlushPoint(int32_t which)
{
    // Out-of-range indices, negative ones included, give null.
    return which >= 0 && which < BZ_DYN_FLUSH_POINT_COUNT ? bzgDynCtl.defaultPoints[which]
                                                          : nullptr;
}

bzDynFlushPoint *bz_DynCtl_FirstFlushPoint()
{
    return bzgDynCtl.flushPoints;
}

bzDynFlushPoint *bz_DynCtl_CreateFlushPoint()
{
    auto *point = static_cast<bzDynFlushPoint *>(bz_DynRecPool_Take(Points()));
    if (!point)
        return nullptr;
    DynListPush(point, &bzgDynCtl.flushPoints, &bzDynFlushPoint::next, &bzDynFlushPoint::back);
    return point;
}

bzDynFlushEvent *bz_DynCtl_AddFlushEvent(bzDynFlushPoint *point, uint32_t kind, uint32_t oneShot)
{
    // A guard on bad input: an event with no point to hang on, or (below) with no class or slot
    // to flush, could never run or be found again, so none is made.
    if (!point)
        return nullptr;
    // Only point, kind and oneShot are set here; AddTargetEvent sets target. A run flushes nothing
    // for an event of any kind other than class or element, though it still frees it when
    // one-shot.
    auto *event = static_cast<bzDynFlushEvent *>(bz_DynRecPool_Take(Events()));
    if (!event)
        return nullptr;
    event->point = point;
    event->kind = kind;
    event->oneShot = oneShot;
    DynListPush(event, &point->events, &bzDynFlushEvent::next, &bzDynFlushEvent::back);
    return event;
}

namespace
{
bzDynFlushEvent *AddTargetEvent(bzDynFlushPoint *point, uint32_t kind, void *target,
                                uint32_t oneShot)
{
    // A null target makes no event, so a run never casts a null class or slot.
    bzDynFlushEvent *event = target ? bz_DynCtl_AddFlushEvent(point, kind, oneShot) : nullptr;
    if (event)
        event->target = target;
    return event;
}
} // namespace

bzDynFlushEvent *bz_DynCtl_AddClassFlushEvent(bzDynFlushPoint *point, bzDynElementClass *cls,
                                              uint32_t oneShot)
{
    return AddTargetEvent(point, BZ_DYN_FLUSH_CLASS, cls, oneShot);
}

bzDynFlushEvent *bz_DynCtl_AddElementFlushEvent(bzDynFlushPoint *point, bzDynSlot *slot,
                                                uint32_t oneShot)
{
    return AddTargetEvent(point, BZ_DYN_FLUSH_ELEMENT, slot, oneShot);
}

bzDynStatus bz_DynCtl_RunFlushPoint(bzDynFlushPoint *point)
{
    if (!point)
        return BZ_DYN_OK;
    // A flush's callbacks may take events off the point (destroying an element or class takes
    // its events, a callback may remove one or destroy the point): the walk is told, so that it
    // neither goes to an event given back nor gives back again the one it ran (FreeEvent).
    DynWalk walk;
    // The walk starts before the first event, with current null and next the head.
    DynWalkBegin(&walk, BZ_DYN_WALK_EVENTS, nullptr, point->events);
    while ((walk.current = walk.next) != nullptr)
    {
        auto *event = static_cast<bzDynFlushEvent *>(walk.current);
        // next is read before the flush. If a callback frees that following event, DynWalkLeave
        // moves walk.next past it.
        walk.next = event->next;
        if (event->kind == BZ_DYN_FLUSH_CLASS)
            bz_DynCtl_FlushClass(static_cast<bzDynElementClass *>(event->target),
                                 event->attributes);
        else if (event->kind == BZ_DYN_FLUSH_ELEMENT)
            bz_DynCtl_FlushElement(static_cast<bzDynSlot *>(event->target), event->attributes, 0);
        // walk.current is null when a callback already freed this event, for example an element
        // event removed when its element was destroyed. It is then not freed twice. A one-shot
        // event still standing is freed after its single run.
        if (walk.current && event->oneShot)
            FreeEvent(event);
    }
    DynWalkEnd(&walk, BZ_DYN_WALK_EVENTS);
    return BZ_DYN_OK;
}

bzDynStatus bz_DynCtl_FlushClass(bzDynElementClass *cls, uint32_t mask)
{
    // The mask is passed by address to a capture-free lambda; each element's flush status is
    // dropped.
    DynForEachActiveElement(
        cls,
        [](bzDynSlot *slot, void *m)
        { bz_DynCtl_FlushElement(slot, *static_cast<const uint32_t *>(m), 0); },
        &mask);
    return BZ_DYN_OK;
}

void bz_DynCtl_RemoveFlushEvent(bzDynFlushEvent *event)
{
    if (event)
        FreeEvent(event);
}

void bz_DynCtl_DestroyFlushPoint(bzDynFlushPoint *point)
{
    if (!point)
        return;
    // Each FreeEvent removes the head and tells the walks. A run of this point under way ends when
    // walk.next reaches the null after the last event.
    while (point->events)
        FreeEvent(point->events);
    DynListUnlink(point, &bzDynFlushPoint::next, &bzDynFlushPoint::back);
    // Default entries naming the point are cleared so bz_DynCtl_DefaultFlushPoint gives null
    // rather than a freed point.
    for (bzDynFlushPoint *&d : bzgDynCtl.defaultPoints)
    {
        if (d == point)
            d = nullptr;
    }
    bz_DynRecPool_Give(Points(), point);
}

// --- the report ----------------------------------------------------------------------------

namespace
{
struct Report
{
    bzFileHandle *stream;

    // One line: formatted into a buffer and written, then a separate line end.
    void Line(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        // vsnprintf cuts a longer line to 1023 characters plus the terminator. The buffer is then
        // printed through "%s", so a % in the formatted text is not read again as a format.
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        bz_DebugOutput_Printf(stream, "%s", buffer);
        bz_DebugOutput_Printf(stream, "\n");
    }
    void Blank() { bz_DebugOutput_Printf(stream, "\n"); }
};

// Addresses in full: eight hex digits would cut a 64-bit address to its low half, and two
// records could then print alike.
uintmax_t At(const void *p)
{
    // Passed through uintptr_t and widened to uintmax_t to match PRIxMAX in BZ_AT, which pads to
    // sixteen hex digits.
    return reinterpret_cast<uintptr_t>(p);
}
#define BZ_AT "%016" PRIxMAX

void DependencyBlock(Report &r, int n, const bzDynDependency *d)
{
    const bzDynDependencyHalf &h = d->influencingHalf;
    // "%*s" with width n and an empty string prints n spaces; n = 6 indents the block six columns.
    // Only the influencing half is printed.
    r.Line("%*s  Dependency '%s' at " BZ_AT, n, "", "??", At(d));
    if (h.cls)
        r.Line("%*s    Dependent upon class '%s' at " BZ_AT, n, "", "??", At(h.cls));
    else
        r.Line("%*s    Dependent upon element '%s' at " BZ_AT, n, "", "??",
               At(DynElementOf(h.slot)));
    r.Line("%*s    Influencing attributes: %08x", n, "", h.influencing);
    r.Line("%*s    Dependent attributes: %08x", n, "", h.dependent);
}

void DependencyList(Report &r, int n, const bzDynDependencyLink *list)
{
    r.Line("%*sDependencies:", n, "");
    for (const bzDynDependencyLink *link = list; link; link = link->next)
        DependencyBlock(r, n, link->dependency);
}

void AttributeLines(Report &r, const bzDynElementClass *cls)
{
    // i >= 0 ends the loop at once for a class with a negative minIndex.
    for (int32_t i = cls->minIndex; i >= 0 && i <= cls->maxIndex; ++i)
    {
        const bzDynAttribute *a = cls->base->attributes[i];
        // An index whose attribute a derived class has freed since has no descriptor to print.
        if (!a)
            continue;
        r.Line("    %2d: Controlled attribute '%s' at " BZ_AT, i, "??", At(a));
        // A single offset fits on the type line. Deeper chains list each offset on its own line,
        // numbered from 1.
        if (a->depth == 1)
        {
            r.Line("        %d byte(s) of type %d at offset %d", int(a->size), int(a->type),
                   int(a->offsets[0]));
            continue;
        }
        r.Line("        %d byte(s) of type %d", int(a->size), int(a->type));
        for (int32_t k = 0; k < a->depth; ++k)
            r.Line("        Offset #%d = %d", k + 1, int(a->offsets[k]));
    }
}

void ElementLines(Report &r, const bzDynElement *e)
{
    r.Line("    Element '%s' at " BZ_AT, "??", At(e));
    r.Line("      Changed attribute flags for this element: %08x", e->changed);
    r.Line("      Request flags for this element: %08x", e->request);
    // Only attributes marked changed that also have a pending record get a request line.
    for (int32_t i = 0; i < BZ_DYN_MAX_ATTRIBUTES; ++i)
    {
        if ((e->changed & (1u << i)) && e->pending[i])
            r.Line("        %2d: Request = %d", i, int(e->pending[i]->request));
    }
    r.Blank();
    DependencyList(r, 6, e->dependencies);
}

void ClassBlock(Report &r, const bzDynElementClass *cls)
{
    r.Line("dynamics class '%s' at " BZ_AT, "??", At(cls));
    if (cls->parent)
    {
        r.Line("  Inherited from '%s' [" BZ_AT "]", "??", At(cls->parent));
        r.Line("  Base class '%s' [" BZ_AT "]", "??", At(cls->base));
    }
    r.Blank();
    r.Line("  Subscribers to this class:");
    for (const bzDynSubscriber *s = cls->subscribers; s; s = s->next)
    {
        r.Line("    Subscriber '%s' at " BZ_AT, "??", At(s));
        r.Line("      Attribute set for this Subscriber: %08x", s->watched);
    }
    r.Blank();
    r.Line("  Attribute set for this class: %08x", cls->attributeSet);
    r.Line("    min index = %d", int(cls->minIndex));
    r.Line("    max index = %d", int(cls->maxIndex));
    if (cls->attributeSet)
    {
        r.Line("  Controlled attributes of this class:");
        AttributeLines(r, cls);
    }
    r.Blank();
    DependencyList(r, 2, cls->dependencies);
    r.Blank();
    r.Line("  Elements belonging to this class:");
    for (const bzDynElement *e = cls->elements; e; e = e->next)
        ElementLines(r, e);
    r.Blank();
    // Child classes are printed depth first, each with its own full block.
    for (const bzDynElementClass *c = cls->firstChild; c; c = c->nextSibling)
        ClassBlock(r, c);
}
} // namespace

void bz_DynCtl_Report(const char *output, const char *title, bzDynElementKind *kind,
                      bzDynElementClass *cls)
{
    Report r{nullptr};
    int32_t owned = 0;
    // The report is skipped when the output cannot be opened. The owned flag is passed back to the
    // close call with the stream.
    if (!bz_DebugOutput_Open(output, &owned, &r.stream))
        return;
    r.Blank();
    r.Line("********************** %s **********************", title ? title : "UNNAMED");
    // The local date and time from the platform layer's calendar; std::mktime only works out
    // the day of the week for the ctime form.
    char when[64] = "";
    PDLocalTime now{};
    // If the local time cannot be had, when stays empty and the header ends after PRODUCED.
    if (PDGetLocalTime(&now))
    {
        std::tm local{};
        local.tm_year = now.year - 1900;
        local.tm_mon = now.month;
        local.tm_mday = now.day;
        local.tm_hour = now.hour;
        local.tm_min = now.minute;
        local.tm_sec = now.second;
        // tm_isdst = -1 leaves daylight saving to the library. mktime's result is dropped; it is
        // called for its normalising and for tm_wday, which %a needs.
        local.tm_isdst = -1;
        std::mktime(&local);
        std::strftime(when, sizeof when, "%a %b %e %H:%M:%S %Y\n", &local);
    }
    r.Line("DYNAMICS CONTROLLER REPORT PRODUCED %s", when);
    r.Blank();
    r.Line("ELEMENT CLASSES");
    // With a kind given, the step yields null and only that kind is printed; otherwise the whole
    // list is.
    for (const bzDynElementKind *k = kind ? kind : bzgDynCtl.kinds; k; k = kind ? nullptr : k->next)
        r.Line("Element class '%s' at " BZ_AT, "??", At(k));
    r.Blank();
    r.Line("DYNAMICS CLASSES");
    // Classes work the same way: only the given class, or every base class through nextSibling.
    // ClassBlock then descends into children in both cases.
    for (const bzDynElementClass *c = cls ? cls : bzgDynCtl.baseClasses; c;
         c = cls ? nullptr : c->nextSibling)
        ClassBlock(r, c);
    r.Blank();
    r.Line("FLUSH POINTS");
    for (const bzDynFlushPoint *p = bzgDynCtl.flushPoints; p; p = p->next)
    {
        r.Line("Flush-point '%s' at " BZ_AT, "??", At(p));
        for (const bzDynFlushEvent *e = p->events; e; e = e->next)
        {
            r.Line("  Flush-event '%s' at " BZ_AT, "??", At(e));
            r.Line("  Attribute set for this flush event: %08x", e->attributes);
            // Any kind other than a class event is printed as an element, its target read as a
            // slot.
            if (e->kind == BZ_DYN_FLUSH_CLASS)
                r.Line("  Flush class '%s' at " BZ_AT, "??", At(e->target));
            else
                r.Line("  Flush element '%s' at " BZ_AT, "??",
                       At(DynElementOf(static_cast<bzDynSlot *>(e->target))));
        }
    }
    r.Blank();
    r.Line("DEPENDENCIES");
    // The global list, newest first, each dependency shown through its influencing half.
    for (const bzDynDependency *d = bzgDynCtl.dependencies; d; d = d->next)
        DependencyBlock(r, 0, d);
    r.Blank();
    r.Line("******************************************************");
    r.Blank();
    bz_DebugOutput_Close(r.stream, owned);
}
