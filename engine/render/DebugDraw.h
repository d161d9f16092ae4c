// Debug drawing of POLYLINE lumps: a path's points drawn as a line strip (closed or open) or
// as separate segments, with per-point colours when the path asks for them, through the
// renderer's line-vertex slots. Long paths are drawn in chunks that share their seam point,
// so a strip has no gap between chunks.
#pragma once

#include <cstdint>

struct bzLump;
struct bzMaterial;
struct bzViewport;
struct bzPath;

// Vertex kinds of the line-vertex slots: three floats, or three floats and a colour word.
constexpr uint32_t BZ_LINE_KIND_PLAIN = 4;
constexpr uint32_t BZ_LINE_KIND_COLOURED = 0x404;
// Points drawn by one chunk at the most.
constexpr int32_t BZ_POLYLINE_CHUNK = 2000;

// What the line-drawing slot (61 strip or 62 list) is handed for each drawing pass of the
// material that slot 80 sets up.
struct bzLineDraw
{
    const bzPath *path;
    uint32_t kind;
    int32_t primitiveCount;
};

// The builders of the marker lumps: the display lumps' bz_CreateDiamondLump and
// bz_CreateConeLump (display/DisplayLumps.h), which lie above this area and so are installed by
// the engine's start-up. Without a builder its marker is not drawn; the lines still are.
struct bzDebugDrawMarkerBuilders
{
    bzLump *(*createDiamondLump)(const char *name, float width, float height, float depth,
                                 bzMaterial *material);
    bzLump *(*createConeLump)(const char *name, int32_t segments, float radius, float height,
                              bzMaterial *material, int32_t base, int32_t apexAtOrigin,
                              int32_t planar);
};
// Installs the builders (copied); null removes them.
void bz_DebugDraw_SetMarkerBuilders(const bzDebugDrawMarkerBuilders *builders);

// Draws one poly-line lump with its view matrix (nothing for fewer than two points, and nothing
// further once the line vertices cannot be locked), then, with the path's diamond flag, a
// diamond (the marker "PolyLineDiamond", made on first use) of the marker size at every point,
// and with its arrow or highlight flag the arrows (the cone "PolyLineNode"), the points taken as
// world positions.
void PDDrawPolyLine(bzLump *lump, bzViewport *v);
// Frees the markers made on first use (engine shut-down); the builders stay.
void bz_DebugDraw_Release();
