// The engine's fast paths in one record: work done another way than its plain reference, sooner,
// with the same results bit for bit. Each can be switched off, so that tests compare it with the
// reference and its gain can be measured; all are on from the start. A switch is read where its
// path is taken: a change takes effect at the path's next use, at the latest the next physics
// step, and a memo table switched off forgets its entries before it is used again
// (core/Memo.h).
#pragma once

struct bzFastPaths
{
    // Memo tables of the physics step.
    bool keptMoves;      // a free body's whole move of the post-solve pass
    bool keptTurns;      // a body's mid-point turn of a rotation sub-step
    bool keptPatches;    // the contact patch of two boxes resting on each other
    bool keptStartBoxes; // a body's box at its start pose
    bool keptClips;      // the early clip's outcodes, taken by the pair handlers of the same call
    // Lane paths.
    bool solverWideLanes; // the constraint solver's eight-lane passes (else four)
    bool matrixWideLanes; // the constraint matrix build's eight columns at a time (else four)
};

extern bzFastPaths bzgFastPaths;

// Switches every fast path on or off.
void bz_FastPaths_SetAll(bool on);
