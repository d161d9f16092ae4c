// The shape text reader.
#include "physics/body/ShapeText.h"

#include "collision/Form.h"
#include "core/Ascii.h"
#include "core/Strings.h"
#include "physics/body/SubstanceLabel.h"
#include "text/Text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The dynamics text reads its values with these, not with the text module's bz_Text_ReadFloat3,
// bz_Text_ReadInt and bz_Text_ReadUInt: those take the line they refuse, so a key whose value
// line is missing would swallow the key line after it (bz_Text_ReadFloat3 and bz_Text_ReadInt a
// section heading too, the next section's keys then read into this one; bz_Text_ReadUInt takes
// even a key line as its value), and they answer 1 for a token that does not convert, the value
// left as it was. Here a line that is no value stays for the next key search, and a number that
// does not convert, is not finite or is missing is no value.
bool bz_DynIO_ReadValue(bzTextReader *reader, char *line, int32_t size)
{
    const char *text = bz_Script_ReadValueLine(reader);
    if (!text || size <= 0)
        return false;
    std::strncpy(line, text, static_cast<size_t>(size - 1));
    line[size - 1] = 0;
    size_t n = std::strlen(line);
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t' || line[n - 1] == '\r'))
        line[--n] = 0;
    return n > 0;
}

bool bz_DynIO_ReadFloats(bzTextReader *reader, int32_t n, float *out)
{
    char line[BZ_TEXT_LINE_SIZE];
    if (!bz_DynIO_ReadValue(reader, line, BZ_TEXT_LINE_SIZE))
        return false;
    char *p = line;
    for (int32_t k = 0; k < n; k++)
    {
        while (*p == ',' || *p == ' ' || *p == '\t')
            p++;
        char *end = nullptr;
        errno = 0;
        const float v = std::strtof(p, &end);
        if (end == p || errno == ERANGE || !std::isfinite(v))
            return false;
        out[k] = v;
        p = end;
    }
    return true;
}

namespace
{
// The reader's own line size: a substance name as long as any line the reader hands out is
// taken whole, as the record files take their labels, and not cut to another label.
constexpr int32_t kLineSize = BZ_TEXT_LINE_SIZE;

// The next value line, trimmed, into a line buffer of the reader's own size.
bool NextLine(bzTextReader *reader, char (&line)[kLineSize])
{
    return bz_DynIO_ReadValue(reader, line, kLineSize);
}

bool ReadV3(bzTextReader *reader, bzV3 *out)
{
    return bz_DynIO_ReadFloats(reader, 3, out->v);
}

// A count in [0, most]: the first token of the next value line.
bool ReadCount(bzTextReader *reader, int32_t most, int32_t *out)
{
    char line[kLineSize];
    if (!NextLine(reader, line))
        return false;
    char *end = nullptr;
    const long v = std::strtol(line, &end, 0); // read as "%i" reads: 0x hexadecimal, 0 octal
    if (end == line || (*end && *end != ',' && *end != ' ' && *end != '\t') || v < 0 || v > most)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Vertex count and vertices of a polyhedral kind.
bzShape *ReadVertices(bzTextReader *reader, void *owner, bzShapeKind kind)
{
    int32_t count = 0;
    if (!ReadCount(reader, BZ_SHAPE_MAX_VERTICES, &count))
        return nullptr;
    bzShape *shape = bz_Shape_Create(owner, kind, static_cast<uint32_t>(count), 0, 0);
    bzHull *hull = shape ? bz_Shape_Hull(shape) : nullptr;
    if (!hull)
    {
        bz_Shape_Free(shape);
        return nullptr;
    }
    for (int32_t k = 0; k < count; k++)
        if (!ReadV3(reader, &hull->vertices[k]))
        {
            bz_Shape_Free(shape);
            return nullptr;
        }
    hull->vertexCount = static_cast<int16_t>(count);
    return shape;
}

bzShape *ReadKind(bzTextReader *reader, void *owner, bzShapeKind kind)
{
    switch (kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    {
        bzBox box;
        if (!ReadV3(reader, &box.min) || !ReadV3(reader, &box.max))
            return nullptr;
        bzShape *shape = bz_Shape_Create(owner, kind, 0, 0, 0);
        if (shape)
            *bz_Shape_Bounds(shape) = box;
        return shape;
    }
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_WIRE_FRAME:
    case BZ_SHAPE_POLYGON: return ReadVertices(reader, owner, kind);
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        float radius;
        if (!bz_DynIO_ReadFloats(reader, 1, &radius))
            return nullptr;
        bzShape *shape = ReadVertices(reader, owner, kind);
        if (shape)
            bz_Shape_AsPolyhedron(shape)->roundingRadius = radius;
        return shape;
    }
    case BZ_SHAPE_SPHERE:
    {
        bzV3 centre;
        float radius;
        if (!ReadV3(reader, &centre) || !bz_DynIO_ReadFloats(reader, 1, &radius))
            return nullptr;
        bzShape *shape = bz_Shape_Create(owner, kind, 0, 0, 0);
        if (bzSphereShape *s = shape ? bz_Shape_AsSphere(shape) : nullptr)
        {
            s->centre = centre;
            s->radius = radius;
        }
        return shape;
    }
    case BZ_SHAPE_TIC_TAC:
    {
        bzV3 a, b;
        float radius;
        if (!ReadV3(reader, &a) || !ReadV3(reader, &b) || !bz_DynIO_ReadFloats(reader, 1, &radius))
            return nullptr;
        // A dynamics file holds no end flag: the new shape's 0 lets both ends take part.
        bzShape *shape = bz_Shape_Create(owner, kind, 0, 0, 0);
        if (bzTicTacShape *t = shape ? bz_Shape_AsTicTac(shape) : nullptr)
        {
            t->segmentStart = a;
            t->segmentEnd = b;
            t->radius = radius;
        }
        return shape;
    }
    case BZ_SHAPE_CUBOID:
    {
        bzV3 lo, hi;
        bzM34 placement;
        if (!ReadV3(reader, &lo) || !ReadV3(reader, &hi))
            return nullptr;
        for (int32_t r = 0; r < 4; r++)
            if (!ReadV3(reader, &placement.row[r]))
                return nullptr;
        bzShape *shape = bz_Shape_Create(owner, kind, 0, 0, 0);
        if (bzCuboidShape *c = shape ? bz_Shape_AsCuboid(shape) : nullptr)
        {
            c->localMin = lo;
            c->localMax = hi;
            c->placement = placement;
        }
        return shape;
    }
    case BZ_SHAPE_ALIGNED_HALF_SPACE:
    {
        char word[kLineSize];
        float distance;
        if (!NextLine(reader, word))
            return nullptr;
        const int32_t direction = bz_ShapeDirection_FromName(word);
        if (direction < 0 || !bz_DynIO_ReadFloats(reader, 1, &distance))
            return nullptr;
        return bz_Shape_CreateAlignedHalfSpace(owner, static_cast<uint32_t>(direction), distance);
    }
    case BZ_SHAPE_HALF_SPACE:
    {
        float p[4];
        if (!bz_DynIO_ReadFloats(reader, 4, p))
            return nullptr;
        bzShape *shape = bz_Shape_Create(owner, kind, 0, 0, 0);
        if (bzHalfSpaceShape *h = shape ? bz_Shape_AsHalfSpace(shape) : nullptr)
            h->plane = {{{{p[0], p[1], p[2]}}}, p[3]};
        return shape;
    }
    default: return nullptr; // Null and CrushableCuboid make no shape
    }
}
} // namespace

