// Deep copies of lump subtrees. A copy takes the source's type, name, matrix, flags, user word
// and material override (counted unless held without reference); each child is copied and
// appended in order. Objects by type: models and skid marks are shared with one more use; a
// stencil shadow gets a new shadow record on the same model as the shadow maker makes it (its
// extrusion length 20.0); directional, point, spot and flare lights get their own copy of the
// light record (with its flare); a skinned model a new skin instance of the same model (one
// more use, at the rest pose); a polyline its own copy of the path; a particle emitter its own
// copy of the particle system (listed, without particles) and a quad-block array its own copy
// of the quads, so that no record is freed twice. A pooled emitter's lump is copied as the lump
// of a new pool record that holds a copy of the source's record (bz_ParticleEmitter_Clone), so
// that the copy ages and ends like any pooled effect; a type-21 lump without a record copies as
// a lump without one. NULL, SPLINE, LOD, AMBIENTLIGHT, CAMERA, BOUNDS, SOUND, CLIPPED_MODEL,
// LIGHT, PORTALS_ROOT and type 22 copies hold no object.
// The octree and portal-registration bits are not copied: the copy holds neither.
#pragma once

struct bzLump;

// The copy's root; null with last-error 29 for a null source, 14 when memory runs out or the
// emitter pool holds no free record for a pooled emitter of the tree. Nothing is left behind
// when it fails: pool records taken for the copy go back to the pool.
bzLump *bz_Lump_Clone(const bzLump *source);
