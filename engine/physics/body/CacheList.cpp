// The size-sorted list of a world's collision caches.
#include "physics/body/CacheList.h"

#include "collision/FaceList.h"
#include "core/Debug.h"
#include "physics/body/PhysServices.h"

#include <cmath>

namespace
{
bzDynCollisionCache **gCurrent = nullptr;

bzDynCollisionCache **ListOf(const BZDObject *owner)
{
    // The current list, set for the whole module, wins over the owner's world list even when an
    // owner is given.
    if (gCurrent)
        return gCurrent;
    if (owner && bzgPhysWorld.cacheList)
        return bzgPhysWorld.cacheList(owner);
    return nullptr;
}

bool Linked(const bzDynCollisionCache *cache, bzDynCollisionCache *const *head)
{
    // A cache with no previous link is in the list only when it is the head. This relies on Unlink
    // clearing both links of every cache it removes.
    return cache->sortPrevious || *head == cache;
}

void Unlink(bzDynCollisionCache *cache, bzDynCollisionCache **head)
{
    if (cache->sortPrevious)
        cache->sortPrevious->sortNext = cache->sortNext;
    else
        *head = cache->sortNext;
    if (cache->sortNext)
        cache->sortNext->sortPrevious = cache->sortPrevious;
    cache->sortNext = nullptr;
    cache->sortPrevious = nullptr;
}

// Puts the cache in between previous (null: at the head) and previous's next.
void LinkAfter(bzDynCollisionCache *cache, bzDynCollisionCache *previous,
               bzDynCollisionCache **head)
{
    bzDynCollisionCache *next = previous ? previous->sortNext : *head;
    cache->sortPrevious = previous;
    cache->sortNext = next;
    if (previous)
        previous->sortNext = cache;
    else
        *head = cache;
    if (next)
        next->sortPrevious = cache;
}

float Diagonal(const bzBox &box)
{
    // Computed in double so that squaring large extents does not overflow. A 3 × 4 × 0 box gives
    // 5.
    const double dx = double(box.max.x) - box.min.x, dy = double(box.max.y) - box.min.y,
                 dz = double(box.max.z) - box.min.z;
    const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A box with an infinite or NaN extent gets key 0, so its cache sorts at the front.
    return std::isfinite(d) ? float(d) : 0.0f;
}
} // namespace

void bz_Phys_SetCacheList(bzDynCollisionCache **head)
{
    gCurrent = head;
}

bzDynCollisionCache **bz_Phys_CacheList()
{
    return gCurrent;
}

void bz_Phys_SortCache(bzDynCollisionCache *cache, const BZDObject *owner)
{
    BZ_ASSERT(cache);
    if (!cache)
        return;
    const float key = Diagonal(cache->gatherBox);
    cache->sortKey = key;
    bzDynCollisionCache **head = ListOf(owner);
    if (!head)
        return;
    if (!Linked(cache, head))
    {
        bzDynCollisionCache *previous = nullptr;
        // The test is <=, so a new cache goes behind caches with an equal key. Keys 1, 2, 2, 5
        // with a new 2 give 1, 2, 2, new 2, 5.
        for (bzDynCollisionCache *c = *head; c && c->sortKey <= key; c = c->sortNext)
            previous = c;
        LinkAfter(cache, previous, head);
        return;
    }
    bzDynCollisionCache *previous = cache->sortPrevious;
    if (previous && previous->sortKey > key)
    {
        // Walks back to the last cache whose key is not larger; null means the cache becomes the
        // new head.
        while (previous && previous->sortKey > key)
            previous = previous->sortPrevious;
    }
    else if (cache->sortNext && cache->sortNext->sortKey < key)
    {
        // Walks forward past smaller keys and stops before the first key that is not smaller.
        previous = cache->sortNext;
        while (previous->sortNext && previous->sortNext->sortKey < key)
            previous = previous->sortNext;
    }
    else
        return;
    // Unlinking first is needed: LinkAfter overwrites both of the cache's links and would
    // otherwise leave its old neighbours pointing at it.
    Unlink(cache, head);
    LinkAfter(cache, previous, head);
}

void bz_Phys_UnlinkCache(bzDynCollisionCache *cache, const BZDObject *owner)
{
    BZ_ASSERT(cache);
    if (!cache)
        return;
    bzDynCollisionCache **head = ListOf(owner);
    if (!head || !Linked(cache, head))
        return;
    Unlink(cache, head);
}
