#include "dynamics/files/DynRecordFile.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Ascii.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "dynamics/objects/DynPools.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/objects/Medium.h"
#include "dynamics/mechanics/Mechanics.h"
#include "files/File.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "text/Text.h"

#include <cstring>
#include <new>

namespace
{
const char *const kSections[BZ_BZD_TYPE_COUNT] = {
    "BZDForm",          "BZDShape",  "BZDVolume", "BZDVolumeTree", "BZDSubstance",
    "BZDSubstancePair", "BZDObject", "BZDJoint",  "BZDPool",       "BZDTemplate"};
const int32_t kWriteOrder[] = {BZ_BZD_SHAPE,       BZ_BZD_FORM,   BZ_BZD_VOLUME,
                               BZ_BZD_VOLUME_TREE, BZ_BZD_OBJECT, BZ_BZD_SUBSTANCE,
                               BZ_BZD_JOINT,       BZ_BZD_POOL,   BZ_BZD_TEMPLATE};
constexpr int32_t kLineSize = BZ_TEXT_LINE_SIZE;

bzDynRecordServices gRecordServices = {};
// The pool the sets' list nodes come from, made on first use (0 until then).
int32_t gNodePool;
// Set by a shut-down that found nodes still held: the pool goes with the last of them.
bool gNodePoolClosing;

bool ValueLine(bzTextReader *reader, char (&line)[kLineSize])
{
    return bz_DynIO_ReadValue(reader, line, kLineSize);
}

bool ReadV3(bzTextReader *reader, bzV3 *v)
{
    return bz_DynIO_ReadFloats(reader, 3, v->v);
}

void AppendV3(std::string &out, const bzV3 &v)
{
    bz_DynIO_AppendV3(out, v);
}

void AppendLabel(std::string &out, uint16_t label, const char *unnamed)
{
    const char *name = bz_Substance_NameFromId(label);
    bz_DynIO_Append(out, "%s\n", name ? name : unnamed);
}

// One lump made by the reader: it goes with the set's contents.
void FreeMadeLump(bzLump *lump)
{
    if (!lump)
        return;
    if (bz_Mech_Body(lump))
        bz_Mech_DestroyElement(lump, 1);
    bz_Lump_Destroy(lump);
}

// ---------------------------------------------------------------------------------------
// Section readers: 0 and the record, or a status.

// A volume and its children; the volume from the heap, or a child allocation of parent (put at
// the head of its children). Null on failure, all of it freed.
int32_t ReadVolume(bzTextReader *reader, int32_t depth, bzDynVolume *parent, bzDynVolume **out)
{
    *out = nullptr;
    if (depth > BZ_BZD_MAX_VOLUME_DEPTH)
        return BZ_DYNIO_BAD_DATA;
    char line[kLineSize];
    uint16_t label = 0;
    uint32_t flags = 0;
    if (!bz_DynIO_ReadLabel(reader, &label) || !bz_DynIO_ReadUInt(reader, &flags))
        return BZ_DYNIO_BAD_DATA;
    // The user value: a text of under 256 characters with flag bit 3, else a number.
    char text[256] = {};
    uint32_t number = 0;
    bool good;
    if (flags & BZ_BZD_VOLUME_TEXT_VALUE)
    {
        good = ValueLine(reader, line) && std::strlen(line) < sizeof text;
        // Markers are read in any letter case, as every marker of the dynamics text is.
        if (good && !bz_AsciiEqualNoCase(line, "null"))
            std::strcpy(text, line);
    }
    else
        good = bz_DynIO_ReadUInt(reader, &number);
    bzM34 matrix{};
    for (bzV3 &row : matrix.row)
        good = good && ReadV3(reader, &row);
    bzForm *form = nullptr;
    if (good)
    {
        if (!ValueLine(reader, line))
            good = false;
        else if (!bz_AsciiEqualNoCase(line, "(no_shape)"))
        {
            bz_Text_UnreadLine(reader);
            bz_DynIO_ReadShapeRef(reader, &form, BZ_DYNIO_NAMED);
            good = form != nullptr;
        }
    }
    int32_t count = 0;
    if (!good || !bz_DynIO_ReadInt(reader, &count) || count < 0 || count > reader->size / 8)
    {
        bz_Form_Free(form);
        return BZ_DYNIO_BAD_DATA;
    }
    bzDynVolume *volume = bz_DynVolume_New(nullptr, &matrix, parent);
    char *kept =
        text[0] && volume ? static_cast<char *>(bz_MemAlloc(std::strlen(text) + 1, 0)) : nullptr;
    if (!volume || (text[0] && !kept))
    {
        bz_Form_Free(form);
        if (volume && !parent)
            bz_DynVolume_Free(volume);
        return BZ_ERROR_NO_MEMORY;
    }
    volume->label = label;
    // Only the low 16 bits are the file's: the rest are the volume's own book-keeping (a file
    // claiming the child-block bit would leave its volume never freed).
    volume->flags |= flags & 0xFFFFu;
    if (form)
    {
        bz_Form_CalcBounds(form, 1);
        volume->form = form;
        bz_MemChild_Add(volume, form);
    }
    if (kept)
    {
        std::strcpy(kept, text);
        bz_MemChild_Add(volume, kept);
        volume->user = reinterpret_cast<uintptr_t>(kept);
    }
    else
        volume->user = number;
    if (parent)
        bz_DynVolume_AddChild(parent, volume);
    for (int32_t k = 0; k < count; k++)
    {
        bzDynVolume *child = nullptr;
        if (const int32_t status = ReadVolume(reader, depth + 1, volume, &child))
        {
            if (!parent)
                bz_DynVolume_Free(volume);
            return status;
        }
    }
    *out = volume;
    return 0;
}

int32_t ReadSubstance(bzTextReader *reader, bzDynSubstanceRecord **out)
{
    *out = nullptr;
    BZDSubstance s{};
    float v[7];
    if (!bz_DynIO_ReadLabel(reader, &s.labelId))
        return BZ_DYNIO_BAD_DATA;
    for (float &f : v)
        if (!bz_DynIO_ReadFloats(reader, 1, &f))
            return BZ_DYNIO_BAD_DATA;
    s.density = v[0];
    s.staticFriction = v[1];
    s.slidingFriction = v[2];
    s.restitution = v[3];
    s.bumpHeight = v[4];
    s.bumpSpacing = v[5];
    s.bumpWeight = v[6];
    char line[kLineSize];
    float extra[4] = {};
    bool hasExtra = false;
    if (!ValueLine(reader, line))
        return BZ_DYNIO_BAD_DATA;
    if (bz_AsciiEqualNoCase(line, "extra_data"))
    {
        for (float &f : extra)
            if (!bz_DynIO_ReadFloats(reader, 1, &f))
                return BZ_DYNIO_BAD_DATA;
        hasExtra = true;
    }
    else if (!bz_AsciiEqualNoCase(line, "no_extra_data"))
        return BZ_DYNIO_BAD_DATA;
    auto *record = new (std::nothrow) bzDynSubstanceRecord;
    if (!record)
        return BZ_ERROR_NO_MEMORY;
    record->slot = bz_Substance_Register(&s);
    if (record->slot == BZ_SUBSTANCE_DEFAULT)
    {
        delete record;
        return BZ_ERROR_NO_MEMORY;
    }
    if (hasExtra)
    {
        auto *block =
            static_cast<float *>(bz_Substance_AllocExtraData(record->slot, 5 * sizeof(float)));
        if (!block)
        {
            bz_Substance_Unregister(record->slot);
            delete record;
            return BZ_ERROR_NO_MEMORY;
        }
        std::memcpy(block, extra, sizeof extra);
        block[4] = 0.0f;
    }
    *out = record;
    return 0;
}

// An object: its lump (searched in the tree, or made), mass properties, form and joints.
int32_t ReadObject(bzTextReader *reader, bzLump *tree, bzLump **out, uint32_t *made)
{
    *out = nullptr;
    *made = 0;
    char name[kLineSize];
    float mass = 0.0f, density = 0.0f;
    bzV3 centre{}, moments{};
    if (!ValueLine(reader, name) || !bz_DynIO_ReadFloats(reader, 1, &mass) ||
        !bz_DynIO_ReadFloats(reader, 1, &density) || !ReadV3(reader, &centre) ||
        !ReadV3(reader, &moments))
        return BZ_DYNIO_BAD_DATA;
    char line[kLineSize];
    bzForm *form = nullptr;
    if (!ValueLine(reader, line))
        return BZ_DYNIO_BAD_DATA;
    if (!bz_AsciiEqualNoCase(line, "(no_shape)"))
    {
        bz_Text_UnreadLine(reader);
        bz_DynIO_ReadShapeRef(reader, &form, BZ_DYNIO_NAMED);
        if (!form)
            return BZ_DYNIO_BAD_DATA;
    }
    bzDynJointText joints[2];
    int32_t present[2] = {};
    for (int32_t k = 0; k < 2; k++)
        if (bz_DynIO_ReadJoint(reader, &joints[k], &present[k]))
        {
            bz_Form_Free(form);
            return BZ_DYNIO_BAD_DATA;
        }
    const char *lumpName = std::strcmp(name, "(unnamed_object)") == 0 ? "" : name;
    bzLump *lump = nullptr;
    if (tree)
    {
        lump = reinterpret_cast<bzLump *>(
            bz_Lump_Walk(tree, bz_Lump_MatchName, const_cast<char *>(lumpName)));
        if (!lump)
        {
            bz_ReportError("bzd_IO.c", "Can't find lump %s", lumpName);
            bz_Form_Free(form);
            return BZ_DYNIO_BAD_DATA;
        }
    }
    else
    {
        lump = bz_Lump_Create(0, lumpName);
        if (!lump)
        {
            bz_Form_Free(form);
            return BZ_ERROR_NO_MEMORY;
        }
        *made = 1;
    }
    BZDObject *body = bz_Mech_Body(lump);
    if (!body)
    {
        if (!bz_Mech_CreateBody(lump, nullptr, form))
        {
            bz_Form_Free(form);
            if (*made)
                bz_Lump_Destroy(lump);
            return BZ_ERROR_NO_MEMORY;
        }
        body = bz_Mech_Body(lump);
    }
    else
    {
        if (body->mech.sharingBits & BZ_MECH_OWNS_FORM)
            bz_Form_Free(body->form);
        body->form = form;
    }
    body->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    if (bz_Phys_IsValidMass(mass) && bz_Phys_IsValidMass(moments.x) &&
        bz_Phys_IsValidMass(moments.y) && bz_Phys_IsValidMass(moments.z))
        bz_Body_SetMassProperties(body, mass, density, &centre, &moments, body->substance);
    // What the physics would refuse is kept as the file says, for the writer.
    body->mass = mass;
    body->density = density;
    body->centreOfMass = centre;
    body->principalMoments = moments;
    // The joint to the parent comes first in the text, then the world joint. The joint to the
    // parent is made whether or not the body hangs under a parent yet (its attach keeps it). A
    // joint that cannot be made fails the section, as the "[DYNAMICS]" reader fails: an object
    // filed without the joint its text gives would be a different object. A lump the reader made
    // goes with it; a lump of the tree keeps the body, as that reader keeps its object.
    for (int32_t k = 0; k < 2; k++)
        if (present[k] && bz_DynIO_GetServices().setJoint)
            if (const int32_t status = bz_DynIO_GetServices().setJoint(lump, k, &joints[k]))
            {
                if (*made)
                    FreeMadeLump(lump);
                *made = 0;
                return status;
            }
    *out = lump;
    return 0;
}
// The registered substance whose label, or the built-in row whose name, is the name; -1 for
// none.
int32_t SubstanceNamed(const char *name, size_t length)
{
    char wanted[kLineSize];
    if (length == 0 || length >= sizeof wanted)
        return -1;
    std::memcpy(wanted, name, length);
    wanted[length] = 0;
    for (uint32_t slot = 0; slot < BZ_SUBSTANCE_SLOTS; slot++)
        if (bz_Substance_IsRegistered(slot))
            if (const char *label = bz_Substance_NameFromId(bz_Substance_GetLabelId(slot));
                label && bz_StrCompareNoCase(label, wanted) == 0)
                return static_cast<int32_t>(slot);
    const uint32_t row = bz_Substance_FindByName(wanted);
    if (row != BZ_SUBSTANCE_DEFAULT ||
        bz_StrCompareNoCase(bz_Substance_BuiltInRows()[0].name, wanted) == 0)
        return static_cast<int32_t>(row);
    return -1;
}

// Enters a pair row whose label names two substances ("First+Second") in the pair table; 0, or
// the table's code when it is full.
int32_t EnterPair(bzDynSubstancePairText *pair)
{
    const char *name = bz_Substance_NameFromId(pair->label);
    const char *plus = name ? std::strchr(name, '+') : nullptr;
    if (!plus)
        return 0;
    const int32_t first = SubstanceNamed(name, static_cast<size_t>(plus - name));
    const int32_t second = SubstanceNamed(plus + 1, std::strlen(plus + 1));
    if (first < 0 || second < 0)
        return 0;
    const float *v = pair->values;
    BZDSubstancePair values{};
    values.density = v[0];
    values.staticFriction = v[1];
    values.slidingFriction = v[2];
    values.restitution = v[3];
    values.restitutionUnbounded = v[4] != 0.0f ? 1u : 0u;
    values.bumpHeight = v[5];
    values.bumpSpacing = v[6];
    const int32_t status =
        bz_SubstancePair_Set(static_cast<uint32_t>(first), static_cast<uint32_t>(second), &values);
    if (status != 0)
        return status;
    pair->first = static_cast<uint32_t>(first);
    pair->second = static_cast<uint32_t>(second);
    pair->entered = 1;
    return 0;
}

struct Reading
{
    bzTextReader *reader;
    bzLump *tree;
    bzDynRecordSet *set;
    bzDynRecordCallback callback;
    uint32_t treesWanted; // tree sections begun
};

// Reads the section of the type and files its record; 0 or a status.
int32_t ReadSection(Reading &r, int32_t type)
{
    bzTextReader *reader = r.reader;
    void *record = nullptr;
    uint32_t owned = 1;
    int32_t status = 0;
    switch (type)
    {
    case BZ_BZD_SHAPE:
    {
        bzShape *shape = nullptr;
        bz_DynIO_ReadShape(reader, &shape, BZ_DYNIO_NAMED, nullptr);
        if (shape && bz_Shape_Prepare(shape) == BZ_ERROR_PARAMETER_OUT_OF_RANGE)
        {
            bz_Shape_Free(shape);
            shape = nullptr;
        }
        record = shape;
        break;
    }
    case BZ_BZD_FORM:
    {
        bzForm *form = nullptr;
        bz_DynIO_ReadShapeRef(reader, &form, BZ_DYNIO_NAMED);
        record = form;
        break;
    }
    case BZ_BZD_VOLUME:
    {
        bzDynVolume *volume = nullptr;
        status = ReadVolume(reader, 0, nullptr, &volume);
        record = volume;
        break;
    }
    case BZ_BZD_VOLUME_TREE:
    {
        r.treesWanted++;
        uint16_t label = 0;
        bzDynVolume *root = nullptr;
        if (!bz_DynIO_ReadLabel(reader, &label))
            return BZ_DYNIO_BAD_DATA;
        if ((status = ReadVolume(reader, 0, nullptr, &root)) != 0)
            return status;
        // The first free slot, inactive, with no period and no callbacks; the tree is given to
        // every volume of it.
        record = bz_DynVolumeTree_Create(root, 0, 0.0f, nullptr, nullptr, nullptr, label);
        if (!record)
        {
            bz_DynVolume_Free(root);
            return BZ_ERROR_NO_MEMORY;
        }
        break;
    }
    case BZ_BZD_SUBSTANCE:
    {
        bzDynSubstanceRecord *s = nullptr;
        status = ReadSubstance(reader, &s);
        record = s;
        break;
    }
    case BZ_BZD_SUBSTANCE_PAIR:
    {
        auto *pair = new (std::nothrow) bzDynSubstancePairText;
        if (!pair)
            return BZ_ERROR_NO_MEMORY;
        bool good = bz_DynIO_ReadLabel(reader, &pair->label);
        for (float &f : pair->values)
            good = good && bz_DynIO_ReadFloats(reader, 1, &f);
        if (good)
            status = EnterPair(pair);
        if (good && status == 0)
            record = pair;
        else
        {
            delete pair;
            status = good ? status : BZ_DYNIO_BAD_DATA;
        }
        break;
    }
    case BZ_BZD_OBJECT:
    {
        bzLump *lump = nullptr;
        status = ReadObject(reader, r.tree, &lump, &owned);
        record = lump;
        break;
    }
    case BZ_BZD_JOINT:
    {
        auto *joint = new (std::nothrow) bzDynJointText;
        if (!joint)
            return BZ_ERROR_NO_MEMORY;
        int32_t present = 0;
        status = bz_DynIO_ReadJoint(reader, joint, &present);
        if (status || !present)
            delete joint;
        else
            record = joint;
        break;
    }
    case BZ_BZD_POOL:
    {
        uint16_t label = 0;
        bzLump *object = nullptr;
        uint32_t made = 0, capacity = 0, userValue = 0;
        if (!bz_DynIO_ReadLabel(reader, &label))
            status = BZ_DYNIO_BAD_DATA;
        else
            status = ReadObject(reader, r.tree, &object, &made);
        if (!status &&
            (!bz_DynIO_ReadUInt(reader, &capacity) || !bz_DynIO_ReadUInt(reader, &userValue)))
            status = BZ_BZD_MISSING_NUMBER;
        auto *pool = status ? nullptr : new (std::nothrow) bzDynPoolRecord;
        if (!status && !pool)
            status = BZ_ERROR_NO_MEMORY;
        if (!status)
        {
            bzgLastError = 0;
            const int32_t number = bz_DynPool_Create(object, capacity, 0, userValue, 0);
            if (!bz_DynPool_Get(static_cast<uint32_t>(number)))
                status = number ? number : (bzgLastError ? bzgLastError : BZ_ERROR_NO_MEMORY);
            else
            {
                pool->number = static_cast<uint32_t>(number);
                BZDPool *live = bz_DynPool_Get(pool->number);
                live->label = label;
                live->ownsTemplate = made ? 1 : 0;
                record = pool;
            }
        }
        if (status)
        {
            if (made)
                FreeMadeLump(object);
            delete pool;
        }
        break;
    }
    case BZ_BZD_TEMPLATE:
    {
        auto *t = new (std::nothrow) bzDynTemplateText;
        if (!t)
            return BZ_ERROR_NO_MEMORY;
        uint32_t made = 0;
        status = ReadObject(reader, r.tree, &t->object, &made);
        if (!status && !bz_DynIO_ReadLabel(reader, &t->pool))
            status = BZ_BZD_MISSING_NUMBER;
        for (uint32_t &w : t->words)
            if (!status && !bz_DynIO_ReadUInt(reader, &w))
                status = BZ_BZD_MISSING_NUMBER;
        if (status)
        {
            if (made)
                FreeMadeLump(t->object);
            delete t;
        }
        else
        {
            t->ownsObject = made;
            record = t;
        }
        break;
    }
    default: return BZ_DYNIO_BAD_DATA;
    }
    if (status)
        return status;
    if (!record)
        return BZ_DYNIO_BAD_DATA;
    bzDynRecordNode *node = bz_DynIO_FileRecord(record, type, r.set);
    if (!node)
        return BZ_ERROR_NO_MEMORY;
    node->owned = owned;
    if (r.callback)
        r.callback(type, node);
    return 0;
}

void FreeRecord(int32_t type, void *record)
{
    switch (type)
    {
    case BZ_BZD_SHAPE: bz_Shape_Free(static_cast<bzShape *>(record)); break;
    case BZ_BZD_FORM: bz_Form_Free(static_cast<bzForm *>(record)); break;
    case BZ_BZD_VOLUME: bz_DynVolume_Free(static_cast<bzDynVolume *>(record)); break;
    case BZ_BZD_VOLUME_TREE:
        bz_DynVolumeTree_Destroy(static_cast<bzDynVolumeTree *>(record));
        break;
    case BZ_BZD_SUBSTANCE:
    {
        auto *s = static_cast<bzDynSubstanceRecord *>(record);
        bz_Substance_Unregister(s->slot);
        delete s;
        break;
    }
    case BZ_BZD_SUBSTANCE_PAIR:
    {
        auto *pair = static_cast<bzDynSubstancePairText *>(record);
        if (pair->entered)
            bz_SubstancePair_Remove(pair->first, pair->second);
        delete pair;
        break;
    }
    case BZ_BZD_OBJECT: FreeMadeLump(static_cast<bzLump *>(record)); break;
    case BZ_BZD_JOINT: delete static_cast<bzDynJointText *>(record); break;
    case BZ_BZD_POOL:
    {
        auto *p = static_cast<bzDynPoolRecord *>(record);
        bz_DynPool_Destroy(p->number);
        delete p;
        break;
    }
    case BZ_BZD_TEMPLATE:
    {
        auto *t = static_cast<bzDynTemplateText *>(record);
        if (t->ownsObject)
            FreeMadeLump(t->object);
        delete t;
        break;
    }
    default: break;
    }
}
} // namespace

