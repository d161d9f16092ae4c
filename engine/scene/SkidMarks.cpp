/*
 * Creates and frees counted skid-mark sets, appends points to each trail's ring, and lays one
 * frame of marks per wheel. Creating a set installs TakeSet and ReleaseSet as the SKIDMARKS lump
 * hooks, so every lump that takes the set raises refCount and its release lowers it. The release
 * that brings the count to zero calls FreeSkidMarkSet. The per-frame update reads the vehicle
 * lump's world matrix and tests each wheel's load, ground and sideways skid. It then either opens
 * or extends a strip through bz_SkidRing_AddPoint or drags the open start point. The gEnabled
 * switch gates only that update.
 */
#include "scene/SkidMarks.h"

#include "core/Memory.h"
#include "maths/Vector.h"
#include "scene/EffectServices.h"
#include "scene/Lump.h"

#include <cmath>

namespace
{
// Marks start enabled. With 0, the update returns at once and leaves every trail as it was.
int32_t gEnabled = 1;

void TakeSet(bzLump *lump, void *object)
{
    bzSkidMarkSet *set = static_cast<bzSkidMarkSet *>(object);
    set->lump = lump;
    set->refCount++;
}

void ReleaseSet(bzLump *lump, void *object)
{
    bzSkidMarkSet *set = static_cast<bzSkidMarkSet *>(object);
    // The lump field is cleared only when the releasing lump is the one that took the set last.
    if (set->lump == lump)
        set->lump = nullptr;
    if (--set->refCount <= 0)
        FreeSkidMarkSet(set);
}

void NoMark(bzSkidTrail *t)
{
    t->intensity = 0.0f;
    // FORCED is kept, and with ACTIVE cleared the next mark opens a new strip.
    t->flags &= static_cast<uint8_t>(~(BZ_SKID_ACTIVE | BZ_SKID_SKIDDING));
}

uint32_t WithAlpha(uint32_t colour, float intensity)
{
    // The alpha byte is intensity × 255, truncated and capped at 255. For example, 0.5 gives 127
    // and 2 gives 255.
    const uint32_t a = static_cast<uint32_t>(intensity * 255.0f);
    return (colour & 0x00FFFFFFu) | ((a > 255 ? 255 : a) << 24);
}
} // namespace

