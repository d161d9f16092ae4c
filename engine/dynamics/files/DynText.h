// The dynamics text: the keyed "[DYNAMICS]" section that turns a lump into a body (its name,
// mass properties, collision shape, collision flags and groups, joints, springs, dampers and
// constant accelerations), the shape text and the joint text embedded in it, and the rewriting
// of every "[DYNAMICS]" section of an editable text buffer for a lump tree.
//
// Key words (case ignored; a key word has at most 31 characters, a longer one is no key):
//   lump_name mass density moments distribution centre_of_mass shape inf_mass inf_mi
//   ignore_world solid double_omega_limit group ignore_group child_joint world_joint
//   axis_spring angular_damper substance angular_acceleration linear_acceleration
//   ignore_gravity
// "density" is a key of the section but nothing is read from it or written for it;
// "distribution" is read but never written.
//
// Joints, springs and dampers belong to the joint code and the default medium to the media
// code: this module reads and writes their texts as plain records (bzDynJointText,
// bzDynSpringText) and hands them over, and asks for them, through the joint and medium
// services below, which those modules install. Without a service a joint, spring or damper key
// is read and checked but nothing is made, and a body is placed in no medium.
#pragma once

#include "maths/Types.h"

#include <cstdint>
#include <string>
#include <vector>

struct bzDynElement;
struct bzForm;
struct bzLump;
struct bzShape;
struct bzTextReader;

// Status of a text that cannot be read ("dynamics: Bad read/write data").
constexpr int32_t BZ_DYNIO_BAD_DATA = 145;
// A key word's most characters.
constexpr int32_t BZ_DYNIO_KEY_MAX = 31;

// The 22 key words in table order.
enum : int32_t
{
    BZ_DYNKEY_LUMP_NAME = 0,
    BZ_DYNKEY_MASS,
    BZ_DYNKEY_DENSITY,
    BZ_DYNKEY_MOMENTS,
    BZ_DYNKEY_DISTRIBUTION,
    BZ_DYNKEY_CENTRE_OF_MASS,
    BZ_DYNKEY_SHAPE,
    BZ_DYNKEY_INF_MASS,
    BZ_DYNKEY_INF_MI,
    BZ_DYNKEY_IGNORE_WORLD,
    BZ_DYNKEY_SOLID,
    BZ_DYNKEY_DOUBLE_OMEGA_LIMIT,
    BZ_DYNKEY_GROUP,
    BZ_DYNKEY_IGNORE_GROUP,
    BZ_DYNKEY_CHILD_JOINT,
    BZ_DYNKEY_WORLD_JOINT,
    BZ_DYNKEY_AXIS_SPRING,
    BZ_DYNKEY_ANGULAR_DAMPER,
    BZ_DYNKEY_SUBSTANCE,
    BZ_DYNKEY_ANGULAR_ACCELERATION,
    BZ_DYNKEY_LINEAR_ACCELERATION,
    BZ_DYNKEY_IGNORE_GRAVITY,
    BZ_DYNKEY_COUNT,
};
// The key word of a table index, null outside the table.
const char *bz_DynIO_KeyName(int32_t key);

// One limit of a joint text: kind, two values, two vectors, its float, its handler's name (""
// for none, written "(null)"), two more vectors.
struct bzDynJointLimitText
{
    int32_t kind = 0;
    float first = 0.0f;
    float second = 0.0f;
    bzV3 vector1{};
    bzV3 vector2{};
    float textFloat = 0.0f;
    std::string handler;
    bzV3 vector3{};
    bzV3 vector4{};
};

// A joint text: the mode word (linear mode in the low byte, angular mode in the high byte),
// its float, eight vectors (pivot in A's frame, pivot in B's frame, two constrained
// directions, two constrained axes, the hinge axis in B's frame, the free direction), the
// limits in list order (the reader puts each limit read at the head, so a text's limits come
// back reversed), and the weakness: two handlers (names, "" for none), vectors and thresholds.
struct bzDynJointText
{
    uint16_t mode = 0;
    float textFloat = 0.0f;
    bzV3 vectors[8]{};
    std::vector<bzDynJointLimitText> limits;
    bool hasWeakness = false;
    std::string weaknessHandler[2];
    bzV3 weaknessVector[2]{};
    float weaknessThreshold[2]{};
};

// A spring or damper of a body's spring list with no second body: kind 1 an axis spring
// (strength, axis), kind 5 an angular damper (value); other kinds write nothing.
struct bzDynSpringText
{
    int32_t kind = 0;
    float value = 0.0f;
    bzV3 axis{};
};
enum : int32_t
{
    BZ_DYNSPRING_AXIS = 1,
    BZ_DYNSPRING_ANGULAR_DAMPER = 5,
};

// What the joint and media code lend the text. Every entry may be null.
struct bzDynIOServices
{
    // Makes the joint on the lump's body (world: its world joint, else its joint to its
    // parent); 0, or a status that ends the section reader with null.
    int32_t (*setJoint)(bzLump *lump, int32_t world, const bzDynJointText *joint);
    // 1 and the joint's text when the body has that joint, else 0.
    int32_t (*getJoint)(bzLump *lump, int32_t world, bzDynJointText *out);
    void (*createAxisSpring)(bzLump *lump, float strength, const bzV3 *axis);
    void (*createAngularDamper)(bzLump *lump, float value);
    // The body's springs and dampers without a second body, in list order: fills at most max
    // (none with a null out) and returns how many there are.
    int32_t (*getSprings)(bzLump *lump, bzDynSpringText *out, int32_t max);
    // Links the body to the mechanics' medium volume tree and places it in the default medium.
    void (*placeInDefaultMedium)(bzLump *lump);
};
// Installs the table (copied); null removes it.
void bz_DynIO_SetServices(const bzDynIOServices *services);
const bzDynIOServices &bz_DynIO_GetServices();