const char *bz_DynIO_SectionName(int32_t type)
{
    return type >= 1 && type <= BZ_BZD_TYPE_COUNT ? kSections[type - 1] : nullptr;
}

void bz_DynIO_SetRecordServices(const bzDynRecordServices *services)
{
    gRecordServices = services ? *services : bzDynRecordServices{};
}

bzDynRecordNode *bz_DynIO_FileRecord(void *record, int32_t type, bzDynRecordSet *set)
{
    if (!set || type < 1 || type > BZ_BZD_TYPE_COUNT)
        return nullptr;
    if (!gNodePool)
        gNodePool = bz_Pool_Create(sizeof(bzDynRecordNode), 64, 1, 0);
    auto *node = gNodePool ? static_cast<bzDynRecordNode *>(bz_Pool_Alloc(gNodePool, 0)) : nullptr;
    if (!node)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    gNodePoolClosing = false; // in use again: kept for the next shut-down
    *node = bzDynRecordNode{record, set->lists[type - 1], 0};
    set->lists[type - 1] = node;
    set->counts[type - 1]++;
    return node;
}

namespace
{
void DestroyNodePool()
{
    if (gNodePool)
        bz_Pool_Destroy(gNodePool);
    gNodePool = 0;
    gNodePoolClosing = false;
}
} // namespace

