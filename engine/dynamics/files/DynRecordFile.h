// Dynamics record files: whole files of dynamics records, each in a section of its own, read
// into a record set (one list per record type, newest first) and written from one:
//   1 "BZDForm"          one shape (kind name and its lines)            bzShape
//   2 "BZDShape"         a form (substance, count, shapes)              bzForm
//   3 "BZDVolume"        a volume with its children                     bzDynVolume
//   4 "BZDVolumeTree"    a volume tree's label and root volume, live    bzDynVolumeTree
//   5 "BZDSubstance"     a substance row, registered                    bzDynSubstanceRecord
//   6 "BZDSubstancePair" a substance pair row (read only)               bzDynSubstancePairText
//   7 "BZDObject"        a lump with its body                           bzLump
//   8 "BZDJoint"         a joint                                        bzDynJointText
//   9 "BZDPool"          a dynamic-object pool, made live               bzDynPoolRecord
//  10 "BZDTemplate"      a pool template                                bzDynTemplateText
// The shape, form, joint and object texts are those of the "[DYNAMICS]" section
// (dynamics/DynText.h). A volume is read as a volume of the volume code (dynamics/DynVolume.h)
// from the heap, its children (each put at the head of its parent's, so a round trip reverses
// them), form and user text child allocations of it; a volume tree takes the first free tree
// slot (inactive, no period, no callbacks; 14 when none is free) with its root volume. Trees and
// pools are made live, and freeing a set with its contents destroys them.
// Records are written in the type order 1, 2, 3, 4, 7, 5, 8, 9, 10 (pairs are never written),
// each as "\n[NAME]\n" and its text.
#pragma once

#include "dynamics/files/DynText.h"
#include "maths/Types.h"

#include <cstdint>
#include <string>
#include <vector>

struct bzDynVolume;
struct bzDynVolumeTree;
struct bzFileHandle;
struct bzForm;
struct bzLump;
struct bzTextReader;

enum : int32_t
{
    BZ_BZD_SHAPE = 1, // section "BZDForm": one shape
    BZ_BZD_FORM = 2,  // section "BZDShape": a form
    BZ_BZD_VOLUME = 3,
    BZ_BZD_VOLUME_TREE = 4,
    BZ_BZD_SUBSTANCE = 5,
    BZ_BZD_SUBSTANCE_PAIR = 6,
    BZ_BZD_OBJECT = 7,
    BZ_BZD_JOINT = 8,
    BZ_BZD_POOL = 9,
    BZ_BZD_TEMPLATE = 10,
    BZ_BZD_TYPE_COUNT = 10,
};

// Statuses of the record files.
enum : int32_t
{
    BZ_BZD_CANNOT_OPEN = 146,        // the file cannot be loaded or opened
    BZ_BZD_TOO_FEW_TREE_SLOTS = 170, // fewer free volume-tree slots than trees read
    BZ_BZD_MISSING_NUMBER = 178,     // a pool or template number is missing
};
// The deepest volume nesting a file may hold.
constexpr int32_t BZ_BZD_MAX_VOLUME_DEPTH = 64;
// The most volume-tree slots.
constexpr int32_t BZ_BZD_TREE_SLOTS = 32;

// The section name of a type (1 to 10), null otherwise.
const char *bz_DynIO_SectionName(int32_t type);

// A volume's text: label, flags (written: the low 16 bits; read: OR-ed into the volume's), the
// user value (with flag bit 3 a text kept as a child allocation of the volume, a null one
// written "null"; else a number), the four rows of its matrix, its form ("(no_shape)" for
// none), the number of its children and each child the same way ("(no_volume)" for a null
// volume).
constexpr uint32_t BZ_BZD_VOLUME_TEXT_VALUE = 0x8;

// A registered substance: its slot.
struct bzDynSubstanceRecord
{
    uint32_t slot = 0;
};

// A substance pair row: its label and the seven values that follow it (density, static and
// sliding friction, restitution, unbounded restitution as 0 or not, bump height and spacing).
// The label names the ordered pair of substances it is for, "First+Second", each side a
// substance by the name of its label (or a built-in row's name); such a row is entered in the
// substance pair table while the record lives. A row whose label names no two substances is
// kept, not entered.
struct bzDynSubstancePairText
{
    uint16_t label = 0;
    float values[7]{};
    uint32_t first = 0, second = 0; // the key, when entered
    int32_t entered = 0;
};

// A pool read from a file: the live pool the reader made (bz_DynPool_Create, its label set);
// its template object belongs to the pool when the reader made it.
struct bzDynPoolRecord
{
    uint32_t number = 0;
};

// A template: its object, the label of its pool and three words.
struct bzDynTemplateText
{
    bzLump *object = nullptr;
    uint16_t pool = 0;
    uint32_t words[3]{};
    uint32_t ownsObject = 0;
};

struct bzDynRecordNode
{
    void *record;
    bzDynRecordNode *next;
    uint32_t owned; // the reader made the record: it goes with the set's contents
};

struct bzDynRecordSet
{
    bzDynRecordNode *lists[BZ_BZD_TYPE_COUNT]; // index type - 1
    uint32_t counts[BZ_BZD_TYPE_COUNT];
};

// Told of each record filed by the reader.
typedef void (*bzDynRecordCallback)(int32_t type, bzDynRecordNode *node);

// What the volume code lends the record files. Entries may be null.
struct bzDynRecordServices
{
    // The free volume-tree slots now; without it the volume code's count.
    int32_t (*freeTreeSlots)();
};
void bz_DynIO_SetRecordServices(const bzDynRecordServices *services);

