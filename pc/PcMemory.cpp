/*
 * Holds the slow paths and byte primitives behind the inline PDMemAlloc and PDMemFree of
 * PcMemory.h. Those two pop and push blocks on gSmall's per-class lists. When a list is empty,
 * AllocFresh takes a new tagged block from the runtime heap. When a block cannot be kept, Release
 * checks its tag and frees it. Trim, used by PDMemKeepSmallBytes and PDMemReleaseKeptBlocks,
 * empties the lists from class 16 down until the kept bytes fit. The copy, fill and compare
 * primitives share no state with the lists.
 */
#include "pc/PcMemory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bzPcMem
{
#if defined(BZ_PC_ADDRESS_SANITIZER)
constexpr size_t kDefaultKeep = 0;
#else
// 4 << 20 is 4194304 bytes, tags included, across all classes.
constexpr size_t kDefaultKeep = size_t(4) << 20;
#endif

SmallLists gSmall = {{}, 0, kDefaultKeep};

void *AllocFresh(size_t size)
{
    // Guards size + kGrain - 1 and the tag bytes from wrapping past SIZE_MAX.
    if (size > SIZE_MAX - kTagBytes - kGrain)
        return nullptr;
    const size_t c = (size + kGrain - 1) / kGrain;
    // Unsigned wrap makes size 0 (c = 0) a large block. Size 40 gives c = 3, a class-3 block of 16
    // + 48 bytes; size 300 gives c = 19, a large block of exactly 316 bytes.
    const bool small = c - 1 < kClasses;
    // A small block is rounded up to its whole class, so once kept it can serve any later request
    // of that class.
    Tag *t = static_cast<Tag *>(std::malloc(kTagBytes + (small ? c * kGrain : size)));
    if (!t)
        return nullptr;
    t->sizeClass = small ? static_cast<uint32_t>(c) : 0;
    t->state = kLive;
    t->next = nullptr;
    return reinterpret_cast<char *>(t) + kTagBytes;
}

void Release(Tag *tag)
{
    // Only a live tag may be released: a kept block, a block already freed or a foreign pointer
    // aborts the program.
    if (tag->state != kLive)
    {
        std::fprintf(stderr, "PDMemFree: block %p released twice or not from PDMemAlloc\n",
                     static_cast<void *>(reinterpret_cast<char *>(tag) + kTagBytes));
        std::abort();
    }
    tag->state = 0;
    std::free(tag);
}

namespace
{
// Gives back kept blocks, the largest classes first, until at most keep bytes are kept.
void Trim(size_t keep)
{
    // c counts down from 16 and the loop ends at 0. Each freed block subtracts exactly what
    // PDMemFree added for it.
    for (uint32_t c = kClasses; c >= 1 && gSmall.keptBytes > keep; --c)
    {
        while (gSmall.head[c] && gSmall.keptBytes > keep)
        {
            Tag *t = gSmall.head[c];
            gSmall.head[c] = t->next;
            gSmall.keptBytes -= kTagBytes + c * kGrain;
            // Undoes HideKept before the runtime heap takes the block back.
            ShowKept(reinterpret_cast<char *>(t) + kTagBytes, c * kGrain);
            std::free(t);
        }
    }
}
} // namespace
} // namespace bzPcMem

void PDMemKeepSmallBytes(size_t bytes)
{
    // Stored first, so frees from now on keep to the new limit as well.
    bzPcMem::gSmall.keepBytes = bytes;
    bzPcMem::Trim(bytes);
}

size_t PDMemKeptBytes()
{
    return bzPcMem::gSmall.keptBytes;
}

void PDMemReleaseKeptBlocks()
{
    bzPcMem::Trim(0);
}

void *PDMemCopyWords(void *dest, const void *src, size_t length)
{
    auto *d = static_cast<uint8_t *>(dest);
    auto *s = static_cast<const uint8_t *>(src);
    // Length 10 gives two 4-byte words, then 2 single bytes. Copying each word through memcpy
    // allows any alignment of either pointer.
    size_t words = length / 4;
    for (size_t i = 0; i < words; ++i)
    {
        uint32_t w;
        std::memcpy(&w, s + i * 4, 4);
        std::memcpy(d + i * 4, &w, 4);
    }
    for (size_t i = words * 4; i < length; ++i)
        d[i] = s[i];
    return dest;
}

void *PDMemCopy(void *dest, const void *src, size_t length)
{
    return std::memcpy(dest, src, length);
}

void *PDMemFill(void *dest, int value, size_t length)
{
    auto *d = static_cast<uint8_t *>(dest);
    // Only the low byte counts: a value of 0x1AB fills with 0xAB, repeated four times in word.
    uint32_t b = static_cast<uint8_t>(value);
    uint32_t word = b | (b << 8) | (b << 16) | (b << 24);
    size_t words = length / 4;
    for (size_t i = 0; i < words; ++i)
        std::memcpy(d + i * 4, &word, 4);
    for (size_t i = words * 4; i < length; ++i)
        d[i] = static_cast<uint8_t>(b);
    return dest;
}

void *PDMemMove(void *dest, const void *src, size_t length)
{
    return std::memmove(dest, src, length);
}

int PDMemCompare(const void *a, const void *b, size_t length)
{
    auto *pa = static_cast<const uint8_t *>(a);
    auto *pb = static_cast<const uint8_t *>(b);
    for (size_t i = 0; i < length; ++i)
    {
        // Compares bytes as unsigned and answers exactly -1, 0 or 1.
        if (pa[i] != pb[i])
            return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}
