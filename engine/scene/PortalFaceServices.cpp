/*
 * Forwards the portal calculation's face-list calls to one installed table held in file state;
 * each call checks its entry first, and narrow lists fall back to ordinary ones when the table has
 * no narrow creator.
 */
#include "scene/PortalFaceServices.h"

namespace
{
bzPortalFaceServices gFaces;
} // namespace

void bz_Portals_SetFaceServices(const bzPortalFaceServices *services)
{
    // Null value-initialises the table, so every entry is empty and each call returns no list or
    // zero faces.
    gFaces = services ? *services : bzPortalFaceServices{};
}

void *bz_Portals_CreateFaceList(int32_t capacity)
{
    return gFaces.createList ? gFaces.createList(capacity) : nullptr;
}

void bz_Portals_FreeFaceList(void *list)
{
    if (list && gFaces.freeList)
        gFaces.freeList(list);
}

void *bz_Portals_CreateNarrowFaceList(int32_t capacity)
{
    return gFaces.createNarrowList ? gFaces.createNarrowList(capacity)
                                   : bz_Portals_CreateFaceList(capacity);
}

void bz_Portals_FreeNarrowFaceList(void *list)
{
    // Keyed on the creator, not the release: with no narrow creator the list came from createList
    // and must go back through freeList.
    if (!gFaces.createNarrowList)
        bz_Portals_FreeFaceList(list);
    else if (list && gFaces.freeNarrowList)
        gFaces.freeNarrowList(list);
}

int32_t bz_Portals_GatherFaces(void *list, const bzBox *box, bzLump *root, uint32_t mask,
                               uint32_t value)
{
    if (!list || !box || !gFaces.gather)
        return 0;
    return gFaces.gather(list, box, root, mask, value);
}

int32_t bz_Portals_NarrowFaces(void *destination, const void *source, const bzBox *box)
{
    if (!destination || !source || !box || !gFaces.narrow)
        return 0;
    return gFaces.narrow(destination, source, box);
}
