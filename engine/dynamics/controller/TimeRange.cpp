/*
 * Turns a time range into a value with no running state. The init copies a descriptor field by
 * field into the binding's range record and works out the span once. Evaluation takes the
 * dynamics' time, finds the cycle position, moves it by the skew, shapes it by the kind's curve
 * and scales it from start by span. The source kind instead reads its float through the pointer.
 * Make fills one shared static descriptor, which each call overwrites.
 */
#include "dynamics/controller/TimeRange.h"

#include "core/Clock.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <cmath>

namespace
{
constexpr float kDegrees = 0.017453292f;

struct TimeRangeState
{
    bzTimeRangeDesc made;
};
TimeRangeState gTimeRange;

// The factor of the triangle: rises to 1 at half-way and falls back.
float Triangle(float p)
{
    return p < 0.5f ? 2.0f * p : 2.0f * (1.0f - p);
}

float Sine(float p)
{
    // Shifted a quarter cycle so the curve starts low: p 0 gives sin(-90°) and so 0, and p 0.5
    // gives 1.
    return (std::sin((p - 0.25f) * 360.0f * kDegrees) + 1.0f) * 0.5f;
}

float Skewed(float p, float skew)
{
    if (skew == 0.0f)
        return p;
    // w is the point of the cycle that maps to 0.5; skew -1..1 puts it at 0..1. With skew 0.5, w
    // is 0.75: p 0.375 gives 0.25, and p 0.875 gives 0.75.
    const float w = (skew + 1.0f) * 0.5f;
    if (p < w)
        return 0.5f * p / w;
    // Skew 1 makes 1 - w zero, so the division below is passed by.
    if (w == 1.0f)
        return 0.5f;
    return 0.5f * (1.0f + (p - w) / (1.0f - w));
}
} // namespace

float bz_Dyn_Now()
{
    // Under playback the replayed time drives the ranges, so they repeat their recorded values.
    if (bz_Replay_GetLevel() >= 2 && bz_Replay_IsPlayingBack())
        return bz_GetCurrentTime();
    return static_cast<float>(bz_GetTimeMs()) * 0.001f;
}

int32_t bz_TimeRange_Init(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *,
                          const void *descriptor, void *range)
{
    auto *r = static_cast<bzTimeRange *>(range);
    if (!r)
        return 0;
    *r = bzTimeRange{};
    const auto *d = static_cast<const bzTimeRangeDesc *>(descriptor);
    if (!d)
        return 0;
    r->kind = d->kind;
    r->period = d->period;
    r->phase = d->phase;
    r->start = d->start;
    r->end = d->end;
    r->span = d->end - d->start;
    r->skew = d->skew;
    r->blend = d->blend;
    r->source = d->source;
    return 0;
}

float bz_TimeRange_Position(float now, float period, float phase)
{
    const float t = now / period + phase;
    // For now 2.5, period 2 and phase 0.5, t is 1.75 and p is 0.75.
    float p = t - std::floor(t);
    // A tiny negative t can round up to exactly 1.
    if (!(p < 1.0f) || p < 0.0f)
        p = 0.0f;
    return p;
}

float bz_TimeRange_EvaluateAt(const bzTimeRange *range, float now)
{
    if (!range || range->kind == BZ_TIMERANGE_NONE)
        return 0.0f;
    if (range->kind == BZ_TIMERANGE_SOURCE)
        return range->start + range->span * (range->source ? *range->source : 0.0f);
    if (range->kind > BZ_TIMERANGE_SOURCE)
        return range->start;
    // A range without a usable period stands at its start.
    if (!(range->period != 0.0f) || !std::isfinite(range->period) || !std::isfinite(now))
        return range->start;
    const float p = Skewed(bz_TimeRange_Position(now, range->period, range->phase), range->skew);
    float f = 0.0f;
    switch (range->kind)
    {
    case BZ_TIMERANGE_RAMP: f = p; break;
    case BZ_TIMERANGE_TRIANGLE: f = Triangle(p); break;
    case BZ_TIMERANGE_SQUARE: f = p < 0.5f ? 0.0f : 1.0f; break;
    case BZ_TIMERANGE_SINE: f = Sine(p); break;
    // Only kind 5 gets here. Blend -1 weights the sine by 1 and the triangle by 0.
    default: // sine and triangle
        f = 0.5f * ((1.0f - range->blend) * Sine(p) + (1.0f + range->blend) * Triangle(p));
        break;
    }
    return range->start + range->span * f;
}

float bz_TimeRange_Evaluate(const bzTimeRange *range)
{
    // These kinds never read the time, so the clock is not asked.
    if (!range || range->kind == BZ_TIMERANGE_NONE || range->kind >= BZ_TIMERANGE_SOURCE)
        return bz_TimeRange_EvaluateAt(range, 0.0f);
    return bz_TimeRange_EvaluateAt(range, bz_Dyn_Now());
}

const bzTimeRangeDesc *bz_TimeRange_Make(uint32_t kind, float period, float phase, float start,
                                         float end, float skew, float blend, const float *source)
{
    gTimeRange.made = bzTimeRangeDesc{kind, period, phase, start, end, skew, blend, source};
    return &gTimeRange.made;
}