// Reads every section of the reader into a new set: 0 and the set in *out; 14 when the set
// cannot be had; or the status of the section that failed (the set then freed with its
// contents and *out null). A header without a name after "[" ends the read with what came
// before. Objects are searched in the lump tree when one is given (missing: the report "bzd_IO.c"
// / "Can't find lump %s" and 145), else made as new lumps.
int32_t bz_DynIO_ReadBZD(bzTextReader *reader, bzDynRecordSet **out, bzLump *tree, uint32_t flags,
                         bzDynRecordCallback callback);
// Loads the file and reads it: 0, 146 when it cannot be loaded, 170 when fewer volume-tree
// slots were free before the reading than trees were read or wanted (the set is then freed), or
// the reader's status.
int32_t bz_DynIO_LoadBZD(const char *name, bzDynRecordSet **out, bzDynRecordCallback callback);
bzDynRecordSet *bz_DynIO_LoadBZDSet(const char *name);

// Files a record at the head of its type's list; the node, or null (last-error 14).
bzDynRecordNode *bz_DynIO_FileRecord(void *record, int32_t type, bzDynRecordSet *set);
// Files the lump as an object when it has a body (a lump-walk callback: 0).
intptr_t bz_DynIO_FileObject(bzLump *lump, void *set);
// Returns every node; with freeContents the records the reader made go too (substances are
// unregistered, pair rows leave the pair table, pools are destroyed, lumps it made are freed
// with their bodies), while records a caller filed stay the caller's; with freeSet the set
// itself.
void bz_DynIO_FreeRecordSet(bzDynRecordSet *set, int32_t freeContents, int32_t freeSet);
// Destroys the pool the list nodes come from (made again on the next use); 0. While a set still
// holds nodes the pool stays, and the answer is BZ_ERROR_POOLED_OBJECT_FOUND: it is destroyed
// when the last set holding nodes is freed (unless nodes were filed again before that).
int32_t bz_DynIO_Shutdown();

// The whole set as text, and the same written to a file. Shapes and forms are written with
// names and counts whether or not flags bit 0 asks for them (without them a section could not
// be read back). The status is 0, or 145 when a pool or template record names no live pool (its
// section is left out).
std::string bz_DynIO_BZDText(const bzDynRecordSet *set, uint32_t flags, int32_t *status = nullptr);
int32_t bz_DynIO_WriteBZD(bzFileHandle *file, const bzDynRecordSet *set, uint32_t flags);
// Every lump of the tree that has a body, as object sections, to the file.
void bz_DynIO_WriteObjects(bzFileHandle *file, bzLump *tree, uint32_t flags);
// A new file (mode "wb") of every user-registered substance (the slots past the built-in
// rows) and every live pool; 0, or 146 when the file cannot be opened.
int32_t bz_DynIO_WriteDynamicsData(const char *name);
// A live pool's section text (label, template object, capacity, user value); 0, or 145 for a
// number without a live pool (nothing written).
int32_t bz_DynIO_WritePool(std::string &out, uint32_t pool);

// The per-record texts.
int32_t bz_DynIO_WriteVolume(std::string &out, const bzDynVolume *volume);
// A tree's text: its label ("unnamed_volume_tree" without a name) and its root volume.
int32_t bz_DynIO_WriteVolumeTree(std::string &out, const bzDynVolumeTree *tree);
// A new file (mode "wb") of every live volume tree but the medium tree, each as a
// "BZDVolumeTree" section; 0, or 146 when the file cannot be opened.
int32_t bz_DynIO_WriteVolumeTrees(const char *name);
int32_t bz_DynIO_WriteObject(std::string &out, bzLump *lump);
int32_t bz_DynIO_WriteSubstance(std::string &out, uint32_t slot);
// A template's text: its object, its pool's label ("unnamed_pool" without a name) and its three
// words. Its pool is the live pool that carries the record's pool label; 0, or 145 when no live
// pool carries it (nothing written).
int32_t bz_DynIO_WriteTemplate(std::string &out, const bzDynTemplateText *record);

// One record's text to a file (no section header), staged whole in an area of
// BZ_BZD_STAGING_BYTES before it is written: 0; 145 when the record's text is longer than the area
// (or for a shape of a kind that has no text, or a pool or template without a live pool), 146 when
// there is no file or the write falls short. A text refused before the write leaves the file as it
// was.
constexpr size_t BZ_BZD_STAGING_BYTES = 10000;
// The game reads its bodies from "[DYNAMICS]" sections and writes no record files, so nothing
// in the engine or the game calls bz_DynIO_FileWriteShape, bz_DynIO_FileWriteForm,
// bz_DynIO_FileWriteVolume, bz_DynIO_FileWriteVolumeTree, bz_DynIO_FileWriteObject,
// bz_DynIO_FileWriteSubstance, bz_DynIO_FileWriteJoint, bz_DynIO_FileWritePool or
// bz_DynIO_FileWriteTemplate: they are for a program that writes records one at a time (a
// whole set goes out through bz_DynIO_WriteBZD).
int32_t bz_DynIO_FileWriteShape(bzFileHandle *file, const bzShape *shape);
int32_t bz_DynIO_FileWriteForm(bzFileHandle *file, const bzForm *form);
int32_t bz_DynIO_FileWriteVolume(bzFileHandle *file, const bzDynVolume *volume);
int32_t bz_DynIO_FileWriteVolumeTree(bzFileHandle *file, const bzDynVolumeTree *tree);
int32_t bz_DynIO_FileWriteObject(bzFileHandle *file, bzLump *lump);
int32_t bz_DynIO_FileWriteSubstance(bzFileHandle *file, uint32_t slot);
int32_t bz_DynIO_FileWriteJoint(bzFileHandle *file, const bzDynJointText *joint);
int32_t bz_DynIO_FileWritePool(bzFileHandle *file, uint32_t pool);
int32_t bz_DynIO_FileWriteTemplate(bzFileHandle *file, const bzDynTemplateText *record);
