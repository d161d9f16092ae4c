// What the dynamics core does to lumps that carry a body: moving a body together with the
// child elements hanging below it, so that each keeps its placement relative to its parent.
#pragma once

#include "dynamics/controller/DynController.h"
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
// The octree's per-object callback of the sphere query: while a query runs, the object's lump
// is tested against its sphere (kept in the result when found) and the count found is added to
// the accumulator (an int32_t); outside a query nothing is found. 0: the octree goes on.
struct bzOctreeObject;
intptr_t bz_Dynamics_CountNodes(bzOctreeObject *node, void *accumulator);
// The bodies of a list of lumps linked through their bodies' next-element words whose world
// box and own form box come within the radius of the point.
int32_t bz_Dynamics_FindObjectsNearPoint(bzLump *first, const bzV3 *point, float radius,
                                         bzLump **result);

// The segment from start to end against the world's faces in the lump tree below root (none
// for a null root) and the shape boxes of every body of the enabled worlds whose group bits
// masked by mask equal value and that the filter (when given) accepts with its user word: 1
// with the nearest hit's lump (a body's lump, or the model lump of the world face) and
// fraction (0..1) written where asked, else 0. When the world's faces along the segment are
// too many to gather (list full, 140) or a pooled object stands there (141) the answer is 1
// with no lump (null) and fraction 0: something is in the way.
typedef int32_t (*bzDynRayFilter)(bzLump *lump, void *user);
int32_t bz_Dynamics_RayQuery(bzLump *root, const bzV3 *start, const bzV3 *end, uint32_t mask,
                             uint32_t value, bzDynRayFilter filter, void *user, bzLump **hitLump,
                             float *fraction);

// The depth-first successor of an object below a root: its first child, else its next
// sibling, else the next sibling of the nearest ancestor below the root that has one; null at
// the end (or for a null object).
BZDObject *bz_DynObject_NextInTree(BZDObject *object, const BZDObject *root);
// The box's point at per-axis fractions: min + t (max - min).
void bz_DynObject_BoxPointAtFractions(const bzBox *box, const bzV3 *t, bzV3 *out);
// 1 when the lump's position (its body's, else its own matrix's) lies on or in front of the
// plane (unit normal n, distance d: n.p - d >= 0); 0 for a null lump or plane.
int32_t bz_DynObject_PointOnPositiveSide(bzLump *lump, const bzPlane *plane);

// The segment start + t delta (0 <= t <= 1) against the world's faces gathered along it from
// the lump tree below root: BZ_DYN_WORLD_HIT with the nearest t and the face's lump, or
// BZ_DYN_WORLD_CLEAR, or BZ_DYN_WORLD_CROWDED when the faces cannot all be gathered (list full,
// 140) or a pooled object stands in the way (141).
enum : int32_t
{
    BZ_DYN_WORLD_CLEAR = 0,
    BZ_DYN_WORLD_HIT = 1,
    BZ_DYN_WORLD_CROWDED = 2,
};
int32_t bz_Dynamics_SegmentAgainstTree(bzLump *root, const bzV3 *start, const bzV3 *delta, float *t,
                                       bzLump **lump);

// ---------------------------------------------------------------------------------------------
// A body's form and its octree entry.

struct bzShape;
struct bzDynFaceHit;

// Unlinks the shape from the body's form chain and recomputes the form's bounds: 1, or 0 when
// the lump has no body with a form or the shape is not in its chain.
int32_t bz_DynObject_RemoveShapeFromForm(bzLump *lump, bzShape *shape);
// Appends the shape (not in any chain) to the body's form chain and recomputes the bounds; when
// the grown form, where the body stands, meets a face of the world below root (the face test
// with margin, asked with 0.01: spheres, capsules and aligned boxes within 0.01 of a face meet
// it), the shape is unlinked again and 0 returned; else the body's mechanics flag 0x200 is set
// and 1 returned. 0 for a lump without a body with a form, or a shape already chained.
int32_t bz_DynObject_TryAddShapeToForm(bzLump *lump, bzShape *shape, bzLump *root);
// A lump that is an object of an octree (its octree field holds the object) leaves the octree,
// or is placed in it again where its lump now stands; others are left alone.
void bz_DynObject_RemoveFromOctree(bzLump *lump);
void bz_DynObject_PlaceInOctree(bzLump *lump);

// Where a body moving with its current velocity for the given time first touches a face of
// the world below root: the form is swept against the faces gathered along its way; when that
// finds nothing (or the faces cannot all be gathered) a ray from the form's centre along the
// motion is cast into the tree, faces one-sided first, then two-sided. 1 with the touched face (its
// lump, index, material, plane and corners), the contact point and the fraction of the time written
// where asked; 0 for a lump without a body with a form, a time that is not positive and finite, no
// motion, or nothing in the way.
int32_t bz_Dynamics_SettleAgainstWorld(bzLump *lump, bzLump *root, float time,
                                       bzDynFaceHit *contact, bzV3 *point, float *fraction);