// Reads the "[DYNAMICS]" section the reader stands in and makes the body of the lump it names
// (the given lump, or the first lump of that name in its child subtrees); the new body's
// dynamics element, or null when no lump is given or named, the lump has a body already, or a
// joint text cannot be read (the body then stays made). A section without "mass" or "solid" is
// reported ("Dynamics object has no mass", origin "bz_DynIO"); its body takes the mass of the
// substance's density over its form (1 when that is not positive), not -1, which the physics
// would refuse, leaving the body with no mass.
bzDynElement *bz_DynIO_ReadObject(bzTextReader *reader, bzLump *lump);
// Writes the section of a lump that has a body, "[DYNAMICS]\n\n" first when header is set, as
// much as fits in room characters (a terminating 0 included when it fits); the characters the
// whole section needs, 0 for a lump without body.
int32_t bz_DynIO_WriteDynamicsSection(char *buffer, int32_t room, bzLump *lump, int32_t header);
// The whole section as a string.
std::string bz_DynIO_DynamicsSectionText(bzLump *lump, int32_t header);
// Rewrites the "[DYNAMICS]" sections of the reader's text for the tree: every lump with a body
// gets a new section (keeping the keys of its old section, found by "lump_name", that are not
// dynamics keys), every other "[DYNAMICS]" section goes, and the new sections are appended at
// the end after a line feed. The reader is marked changed. 0, or 14 when memory runs out
// (the text then unchanged).
int32_t bz_DynIO_UpdateDynamicsText(bzTextReader *reader, bzLump *root);
// 1 when the line's key word is one of the 22.
int32_t bz_DynIO_IsDynamicsKey(const char *line);

// The shape text. bz_DynIO_ReadShapeRef and bz_DynIO_ReadShape (physics/ShapeText.h) read
// it; these write it. With bit 0 of flags (BZ_DYNIO_NAMED) the form's substance name (or
// "unnamed_shape"), the shape count and each shape are written, at most room characters (a
// terminating 0 included when it fits); the characters the whole text needs. Without the bit
// nothing is written and the result is 0. A null form writes "(no_shape)".
int32_t bz_DynIO_ShapeTextSize(char *buffer, int32_t room, const bzForm *form, uint32_t flags);
// One shape: its kind name and its lines; kinds 1 to 11 only. A null shape writes
// "(no_form)". Appends to out; the characters appended.
int32_t bz_DynIO_WriteShape(std::string &out, const bzShape *shape, uint32_t flags);
// The form text appended to out (the named text as above).
int32_t bz_DynIO_WriteForm(std::string &out, const bzForm *form, uint32_t flags);

// The joint text. Reading: "(no_joint)" gives *present 0; any other marker line a joint. 0, or
// 145 when a value line cannot be read (out then holds what was read so far).
int32_t bz_DynIO_ReadJoint(bzTextReader *reader, bzDynJointText *out, int32_t *present);
// Appends the joint text ("(no_joint)\n" for null).
int32_t bz_DynIO_WriteJoint(std::string &out, const bzDynJointText *joint);
// Reads an "axis_spring" (strength line, axis line) or "angular_damper" value and creates it
// through the services; 0, or 145 when a line cannot be read.
int32_t bz_DynIO_ReadAxisSpring(bzTextReader *reader, bzLump *lump);
int32_t bz_DynIO_ReadAngularDamper(bzTextReader *reader, bzLump *lump);
int32_t bz_DynIO_WriteSpringText(std::string &out, const bzDynSpringText *spring);
// The linear and angular constant accelerations of the lump's body.
int32_t bz_DynIO_WriteAccelerationText(std::string &out, bzLump *lump);

// Installs the shape text writer in the physics' collision-group dump and the vehicles'
// writer; the dynamics start-up calls it. Remove takes them out.
void bz_DynIO_InstallWriters();
void bz_DynIO_RemoveWriters();

// Reads a label line: a number ("%hu") when it begins with a digit, else a label name, added as
// a user label when unknown. false for a missing line or a number past 65535.
bool bz_DynIO_ReadLabel(bzTextReader *reader, uint16_t *out);
// Reading value lines and numbers: bz_DynIO_ReadValue and bz_DynIO_ReadFloats, with the shape
// text (physics).
// Appends "%f,%f,%f\n".
void bz_DynIO_AppendV3(std::string &out, const bzV3 &v);
// The first token of the next value line as an unsigned decimal number ("%u"), or as a signed
// number read as "%i" reads one (decimal, "0x" hexadecimal, a leading 0 octal).
bool bz_DynIO_ReadUInt(bzTextReader *reader, uint32_t *out);
bool bz_DynIO_ReadInt(bzTextReader *reader, int32_t *out);
// Appends printf-formatted text to out.
void bz_DynIO_Append(std::string &out, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Copies text into buffer (at most room characters, a 0 after them when it fits); the length.
int32_t bz_DynIO_CopyOut(char *buffer, int32_t room, const std::string &text);
