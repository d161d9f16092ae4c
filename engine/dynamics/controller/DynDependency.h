// Dependencies and possession of the dynamics controller. A dependency makes attributes of one
// element or class computed from attributes of another, lazily: a change of an influencing
// attribute only marks the dependent attributes pending (over the influence lists, chains all
// at once), and the dependency's evaluation callback computes them when a reader brings them up
// to date. A class-level dependency (classes given, slots null) links the attributes of the
// same element; an element-level one (slots given) two given elements. A possession locks
// attributes of an element: while possessed, set and mark-pending refuse them with 165.
#pragma once

#include "dynamics/controller/DynController.h"

struct bzDynDependencyHalf
{
    bzDynElementClass *cls; // null for an element-level dependency
    bzDynSlot *slot;        // null for a class-level dependency
    uint32_t influencing;
    uint32_t dependent;
};

struct bzDynDependency
{
    bzDynDependencyHalf influencingHalf;
    bzDynDependencyHalf dependentHalf;
    bzDynDependencyLink *influenceLink;  // in the influencing side's influence list, or null
    bzDynDependencyLink *dependencyLink; // in the dependent side's dependency list
    bzDynDependency *next;
    bzDynDependency **back;
    bzDynEvaluate evaluate;
};

struct bzDynDependencyLink
{
    bzDynDependencyHalf *half; // the dependency link reads the influencing half, the influence
                               // link the dependent half
    bzDynDependency *dependency;
    bzDynDependencyLink *next;
    bzDynDependencyLink **back;
    uint32_t disabled;
};

struct bzDynPossession
{
    uint32_t mask;
    bzDynPossession *next;
    bzDynPossession **back;
};

// A new dependency; null when a record cannot be had, a side is missing (neither class nor an
// element behind the slot) or a mask is empty: a guard on bad input, for a dependency with an
// empty mask would never mark or compute anything, and one without a side has nothing to hang on.
bzDynDependency *bz_DynCtl_AddDependency(bzDynElementClass *dependentClass,
                                         bzDynSlot *dependentSlot, uint32_t dependent,
                                         bzDynElementClass *influencingClass,
                                         bzDynSlot *influencingSlot, uint32_t influencing,
                                         bzDynEvaluate evaluate);
void bz_DynCtl_DestroyDependency(bzDynDependency *dependency);
void bz_DynCtl_EnableDependency(bzDynDependency *dependency);
void bz_DynCtl_DisableDependency(bzDynDependency *dependency);
// The head of the global list of dependencies (newest first).
bzDynDependency *bz_DynCtl_FirstDependency();

// Tells the attribute's dependents that it changed, without writing or marking it.
bzDynStatus bz_DynCtl_PropagateAttribute(bzDynSlot *slot, int32_t index);
// The same for every element of the class and its child classes that is not suspended.
bzDynStatus bz_DynCtl_PropagateClassAttribute(bzDynElementClass *cls, int32_t index);

// A possession of the mask's attributes of interest; null when none is of interest, when they
// overlap a possession the element holds or when no record can be had; with an update mask the
// possessed attributes of it are brought up to date. *status gets 150 without element (152 when
// no record can be had), else 0. Without an element it gives null, not 150 in the possession's
// place: a code handed back as a pointer would be an address that a caller could follow into
// nothing, or release as a possession (the accessors of DynController.h do the same).
bzDynPossession *bz_DynCtl_Possess(bzDynSlot *slot, uint32_t mask, uint32_t updateMask,
                                   bzDynStatus *status = nullptr);
// Releases it and marks pending the attributes of the refresh mask it held; 164 when the
// possession is null or not the element's.
bzDynStatus bz_DynCtl_Release(bzDynSlot *slot, bzDynPossession *possession, uint32_t refresh);
