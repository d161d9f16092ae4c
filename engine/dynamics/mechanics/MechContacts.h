// Contact pair reports: during each mechanics step the physics hands its contact rows to the
// collector, which merges the contacts of bodies with BZ_MECH_CONTACT_REPORTS into pairs, one
// per pair of bodies and contact direction (normals within dot 0.985), each with up to 10
// points at least 0.05 apart and a weighted mean point per side. After the physics has run for
// every world the pairs are finished and dispatched: to the report hook, to the impact
// callbacks of the substances in contact (a pair's own when the pair has an entry in the
// substance pair table, else each substance's), once per point, and to the links of the contact
// frame event. At most 200 pairs a step, in fixed storage: nothing is allocated during a step.
#pragma once

#include "maths/Types.h"
#include "physics/Physics.h"
#include <cstdint>

struct bzLump;

constexpr int32_t BZ_MECH_MAX_PAIRS = 200;
constexpr int32_t BZ_MECH_PAIR_POINTS = 10;

struct bzMechContactSide
{
    bzLump *lump;
    bzV3 normal;
    bzV3 points[BZ_MECH_PAIR_POINTS];
    bzV3 sum; // the weighted point sum; the mean point once finished
    uintptr_t words[BZ_MECH_PAIR_POINTS];
};

struct bzMechContactPair
{
    float weight;
    uint32_t count;
    bzMechContactSide side[2];
    uint32_t flags[BZ_MECH_PAIR_POINTS];
    uintptr_t w0[BZ_MECH_PAIR_POINTS];
};

// One contact as the collector reads it from a physics row.
struct bzMechContact
{
    bzLump *a;
    bzLump *b;    // null: the world
    uintptr_t w0; // world contacts: the bzCollisionFace the contact was found on
    // Read from a row: the row's type word (BZ_ROW_*). BZ_MECH_CONTACT_SILENT leaves it out.
    uint32_t flags;
    float weight;
    // Each side's shape in contact (bzShape; 0 on a world contact's side B), whose substance id
    // names the side's substance; 0, or a shape without an id: the lump's substance.
    uintptr_t wordA, wordB;
    bzV3 pointA, normalA, pointB, normalB;
};
// The do-not-report bit of a contact's flags word. Nothing the physics hands over carries it:
// the physics has no mark for a contact not to be reported, and in a row's type word 0x20 is
// part of the joint codes (BZ_ROW_LINEAR_JOINT and the others), rows the collector never reads
// as contacts; the one mark that leaves a contact row out is BZ_ROW_OFF (switched off), which
// the collector skips. The bit is kept for contacts handed in as a list
// (bz_Mech_CollectContactList), whose callers may mark one not to be reported.
constexpr uint32_t BZ_MECH_CONTACT_SILENT = 0x20;

// An impact callback: (pair, point index).
typedef void (*bzMechImpactFn)(const bzMechContactPair *pair, int32_t point);
// Impact callbacks of a substance slot (0-63) and of an ordered pair of slots: the rows of the
// substance table and the substance-pair table, kept here beside the pairs they are called for.
// A pair's two are its entry's in the substance pair table (bz_SubstancePair_Set): heard while
// the pair has an entry, in place of its substances' (an entry without them: none), and not
// without one.
// They are for whoever registers a substance and wants to hear its impacts; nothing in the
// engine or the game fills them at present (the game hears its contacts through the contact
// filter hook, game/world/PhysicsHooks.cpp, and its links on the contact event), so only the
// tests do. bz_Mech_ClearImpacts empties both tables.
void bz_Mech_SetSubstanceImpact(uint32_t substance, bzMechImpactFn fn);
void bz_Mech_SetPairImpact(uint32_t first, uint32_t second, bzMechImpactFn a, bzMechImpactFn b);
void bz_Mech_ClearImpacts();

// The physics' step call back: calls the contact filter hook first, when it is set, with the
// rows, then reads the rows as contacts and collects them. The filter's result is not handed on:
// the physics' step call back has no result to carry it.
void bz_Mech_CollectContacts(bzPhysRow *rows, int32_t count);
// Merges contacts already read from rows into the step's pairs (the collector without the
// filter, which sees rows only); returns 0.
int32_t bz_Mech_CollectContactList(const bzMechContact *contacts, int32_t count);
// Finishes and dispatches the step's pairs, then empties them.
void bz_Mech_ProcessContactPairs();
// The step's pairs (for tests and the report hook).
int32_t bz_Mech_PairCount();
const bzMechContactPair *bz_Mech_Pairs();
