/*
 * Reads and writes the "[DYNAMICS]" section text that gives a lump its dynamics body. It also
 * parses value lines, joints, springs and accelerations, writes shapes and forms, and rewrites a
 * text buffer's dynamics sections from a lump tree. Joints, springs and medium placement go
 * through the hooks set by bz_DynIO_SetServices, and each hook used here is skipped when null.
 * bz_DynIO_ReadObject scans the whole section first and remembers where the joint, spring and
 * acceleration keys stood. It then makes the body and seeks back to read those keys, because they
 * need the body to exist. Writers append to a std::string, and bz_DynIO_CopyOut gives callers with
 * a fixed buffer the full length, whether or not it fit.
 */
#include "dynamics/files/DynText.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Ascii.h"
#include "core/Error.h"
#include "core/Strings.h"
#include "dynamics/objects/BodySetup.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/mechanics/Mechanics.h"
#include "physics/Physics.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "text/Text.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Indexed by the BZ_DYNKEY_* constants: KeyIndex returns a position in this table, and the writers
// look up key words by constant, so the order here must follow the enum.
const char *const kKeys[BZ_DYNKEY_COUNT] = {
    "lump_name",
    "mass",
    "density",
    "moments",
    "distribution",
    "centre_of_mass",
    "shape",
    "inf_mass",
    "inf_mi",
    "ignore_world",
    "solid",
    "double_omega_limit",
    "group",
    "ignore_group",
    "child_joint",
    "world_joint",
    "axis_spring",
    "angular_damper",
    "substance",
    "angular_acceleration",
    "linear_acceleration",
    "ignore_gravity",
};

// The line buffer size every value read uses, so a line is always read into a buffer of the
// reader's own line size.
constexpr int32_t kLineSize = BZ_TEXT_LINE_SIZE;

// Starts all null; bz_DynIO_SetServices replaces it whole, and each hook is checked for null
// before use.
bzDynIOServices gServices = {};

// Ties the buffer length to the array's size, so a caller cannot pass a length that differs from
// the buffer.
bool ValueLine(bzTextReader *reader, char (&line)[kLineSize])
{
    return bz_DynIO_ReadValue(reader, line, kLineSize);
}

// The key word of a key line, as "<%[^>]>" takes it: what follows the "<" up to a ">" or the
// end of the line, so "<mass" is the key "mass" as "<mass>" is. At most 31 characters (a longer
// word is no key); false for anything else.
bool KeyWord(const char *line, char (&key)[BZ_DYNIO_KEY_MAX + 1])
{
    if (!line || line[0] != '<')
        return false;
    // strcspn stops at '>', CR, LF or the terminator, so "<mass>\n" gives close at offset 5 and a
    // key of four characters.
    const char *close = line + 1 + std::strcspn(line + 1, ">\r\n");
    // An empty key ("<>") or one longer than BZ_DYNIO_KEY_MAX is refused, so the copy of n
    // characters plus its terminator always fits the key buffer.
    if (close == line + 1 || close - (line + 1) > BZ_DYNIO_KEY_MAX)
        return false;
    const size_t n = static_cast<size_t>(close - (line + 1));
    std::memcpy(key, line + 1, n);
    key[n] = 0;
    return true;
}

int32_t KeyIndex(const char *key)
{
    // A linear, case-insensitive search, so "<MASS>" and "<mass>" are the same key; -1 means the
    // word is no dynamics key.
    for (int32_t k = 0; k < BZ_DYNKEY_COUNT; k++)
        if (bz_StrCompareNoCase(key, kKeys[k]) == 0)
            return k;
    return -1;
}

bool ReadV3(bzTextReader *reader, bzV3 *out)
{
    return bz_DynIO_ReadFloats(reader, 3, out->v);
}

// A handler name line: "" for "(null)" or "null", in any case as the text's other markers.
bool ReadHandler(bzTextReader *reader, std::string *out)
{
    char line[kLineSize];
    if (!ValueLine(reader, line))
        return false;
    // Both spellings clear the name, and HandlerText writes an empty name back as "(null)", so an
    // absent handler survives a round trip.
    if (bz_AsciiEqualNoCase(line, "(null)") || bz_AsciiEqualNoCase(line, "null"))
        out->clear();
    else
        *out = line;
    return true;
}

void AppendV3(std::string &out, const bzV3 &v)
{
    bz_DynIO_AppendV3(out, v);
}

const char *HandlerText(const std::string &name)
{
    return name.empty() ? "(null)" : name.c_str();
}

bzDynSlot *SlotOf(bzLump *lump)
{
    // The lump's dynamicsElement field is itself handed to the dynamics-control calls as the slot.
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

bzLump *FindNamed(bzLump *lump, const char *name)
{
    // A null root finds nothing; the root's own name is compared exactly and with case, before any
    // child is tried.
    if (!lump)
        return nullptr;
    const char *own = bz_Lump_GetName(lump);
    if (own && std::strcmp(own, name) == 0)
        return lump;
    // Each child subtree is walked in turn, and the first lump the match callback reports is
    // returned; lumps beside the root are never searched.
    for (bzLump *child = lump->firstChild; child; child = child->next)
        if (intptr_t found = bz_Lump_Walk(child, bz_Lump_MatchName, const_cast<char *>(name)))
            return reinterpret_cast<bzLump *>(found);
    return nullptr;
}

// The form a section without a usable shape gets: the model's box, or one aligned cuboid over
// the lump tree's box.
bzForm *FallbackForm(bzLump *lump)
{
    // A model's own form is preferred; only when there is no model, or its form cannot be made, is
    // the bounding cuboid built.
    if (bzModel *model = bz_Lump_GetModel(lump))
        if (bzForm *form = bz_Form_CreateOfKind(nullptr, model, 0))
            return form;
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    if (!form)
        return nullptr;
    bzBox box{};
    bz_Lump_GetBoundingBox(lump, &box);
    // A tree with nothing to measure gives the empty box: the cuboid is then the lump's origin.
    if (!(box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z))
        box = bzBox{};
    *bz_Shape_Bounds(form->firstShape) = box;
    // Once the single cuboid's bounds are set, the form's bounds are taken again from its shapes.
    bz_Form_CalcBounds(form, 1);
    return form;
}

int32_t WriteShapeForVehicle(const bzForm *form, char *out, int32_t size)
{
    // Measures the text and copies what fits; a length equal to size means no terminator fit (100
    // characters into 100 bytes), so that is refused as -1 along with anything longer.
    const int32_t n = bz_DynIO_ShapeTextSize(out, size, form, BZ_DYNIO_NAMED);
    return n < size ? n : -1;
}
} // namespace

