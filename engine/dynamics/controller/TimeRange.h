// Time ranges: a value that moves between a start and an end value along one of five repeating
// curves of the absolute time (ramp, triangle, square, sine, and a blend of sine and triangle),
// or follows a float kept elsewhere. A range holds no running state, so ranges of one period and
// phase stay in step and the action replay reproduces their values by replaying the time.
#pragma once

#include "dynamics/controller/DynLink.h"

#include <cstdint>

enum : uint32_t
{
    BZ_TIMERANGE_NONE = 0,
    BZ_TIMERANGE_RAMP = 1,
    BZ_TIMERANGE_TRIANGLE = 2,
    BZ_TIMERANGE_SQUARE = 3,
    BZ_TIMERANGE_SINE = 4,
    BZ_TIMERANGE_SINE_TRIANGLE = 5,
    BZ_TIMERANGE_SOURCE = 6,
    // 7 and above: the start value.
};

// What a caller gives: seven 32-bit words and the source pointer, which on a 64-bit build is a
// word of 8 bytes, so the record takes 40 bytes, not 32. Nothing stores it or sends it anywhere
// (callers fill it in memory and the init copies it field by field), so its size is free.
struct bzTimeRangeDesc
{
    uint32_t kind;
    float period; // seconds per cycle
    float phase;  // in cycles
    float start;
    float end;
    float skew;          // moves the cycle's half-way point; -1 to 1
    float blend;         // kind 5: -1 pure sine, 1 pure triangle
    const float *source; // kind 6
};

// The record kept in a binding's data.
struct bzTimeRange
{
    uint32_t kind;
    float period;
    float phase;
    float start;
    float end;
    float span; // end - start
    float skew;
    float blend;
    const float *source;
};

// The dynamics' time in seconds: the playback time while the action replay plays back (level
// above 1), else the engine clock's milliseconds x 0.001.
float bz_Dyn_Now();

// A link init handler: fills the range from the descriptor (a null descriptor leaves it cleared);
// 0. The link's init callbacks (bzDynLinkInit) have no result, so the classes that keep a range
// call it from their own init.
int32_t bz_TimeRange_Init(bzDynSlot *object, bzDynLinkHandlers *action, bzDynLinkHandlers *trigger,
                          const void *descriptor, void *range);
// The value now, and at a given time in seconds. A period of 0 (or not finite) gives the start
// value.
float bz_TimeRange_Evaluate(const bzTimeRange *range);
float bz_TimeRange_EvaluateAt(const bzTimeRange *range, float now);
// The cycle position of a time, 0 <= p < 1, before the skew.
float bz_TimeRange_Position(float now, float period, float phase);
// Fills one static descriptor and returns it (valid until the next call).
const bzTimeRangeDesc *bz_TimeRange_Make(uint32_t kind, float period, float phase, float start,
                                         float end, float skew, float blend, const float *source);