int32_t bz_DynIO_Shutdown()
{
    // A set still alive holds nodes of the pool: destroying it now would leave that set's lists
    // pointing into freed memory. The pool goes instead when the last such set is freed, and
    // the caller is told it was kept.
    if (gNodePool && bz_Pool_GetUsed(gNodePool) > 0)
    {
        gNodePoolClosing = true;
        return BZ_ERROR_POOLED_OBJECT_FOUND;
    }
    DestroyNodePool();
    return 0;
}

intptr_t bz_DynIO_FileObject(bzLump *lump, void *set)
{
    if (bz_Mech_Body(lump))
        bz_DynIO_FileRecord(lump, BZ_BZD_OBJECT, static_cast<bzDynRecordSet *>(set));
    return 0;
}

void bz_DynIO_FreeRecordSet(bzDynRecordSet *set, int32_t freeContents, int32_t freeSet)
{
    if (!set)
        return;
    for (int32_t t = 0; t < BZ_BZD_TYPE_COUNT; t++)
    {
        for (bzDynRecordNode *node = set->lists[t]; node;)
        {
            bzDynRecordNode *next = node->next;
            // The contents that go are the records the reader made, of every type (a form or
            // volume it made would otherwise be lost to everyone). Records a caller filed stay
            // the caller's, substances, pairs, pools and templates among them: a set gathers
            // them to write them out, and the caller's live pool, registered substance or its
            // own template record (not one the set allocated) is still in the caller's use.
            if (freeContents && node->owned)
                FreeRecord(t + 1, node->record);
            bz_Pool_FreeElement(gNodePool, node);
            node = next;
        }
        set->lists[t] = nullptr;
        set->counts[t] = 0;
    }
    if (gNodePoolClosing && bz_Pool_GetUsed(gNodePool) == 0)
        DestroyNodePool(); // the shut-down's, put off until this last set went
    if (freeSet)
        delete set;
}

