// Model processing: the steps that work on a model's source geometry before the part is built
// (face planes, corner normals smoothed by smoothing groups, bounds), and the operations on a
// finished part: the stencil-shadow edge data with welded positions, recomputed vertex normals,
// refreshed render-ready positions and the material entries' centres. Copying a part is in
// models/Model.h.
#pragma once

#include "models/Model.h"

#include <cstdint>

// One face of the shadow edge data handed to the back end. The fields are those of the
// 120-byte record with 4-byte pointers; here the three neighbour links are 8-byte pointers, so
// the record takes 132 bytes of fields and 136 with the padding that keeps the next record's
// links aligned. Nothing reads the record as bytes: the work array is sized by this record, and
// both back ends take the fields by name.
struct bzShadowFace
{
    bzShadowFace *neighbours[3]; // across edge 0 (corner 0 to 1), 1 (1 to 2), 2 (2 to 0)
    uint32_t welded[3];          // welded vertex index of each corner
    uint32_t corners[3];         // the face's own vertex indices
    uint32_t seams[3][6];        // per edge two triangles closing the seam
    uint32_t seamFlags[3];       // 1 when the edge's seam quad is filled
};
static_assert(sizeof(void *) != 4 || sizeof(bzShadowFace) == 120, "shadow face size");
static_assert(sizeof(void *) != 8 || sizeof(bzShadowFace) == 136, "shadow face size");

// Positions closer than this on every axis are one point.
constexpr float BZ_MODEL_POSITION_TOLERANCE = 0.0001f;

int32_t ComputeModelFacePlanes(bzModel *model);
int32_t SmoothModelCornerNormals(bzModel *model);
// An empty model gets an empty box at the origin and radius 0.
int32_t ComputeModelBounds(bzModel *model);
// 0, 76 without a part, or 14 when work memory runs out.
int32_t bz_BuildModelShadowEdges(bzModel *model);
// Orders two part vertices by position with the welding tolerance: 1, -1 or 0.
int32_t CompareWeldPositions(const bzModelPart *part, uint32_t a, uint32_t b);
void UpdateModelPartPositions(bzModel *model);
int32_t RecalcModelPartNormals(bzModel *model);
// Each material entry's centre becomes the middle of the box of the positions its strip and
// list indices name ((0, 0, 0) for an entry without indices): 0, or 76 without a part or
// positions, changing nothing.
int32_t RecalcModelEntryCentres(bzModel *model);
