// Reading the dynamics shape text: the collision form of a body as a "[DYNAMICS]" section
// writes it, either the marker "(no_shape)" or its substance label (a name, or a number when
// the line begins with a digit), the number of shapes, and each shape as its kind name
// followed by the kind's value lines:
//   AlignedCuboid      minimum corner; maximum corner
//   Polyhedron         vertex count; one vertex a line (Polygon, WireFrame the same)
//   Sphere             centre; radius
//   TicTac             first end; second end; radius
//   Cuboid             two corners; the four rows of its placement
//   AlignedHalfSpace   direction word (XPlus ... ZMinus); distance
//   HalfSpace          the plane as four numbers on one line
//   RoundedPolyhedron  rounding radius; vertex count; one vertex a line
// Vectors are three numbers on one line, separated by commas, blanks or tabs.
#pragma once

#include <cstdint>

struct bzForm;
struct bzShape;
struct bzTextReader;

// Bit 0 of the reading flags: the text is named (substance line and shape count, shape
// values). Without it nothing is read and no form or shape is given.
constexpr uint32_t BZ_DYNIO_NAMED = 0x1;

// Reads a shape text at the reader's position into a new form (no owner), the shapes chained
// in the reverse of the text's order and the form prepared and bounded. *out is null for
// "(no_shape)" and for a text that cannot be read (a missing or bad line, an unknown kind or
// direction, a vertex count out of range, the kinds Null and CrushableCuboid), which are not
// reported. The substance name of a text that was read is added as a user label when it has
// no label; a text that cannot be read adds none. 0.
int32_t bz_DynIO_ReadShapeRef(bzTextReader *reader, bzForm **out, uint32_t flags);
// Reads one shape (kind name and values) into a new shape, a child block of owner (or of
// none); *out null when it cannot be read. 0.
int32_t bz_DynIO_ReadShape(bzTextReader *reader, bzShape **out, uint32_t flags, void *owner);
// The next value line, trimmed of trailing blanks, into line (at most size - 1 characters);
// false when there is none or it is empty.
bool bz_DynIO_ReadValue(bzTextReader *reader, char *line, int32_t size);
// n numbers on the next value line (commas, blanks or tabs between them), all finite; false
// when the line is missing or short.
bool bz_DynIO_ReadFloats(bzTextReader *reader, int32_t n, float *out);
