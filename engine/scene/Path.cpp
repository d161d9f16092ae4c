/*
 * Keeps a reference-counted path as a singly linked list of points with head, tail and count, and
 * answers length, percent-sampling and nearest-point queries over it. Every insert, removal and
 * truncation updates first, last and count together, so each query can trust them. A closed flag
 * adds a wrap segment from the last point back to the first. bz_Path_UpdateDistances caches each
 * point's distance to its successor; bz_Path_NearestPoint sums those cached distances to report
 * the distance along the path, so it must be called after the points change.
 */
#include "scene/Path.h"

#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Vector.h"

#include <cfloat>
#include <cmath>

namespace
{
// The allocation is cleared, so next and distance start null and 0. Returns null when memory runs
// out.
bzPathPoint *NewPoint(float x, float y, float z, uint32_t word)
{
    bzPathPoint *point = static_cast<bzPathPoint *>(bz_MemAlloc(sizeof(bzPathPoint), BZ_MEM_CLEAR));
    if (!point)
        return nullptr;
    bz_V3_Set(&point->position, x, y, z);
    point->word = word;
    return point;
}

// Frees from the given point to the end of the chain. Next is read before each free.
void FreePoints(bzPathPoint *point)
{
    while (point)
    {
        bzPathPoint *next = point->next;
        bz_MemFree(point);
        point = next;
    }
}
} // namespace

bzPath *bz_Path_Create()
{
    bzPath *path = static_cast<bzPath *>(bz_MemAlloc(sizeof(bzPath), BZ_MEM_CLEAR));
    if (!path)
        return nullptr;
    // A new path starts with its creator's one reference and a marker scale of 1.0.
    path->refCount = 1;
    path->scale = 1.0f;
    return path;
}

void bz_Path_AddRef(bzPath *path)
{
    if (path)
        path->refCount++;
}

void bz_Path_Release(bzPath *path)
{
    if (!path)
        return;
    // The points go with the record once the count drops below 1.
    if (--path->refCount < 1)
    {
        FreePoints(path->first);
        bz_MemFree(path);
    }
}

bzPath *bz_Path_Clone(const bzPath *path)
{
    if (!path)
        return nullptr;
    // The copy keeps a new record's marker size of 1.0: neither the source's size nor 0 is
    // taken, since a size of 0 would draw the copy's markers and arrows at no size at all.
    bzPath *copy = bz_Path_Create();
    if (!copy)
        return nullptr;
    copy->flags = path->flags;
    for (const bzPathPoint *p = path->first; p; p = p->next)
    {
        // A failed append releases the partial copy, which frees the points already copied.
        if (!bz_Path_AppendPointWord(copy, p->position.x, p->position.y, p->position.z, p->word))
        {
            bz_Path_Release(copy);
            return nullptr;
        }
    }
    return copy;
}

bzPathPoint *bz_Path_AppendPointWord(bzPath *path, float x, float y, float z, uint32_t word)
{
    if (!path)
        return nullptr;
    bzPathPoint *point = NewPoint(x, y, z, word);
    if (!point)
        return nullptr;
    if (path->last)
        path->last->next = point;
    else
        path->first = point;
    path->last = point;
    path->count++;
    return point;
}

bzPathPoint *bz_Path_AppendPoint(bzPath *path, float x, float y, float z)
{
    return bz_Path_AppendPointWord(path, x, y, z, 0xFFFFFFFFu);
}

bzPathPoint *bz_Path_PrependPoint(bzPath *path, const bzV3 *position)
{
    if (!path || !position)
        return nullptr;
    bzPathPoint *point = NewPoint(position->x, position->y, position->z, 0xFFFFFFFFu);
    if (!point)
        return nullptr;
    point->next = path->first;
    path->first = point;
    if (!path->last)
        path->last = point;
    path->count++;
    return point;
}

bzErrorCode bz_Path_RecycleFirst(bzPath *path, float x, float y, float z)
{
    if (!path || !path->first)
        return BZ_ERROR_INVALID_PARAMETER;
    bzPathPoint *point = path->first;
    bz_V3_Set(&point->position, x, y, z);
    // A one-point path only gets its new position. Otherwise the head moves to the tail and the
    // count stays the same: A,B,C becomes B,C,A, with A at the new position.
    if (point == path->last)
        return BZ_ERROR_NONE;
    path->first = point->next;
    point->next = nullptr;
    path->last->next = point;
    path->last = point;
    return BZ_ERROR_NONE;
}

bzPathPoint *bz_Path_GetPoint(const bzPath *path, int32_t n, bzV3 *out)
{
    if (!path || n < 0)
        return nullptr;
    bzPathPoint *point = path->first;
    // Follows n links. n = 0 gives the first point; an n at or past the count gives null.
    for (; point && n > 0; n--)
        point = point->next;
    if (point && out)
        *out = point->position;
    return point;
}

void bz_Path_RemovePoint(bzPath *path, int32_t n)
{
    if (!path || n < 0 || n >= path->count)
        return;
    bzPathPoint *previous = nullptr;
    bzPathPoint *point = path->first;
    for (int32_t k = 0; k < n && point; k++)
    {
        previous = point;
        point = point->next;
    }
    if (!point)
        return;
    if (previous)
        previous->next = point->next;
    else
        path->first = point->next;
    // Removing the tail makes the previous point the tail. Removing the only point leaves first
    // and last both null.
    if (path->last == point)
        path->last = previous;
    path->count--;
    bz_MemFree(point);
}