namespace
{
// The reading of bz_DynIO_ReadBZD; the tree sections begun in *treesWanted.
int32_t ReadSet(bzTextReader *reader, bzDynRecordSet **out, bzLump *tree,
                bzDynRecordCallback callback, uint32_t *treesWanted)
{
    *out = nullptr;
    *treesWanted = 0;
    auto *set = new (std::nothrow) bzDynRecordSet{};
    if (!set)
        return BZ_ERROR_NO_MEMORY;
    Reading r{reader, tree, set, callback, 0};
    while (reader && bz_Text_NextSection(reader))
    {
        const int32_t before = bz_Text_GetPos(reader);
        char header[kLineSize];
        const char *line = bz_Text_ReadLine(reader);
        if (bz_Text_GetPos(reader) <= before)
            break; // a header line longer than any name: nothing more can be read
        std::strncpy(header, line ? line : "", kLineSize - 1);
        header[kLineSize - 1] = 0;
        // "[%[a-zA-Z0-9_]": the name runs while letters, digits and underscores do.
        size_t n = 0;
        while (bz_AsciiIsAlnum(header[1 + n]) || header[1 + n] == '_')
            n++;
        if (header[0] != '[' || n == 0)
            break;
        header[1 + n] = 0;
        int32_t type = 0;
        for (int32_t t = 0; t < BZ_BZD_TYPE_COUNT && !type; t++)
            if (bz_StrCompareNoCase(header + 1, kSections[t]) == 0)
                type = t + 1;
        if (!type)
            continue;
        if (const int32_t status = ReadSection(r, type))
        {
            *treesWanted = r.treesWanted;
            bz_DynIO_FreeRecordSet(set, 1, 1);
            return status;
        }
    }
    *treesWanted = r.treesWanted;
    *out = set;
    return 0;
}
} // namespace

