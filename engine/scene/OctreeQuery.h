// The queries over an octree: the nearest hit of a ray or segment against its faces and
// objects (the lump ray queries and through them the bullet trace), every face and object that
// overlaps a box, a point test for one lump, and two cell walks. Each query visits a face or an
// object at most once (visited bits per face, a stamp per object) and allocates nothing.
//
// The octree face test lets a hit at exactly the best distance replace it and misses t <= 0; a
// face whose plane the ray runs along (|normal . delta| below FLT_EPSILON) is never hit.
#pragma once

#include "maths/Types.h"
#include "scene/Octree.h"
#include "scene/RayOptions.h"

#include <cstdint>

// Box query callbacks: 0 goes on, anything else stops the query with that value.
typedef intptr_t (*bzOctreeFaceCallback)(bzOctreeEntry *entry, uint32_t face, void *user);
typedef intptr_t (*bzOctreeObjectCallback)(bzOctreeObject *object, void *user);

// The nearest hit below the caller's t (FLT_MAX for a ray, 1.00001 for a segment when t is
// null) against the faces and/or objects; 1 with t, the lump, the face and (u, v) written
// to the outputs given, else 0 with nothing written.
int32_t bzOctree_RayQuery(const bzRayOptions *filter, bzOctree *octree, const bzRay *ray,
                          int32_t testFaces, int32_t testObjects, float *t, bzLump **hitLump,
                          uint32_t *hitFace, float *hitUV);
// Every face and object overlapping the query box (in its own frame, placed in the octree by
// the matrices given); the first non-zero callback result, else 0. A callback may run a query
// of its own: the outer query goes on as before once it returns. Over the same octree the two
// share the faces' visited marks (one bit per face, kept in the octree): the outer query may
// then report a face again or miss one the inner query tested; its objects it may report
// again but never misses.
intptr_t bzOctree_Query(bzOctreeFaceCallback faceCallback, bzOctree *octree, const bzBox *box,
                        const bzM34 *octreeToBox, const bzM34 *boxToOctree, const bzBox *octreeBox,
                        bzOctreeObjectCallback objectCallback, void *user, uint32_t mask,
                        uint32_t value);
// 1 when the lump's placed box in its octree holds the point.
int32_t bzOctree_IsLumpAtPoint(const bzV3 *point, bzLump *lump);
// Clears the face marks of the entries the last query touched and advances the stamp.
void bzOctree_BeginQuery(bzOctree *octree);
void bzOctree_ResetFaceMarks(bzOctree *octree);
// Non-zero while a query runs (the number running, one inside another's callback).
int32_t bzOctree_IsQueryActive();
// Starts a query and walks the nodes whose cells are not wholly in front of one of the planes;
// returns 0.
int32_t bzOctree_WalkPlanes(bzOctree *octree, int32_t count, const bzPlane *planes);
// Walks the nodes whose cells come within the radius of the point, without starting a query
// (the face marks and the object stamp stay as they were); returns 0.
int32_t OctreeSphereWalk(bzOctree *octree, const bzV3 *centre, float radius);
// The number of nodes the last walk entered (for the tests of the walks).
int32_t bzOctree_GetWalkedNodes();

// The triangle against a box: 1 when they overlap.
int32_t bzOctree_TriangleOverlapsBox(const bzV3 *v0, const bzV3 *v1, const bzV3 *v2,
                                     const bzBox *box);
// While a box query runs (from its callbacks): 1 when the model's face, placed by the entry
// matrix (null: none) and brought into the query box's frame, overlaps the query box; 0 when
// no box query runs, or for a face or a vertex the model does not have.
int32_t OctreeFaceOverlapsBox(uint32_t face, const bzM34 *entryMatrix, const bzModel *model);
// The object callback of the point test: user points at the searched lump; for an object of
// that lump it clears the searched lump and returns -1 to stop the query, else 0.
intptr_t OctreeMatchLump(bzOctreeObject *object, void *user);
// One face against a ray, the octree's rule: 1 with t and (u, v) when the face is hit at or
// before t.
int32_t RayHitsFacePolygon(uint32_t face, const bzRayOptions *filter, const bzModel *model,
                           const bzRay *ray, float *t, float *uv);
