// The engine's fast paths in one record: work done another way than its plain reference, sooner,
// with the same results bit for bit. Each can be switched off, so that tests compare it with the
// reference and its gain can be measured; all are on from the start. A switch is read where its
// path is taken: a change takes effect at the path's next use, at the latest the next physics
// step, and a memo table switched off forgets its entries before it is used again
// (core/Memo.h).
#pragma once

struct bzFastPaths
{
    // A memo table of the physics step.
    bool keptTurns = true; // a body's mid-point turn of a rotation sub-step
    // A tree's joint rows built, factored and solved in the envelope form
    // (physics/constraints/TreeFactor.h) in place of the packed triangle.
    bool bandedTreeFactor = true;
    // The wheel ray probe's quick refusal of a face that no ray reaches within the probe's range
    // (physics/vehicles/CarProbe.cpp), before the full face test.
    bool probeRefusal = true;
};

extern bzFastPaths bzgFastPaths;

// Switches every fast path on or off.
void bz_FastPaths_SetAll(bool on);