int32_t bz_DynIO_ReadBZD(bzTextReader *reader, bzDynRecordSet **out, bzLump *tree, uint32_t,
                         bzDynRecordCallback callback)
{
    uint32_t trees = 0;
    return ReadSet(reader, out, tree, callback, &trees);
}

int32_t bz_DynIO_LoadBZD(const char *name, bzDynRecordSet **out, bzDynRecordCallback callback)
{
    *out = nullptr;
    bzTextReader *reader = bz_Script_Load(name);
    if (!reader)
        return BZ_BZD_CANNOT_OPEN;
    // The trees read must fit the slots free before the reading: each takes one as it is read.
    const int32_t free = gRecordServices.freeTreeSlots ? gRecordServices.freeTreeSlots()
                                                       : bz_DynVolumeTree_FreeSlots();
    bzDynRecordSet *set = nullptr;
    uint32_t trees = 0;
    const int32_t status = ReadSet(reader, &set, nullptr, callback, &trees);
    bz_Text_Close(reader);
    if (status == BZ_ERROR_NO_MEMORY && static_cast<int32_t>(trees) > free)
        return BZ_BZD_TOO_FEW_TREE_SLOTS;
    if (status)
        return status;
    if (free < static_cast<int32_t>(set->counts[BZ_BZD_VOLUME_TREE - 1]))
    {
        bz_DynIO_FreeRecordSet(set, 1, 1);
        return BZ_BZD_TOO_FEW_TREE_SLOTS;
    }
    *out = set;
    return 0;
}

