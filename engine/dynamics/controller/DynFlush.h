// Flush points and the controller report. A flush point is a named moment of the frame at which
// chosen classes (kind 0) or elements (kind 1) have chosen attributes flushed in one pass; a
// one-shot event goes after it has run once. The controller makes nine points at start-up
// (bz_DynCtl_DefaultFlushPoint) and nothing runs them: attributes are brought up to date when
// they are read. The report writes the controller's whole state as indented text.
#pragma once

#include "dynamics/controller/DynController.h"

struct bzDynFlushEvent;

struct bzDynFlushPoint
{
    bzDynFlushEvent *events; // newest first
    bzDynFlushPoint *next;
    bzDynFlushPoint **back;
};

enum : uint32_t
{
    BZ_DYN_FLUSH_CLASS = 0,
    BZ_DYN_FLUSH_ELEMENT = 1,
};

struct bzDynFlushEvent
{
    bzDynFlushPoint *point;
    uint32_t attributes;
    uint32_t kind;
    uint32_t oneShot;
    void *target; // the class (kind 0) or the element's owner slot (kind 1)
    bzDynFlushEvent *next;
    bzDynFlushEvent **back;
};

// The nine points in order of creation: "start of rendering", "Before lump render", "end of
// rendering", "Before core mechanics", "Before collision detection", "Before dynamics
// processing", "After dynamics processing", "start of dynamics frame", "end of dynamics frame".
enum : int32_t
{
    BZ_DYN_FLUSH_START_OF_RENDERING,
    BZ_DYN_FLUSH_BEFORE_LUMP_RENDER,
    BZ_DYN_FLUSH_END_OF_RENDERING,
    BZ_DYN_FLUSH_BEFORE_CORE_MECHANICS,
    BZ_DYN_FLUSH_BEFORE_COLLISION,
    BZ_DYN_FLUSH_BEFORE_DYNAMICS,
    BZ_DYN_FLUSH_AFTER_DYNAMICS,
    BZ_DYN_FLUSH_START_OF_DYNAMICS_FRAME,
    BZ_DYN_FLUSH_END_OF_DYNAMICS_FRAME,
    BZ_DYN_FLUSH_POINT_COUNT,
};
bzDynFlushPoint *bz_DynCtl_DefaultFlushPoint(int32_t which);
bzDynFlushPoint *bz_DynCtl_FirstFlushPoint();

// Null when a record cannot be had.
bzDynFlushPoint *bz_DynCtl_CreateFlushPoint();
bzDynFlushEvent *bz_DynCtl_AddFlushEvent(bzDynFlushPoint *point, uint32_t kind, uint32_t oneShot);
bzDynFlushEvent *bz_DynCtl_AddClassFlushEvent(bzDynFlushPoint *point, bzDynElementClass *cls,
                                              uint32_t oneShot);
bzDynFlushEvent *bz_DynCtl_AddElementFlushEvent(bzDynFlushPoint *point, bzDynSlot *slot,
                                                uint32_t oneShot);
bzDynStatus bz_DynCtl_RunFlushPoint(bzDynFlushPoint *point);
// Flushes the mask on every element of the class and its child classes that is not suspended.
bzDynStatus bz_DynCtl_FlushClass(bzDynElementClass *cls, uint32_t mask);
void bz_DynCtl_RemoveFlushEvent(bzDynFlushEvent *event);
void bz_DynCtl_DestroyFlushPoint(bzDynFlushPoint *point);

// Writes the report to the debug output (no name), the standard output ("STDOUT") or a file;
// nothing when the output cannot be opened. With a kind or class only that one is reported.
void bz_DynCtl_Report(const char *output, const char *title, bzDynElementKind *kind,
                      bzDynElementClass *cls);
