/*
 * Checks that a flat bone array forms one tree and registers the bones' names with their parent
 * links. bz_CheckSkeletonTree tests the link ranges, the single root, that every bone reaches the
 * given root without a cycle, and that the child lists match the parent links.
 * bz_GetSkeletonNameTable packs the parents into bytes and passes them to bz_GetBoneNameTable.
 */
#include "models/Skeleton.h"

#include "core/Error.h"
#include "models/ModelAccess.h"

int32_t bz_CheckSkeletonTree(const bzSkeletonBone *bones, int32_t count, int32_t root)
{
    // The root must be in range and have no parent before any bone is walked.
    if (!bones || count <= 0 || root < 0 || root >= count || bones[root].parent != -1)
        return BZ_ERROR_INVALID_PARAMETER;
    auto inRange = [count](int32_t link) { return link >= -1 && link < count; };
    int32_t roots = 0;
    for (int32_t b = 0; b < count; ++b)
    {
        if (!inRange(bones[b].parent) || !inRange(bones[b].firstChild) ||
            !inRange(bones[b].nextSibling))
            return BZ_ERROR_INVALID_PARAMETER;
        if (bones[b].parent == -1)
            ++roots;
        // Walking up ends at a root within count steps, or the links hold a cycle.
        int32_t at = b, steps = 0;
        while (bones[at].parent != -1)
        {
            at = bones[at].parent;
            // A walk longer than count steps must revisit a bone, so the parent links hold a
            // cycle.
            if (++steps > count)
                return BZ_ERROR_INVALID_PARAMETER;
        }
        if (at != root)
            return BZ_ERROR_INVALID_PARAMETER;
    }
    if (roots != 1)
        return BZ_ERROR_INVALID_PARAMETER;
    // Each bone's child list holds exactly the bones that name it as parent.
    int32_t listed = 0;
    for (int32_t b = 0; b < count; ++b)
    {
        int32_t steps = 0;
        for (int32_t c = bones[b].firstChild; c != -1; c = bones[c].nextSibling)
        {
            // The step cap also stops a looping sibling chain.
            if (bones[c].parent != b || ++steps > count)
                return BZ_ERROR_INVALID_PARAMETER;
        }
        listed += steps;
    }
    // A list can repeat a bone only by looping, which the cap rejects, so count - 1 entries means
    // each non-root bone is listed once; for example, 4 bones give 3.
    return listed == count - 1 ? 0 : BZ_ERROR_INVALID_PARAMETER;
}

int32_t bz_GetSkeletonNameTable(const bzSkeletonBone *bones, int32_t count)
{
    // The parents buffer has BZ_BONE_NAME_SLOTS entries, so larger counts get -1.
    if (!bones || count <= 0 || count > BZ_BONE_NAME_SLOTS)
        return -1;
    uint8_t parents[BZ_BONE_NAME_SLOTS];
    for (int32_t b = 0; b < count; ++b)
        parents[b] =
            bones[b].parent < 0 ? BZ_BONE_NO_PARENT : static_cast<uint8_t>(bones[b].parent);
    // Passing the first name and the 36-byte record stride lets the callee step through every
    // bone's name.
    return bz_GetBoneNameTable(bones[0].name, count, static_cast<int32_t>(sizeof(bzSkeletonBone)),
                               parents);
}
