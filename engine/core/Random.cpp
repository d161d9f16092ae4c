/*
 * One generator state, shared by every call: Step advances it and keeps bits 16 to 30, and Draw
 * first seeds from the clock while gSeed is still 0. Seed and SetState save the state they replace
 * for Restart, and PutState does not. Each range, chance and delay is scaled from one 0 to 32767
 * draw.
 */
#include "core/Random.h"

#include "core/Calendar.h"

#include <cmath>
#include <cstring>

namespace
{
// This is 0 until the first seeding. bz_RandomSeed never stores 0, so once the generator is seeded
// it stays non-zero.
uint32_t gSeed;
uint32_t gState;
uint32_t gSavedState;

// A range whose every draw rounds to 0 would never give a non-zero float: give up after this.
constexpr int32_t kMostFloatTries = 100000;

int32_t Step()
{
    gState = gState * 214013u + 2531011u;
    return static_cast<int32_t>((gState >> 16) & 0x7FFF);
}

int32_t Draw()
{
    bz_RandomSeedIfNeeded();
    return Step();
}

} // namespace

uint32_t bz_RandomSeed(uint32_t value)
{
    if (value == 0)
        value = 1;
    gSavedState = gState;
    gState = value;
    gSeed = value;
    return value;
}

uint32_t bz_RandomSeedIfNeeded()
{
    if (gSeed == 0)
    {
        uint32_t seconds = static_cast<uint32_t>(bz_GetCalendarTime());
        bz_RandomSeed(seconds ? seconds : 1);
    }
    return gSeed;
}

uint32_t bz_RandomGetSeed()
{
    return bz_RandomSeedIfNeeded();
}

void bz_RandomRestart()
{
    gState = gSavedState;
}

void bz_RandomSetState(uint32_t value)
{
    gSavedState = gState;
    gState = value;
}

uint32_t bz_RandomGetState()
{
    return gState;
}

void bz_RandomPutState(uint32_t state)
{
    gState = state;
}

int32_t bz_RandomRaw()
{
    return Step();
}

int32_t bz_RandomDraw()
{
    return Draw();
}

int32_t bz_RandomDrawNonZero()
{
    int32_t value;
    do
        value = Draw();
    while (value == 0);
    return value;
}

float bz_RandomUnit()
{
    // 3.051851e-5 is about 1/32767, so the top draw of 32767 gives 1.0 and the range is closed at
    // both ends.
    return static_cast<float>(Draw()) * 3.051851e-5f;
}

float bz_RandomUnitNonZero()
{
    float value;
    do
        value = bz_RandomUnit();
    while (value == 0.0f);
    return value;
}

float bz_RandomFloat(float a, float b)
{
    bz_RandomSeedIfNeeded();
    if (a == b)
        return a;
    float low = a < b ? a : b;
    float high = a < b ? b : a;
    // 3.0517578e-5 is 1/32768, so the top draw gives high - (high - low)/32768. For 0 to 1 that is
    // at most 0.99997, never high itself.
    return low + (high - low) * static_cast<float>(Draw()) * 3.0517578e-5f;
}

float bz_RandomFloatNonZero(float a, float b)
{
    float value = bz_RandomFloat(a, b);
    for (int32_t tries = 1; value == 0.0f && a != b && tries < kMostFloatTries; ++tries)
        value = bz_RandomFloat(a, b);
    return value;
}

int32_t bz_RandomInt(int32_t a, int32_t b)
{
    bz_RandomSeedIfNeeded();
    if (a == b)
        return a;
    int64_t low = a < b ? a : b;
    int64_t high = a < b ? b : a;
    // A draw of 0 gives low and 32767 gives high. For 1 to 6: 6 x 32767 / 32768 = 5, so the result
    // is 6. Working in 64 bits keeps the span times the draw from overflowing on wide ranges.
    return static_cast<int32_t>(low + ((high - low + 1) * Draw()) / 32768);
}

int32_t bz_RandomIntNonZero(int32_t a, int32_t b)
{
    // A range of 0 alone has no other value to find.
    if (a == 0 && b == 0)
        return 0;
    int32_t value;
    do
        value = bz_RandomInt(a, b);
    while (value == 0);
    return value;
}

int32_t bz_RandomChance(int32_t percent)
{
    // Compared in 64 bits: percent x 32767 leaves 32 bits for a percent above 65,537, and a
    // 32-bit product would then wrap and answer a large chance with "no".
    return static_cast<int64_t>(Draw()) * 100 < static_cast<int64_t>(percent) * 32767 ? 1 : 0;
}

float bz_RandomExponential(float mean)
{
    // The non-zero draw keeps log away from 0, whose log is infinite. With u in (0, 1], the delay
    // is 0 or more.
    return -std::log(bz_RandomUnitNonZero()) * mean;
}

float bz_FloatIdentity(float x)
{
    // This is called for its side effect: it seeds the generator if needed and hands x back
    // unchanged.
    bz_RandomSeedIfNeeded();
    return x;
}
