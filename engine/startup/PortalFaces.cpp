#include "startup/PortalFaces.h"

#include "collision/FaceList.h"
#include "collision/FormQuery.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "scene/Portals.h"
#include "scene/PortalFaceServices.h"

namespace
{
// A level query's list holds the faces asked for and grows by this many when a query finds
// more; a query the collision layer cannot finish (its list full) reports the list short.
constexpr int32_t kGrowFaces = 1000;

void *CreateList(int32_t capacity)
{
    return bz_DynFaceList_CreateGrowing(nullptr, capacity > 0 ? capacity : 1, kGrowFaces);
}

void FreeList(void *list)
{
    bz_DynFaceList_Free(static_cast<bzDynFaceList *>(list));
}

// The faces of lumps marked as excluded (lump flag 0x8000000) go: each is replaced by the list's
// last entry, which is looked at in its turn. The mark the calculation also reads on a lump's
// dynamics element (flag 0x400) has no bit among this controller's element flags (a byte), so
// the lump's own mark is the one read.
// The mark is read on the lump because a face entry's source is the model lump its face belongs
// to, and 0x8000000 is that lump's container flag byte 6: a container marks with it the lumps a
// room calculation leaves out. The game's level loading sets the same bit on every lump it
// loads, so a calculation run on a level the game has loaded would keep no face. A calculation
// belongs to a tree read straight from its containers (bz_Lump_LoadCNT, then
// bz_Portals_LoadText), before any such marking, and the game runs none; reading the mark from
// another record would lose the exclusion marks the containers carry.
void PurgeExcludedFaces(bzDynFaceList *faces)
{
    int32_t i = 0;
    while (i < faces->count)
    {
        const bzDynFaceHit *entry = bz_DynFaceList_Entry(faces, i);
        if (!entry->lump || !(entry->lump->flags & BZ_LUMP_LEVEL))
        {
            i++;
            continue;
        }
        const int32_t last = --faces->count;
        if (i == last)
            continue;
        if (faces->compact)
        {
            auto **addresses = static_cast<bzDynFaceHit **>(faces->entries);
            addresses[i] = addresses[last];
        }
        else
            *bz_DynFaceList_Entry(faces, i) = *bz_DynFaceList_Entry(faces, last);
    }
}

int32_t Gather(void *list, const bzBox *box, bzLump *root, uint32_t mask, uint32_t value)
{
    auto *faces = static_cast<bzDynFaceList *>(list);
    faces->count = 0;
    const bzErrorCode status =
        bz_DynForm_IntersectLumpTree(box, nullptr, nullptr, root, faces, mask, value, 0, 0);
    if (status == BZ_ERROR_FACE_LIST_FULL)
        return -1;
    PurgeExcludedFaces(faces);
    return faces->count;
}

int32_t Narrow(void *destination, const void *source, const bzBox *box)
{
    auto *to = static_cast<bzDynFaceList *>(destination);
    if (bz_DynForm_FaceListHit(box, nullptr, to, static_cast<const bzDynFaceList *>(source)))
        return -1;
    return to->count;
}
// A lump's rigid body is at rest while its asleep byte is set.
int32_t BodyAtRest(const void *dynamicsObject)
{
    return static_cast<const BZDObject *>(dynamicsObject)->asleep != 0;
}

// Narrowed lists are references into the list they narrow, on this temporary stack.
constexpr int32_t kNarrowStack = 1;

void *CreateNarrowList(int32_t capacity)
{
    return bz_DynFaceList_CreateCompactTemp(kNarrowStack, capacity);
}

// The entries first, then the record.
void FreeNarrowList(void *list)
{
    bz_DynFaceList_FreeTemp(kNarrowStack, static_cast<bzDynFaceList *>(list));
}
} // namespace

void bz_Startup_InstallPortalFaces()
{
    const bzPortalFaceServices services = {CreateList, FreeList,         Gather,
                                           Narrow,     CreateNarrowList, FreeNarrowList};
    bz_Portals_SetFaceServices(&services);
    bz_Portals_SetRestTest(BodyAtRest);
}

void bz_Startup_RemovePortalFaces()
{
    bz_Portals_SetFaceServices(nullptr);
    bz_Portals_SetRestTest(nullptr);
}