const bzDynIOServices &bz_DynIO_GetServices()
{
    return gServices;
}

const char *bz_DynIO_KeyName(int32_t key)
{
    // Out-of-range keys give null rather than reading past the table.
    return key >= 0 && key < BZ_DYNKEY_COUNT ? kKeys[key] : nullptr;
}

void bz_DynIO_SetServices(const bzDynIOServices *services)
{
    // A null pointer resets every hook to null instead of keeping the old ones.
    gServices = services ? *services : bzDynIOServices{};
}

void bz_DynIO_Append(std::string &out, const char *format, ...)
{
    // Most texts fit this stack buffer, so only a longer one makes the string grow for a second
    // formatting pass.
    char small[256];
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes args, so the second pass needs its own copy taken before it.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // A formatting error appends nothing.
    if (n < 0)
    {
        va_end(copy);
        return;
    }
    if (static_cast<size_t>(n) < sizeof small)
        out.append(small, static_cast<size_t>(n));
    else
    {
        const size_t at = out.size();
        // One extra byte leaves vsnprintf room for its terminator inside the string; the resize
        // below drops that byte again.
        out.resize(at + static_cast<size_t>(n) + 1);
        std::vsnprintf(&out[at], static_cast<size_t>(n) + 1, format, copy);
        out.resize(at + static_cast<size_t>(n));
    }
    va_end(copy);
}

int32_t bz_DynIO_CopyOut(char *buffer, int32_t room, const std::string &text)
{
    // The full text length is returned even when it is cut short, so a caller can compare the
    // answer with room to learn whether it fit.
    const int32_t n = static_cast<int32_t>(text.size());
    if (buffer && room > 0)
    {
        // At most room bytes are copied, and the terminator is added only when a byte remains:
        // text of 10 into room 10 copies 10 and leaves it unterminated.
        const int32_t copied = n < room ? n : room;
        std::memcpy(buffer, text.data(), static_cast<size_t>(copied));
        if (copied < room)
            buffer[copied] = 0;
    }
    return n;
}

void bz_DynIO_AppendV3(std::string &out, const bzV3 &v)
{
    // "%f" gives six decimals for each component, with the three components on one comma-separated
    // line.
    bz_DynIO_Append(out, "%f,%f,%f\n", v.x, v.y, v.z);
}

