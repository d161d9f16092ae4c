// What the dynamics core does to lumps that carry a body: moving a body together with the
// child elements hanging below it, so that each keeps its placement relative to its parent.
#pragma once

#include "dynamics/DynController.h"
#include "maths/Types.h"

struct bzLump;

// Sets the lump's dynamics matrix through the controller and moves every child element, depth
// first, by the same change (old inverse then new); wakes a sleeping body that is not driven
// (deferred while a physics step runs). 160 for a lump without a body or element, else 0.
bzDynStatus bz_Dyn_SetObjectTransform(bzLump *lump, const bzM34 *matrix);

// ---------------------------------------------------------------------------------------------
// Queries. A near-object query chains the lumps it finds through their nearLink words (the
// head in the caller's word, the last link null) and returns their count. A body is found when
// the sphere reaches its form's box in the body's own frame.

struct BZDObject;
struct bzPlane;
struct bzBox;

// Over a lump tree from root: an octree root's octree is searched with the sphere's box (its
// lumps are not walked again), any other lump with a body is tested, children follow. Not
// re-entrant; bz_Dynamics_QueryRunning says when one runs. A null root, a null result word or a
// radius that is negative or not finite finds nothing (0); radius 0 finds the boxes holding
// the point.
int32_t bz_Dynamics_SphereQueryTree(bzLump *root, const bzV3 *centre, float radius,
                                    bzLump **result);
// The same after emptying the result.
int32_t bz_Dynamics_QueryNearPoint(bzLump *root, const bzV3 *point, float radius, bzLump **result);
int32_t bz_Dynamics_QueryRunning();
// The bodies of a list of lumps linked through their bodies' next-element words whose world
// box and own form box come within the radius of the point.
int32_t bz_Dynamics_FindObjectsNearPoint(bzLump *first, const bzV3 *point, float radius,
                                         bzLump **result);

// The segment from start to end against the shape boxes of every body of the enabled worlds
// whose group bits masked by mask equal value and that the filter (when given) accepts with
// its user word: 1 with the nearest hit's lump and fraction (0..1) written where asked, else 0.
typedef int32_t (*bzDynRayFilter)(bzLump *lump, void *user);
int32_t bz_Dynamics_RayQuery(const bzV3 *start, const bzV3 *end, uint32_t mask, uint32_t value,
                             bzDynRayFilter filter, void *user, bzLump **hitLump, float *fraction);

// The depth-first successor of an object below a root: its first child, else its next
// sibling, else the next sibling of the nearest ancestor below the root that has one; null at
// the end (or for a null object).
BZDObject *bz_DynObject_NextInTree(BZDObject *object, const BZDObject *root);
// The box's point at per-axis fractions: min + t (max - min).
void bz_DynObject_BoxPointAtFractions(const bzBox *box, const bzV3 *t, bzV3 *out);
// 1 when the lump's position (its body's, else its own matrix's) lies on or in front of the
// plane (unit normal n, distance d: n.p - d >= 0); 0 for a null lump or plane.
int32_t bz_DynObject_PointOnPositiveSide(bzLump *lump, const bzPlane *plane);