int32_t bz_DynIO_ReadShape(bzTextReader *reader, bzShape **out, uint32_t flags, void *owner)
{
    *out = nullptr;
    char name[kLineSize];
    if (!reader || !(flags & BZ_DYNIO_NAMED) || !NextLine(reader, name))
        return 0;
    bzShapeKind kind = bz_ShapeKind_FromName(name);
    if (bz_StrCompareNoCase(name, "RoundedPolyhedronCrushableCuboid") == 0)
        kind = BZ_SHAPE_ROUNDED_POLYHEDRON;
    *out = ReadKind(reader, owner, kind);
    return 0;
}

int32_t bz_DynIO_ReadShapeRef(bzTextReader *reader, bzForm **out, uint32_t flags)
{
    *out = nullptr;
    char line[kLineSize];
    if (!reader || !(flags & BZ_DYNIO_NAMED) || !NextLine(reader, line))
        return 0;
    if (bz_StrCompareNoCase(line, "(no_shape)") == 0)
        return 0;
    // A name is turned into its label only once the whole text has been read, so that a text
    // that cannot be read adds no label.
    const bool numbered = bz_AsciiIsDigit(line[0]);
    uint16_t substance = 0;
    if (numbered)
    {
        const unsigned long v = std::strtoul(line, nullptr, 10);
        if (v > 0xFFFF)
            return 0;
        substance = static_cast<uint16_t>(v);
    }
    // No fixed most: the shapes are chained one by one as they are read. Every shape takes at
    // least two lines, so a count past half the text's bytes is a lie, refused before the form
    // is made.
    int32_t count = 0;
    if (!ReadCount(reader, reader->size / 2, &count))
        return 0;
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_NULL);
    if (!form)
        return 0;
    for (int32_t k = 0; k < count; k++)
    {
        bzShape *shape;
        bz_DynIO_ReadShape(reader, &shape, flags, form);
        if (!shape)
        {
            bz_Form_Free(form);
            return 0;
        }
        shape->next = form->firstShape;
        form->firstShape = shape;
    }
    form->substance = numbered ? substance : bz_Substance_Intern(line);
    bz_Form_CalcBounds(form, 1);
    *out = form;
    return 0;
}
