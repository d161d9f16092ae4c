// After a bullet's flight: the hit reactions sent to the actors it hit, the marks that fold a
// wound into a neighbouring path of the same actor, and the one-line description of every path
// that the analysis view and the report show ("VERB_HIT THE_SCENERY RICOCHET" as the text
// table words it). Main thread only; nothing is allocated.
#pragma once

#include <cstdint>

struct ShotRecord;
struct BulletPath;

struct HitReactionState
{
    int32_t ricochetPlayed; // the once-per-flight ricochet cue; cleared when a flight ends
};
extern HitReactionState gHitReactions;

// Walks the shot's paths in order: reactions, fold marks (bit 31) and descriptions.
void Forensic_DispatchHitReactions(ShotRecord *shot, float time);
// Writes the path's description; next is the following path when it hit the same actor.
void Forensic_DescribePath(BulletPath *path, const BulletPath *next);