bzSkidMarkSet *bz_SkidMarks_CreateSet(int32_t trailCount, int32_t capacity, bz_IMGMAP *image)
{
    const bzLumpObjectHooks hooks = {TakeSet, ReleaseSet, nullptr, nullptr, nullptr};
    // The hooks are installed on every call, including calls that then fail validation.
    bz_Lump_SetObjectHooks(BZ_LUMP_TYPE_SKIDMARKS, &hooks);
    if (trailCount < 1 || trailCount > 64 || capacity < 2 || capacity > 65536)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    bzSkidMarkSet *set =
        static_cast<bzSkidMarkSet *>(bz_MemAlloc(sizeof(bzSkidMarkSet), BZ_MEM_CLEAR));
    if (!set)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    set->trails = static_cast<bzSkidTrail *>(
        bz_MemAlloc(static_cast<uint32_t>(trailCount * sizeof(bzSkidTrail)), BZ_MEM_CLEAR));
    bool ok = set->trails != nullptr;
    // trailCount is set only once the array exists, so the free loop walks allocated trails only.
    // Trails after a failed ring keep null points from the cleared allocation.
    if (ok)
        set->trailCount = trailCount;
    for (int32_t i = 0; ok && i < trailCount; i++)
    {
        bzSkidTrail &t = set->trails[i];
        t.points = static_cast<bzSkidPoint *>(
            bz_MemAlloc(static_cast<uint32_t>(capacity * sizeof(bzSkidPoint)), BZ_MEM_CLEAR));
        t.capacity = capacity;
        t.colour = 0xFF000000u;
        ok = t.points != nullptr;
    }
    if (!ok)
    {
        FreeSkidMarkSet(set);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // skidThreshold and range stay 0 from the cleared allocation, so until they are set any
    // non-zero sideways skid counts as skidding.
    set->spacing = 1.0f;
    set->image = image;
    bz_Scene_AddImgMapRef(image);
    return set;
}

void FreeSkidMarkSet(bzSkidMarkSet *set)
{
    if (!set)
        return;
    // The image map goes first, then every trail's ring, the trail array and the set.
    bz_Scene_ReleaseImgMap(set->image);
    set->image = nullptr;
    if (set->trails)
    {
        for (int32_t i = 0; i < set->trailCount; i++)
            bz_MemFree(set->trails[i].points);
        bz_MemFree(set->trails);
    }
    bz_MemFree(set);
}

bzSkidPoint *bz_SkidRing_AddPoint(bzSkidTrail *t, const bzV3 *edgeA, const bzV3 *edgeB,
                                  float intensity)
{
    if (!t || !t->points || t->capacity < 2)
        return nullptr;
    const bool start = !(t->flags & BZ_SKID_ACTIVE);
    bzSkidPoint *p = &t->points[t->head];
    p->edgeA = *edgeA;
    p->edgeB = *edgeB;
    p->marker = start ? BZ_SKID_START : BZ_SKID_CONTINUE;
    p->colour = WithAlpha(t->colour, intensity);
    // With capacity 4, head 3 wraps to 0.
    if (++t->head == t->capacity)
        t->head = 0;
    // With capacity 4, tail 0 and head 3, the write moves head to 0, which equals tail, so tail
    // moves to 1. The ring then holds 3 points, which is n − 1.
    if (t->head == t->tail)
    {
        // Full: the oldest point goes, and the new oldest begins a strip.
        if (++t->tail == t->capacity)
            t->tail = 0;
        // The oldest kept point is marked as a start, so drawing never joins it to the dropped
        // point.
        t->points[t->tail].marker = BZ_SKID_START;
    }
    if (start)
        t->runLength = 0;
    t->runLength++;
    t->openPoint = p;
    t->flags |= BZ_SKID_ACTIVE;
    return p;
}

int32_t bz_SkidTrail_Count(const bzSkidTrail *t)
{
    if (!t || t->capacity < 1)
        return 0;
    // With head 1, tail 3 and capacity 4, the count is (1 − 3 + 4) % 4 = 2.
    return (t->head - t->tail + t->capacity) % t->capacity;
}

void bz_SkidMarks_Enable(int32_t on)
{
    gEnabled = on;
}

void SkidMarks_UpdateTrails(bzSkidMarkSet *set, const bzSkidVehicle *vehicle)
{
    if (!gEnabled || !set || !vehicle || !set->trails)
        return;
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, vehicle->lump, nullptr);
    const int32_t count =
        vehicle->wheelCount < set->trailCount ? vehicle->wheelCount : set->trailCount;
    for (int32_t i = count - 1; i >= 0; i--)
    {
        bzSkidTrail *t = &set->trails[i];
        const bzSkidWheel &w = vehicle->wheels[i];
        float h = set->skidThreshold;
        // The threshold is halved while a strip is open. With a threshold of 2, a strip opens
        // above 2 and continues above 1.
        if (t->flags & BZ_SKID_ACTIVE)
            h *= 0.5f;
        // !(load > 0) also rejects a NaN load.
        if (!(w.load > 0.0f) || w.groundMoves)
        {
            NoMark(t);
            continue;
        }
        if (!(t->flags & BZ_SKID_FORCED))
        {
            if (std::fabs(w.sidewaysSkid) > h)
                t->flags |= BZ_SKID_SKIDDING;
            else if (!(t->flags & BZ_SKID_ACTIVE) || t->runLength > 9)
            {
                NoMark(t);
                continue;
            }
        }
        bzV3 cross;
        bz_V3_CrossInto(&vehicle->reference, &w.axis, &cross);
        const float s = bz_V3_LengthSq(&cross);
        // A NaN or tiny cross product only closes the strip. Intensity and SKIDDING keep their
        // values.
        if (!(s >= 0.001f))
        {
            t->flags &= static_cast<uint8_t>(~BZ_SKID_ACTIVE);
            continue;
        }
        // Intensity is s × 0.0005 between 1 and 2000; for example, s = 1000 gives 0.5. Below 1 it
        // is 0.0005, and above 2000 it is 1.
        t->intensity = s < 1.0f ? 0.0005f : (s <= 2000.0f ? s * 0.0005f : 1.0f);
        bzV3 side;
        // The edge offset is the unit cross vector times half the wheel width. A width of 0.4 puts
        // the edges 0.2 either side of the contact.
        bz_V3_ScaleInto(&cross, &side, vehicle->wheelWidth * 0.5f / std::sqrt(s));
        bzV3 contact;
        bz_M34_TransformPointInto(&world, &contact, &w.contact);
        contact.y = contact.y - w.groundOffset + 0.01f;
        bzV3 a, b;
        bz_V3_AddInto(&contact, &side, &a);
        bz_V3_SubInto(&contact, &side, &b);
        const float spacing = s < 0.1f ? 0.1f : (s > 20.0f ? 20.0f : s);
        // Only a strip's start point is dragged. Once the open point is a continuation, every
        // frame adds a point. The distance is measured from the previous frame's contact; with s =
        // 10 and set spacing 1, the threshold is 0.5 squared, about 0.71 units.
        const bool add =
            !(t->flags & BZ_SKID_ACTIVE) || !t->openPoint ||
            t->openPoint->marker != BZ_SKID_START ||
            bz_V3_DistanceSq(&t->lastPosition, &contact) >= spacing * 0.05f * set->spacing;
        if (add)
            bz_SkidRing_AddPoint(t, &a, &b, t->intensity);
        else
        {
            t->openPoint->edgeA = a;
            t->openPoint->edgeB = b;
        }
        // Updated every frame, including frames that only drag the start point.
        t->lastPosition = contact;
    }
    // Bit 0 is recomputed over every trail, including trails beyond the vehicle's wheel count.
    set->flags &= ~1u;
    for (int32_t i = 0; i < set->trailCount; i++)
        if (set->trails[i].flags & BZ_SKID_ACTIVE)
            set->flags |= 1u;
}
