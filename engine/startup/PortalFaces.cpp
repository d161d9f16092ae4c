#include "startup/PortalFaces.h"

#include "collision/FaceList.h"
#include "collision/FormQuery.h"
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

int32_t Gather(void *list, const bzBox *box, bzLump *root, uint32_t mask, uint32_t value)
{
    auto *faces = static_cast<bzDynFaceList *>(list);
    faces->count = 0;
    const bzErrorCode status =
        bz_DynForm_IntersectLumpTree(box, nullptr, nullptr, root, faces, mask, value, 0, 0);
    if (status == BZ_ERROR_FACE_LIST_FULL)
        return -1;
    return faces->count;
}

int32_t Narrow(void *destination, const void *source, const bzBox *box)
{
    auto *to = static_cast<bzDynFaceList *>(destination);
    if (bz_DynForm_FaceListHit(box, nullptr, to, static_cast<const bzDynFaceList *>(source)))
        return -1;
    return to->count;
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
}

void bz_Startup_RemovePortalFaces()
{
    bz_Portals_SetFaceServices(nullptr);
}