bzDynRecordSet *bz_DynIO_LoadBZDSet(const char *name)
{
    bzDynRecordSet *set = nullptr;
    bz_DynIO_LoadBZD(name, &set, nullptr);
    return set;
}

// ---------------------------------------------------------------------------------------
// Writing

int32_t bz_DynIO_WriteVolume(std::string &out, const bzDynVolume *volume)
{
    const size_t start = out.size();
    if (!volume)
    {
        out += "(no_volume)\n";
        return static_cast<int32_t>(out.size() - start);
    }
    AppendLabel(out, volume->label, "unnamed_volume");
    bz_DynIO_Append(out, "%u\n", volume->flags & 0xFFFFu);
    if (volume->flags & BZ_BZD_VOLUME_TEXT_VALUE)
    {
        const auto *text = reinterpret_cast<const char *>(volume->user);
        bz_DynIO_Append(out, "%s\n", text ? text : "null");
    }
    else
        bz_DynIO_Append(out, "%u\n", static_cast<uint32_t>(volume->user));
    for (const bzV3 &row : volume->matrix.row)
        AppendV3(out, row);
    bz_DynIO_WriteForm(out, volume->form, BZ_DYNIO_NAMED);
    int32_t count = 0;
    for (const bzDynVolume *c = volume->firstChild; c; c = c->next)
        count++;
    bz_DynIO_Append(out, "%i\n", count);
    for (const bzDynVolume *c = volume->firstChild; c; c = c->next)
        bz_DynIO_WriteVolume(out, c);
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_WriteVolumeTree(std::string &out, const bzDynVolumeTree *tree)
{
    const size_t start = out.size();
    AppendLabel(out, tree ? tree->label : 0, "unnamed_volume_tree");
    bz_DynIO_WriteVolume(out, tree ? tree->root : nullptr);
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_WriteVolumeTrees(const char *name)
{
    bzFileHandle *file = name ? bz_FileOpen(name, "wb") : nullptr;
    if (!file)
        return BZ_BZD_CANNOT_OPEN;
    std::string text;
    for (bzDynVolumeTree *t = bz_DynVolumeTree_First(); t; t = bz_DynVolumeTree_Next(t))
    {
        if (t == bz_Medium_Tree())
            continue;
        bz_DynIO_Append(text, "\n[%s]\n", kSections[BZ_BZD_VOLUME_TREE - 1]);
        bz_DynIO_WriteVolumeTree(text, t);
    }
    bz_FileWrite(file, text.data(), text.size());
    bz_FileClose(file);
    return 0;
}

int32_t bz_DynIO_WriteObject(std::string &out, bzLump *lump)
{
    const size_t start = out.size();
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    const char *name = lump ? bz_Lump_GetName(lump) : nullptr;
    bz_DynIO_Append(out, "%s\n", name && *name ? name : "(unnamed_object)");
    bz_DynIO_Append(out, "%f\n%f\n", body ? body->mass : 0.0f, body ? body->density : 0.0f);
    AppendV3(out, body ? body->centreOfMass : bzV3{});
    AppendV3(out, body ? body->principalMoments : bzV3{});
    bz_DynIO_WriteForm(out, body ? body->form : nullptr, BZ_DYNIO_NAMED);
    for (int32_t world = 0; world < 2; world++)
    {
        bzDynJointText joint;
        const bool has = body && bz_DynIO_GetServices().getJoint &&
                         bz_DynIO_GetServices().getJoint(lump, world, &joint);
        bz_DynIO_WriteJoint(out, has ? &joint : nullptr);
    }
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_WriteSubstance(std::string &out, uint32_t slot)
{
    const size_t start = out.size();
    BZDSubstance s{};
    bz_Substance_GetProperties(slot, &s);
    AppendLabel(out, bz_Substance_GetLabelId(slot), "unnamed_substance");
    const float v[7] = {s.density,    s.staticFriction, s.slidingFriction, s.restitution,
                        s.bumpHeight, s.bumpSpacing,    s.bumpWeight};
    for (float f : v)
        bz_DynIO_Append(out, "%f\n", f);
    if (const auto *extra = static_cast<const float *>(bz_Substance_GetExtraData(slot)))
        bz_DynIO_Append(out, "extra_data\n%f\n%f\n%f\n%f\n", extra[0], extra[1], extra[2],
                        extra[3]);
    else
        out += "no_extra_data\n";
    return static_cast<int32_t>(out.size() - start);
}

int32_t bz_DynIO_WritePool(std::string &out, uint32_t number)
{
    const BZDPool *pool = bz_DynPool_Get(number);
    if (!pool)
        return BZ_DYNIO_BAD_DATA;
    AppendLabel(out, pool->label, "unnamed_pool");
    bz_DynIO_WriteObject(out, pool->templateLump);
    bz_DynIO_Append(out, "%u\n%u\n", pool->capacity, pool->userValue);
    return 0;
}

int32_t bz_DynIO_WriteTemplate(std::string &out, const bzDynTemplateText *record)
{
    // The pool reference is the pool's label, as the reader reads it, not a pool number: taken
    // as a number, a template read from a file would be written back naming whichever pool
    // (1 to 50) happened to have that number. Its pool is the live pool that carries the label;
    // as for a pool record, none gives 145 and nothing is written.
    uint32_t pool = 0;
    for (uint32_t n = bz_DynPool_First(); record && n && !pool; n = bz_DynPool_Next(n))
        if (const BZDPool *live = bz_DynPool_Get(n); live && live->label == record->pool)
            pool = n;
    if (!pool)
        return BZ_DYNIO_BAD_DATA;
    bz_DynIO_WriteObject(out, record->object);
    AppendLabel(out, bz_DynPool_Get(pool)->label, "unnamed_pool");
    bz_DynIO_Append(out, "%u\n%u\n%u\n", record->words[0], record->words[1], record->words[2]);
    return 0;
}

std::string bz_DynIO_BZDText(const bzDynRecordSet *set, uint32_t flags, int32_t *status)
{
    if (status)
        *status = 0;
    std::string out;
    if (!set)
        return out;
    // Shapes and forms are written with names and counts whatever bit 0 of the flags says: the
    // shape text without that bit is no text at all, and a "BZDForm" or "BZDShape" section
    // without its text is one no reader takes back, so the whole file written would fail to
    // load. The objects', volumes' and pools' forms are written so always.
    for (int32_t type : kWriteOrder)
        for (const bzDynRecordNode *node = set->lists[type - 1]; node; node = node->next)
        {
            bz_DynIO_Append(out, "\n[%s]\n", kSections[type - 1]);
            switch (type)
            {
            case BZ_BZD_SHAPE:
                bz_DynIO_WriteShape(out, static_cast<const bzShape *>(node->record), flags | 1);
                break;
            case BZ_BZD_FORM:
                bz_DynIO_WriteForm(out, static_cast<const bzForm *>(node->record), flags | 1);
                break;
            case BZ_BZD_VOLUME:
                bz_DynIO_WriteVolume(out, static_cast<const bzDynVolume *>(node->record));
                break;
            case BZ_BZD_VOLUME_TREE:
                bz_DynIO_WriteVolumeTree(out, static_cast<const bzDynVolumeTree *>(node->record));
                break;
            case BZ_BZD_OBJECT:
                bz_DynIO_WriteObject(out, static_cast<bzLump *>(node->record));
                break;
            case BZ_BZD_SUBSTANCE:
                bz_DynIO_WriteSubstance(
                    out, static_cast<const bzDynSubstanceRecord *>(node->record)->slot);
                break;
            case BZ_BZD_JOINT:
                bz_DynIO_WriteJoint(out, static_cast<const bzDynJointText *>(node->record));
                break;
            case BZ_BZD_POOL:
            case BZ_BZD_TEMPLATE:
            {
                std::string text;
                const int32_t refused =
                    type == BZ_BZD_POOL
                        ? bz_DynIO_WritePool(
                              text, static_cast<const bzDynPoolRecord *>(node->record)->number)
                        : bz_DynIO_WriteTemplate(
                              text, static_cast<const bzDynTemplateText *>(node->record));
                if (refused)
                {
                    // No live pool: the section is left out.
                    out.resize(out.size() - std::strlen(kSections[type - 1]) - 4);
                    if (status)
                        *status = BZ_DYNIO_BAD_DATA;
                }
                else
                    out += text;
                break;
            }
            default: break;
            }
        }
    return out;
}

int32_t bz_DynIO_WriteBZD(bzFileHandle *file, const bzDynRecordSet *set, uint32_t flags)
{
    int32_t status = 0;
    const std::string text = bz_DynIO_BZDText(set, flags, &status);
    if (file)
        bz_FileWrite(file, text.data(), text.size());
    return status;
}

void bz_DynIO_WriteObjects(bzFileHandle *file, bzLump *tree, uint32_t flags)
{
    bzDynRecordSet set{};
    bz_Lump_Walk(tree, bz_DynIO_FileObject, &set);
    bz_DynIO_WriteBZD(file, &set, flags);
    bz_DynIO_FreeRecordSet(&set, 0, 0);
}

int32_t bz_DynIO_WriteDynamicsData(const char *name)
{
    bzFileHandle *file = name ? bz_FileOpen(name, "wb") : nullptr;
    if (!file)
        return BZ_BZD_CANNOT_OPEN;
    std::string text;
    for (uint32_t slot = bz_Substance_Next(0); slot; slot = bz_Substance_Next(slot))
    {
        if (bz_Substance_IsBuiltIn(slot))
            continue;
        bz_DynIO_Append(text, "\n[%s]\n", kSections[BZ_BZD_SUBSTANCE - 1]);
        bz_DynIO_WriteSubstance(text, slot);
    }
    for (uint32_t pool = bz_DynPool_First(); pool; pool = bz_DynPool_Next(pool))
    {
        bz_DynIO_Append(text, "\n[%s]\n", kSections[BZ_BZD_POOL - 1]);
        bz_DynIO_WritePool(text, pool);
    }
    bz_FileWrite(file, text.data(), text.size());
    bz_FileClose(file);
    return 0;
}

// ---------------------------------------------------------------------------------------
// One record to a file

namespace
{
// The area a record's text is staged in before it goes to the file.
struct
{
    char area[BZ_BZD_STAGING_BYTES];
} gStaging;

// Writes a record's text through the staging area: the whole text, or nothing when it does not
// fit the area (145) or there is no file; a write that falls short is reported (146).
int32_t StageAndWrite(bzFileHandle *file, const std::string &text, int32_t status)
{
    if (status != 0)
    {
        bzgLastError = status;
        return status;
    }
    if (!file)
    {
        bzgLastError = BZ_BZD_CANNOT_OPEN;
        return BZ_BZD_CANNOT_OPEN;
    }
    if (text.size() > sizeof gStaging.area)
    {
        bzgLastError = BZ_DYNIO_BAD_DATA;
        return BZ_DYNIO_BAD_DATA;
    }
    std::memcpy(gStaging.area, text.data(), text.size());
    if (bz_FileWrite(file, gStaging.area, text.size()) != text.size())
    {
        bzgLastError = BZ_BZD_CANNOT_OPEN;
        return BZ_BZD_CANNOT_OPEN;
    }
    return 0;
}

// A record's text by its buffer writer, staged and written.
template <typename Record, typename Writer>
int32_t StageRecord(bzFileHandle *file, Record record, Writer writer)
{
    std::string text;
    writer(text, record);
    return StageAndWrite(file, text, 0);
}
} // namespace

int32_t bz_DynIO_FileWriteShape(bzFileHandle *file, const bzShape *shape)
{
    std::string text;
    // A shape of a kind with no text gives none: "dynamics: Bad read/write data".
    const int32_t written = bz_DynIO_WriteShape(text, shape, BZ_DYNIO_NAMED);
    return StageAndWrite(file, text, written > 0 ? 0 : BZ_DYNIO_BAD_DATA);
}

int32_t bz_DynIO_FileWriteForm(bzFileHandle *file, const bzForm *form)
{
    return StageRecord(file, form,
                       [](std::string &out, const bzForm *f)
                       { return bz_DynIO_WriteForm(out, f, BZ_DYNIO_NAMED); });
}

int32_t bz_DynIO_FileWriteVolume(bzFileHandle *file, const bzDynVolume *volume)
{
    return StageRecord(file, volume, bz_DynIO_WriteVolume);
}

int32_t bz_DynIO_FileWriteVolumeTree(bzFileHandle *file, const bzDynVolumeTree *tree)
{
    return StageRecord(file, tree, bz_DynIO_WriteVolumeTree);
}

int32_t bz_DynIO_FileWriteObject(bzFileHandle *file, bzLump *lump)
{
    return StageRecord(file, lump, bz_DynIO_WriteObject);
}

int32_t bz_DynIO_FileWriteSubstance(bzFileHandle *file, uint32_t slot)
{
    return StageRecord(file, slot, bz_DynIO_WriteSubstance);
}

int32_t bz_DynIO_FileWriteJoint(bzFileHandle *file, const bzDynJointText *joint)
{
    return StageRecord(file, joint, bz_DynIO_WriteJoint);
}

int32_t bz_DynIO_FileWritePool(bzFileHandle *file, uint32_t pool)
{
    std::string text;
    return StageAndWrite(file, text, bz_DynIO_WritePool(text, pool));
}

int32_t bz_DynIO_FileWriteTemplate(bzFileHandle *file, const bzDynTemplateText *record)
{
    std::string text;
    return StageAndWrite(file, text, bz_DynIO_WriteTemplate(text, record));
}