void bz_Path_Truncate(bzPath *path, int32_t n)
{
    if (!path || n < 0 || n >= path->count)
        return;
    if (n == 0)
    {
        bz_Path_Clear(path);
        return;
    }
    // Here n is between 1 and count-1, so point n-1 exists. With a count of 5 and n = 2, points 0
    // and 1 stay and the other three are freed.
    bzPathPoint *last = bz_Path_GetPoint(path, n - 1, nullptr);
    FreePoints(last->next);
    last->next = nullptr;
    path->last = last;
    path->count = n;
}

void bz_Path_Clear(bzPath *path)
{
    if (!path)
        return;
    FreePoints(path->first);
    path->first = path->last = nullptr;
    path->count = 0;
}

void bz_Path_UpdateDistances(bzPath *path)
{
    if (!path)
        return;
    for (bzPathPoint *p = path->first; p; p = p->next)
    {
        // The last point measures back to the first, open path or not. This closing distance sits
        // on the tail.
        const bzPathPoint *to = p->next ? p->next : path->first;
        p->distance = bz_V3_Distance(&p->position, &to->position);
    }
}

float bz_Path_GetLength(const bzPath *path)
{
    float length = 0.0f;
    if (!path)
        return length;
    for (const bzPathPoint *p = path->first; p && p->next; p = p->next)
        length += bz_V3_Distance(&p->position, &p->next->position);
    return length;
}

bzErrorCode bz_Path_SampleAtPercent(const bzPath *path, float percent, bzV3 *outPosition,
                                    bzV3 *outDirection, bzPathPoint **outPoint)
{
    if (!path)
        return BZ_ERROR_PARAMETER_OUT_OF_RANGE;
    // A null path gives out-of-range; fewer than two points gives invalid-parameter.
    if (path->count < 2 || !path->first || !path->first->next)
        return BZ_ERROR_INVALID_PARAMETER;
    // The remainder after whole hundreds, exact for every size (a subtraction loop would
    // never end on a value too large for 100 to change it).
    if (percent >= 100.0f)
        percent = std::fmod(percent, 100.0f);
    const bool closed = (path->flags & BZ_PATH_CLOSED) != 0;

    float whole = 0.0f;
    for (const bzPathPoint *p = path->first; p->next; p = p->next)
        whole += bz_V3_DistanceSq(&p->position, &p->next->position);
    if (closed)
        whole += bz_V3_DistanceSq(&path->last->position, &path->first->position);
    // The target is percent hundredths of the summed segment measure, which includes the wrap
    // segment when closed.
    const float target = whole * percent * 0.01f;

    // Walk the segments until one reaches past the target; the last segment takes the rest.
    float accumulated = 0.0f;
    const bzPathPoint *a = path->first;
    const bzPathPoint *b = a->next;
    float segment = bz_V3_DistanceSq(&a->position, &b->position);
    for (;;)
    {
        // A closed path's final segment is last to first; an open path's final segment ends at
        // last. The walk stops there, so that segment takes whatever target is left.
        const bool final = closed ? (a == path->last) : (b == path->last);
        if (accumulated + segment > target || final)
            break;
        accumulated += segment;
        a = b;
        b = a->next ? a->next : path->first;
        segment = bz_V3_DistanceSq(&a->position, &b->position);
    }

    bzV3 direction;
    bz_V3_SubInto(&b->position, &a->position, &direction);
    // A zero-length segment gives fraction 0, the start point, rather than a division by zero.
    const float fraction = segment > 0.0f ? (target - accumulated) / segment : 0.0f;
    if (outDirection)
        *outDirection = direction;
    if (outPosition)
        bz_V3_AddScaledInto(&a->position, &direction, fraction, outPosition);
    // Reports the start point of the chosen segment.
    if (outPoint)
        *outPoint = const_cast<bzPathPoint *>(a);
    return BZ_ERROR_NONE;
}

bzPathPoint *bz_Path_NearestPoint(const bzPath *path, const bzV3 *p, bzV3 *outClosest,
                                  float *outDistanceAlong)
{
    if (!path || !p)
        return nullptr;
    // Returns the first point, which may be null, without writing outClosest or outDistanceAlong.
    if (path->count < 2 || !path->first || !path->first->next)
        return path->first;
    const bool closed = (path->flags & BZ_PATH_CLOSED) != 0;
    bzV3 local;
    bzV3 *closest = outClosest ? outClosest : &local;
    float best = FLT_MAX;
    const bzPathPoint *bestStart = nullptr;
    for (const bzPathPoint *a = path->first; a; a = a->next)
    {
        const bzPathPoint *b = a->next;
        if (!b)
        {
            // An open path stops at its last point. A closed one also tests the wrap segment back
            // to first.
            if (!closed)
                break;
            b = path->first;
        }
        bzV3 point;
        const float d = bz_PointSegmentDistance(p, &a->position, &b->position, &point, nullptr);
        // The strict comparison keeps the earliest segment on ties.
        if (d < best)
        {
            best = d;
            bestStart = a;
            *closest = point;
        }
    }
    // Reached only when no distance came below FLT_MAX, as with NaN distances.
    if (!bestStart)
        return path->first;
    if (outDistanceAlong)
    {
        float along = 0.0f;
        // Sums the cached distance fields up to the winning segment, so values set before the
        // points last changed give a stale result.
        for (const bzPathPoint *q = path->first; q != bestStart; q = q->next)
            along += q->distance;
        *outDistanceAlong = along + bz_V3_Distance(&bestStart->position, closest);
    }
    return const_cast<bzPathPoint *>(bestStart);
}
