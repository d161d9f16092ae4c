/*
 * Keeps each trail's skid points in a ring buffer. AddSkidMarkPoint either moves the open
 * continuation point while the wheel stays within range or calls WritePoint. WritePoint writes at
 * the head and, when the ring is full, pushes the tail forward so that the oldest surviving point
 * starts a strip. The trail's head, tail, openPoint, runLength, lastPosition and active flag carry
 * the state between calls. EndSkidMarkTrails clears the active flag, so the next add starts a new
 * strip. ResetSkidMarkTrails empties the ring.
 */
#include "models/SkidMarkRing.h"

#include "maths/Vector.h"

namespace
{
int32_t Next(const bzSkidTrail &trail, int32_t index)
{
    // Wraps at capacity; for example, with capacity 4, index 3 goes to 0.
    return index + 1 == trail.capacity ? 0 : index + 1;
}

// Writes a point at the trail's head as a continuation or a strip start.
void WritePoint(bzSkidTrail &trail, bool start, const bzV3 &position, const bzV3 &direction)
{
    bzSkidPoint *point;
    bool advanced = true;
    // A start request while the open point is already a strip start reuses that point, and the
    // head does not move.
    if (start && trail.openPoint && trail.openPoint->marker == BZ_SKID_START)
    {
        point = trail.openPoint;
        advanced = false;
    }
    else
    {
        point = &trail.points[trail.head];
        point->marker = start ? BZ_SKID_START : BZ_SKID_CONTINUE;
        trail.head = Next(trail, trail.head);
    }
    if (start)
        trail.runLength = 0;
    trail.openPoint = point;
    // The head has reached the tail, so the ring is full. The tail drops the oldest point, then
    // skips to the next point if that one is a start, or else marks its own point as a start.
    if (advanced && trail.head == trail.tail)
    {
        trail.tail = Next(trail, trail.tail);
        const int32_t after = Next(trail, trail.tail);
        if (trail.points[after].marker == BZ_SKID_START)
            trail.tail = after;
        else
            trail.points[trail.tail].marker = BZ_SKID_START;
    }
    trail.lastPosition = position;
    // runLength counts the points since the strip start and sets the fade step.
    const int32_t k = trail.runLength++;
    point->edgeA = position;
    point->edgeB = direction;
    point->colour = SkidMarkFadeColour(trail.colour, k);
}
} // namespace

uint32_t SkidMarkFadeColour(uint32_t colour, int32_t k)
{
    // Outside steps 0 to 9 the colour is returned unchanged.
    if (k < 0 || k > 9)
        return colour;
    const float alpha = static_cast<float>(colour >> 24) / 255.0f;
    // The alpha grows with k: at k = 0 it is 0, and at k = 9 it is about A.
    const auto faded =
        static_cast<uint32_t>(static_cast<float>(k) * (1.0f / 9.0f) * alpha * 255.0f);
    return (colour & 0x00FFFFFFu) | (faded > 255 ? 255u : faded) << 24;
}

int32_t AddSkidMarkPoint(bzSkidMarkSet *set, int32_t trail, const bzV3 *position,
                         const bzV3 *direction, uint32_t word)
{
    if (!set || !set->trails || set->trailCount < 1 || !position || !direction)
        return 1;
    if (trail >= set->trailCount)
        trail = set->trailCount - 1;
    // A negative index visits every trail.
    const int32_t first = trail < 0 ? 0 : trail;
    const int32_t end = trail < 0 ? set->trailCount : trail + 1;
    int32_t result = 1;
    for (int32_t i = first; i < end; ++i)
    {
        bzSkidTrail &t = set->trails[i];
        if (!t.points || t.capacity < 2)
            continue;
        // Because a squared distance is compared with range, range is a squared threshold.
        if (t.openPoint && t.openPoint->marker == BZ_SKID_CONTINUE &&
            bz_V3_DistanceSq(&t.lastPosition, position) < set->range)
        {
            t.openPoint->edgeA = *position;
            t.openPoint->edgeB = *direction;
            result = 0;
        }
        else
        {
            const bool start = !(t.flags & BZ_SKID_ACTIVE);
            t.flags |= BZ_SKID_ACTIVE;
            WritePoint(t, start, *position, *direction);
        }
        // In both branches the open point's colour ends as word, replacing the fade colour that
        // WritePoint set.
        t.openPoint->colour = word;
    }
    return result;
}

void EndSkidMarkTrails(bzSkidMarkSet *set)
{
    if (!set || !set->trails)
        return;
    for (int32_t i = 0; i < set->trailCount; ++i)
    {
        bzSkidTrail &t = set->trails[i];
        if (!(t.flags & BZ_SKID_ACTIVE))
            continue;
        // The head steps back with wrap (0 becomes capacity - 1), so the next write reuses that
        // slot.
        if (t.head == 0)
            t.head = t.capacity;
        --t.head;
        t.flags &= static_cast<uint8_t>(~BZ_SKID_ACTIVE);
    }
}

void ResetSkidMarkTrails(bzSkidMarkSet *set)
{
    if (!set || !set->trails)
        return;
    for (int32_t i = 0; i < set->trailCount; ++i)
    {
        bzSkidTrail &t = set->trails[i];
        // Only the indices and the active flag change; the point contents stay as they are.
        t.tail = 0;
        t.head = 0;
        t.flags &= static_cast<uint8_t>(~BZ_SKID_ACTIVE);
    }
}