// Not bz_Text_ReadUInt and bz_Text_ReadInt: besides taking a line they refuse (see
// bz_DynIO_ReadValue), they keep the low 32 bits of a number too large and stop at the first
// character that is no digit ("12abc" reads as 12, "-1" as "%u" as 4294967295), where a group,
// substance or count that is not a number of its range is refused here.
bool bz_DynIO_ReadUInt(bzTextReader *reader, uint32_t *out)
{
    char line[kLineSize];
    // A leading digit is required, which turns away signs, blanks and empty lines before strtoull
    // could read "-1" as a huge number.
    if (!ValueLine(reader, line) || !bz_AsciiIsDigit(line[0]))
        return false;
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(line, &end, 10);
    // A comma, space or tab may end the number ("12,3" reads 12); any other trailing character,
    // overflow, or a value past 32 bits fails.
    if (errno == ERANGE || v > 0xFFFFFFFFull ||
        (*end && *end != ',' && *end != ' ' && *end != '\t'))
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

bool bz_DynIO_ReadInt(bzTextReader *reader, int32_t *out)
{
    char line[kLineSize];
    if (!ValueLine(reader, line))
        return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(line, &end, 0); // as "%i": 0x hexadecimal, 0 octal
    // end == line means no digits were read at all; otherwise the value must fit int32_t and end
    // at a separator, as with the unsigned reader.
    if (end == line || errno == ERANGE || v > INT32_MAX || v < INT32_MIN ||
        (*end && *end != ',' && *end != ' ' && *end != '\t'))
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool bz_DynIO_ReadLabel(bzTextReader *reader, uint16_t *out)
{
    char line[kLineSize];
    if (!ValueLine(reader, line))
        return false;
    // A line that starts with a digit is a number label of at most 0xFFFF; any other line is a
    // name and is interned as a substance label.
    if (bz_AsciiIsDigit(line[0]))
    {
        char *end = nullptr;
        const unsigned long v = std::strtoul(line, &end, 10);
        if (v > 0xFFFF)
            return false;
        *out = static_cast<uint16_t>(v);
        return true;
    }
    const uint16_t id = bz_Substance_Intern(line);
    *out = id;
    return true;
}

// ---------------------------------------------------------------------------------------
// Shapes

int32_t bz_DynIO_WriteShape(std::string &out, const bzShape *shape, uint32_t flags)
{
    // Without BZ_DYNIO_NAMED nothing is written and 0 is returned.
    if (!(flags & BZ_DYNIO_NAMED))
        return 0;
    const size_t start = out.size();
    if (!shape)
    {
        // A null shape is written as the marker "(no_form)", while a null form below is written as
        // "(no_shape)".
        out += "(no_form)\n";
        return static_cast<int32_t>(out.size() - start);
    }
    const char *name = bz_ShapeKind_Name(shape->kind);
    // A kind with no name, or the null kind, writes not even its name line and returns 0.
    if (!name || shape->kind == BZ_SHAPE_NULL)
        return 0;
    bz_DynIO_Append(out, "%s\n", name);
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    {
        const bzBox *box = bz_Shape_Bounds(shape);
        AppendV3(out, box->min);
        AppendV3(out, box->max);
        break;
    }
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
        // The rounded polyhedron's radius comes first, and then the case falls through to the same
        // count-and-vertex listing as the plain hull kinds.
        bz_DynIO_Append(out, "%f\n", static_cast<const bzPolyhedronShape *>(shape)->roundingRadius);
        [[fallthrough]];
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_WIRE_FRAME:
    case BZ_SHAPE_POLYGON:
    {
        const bzHull *hull = bz_Shape_Hull(shape);
        // A shape without a hull writes a count of 0 and no vertex lines.
        const int32_t count = hull ? hull->vertexCount : 0;
        bz_DynIO_Append(out, "%i\n", count);
        for (int32_t k = 0; k < count; k++)
            AppendV3(out, hull->vertices[k]);
        break;
    }
    case BZ_SHAPE_SPHERE:
    {
        const auto *s = static_cast<const bzSphereShape *>(shape);
        AppendV3(out, s->centre);
        bz_DynIO_Append(out, "%f\n", s->radius);
        break;
    }
    case BZ_SHAPE_TIC_TAC:
    {
        // A tic-tac's lines in a dynamics file are its two ends and its radius; its end flag
        // gets no line, so that the files written here keep the layout their readers expect,
        // and a shape read back takes the flag 0 of a new shape.
        const auto *t = static_cast<const bzTicTacShape *>(shape);
        AppendV3(out, t->segmentStart);
        AppendV3(out, t->segmentEnd);
        bz_DynIO_Append(out, "%f\n", t->radius);
        break;
    }
    case BZ_SHAPE_CUBOID:
    {
        // The reader stores the two corner lines as the cuboid's own corners: the same pair.
        const auto *c = static_cast<const bzCuboidShape *>(shape);
        AppendV3(out, c->localMin);
        AppendV3(out, c->localMax);
        for (int32_t r = 0; r < 4; r++)
            AppendV3(out, c->placement.row[r]);
        break;
    }
    case BZ_SHAPE_ALIGNED_HALF_SPACE:
    {
        const auto *h = static_cast<const bzHalfSpaceShape *>(shape);
        const char *word = bz_ShapeDirection_Name(h->direction);
        // A direction with no name is written as "XPlus".
        bz_DynIO_Append(out, "%s\n%f\n", word ? word : "XPlus", h->distance);
        break;
    }
    case BZ_SHAPE_HALF_SPACE:
    {
        const auto *h = static_cast<const bzHalfSpaceShape *>(shape);
        // The plane's normal and distance share one line of four values.
        bz_DynIO_Append(out, "%f,%f,%f,%f\n", h->plane.n.x, h->plane.n.y, h->plane.n.z, h->plane.d);
        break;
    }
    default: break; // CrushableCuboid: its name alone
    }
    // Counted from where this call began, so the answer is only what this shape added to a string
    // that may already hold text.
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_WriteForm(std::string &out, const bzForm *form, uint32_t flags)
{
    if (!(flags & BZ_DYNIO_NAMED))
        return 0;
    const size_t start = out.size();
    if (!form)
    {
        out += "(no_shape)\n";
        return static_cast<int32_t>(out.size() - start);
    }
    // The form's first line is its substance's name, or "unnamed_shape" when the substance has
    // none.
    const char *name = bz_Substance_NameFromId(form->substance);
    bz_DynIO_Append(out, "%s\n", name ? name : "unnamed_shape");
    // The shapes are counted in a first pass because the count line must come before the shape
    // lines.
    int32_t count = 0;
    for (const bzShape *s = form->firstShape; s; s = s->next)
        count++;
    bz_DynIO_Append(out, "%i\n", count);
    for (const bzShape *s = form->firstShape; s; s = s->next)
        bz_DynIO_WriteShape(out, s, flags);
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_ShapeTextSize(char *buffer, int32_t room, const bzForm *form, uint32_t flags)
{
    if (!(flags & BZ_DYNIO_NAMED))
        return 0;
    // The text is built whole and then copied, so the answer is the full length even when the
    // buffer is too small.
    std::string text;
    bz_DynIO_WriteForm(text, form, flags);
    return bz_DynIO_CopyOut(buffer, room, text);
}

void bz_DynIO_InstallWriters()
{
    // Both writers are installed together; bz_DynIO_RemoveWriters takes them away again.
    bz_PhysGroup_SetShapeTextWriter(bz_DynIO_ShapeTextSize);
    bzgVehicleServices.shapeText = WriteShapeForVehicle;
}

void bz_DynIO_RemoveWriters()
{
    bz_PhysGroup_SetShapeTextWriter(nullptr);
    // The vehicle hook is cleared only while it still points here, so a writer installed by other
    // code in the meantime stays.
    if (bzgVehicleServices.shapeText == WriteShapeForVehicle)
        bzgVehicleServices.shapeText = nullptr;
}

// ---------------------------------------------------------------------------------------
// Joints, springs, accelerations

int32_t bz_DynIO_ReadJoint(bzTextReader *reader, bzDynJointText *out, int32_t *present)
{
    *out = bzDynJointText{};
    *present = 0;
    // The first line is the joint's marker: "(no_joint)" ends the read with status 0 and present
    // left 0. Any other line is taken as the start of a joint, and present is then 1 even if a
    // later line fails.
    char line[kLineSize];
    if (!ValueLine(reader, line))
        return BZ_DYNIO_BAD_DATA;
    if (bz_AsciiEqualNoCase(line, "(no_joint)"))
        return 0;
    *present = 1;
    uint32_t mode = 0;
    // The mode is read as unsigned and must fit the 16-bit field.
    if (!bz_DynIO_ReadUInt(reader, &mode) || mode > 0xFFFF)
        return BZ_DYNIO_BAD_DATA;
    out->mode = static_cast<uint16_t>(mode);
    if (!bz_DynIO_ReadFloats(reader, 1, &out->textFloat))
        return BZ_DYNIO_BAD_DATA;
    // One line for each entry of the joint's fixed vector array, in array order.
    for (bzV3 &v : out->vectors)
        if (!ReadV3(reader, &v))
            return BZ_DYNIO_BAD_DATA;
    int32_t count = 0;
    // Every limit takes at least nine lines, so a count past what the text can hold is a lie.
    if (!bz_DynIO_ReadInt(reader, &count) || count < 0 || count > reader->size / 9)
        return BZ_DYNIO_BAD_DATA;
    for (int32_t k = 0; k < count; k++)
    {
        bzDynJointLimitText limit;
        if (!bz_DynIO_ReadInt(reader, &limit.kind) ||
            !bz_DynIO_ReadFloats(reader, 1, &limit.first) ||
            !bz_DynIO_ReadFloats(reader, 1, &limit.second) || !ReadV3(reader, &limit.vector1) ||
            !ReadV3(reader, &limit.vector2) || !bz_DynIO_ReadFloats(reader, 1, &limit.textFloat) ||
            !ReadHandler(reader, &limit.handler) || !ReadV3(reader, &limit.vector3) ||
            !ReadV3(reader, &limit.vector4))
            return BZ_DYNIO_BAD_DATA;
        // Each limit goes in at the front, so the limits end up in reverse text order, and a
        // write-then-read round trip reverses them.
        out->limits.insert(out->limits.begin(), std::move(limit));
    }
    // The line after the limits must be one of two words. One of them brings two handler, vector
    // and threshold groups; the other, "(no_...)", brings none. Any other line is bad data.
    if (!ValueLine(reader, line))
        return BZ_DYNIO_BAD_DATA;
    if (bz_AsciiEqualNoCase(line, "weakness"))
    {
        out->hasWeakness = true;
        for (int32_t k = 0; k < 2; k++)
            if (!ReadHandler(reader, &out->weaknessHandler[k]) ||
                !ReadV3(reader, &out->weaknessVector[k]) ||
                !bz_DynIO_ReadFloats(reader, 1, &out->weaknessThreshold[k]))
                return BZ_DYNIO_BAD_DATA;
    }
    else if (!bz_AsciiEqualNoCase(line, "(no_weakness)"))
        return BZ_DYNIO_BAD_DATA;
    return 0;
}

int32_t bz_DynIO_WriteJoint(std::string &out, const bzDynJointText *joint)
{
    const size_t start = out.size();
    if (!joint)
    {
        out += "(no_joint)\n";
        return static_cast<int32_t>(out.size() - start);
    }
    // The lines follow the order bz_DynIO_ReadJoint expects, starting with the word "joint" as the
    // marker.
    bz_DynIO_Append(out, "joint\n%u\n%f\n", joint->mode, joint->textFloat);
    for (const bzV3 &v : joint->vectors)
        AppendV3(out, v);
    // The count line tells the reader how many limit groups follow.
    bz_DynIO_Append(out, "%i\n", static_cast<int32_t>(joint->limits.size()));
    for (const bzDynJointLimitText &l : joint->limits)
    {
        bz_DynIO_Append(out, "%i\n%f\n%f\n", l.kind, l.first, l.second);
        AppendV3(out, l.vector1);
        AppendV3(out, l.vector2);
        bz_DynIO_Append(out, "%f\n%s\n", l.textFloat, HandlerText(l.handler));
        AppendV3(out, l.vector3);
        AppendV3(out, l.vector4);
    }
    if (!joint->hasWeakness)
        out += "(no_weakness)\n";
    else
    {
        out += "weakness\n";
        for (int32_t k = 0; k < 2; k++)
        {
            bz_DynIO_Append(out, "%s\n", HandlerText(joint->weaknessHandler[k]));
            AppendV3(out, joint->weaknessVector[k]);
            bz_DynIO_Append(out, "%f\n", joint->weaknessThreshold[k]);
        }
    }
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_ReadAxisSpring(bzTextReader *reader, bzLump *lump)
{
    float strength = 0.0f;
    bzV3 axis{};
    // Both values are read even when no spring hook is set, so the reader moves past them either
    // way; a missing hook still gives status 0.
    if (!bz_DynIO_ReadFloats(reader, 1, &strength) || !ReadV3(reader, &axis))
        return BZ_DYNIO_BAD_DATA;
    if (gServices.createAxisSpring)
        gServices.createAxisSpring(lump, strength, &axis);
    return 0;
}

int32_t bz_DynIO_ReadAngularDamper(bzTextReader *reader, bzLump *lump)
{
    float value = 0.0f;
    if (!bz_DynIO_ReadFloats(reader, 1, &value))
        return BZ_DYNIO_BAD_DATA;
    if (gServices.createAngularDamper)
        gServices.createAngularDamper(lump, value);
    return 0;
}

int32_t bz_DynIO_WriteSpringText(std::string &out, const bzDynSpringText *spring)
{
    const size_t start = out.size();
    // An axis spring writes its key, strength and axis lines, an angular damper its key and value;
    // any other kind writes nothing. Each key is followed by a blank line.
    if (spring->kind == BZ_DYNSPRING_AXIS)
    {
        bz_DynIO_Append(out, "<%s>\n%f\n", kKeys[BZ_DYNKEY_AXIS_SPRING], spring->value);
        bz_DynIO_Append(out, "%f,%f,%f\n\n", spring->axis.x, spring->axis.y, spring->axis.z);
    }
    else if (spring->kind == BZ_DYNSPRING_ANGULAR_DAMPER)
        bz_DynIO_Append(out, "<%s>\n%f\n\n", kKeys[BZ_DYNKEY_ANGULAR_DAMPER], spring->value);
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_WriteAccelerationText(std::string &out, bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
        return 0;
    const size_t start = out.size();
    for (const bzPhysContactLink *link = body->contactList; link; link = link->next)
    {
        // The body's three special contacts and links without a record are left out; of the rest,
        // only linear and angular acceleration contacts are written.
        if (link == body->specialContacts[0] || link == body->specialContacts[1] ||
            link == body->specialContacts[2] || !link->record)
            continue;
        const bzPhysContact *r = link->record;
        const char *key = r->kind == BZ_CONTACT_ACCELERATION ? kKeys[BZ_DYNKEY_LINEAR_ACCELERATION]
                          : r->kind == BZ_CONTACT_ANGULAR_ACCEL
                              ? kKeys[BZ_DYNKEY_ANGULAR_ACCELERATION]
                              : nullptr;
        if (key)
            bz_DynIO_Append(out, "<%s>\n%g,%g,%g\n\n", key, r->vector.x, r->vector.y, r->vector.z);
    }
    return static_cast<int32_t>(out.size() - start);
}

// ---------------------------------------------------------------------------------------
// The section

int32_t bz_DynIO_IsDynamicsKey(const char *line)
{
    char key[BZ_DYNIO_KEY_MAX + 1];
    // Used by ForeignKeys to tell a section's own keys from keys other code put there.
    return KeyWord(line, key) && KeyIndex(key) >= 0 ? 1 : 0;
}

bzDynElement *bz_DynIO_ReadObject(bzTextReader *reader, bzLump *lump)
{
    if (!reader || !lump)
        return nullptr;
    // -1 marks a mass not yet read; the distribution default is 0.5 unless the section gives one.
    float mass = -1.0f;
    float distribution = 0.5f;
    bzV3 centre{};
    bzV3 moments{};
    bzForm *form = nullptr;
    uint32_t substance = BZ_SUBSTANCE_DEFAULT;
    uint32_t groups = 0;
    uint32_t ignores = 0;
    bool inMedium = true;
    // Set for every recognised key, even when its value line then fails to parse; massRead is the
    // only record of a parse that succeeded.
    bool given[BZ_DYNKEY_COUNT] = {};
    bool massRead = false; // a "mass" line that parsed
    // Text positions just after the key lines that can only be read once the body exists; -1 means
    // the key was absent. A later key of the same kind replaces an earlier one.
    int32_t remembered[BZ_DYNKEY_COUNT];
    for (int32_t &r : remembered)
        r = -1;
    // The body goes on this lump unless a "lump_name" key names another one inside its tree.
    bzLump *target = lump;

    while (bz_Script_NextKey(reader))
    {
        const int32_t before = bz_Text_GetPos(reader);
        const char *line = bz_Text_ReadLine(reader);
        if (bz_Text_GetPos(reader) <= before)
        {
            // A line too long for the line buffer: no key, and the search moves past it.
            bz_Text_NextLine(reader, 0);
            if (bz_Text_GetPos(reader) <= before)
                bz_Text_SetPos(reader, before + 1);
            continue;
        }
        char key[BZ_DYNIO_KEY_MAX + 1];
        // Lines that are not keys, and unknown keys, are passed over, so keys belonging to other
        // code do not stop the read.
        const int32_t k = KeyWord(line, key) ? KeyIndex(key) : -1;
        if (k < 0)
            continue;
        given[k] = true;
        switch (k)
        {
        case BZ_DYNKEY_LUMP_NAME:
        {
            char name[kLineSize];
            // A name that cannot be read or found in the lump's tree ends the whole read with
            // null, and the form read so far is freed.
            target = ValueLine(reader, name) ? FindNamed(lump, name) : nullptr;
            if (!target)
            {
                bz_Form_Free(form);
                return nullptr;
            }
            break;
        }
        // The values go through the dynamics' own readers, which leave a key line that stands
        // where a value should for the next key (bz_DynIO_ReadValue says why not the text's).
        case BZ_DYNKEY_MASS:
            if (bz_DynIO_ReadFloats(reader, 1, &mass))
                massRead = true;
            break;
        case BZ_DYNKEY_DISTRIBUTION: bz_DynIO_ReadFloats(reader, 1, &distribution); break;
        case BZ_DYNKEY_MOMENTS: ReadV3(reader, &moments); break;
        case BZ_DYNKEY_CENTRE_OF_MASS: ReadV3(reader, &centre); break;
        case BZ_DYNKEY_SHAPE:
            // A later "shape" key replaces the form of an earlier one, whose form is freed first.
            bz_Form_Free(form);
            form = nullptr;
            bz_DynIO_ReadShapeRef(reader, &form, BZ_DYNIO_NAMED);
            break;
        case BZ_DYNKEY_INF_MASS:
        // Either key keeps the body out of the default medium below.
        case BZ_DYNKEY_IGNORE_GRAVITY: inMedium = false; break;
        case BZ_DYNKEY_GROUP:
        {
            int32_t n = 0;
            if (bz_DynIO_ReadInt(reader, &n))
                groups |= 1u << (static_cast<uint32_t>(n) & 31u);
            break;
        }
        case BZ_DYNKEY_IGNORE_GROUP:
        {
            uint32_t n = 0;
            // Ignored groups gather the same way, and their complement becomes the collides-with
            // mask below.
            if (bz_DynIO_ReadUInt(reader, &n))
                ignores |= 1u << (n & 31u);
            break;
        }
        case BZ_DYNKEY_SUBSTANCE:
        {
            int32_t n = 0;
            if (bz_DynIO_ReadInt(reader, &n))
                substance = static_cast<uint32_t>(n);
            break;
        }
        case BZ_DYNKEY_WORLD_JOINT:
        case BZ_DYNKEY_CHILD_JOINT:
        case BZ_DYNKEY_AXIS_SPRING:
        case BZ_DYNKEY_ANGULAR_DAMPER:
        case BZ_DYNKEY_ANGULAR_ACCELERATION:
        // Only the position is kept here; the value is read after the body is made.
        case BZ_DYNKEY_LINEAR_ACCELERATION: remembered[k] = bz_Text_GetPos(reader); break;
        default: break; // flags, and "density"
        }
    }
    // A lump that already has a body is left as it is, and the form read is freed.
    if (bz_Mech_Body(target))
    {
        bz_Form_Free(form);
        return nullptr;
    }
    if (!form)
        form = FallbackForm(target);
    const char *name = bz_Lump_GetName(target);
    // With no mass key, "solid" gives a mass of 1000; without "solid" an error is reported but the
    // read goes on, and the mass comes from the density below.
    if (!given[BZ_DYNKEY_MASS])
    {
        if (given[BZ_DYNKEY_SOLID])
            mass = 1000.0f;
        else
        {
            bz_SetErrorOrigin("bz_DynIO", 0, __LINE__);
            bz_ReportError("Dynamics object has no mass", "%s", name ? name : "");
        }
    }
    // With no centre key, the centre is the middle of the first shape's bounds: min (0,0,0) and
    // max (2,4,6) give (1,2,3).
    if (!given[BZ_DYNKEY_CENTRE_OF_MASS] && form && form->firstShape)
        if (const bzBox *box = bz_Shape_Bounds(form->firstShape))
            centre = bzV3{{{(box->min.x + box->max.x) * 0.5f, (box->min.y + box->max.y) * 0.5f,
                            (box->min.z + box->max.z) * 0.5f}}};
    // There are four cases. A mass line that parsed keeps its value, and "solid" without any mass
    // key keeps 1000. No mass key without "solid", or a mass line that failed to parse, takes the
    // mass from the density.
    if (!massRead && !(given[BZ_DYNKEY_SOLID] && !given[BZ_DYNKEY_MASS]))
    {
        // No mass: the mass follows from the substance's density over the form (a body of no
        // mass at all would be refused by the physics). A "mass" key whose line did not parse
        // leaves the mass at its "from the density" default as well, with or without "solid":
        // handed on as -1 it would be refused and the body left with no mass.
        BZDSubstance properties{};
        bz_Substance_GetProperties(substance, &properties);
        mass = form ? bz_Dyn_MassFromDensity(form, properties.density, distribution) : 0.0f;
        // A density mass that is not positive, or is infinite or NaN (NaN fails mass > 0), becomes
        // 1.
        if (!(mass > 0.0f) || !std::isfinite(mass))
            mass = 1.0f;
    }
    // When the body cannot be made, the form is still this function's to free; after success the
    // body holds it.
    if (!bz_Dyn_CreateObjectForLump(target, substance, mass, distribution, form))
    {
        bz_Form_Free(form);
        return nullptr;
    }
    BZDObject *body = bz_Mech_Body(target);
    // The flag makes the form the body's own, to go when the body goes.
    body->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    bzDynSlot *slot = SlotOf(target);
    // Set through the slot, so the checked attribute path applies the centre.
    bz_DynCtl_SetAttributeChecked(slot, BZ_MECH_CENTRE_OF_MASS, &centre);
    // The body is made from the centre of mass: the box moments the creation gave were taken
    // about the centre the body had before this one, so they are taken again about this one
    // (under the creation's own rule: a distribution and a mass that are not 0). Moments the
    // section gives are set below.
    if (!given[BZ_DYNKEY_MOMENTS] && distribution != 0.0f && body->mass != 0.0f)
    {
        const bzV3 spread{{{distribution, distribution, distribution}}};
        bz_Dyn_SetBoxInertia(target, &spread);
    }

    if (given[BZ_DYNKEY_SOLID])
    {
        // The cache is cleared and none is made: a solid body ignores the world's faces, so a
        // cache would never be filled. The owner word given is 0, not 1: resetting the cache
        // with any other owner makes a cache for a body that has none.
        bz_DynCollision_SetParameterBit(BZ_COLL_CACHE_OWNER, target, 0);
        bz_DynCollision_SetParameterBit(BZ_COLL_INFINITE_INERTIA, target, 1);
        bz_DynCollision_SetParameterBit(BZ_COLL_INFINITE_MASS, target, 1);
        bz_DynCollision_SetParameterBit(BZ_COLL_IGNORE_WORLD, target, 1);
    }
    // Moments from the section are set last, so they override the box moments taken again above.
    if (given[BZ_DYNKEY_MOMENTS])
        bz_DynCtl_SetAttributeChecked(slot, BZ_MECH_MOMENTS, &moments);
    // These keys set their flags whether or not "solid" already set them.
    if (given[BZ_DYNKEY_INF_MASS])
        bz_DynCollision_SetParameterBit(BZ_COLL_INFINITE_MASS, target, 1);
    if (given[BZ_DYNKEY_INF_MI])
        bz_DynCollision_SetParameterBit(BZ_COLL_INFINITE_INERTIA, target, 1);
    if (given[BZ_DYNKEY_IGNORE_WORLD])
        bz_DynCollision_SetParameterBit(BZ_COLL_IGNORE_WORLD, target, 1);
    if (given[BZ_DYNKEY_DOUBLE_OMEGA_LIMIT])
        body->physicsFlags |= BZ_PHYS_DOUBLE_OMEGA_LIMIT;
    // The group bits are always written, so a section with no "group" key leaves the body in no
    // group.
    bz_DynCollision_SetParameterBit(BZ_COLL_GROUPS, target, groups);
    // With no "ignore_group" key, ~0 lets the body collide with every group.
    bz_DynCollision_SetParameterBit(BZ_COLL_COLLIDES_WITH, target, ~ignores);
    if (inMedium && gServices.placeInDefaultMedium)
        gServices.placeInDefaultMedium(target);

    // The position the scan reached is saved and restored at the end, so the caller's text
    // position is as if the remembered keys were never revisited.
    const int32_t saved = bz_Text_GetPos(reader);
    int32_t status = 0;
    // The world joint is read before the child joint. The first status that is not 0 skips every
    // later joint, spring and acceleration, and makes the answer null while the body already made
    // stays on the lump.
    for (int32_t k : {BZ_DYNKEY_WORLD_JOINT, BZ_DYNKEY_CHILD_JOINT})
    {
        if (status || remembered[k] < 0)
            continue;
        bz_Text_SetPos(reader, remembered[k]);
        bzDynJointText joint;
        int32_t present = 0;
        status = bz_DynIO_ReadJoint(reader, &joint, &present);
        if (!status && present && gServices.setJoint)
            status = gServices.setJoint(target, k == BZ_DYNKEY_WORLD_JOINT, &joint);
    }
    if (!status && remembered[BZ_DYNKEY_AXIS_SPRING] >= 0)
    {
        bz_Text_SetPos(reader, remembered[BZ_DYNKEY_AXIS_SPRING]);
        // The spring and damper statuses are not kept, so a bad value there does not fail the
        // read.
        bz_DynIO_ReadAxisSpring(reader, target);
    }
    if (!status && remembered[BZ_DYNKEY_ANGULAR_DAMPER] >= 0)
    {
        bz_Text_SetPos(reader, remembered[BZ_DYNKEY_ANGULAR_DAMPER]);
        bz_DynIO_ReadAngularDamper(reader, target);
    }
    for (int32_t k : {BZ_DYNKEY_LINEAR_ACCELERATION, BZ_DYNKEY_ANGULAR_ACCELERATION})
    {
        if (status || remembered[k] < 0)
            continue;
        bz_Text_SetPos(reader, remembered[k]);
        bzV3 v{};
        // An acceleration whose vector line fails to parse is passed over, and the others are
        // still added.
        if (!ReadV3(reader, &v))
            continue;
        if (k == BZ_DYNKEY_LINEAR_ACCELERATION)
            bz_Body_AddAccelerationContact(body, &v, 0.0f, 0);
        else
            bz_Body_AddAngularAccelerationContact(body, &v, 0.0f, 0);
    }
    bz_Text_SetPos(reader, saved);
    // On success the answer is the lump's dynamics element, which the body creation filled.
    return status ? nullptr : static_cast<bzDynElement *>(target->dynamicsElement);
}

std::string bz_DynIO_DynamicsSectionText(bzLump *lump, int32_t header)
{
    std::string out;
    // A null lump, or one without a body, gives the empty string.
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return out;
    if (header)
        out += "[DYNAMICS]\n\n";
    const char *name = bz_Lump_GetName(lump);
    bz_DynIO_Append(out, "<%s>\n%s\n\n", kKeys[BZ_DYNKEY_LUMP_NAME], name ? name : "");
    const uint32_t f = body->physicsFlags;
    const uint32_t solid =
        BZ_COLL_FLAG_INF_INERTIA | BZ_COLL_FLAG_INF_MASS | BZ_COLL_FLAG_IGNORE_WORLD;
    // When all three bits are set, they are written as the single "solid" key, which the reader
    // turns back into all three.
    if ((f & solid) == solid)
        bz_DynIO_Append(out, "<%s>\n\n", kKeys[BZ_DYNKEY_SOLID]);
    else
    {
        if (f & BZ_COLL_FLAG_INF_INERTIA)
            bz_DynIO_Append(out, "<%s>\n\n", kKeys[BZ_DYNKEY_INF_MI]);
        if (f & BZ_COLL_FLAG_INF_MASS)
            bz_DynIO_Append(out, "<%s>\n\n", kKeys[BZ_DYNKEY_INF_MASS]);
        if (f & BZ_COLL_FLAG_IGNORE_WORLD)
            bz_DynIO_Append(out, "<%s>\n\n", kKeys[BZ_DYNKEY_IGNORE_WORLD]);
    }
    // The mass is always written, so the reader keeps it instead of taking it from the density.
    bz_DynIO_Append(out, "<%s>\n%f\n\n", kKeys[BZ_DYNKEY_MASS], body->mass);
    const bzV3 &m = body->principalMoments;
    bz_DynIO_Append(out, "<%s>\n%f,%f,%f\n\n", kKeys[BZ_DYNKEY_MOMENTS], m.x, m.y, m.z);
    const bzV3 &c = body->centreOfMass;
    bz_DynIO_Append(out, "<%s>\n%f,%f,%f\n\n", kKeys[BZ_DYNKEY_CENTRE_OF_MASS], c.x, c.y, c.z);
    const int32_t substance = bz_DynCtl_GetInt32(SlotOf(lump), BZ_MECH_SUBSTANCE);
    // A substance of 0 writes no key, and the reader then uses its default substance.
    if (substance)
        bz_DynIO_Append(out, "<%s>\n%d\n\n", kKeys[BZ_DYNKEY_SUBSTANCE], substance);
    bz_DynIO_Append(out, "<%s>\n", kKeys[BZ_DYNKEY_SHAPE]);
    // The form text follows the "shape" key in the layout bz_DynIO_ReadShapeRef reads.
    bz_DynIO_WriteForm(out, body->form, BZ_DYNIO_NAMED);
    out += "\n";
    // One "group" key for each set bit, as the reader adds a bit for each key.
    for (int32_t bit = 0; bit < 32; bit++)
        if (body->groupMask & (1u << bit))
            bz_DynIO_Append(out, "<%s>\n%d\n\n", kKeys[BZ_DYNKEY_GROUP], bit);
    // A mask with every bit set writes no "ignore_group" keys.
    if (body->ignoreMask != 0xFFFFFFFFu)
        for (int32_t bit = 0; bit < 32; bit++)
            if (body->ignoreMask & (1u << bit))
                bz_DynIO_Append(out, "<%s>\n%d\n\n", kKeys[BZ_DYNKEY_IGNORE_GROUP], bit);
    if (f & BZ_PHYS_DOUBLE_OMEGA_LIMIT)
        bz_DynIO_Append(out, "<%s>\n\n", kKeys[BZ_DYNKEY_DOUBLE_OMEGA_LIMIT]);
    if (gServices.getJoint)
        for (int32_t world : {1, 0})
        {
            bzDynJointText joint;
            if (gServices.getJoint(lump, world, &joint))
            {
                bz_DynIO_Append(out, "<%s>\n",
                                kKeys[world ? BZ_DYNKEY_WORLD_JOINT : BZ_DYNKEY_CHILD_JOINT]);
                bz_DynIO_WriteJoint(out, &joint);
                out += "\n";
            }
        }
    if (gServices.getSprings)
    {
        // However many the body holds: counted first, then taken all at once.
        std::vector<bzDynSpringText> springs(
            static_cast<size_t>(std::max(gServices.getSprings(lump, nullptr, 0), 0)));
        const int32_t n =
            gServices.getSprings(lump, springs.data(), static_cast<int32_t>(springs.size()));
        // Bounded both by what the hook reports and by the room taken, should the two counts
        // differ.
        for (int32_t k = 0; k < n && k < static_cast<int32_t>(springs.size()); k++)
            bz_DynIO_WriteSpringText(out, &springs[static_cast<size_t>(k)]);
    }
    // "ignore_gravity" is written only when it carries something: a body with infinite mass is
    // already kept out of the medium by its "inf_mass" key.
    if (!body->mech.mediumParameters && !(f & BZ_COLL_FLAG_INF_MASS))
        bz_DynIO_Append(out, "<%s>\n", kKeys[BZ_DYNKEY_IGNORE_GRAVITY]);
    bz_DynIO_WriteAccelerationText(out, lump);
    return out;
}

int32_t bz_DynIO_WriteDynamicsSection(char *buffer, int32_t room, bzLump *lump, int32_t header)
{
    // The section text is built whole, and its full length is returned even when the buffer cut it
    // short.
    return bz_DynIO_CopyOut(buffer, room, bz_DynIO_DynamicsSectionText(lump, header));
}

// ---------------------------------------------------------------------------------------
// Rewriting a text buffer

namespace
{
// A "[DYNAMICS]" section of the text: where its header starts and where the section ends.
struct SectionSpan
{
    // Offset of the start of the header's line, leading blanks included.
    int32_t from;
    // Offset of the start of the next header line of any kind, or the end of the text.
    int32_t to;
};

bool IsDynamicsHeader(const char *text, int32_t at, int32_t size)
{
    static const char kHeader[] = "[DYNAMICS]";
    const int32_t n = static_cast<int32_t>(sizeof kHeader - 1);
    // A case-insensitive compare of the header's length, bounded by the text's size, so a header
    // near the end cannot read past it.
    return at + n <= size && bz_StrCompareNoCase(text + at, kHeader, n) == 0;
}

// Every "[DYNAMICS]" section, headers at line starts, each ending at the next header line.
std::vector<SectionSpan> DynamicsSections(const char *text, int32_t size)
{
    // The text is scanned line by line. A line whose first non-blank character is '[' closes the
    // section open so far, and opens a new one only when it is a dynamics header. In
    // "[DYNAMICS]\nx\n[B]\n" the span runs from 0 to the start of "[B]".
    std::vector<SectionSpan> spans;
    int32_t open = -1;
    for (int32_t at = 0; at < size;)
    {
        int32_t p = at;
        while (p < size && (text[p] == ' ' || text[p] == '\t'))
            p++;
        if (p < size && text[p] == '[')
        {
            if (open >= 0)
                spans.push_back({open, at});
            open = IsDynamicsHeader(text, p, size) ? at : -1;
        }
        const char *nl = static_cast<const char *>(std::memchr(text + at, '\n', size - at));
        // A last line without a newline ends the scan at size.
        at = nl ? static_cast<int32_t>(nl - text) + 1 : size;
    }
    if (open >= 0)
        spans.push_back({open, size});
    return spans;
}

// The value line after the section's "lump_name" key, or "" without one.
std::string SectionLumpName(const char *text, const SectionSpan &s)
{
    // The header line itself is scanned too, but it is never a key, so the first "lump_name" key
    // line decides.
    int32_t at = s.from;
    while (at < s.to)
    {
        const char *nl = static_cast<const char *>(std::memchr(text + at, '\n', s.to - at));
        const int32_t end = nl ? static_cast<int32_t>(nl - text) : s.to;
        std::string line(text + at, static_cast<size_t>(end - at));
        at = end + 1;
        char key[BZ_DYNIO_KEY_MAX + 1];
        size_t lead = line.find_first_not_of(" \t");
        if (lead == std::string::npos || !KeyWord(line.c_str() + lead, key) ||
            KeyIndex(key) != BZ_DYNKEY_LUMP_NAME)
            continue;
        // The value is the next line that is not blank, with its trailing CR and blanks and its
        // leading blanks removed; a key with no such line gives "".
        while (at < s.to)
        {
            const char *nl2 = static_cast<const char *>(std::memchr(text + at, '\n', s.to - at));
            const int32_t end2 = nl2 ? static_cast<int32_t>(nl2 - text) : s.to;
            std::string value(text + at, static_cast<size_t>(end2 - at));
            at = end2 + 1;
            while (!value.empty() &&
                   (value.back() == '\r' || value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
            const size_t first = value.find_first_not_of(" \t");
            if (first != std::string::npos)
                return value.substr(first);
        }
        return std::string();
    }
    return std::string();
}

// The keys of the section that are not dynamics keys, with their value lines.
std::string ForeignKeys(const char *text, const SectionSpan &s)
{
    std::string kept;
    bool keeping = false;
    // The first line of the span is the header and is never kept.
    bool header = true;
    for (int32_t at = s.from; at < s.to;)
    {
        const char *nl = static_cast<const char *>(std::memchr(text + at, '\n', s.to - at));
        const int32_t end = nl ? static_cast<int32_t>(nl - text) + 1 : s.to;
        std::string line(text + at, static_cast<size_t>(end - at));
        at = end;
        if (header)
        {
            header = false; // the "[DYNAMICS]" line itself
            continue;
        }
        const size_t lead = line.find_first_not_of(" \t");
        if (lead != std::string::npos && line[lead] == '<')
            keeping = !bz_DynIO_IsDynamicsKey(line.c_str() + lead);
        if (keeping)
        {
            kept += line;
            // A last line without a newline gets one, so the next text appended starts on its own
            // line.
            if (kept.back() != '\n')
                kept += '\n';
        }
    }
    return kept;
}
} // namespace

int32_t bz_DynIO_UpdateDynamicsText(bzTextReader *reader, bzLump *root)
{
    if (!reader || !reader->text)
        return 0;
    // Work is done on a copy; the reader's text is replaced only once, at the end.
    std::string text(reinterpret_cast<const char *>(reader->text),
                     static_cast<size_t>(reader->size));
    // The new sections gather in a string that grows as needed rather than in a fixed 32 KB
    // area: a large tree's text would otherwise overrun the area or be cut short, dropping the
    // bodies past the cut from the saved file. Rewriting is a save-time step, not a per-step
    // one, so taking its room from the heap costs nothing where it matters.
    std::string output;
    // Lumps are taken in pre-order, and each lump with a body appends its new section.
    for (bzLump *lump = root; lump; lump = bz_Lump_NextPreOrder(lump, root))
    {
        if (!bz_Mech_Body(lump))
            continue;
        output += bz_DynIO_DynamicsSectionText(lump, 1);
        const char *name = bz_Lump_GetName(lump);
        // The spans are found again for every lump, because each erase shifts the offsets of
        // everything after it.
        for (const SectionSpan &s :
             DynamicsSections(text.data(), static_cast<int32_t>(text.size())))
        {
            // The first old section naming the lump is matched; a lump without a name matches a
            // section without a "lump_name" value.
            if (SectionLumpName(text.data(), s) != (name ? name : ""))
                continue;
            // The old section's foreign keys follow the new section, and the old one is cut from
            // the copy.
            output += ForeignKeys(text.data(), s);
            text.erase(static_cast<size_t>(s.from), static_cast<size_t>(s.to - s.from));
            break;
        }
    }
    // Sections naming no lump with a body are all removed, starting from the back so the offsets
    // of earlier spans stay valid.
    std::vector<SectionSpan> rest =
        DynamicsSections(text.data(), static_cast<int32_t>(text.size()));
    for (auto it = rest.rbegin(); it != rest.rend(); ++it)
        text.erase(static_cast<size_t>(it->from), static_cast<size_t>(it->to - it->from));
    // The new sections go at the end of the text, after one newline.
    text += "\n";
    text += output;
    // The whole text is replaced; a failed replace answers BZ_ERROR_NO_MEMORY.
    if (!bz_Text_Replace(reader, 0, reader->size, text.data(), static_cast<int32_t>(text.size())))
        return BZ_ERROR_NO_MEMORY;
    // Reading starts again from the top of the new text, and the text is marked as changed.
    reader->position = 0;
    reader->changed = 1;
    return 0;
}
