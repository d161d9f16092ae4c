// Camera-facing and streaked quads of the Direct3D 8 back end: the quads of a quad-block array,
// the live particles of an emitter as streaks along their velocity or as squares facing the
// camera, and skid-mark ribbons. Vertices are made on the processor each frame straight into
// the dynamic vertex-buffer pool, at most 64 quads (384 vertices) a draw. Beside them the two
// static particle random buffers and the two particle drawers whose vertices the vertex shader
// builds from those randoms.
#pragma once

#include "backends/d3d8/D3d8VBPool.h"

#include <cstdint>

struct bzViewport;
struct bzLump;
struct bzQuadBlockArray;
struct bzParticle;
struct bzParticleSystem;
struct bzRibbonVertex;
struct bz_IMGMAP;

constexpr uint32_t BZ_DX8_QUAD_BATCH = 64;
constexpr uint32_t BZ_DX8_RANDOM_BYTES = 16384;

struct bzDX8Particles
{
    uint32_t emitters;         // emitters drawn (statistics)
    uint32_t particles;        // particles drawn
    bzDX8StaticBuffer randomA; // two colour items: a random direction and three random bytes
    bzDX8StaticBuffer randomB; // four shorts of particle data
};
extern bzDX8Particles bzgDX8Particles;

// Slot 2: the visible quads of a QUADBLOCKARRAY lump facing the camera, in batches of 64.
void DX8_DrawQuadBlockArray(bzViewport *viewport, bzLump *lump);
// The states of a quad-block array's draw: no culling, the array's blend kind, the vertex
// colour with its alpha unlit, stage 0 clamped and filtered linearly with point mip-maps, its
// coordinates and atlas frame from the second colour item, the texture (an alpha image's colour
// from the diffuse alone; none: the diffuse alone), c18 = (1 / columns, 1 / rows, 0, 0).
void SetupQuadBlockStates(const bzQuadBlockArray *array);
// Slot 25: the particles of an emitter lump as streaks along their velocity, under the
// viewport's view (none: the world matrix set last); the lists' counts end at 0.
void DX8_PrepareSprites(bzLump *lump, bzViewport *viewport);
// Slot 26: the particles as squares facing the camera, under the viewport's view likewise; the
// counts are left as they were.
void DX8_DrawSprites(bzLump *lump, bzViewport *viewport);
// The states of the camera-facing squares, reset whole: culling, depth, specular, clipping,
// blending, alpha test, stage 0's addressing and filters, its operations by the image (none:
// the diffuse colour alone) and the stages from 1 on disabled.
void ResetSpriteStates(const bz_IMGMAP *image);
// A particle's colour (0xAARRGGBB): base bytes plus the deltas scaled by the ramp factor and K.
uint32_t DX8_ParticleColour(const bzParticle &particle, uint32_t emitterFlags, float k);
// Slot 102: a skid-mark ribbon's triangles (count vertices, whole triangles only).
void DX8_DrawSkidRibbon(const bzRibbonVertex *vertices, int32_t count, bz_IMGMAP *image,
                        uint32_t flags);

// The two particle buffers of random values, randomA and randomB (display set-up and
// shut-down). The release lets go of both buffers and clears both records, which live in
// bzgDX8Particles and so are not freed.
void CreateParticleSeedBuffers();
void ReleaseParticleSeedBuffers();
// Point lists of the emitter's particles from random buffer A (mode 1, batches of four constant
// sets) or B (mode 2), the shape made by the vertex shader from the particle constants. The
// point-size factor (c72.x) is half the back buffer's width, over tan(fov / 2) in mode 1 when
// the camera lump's camera is a perspective one.
// The emitters' particles reach the screen as streaks and squares made on the processor (slots
// 25 and 26 above), so no slot and nothing else in the engine or the game calls
// DrawParticlesMode1 or DrawParticlesMode2.
void DrawParticlesMode1(bzParticleSystem *system, const bzLump *camera);
void DrawParticlesMode2(bzParticleSystem *system);
