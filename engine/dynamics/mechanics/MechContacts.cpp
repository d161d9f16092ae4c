#include "dynamics/mechanics/MechContacts.h"

#include "collision/CollisionFace.h"
#include "collision/Shape.h"
#include "dynamics/mechanics/MechState.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cfloat>

namespace
{
struct ImpactPair
{
    bzMechImpactFn first, second;
};
// The pairs are kept in the module's own fixed storage, not taken from temporary stack 1 for
// the frame: the 200 pairs take 118400 bytes, and the physics takes for its work area all that
// the stack has left, less a reserve, when the frame starts (bz_PhysMem_Reserve); of the
// stack's 262144 bytes its three fixed blocks take 113760, and the pairs on top would leave
// that work area about a tenth of its size. Fixed storage takes nothing per frame and cannot
// fail.
struct ContactState
{
    bzMechContactPair pairs[BZ_MECH_MAX_PAIRS];
    int32_t count;
    bzMechImpactFn substance[BZ_SUBSTANCE_SLOTS];
    ImpactPair pairTable[BZ_SUBSTANCE_SLOTS][BZ_SUBSTANCE_SLOTS];
};
ContactState gContacts;

constexpr float kSameDirection = 0.985f;
constexpr float kApartSq = 0.0025f;

bool Reports(bzLump *lump)
{
    BZDObject *body = bz_Mech_Body(lump);
    return body && (body->mechanicsFlags & BZ_MECH_CONTACT_REPORTS);
}

void StorePoint(bzMechContactPair &p, const bzMechContact &c, int32_t a)
{
    const uint32_t i = p.count++;
    p.side[a].points[i] = c.pointA;
    p.side[1 - a].points[i] = c.pointB;
    p.side[a].words[i] = c.wordA;
    p.side[1 - a].words[i] = c.wordB;
    p.flags[i] = c.flags;
    p.w0[i] = c.w0;
}

void Collect(const bzMechContact &c)
{
    // 0x20 comes only with a list's contacts (BZ_MECH_CONTACT_SILENT); no contact row has it.
    if (!(Reports(c.a) || (c.b && Reports(c.b))) || (c.flags & BZ_MECH_CONTACT_SILENT))
        return;
    for (int32_t k = 0; k < gContacts.count; ++k)
    {
        bzMechContactPair &p = gContacts.pairs[k];
        int32_t a = -1; // the pair's side that the contact's A matches
        if (p.side[0].lump == c.a && p.side[1].lump == c.b &&
            bz_V3_Dot(&p.side[0].normal, &c.normalA) > kSameDirection)
            a = 0;
        else if (p.side[0].lump == c.b && p.side[1].lump == c.a &&
                 bz_V3_Dot(&p.side[0].normal, &c.normalB) > kSameDirection)
            a = 1;
        if (a < 0)
            continue;
        if (p.count < BZ_MECH_PAIR_POINTS)
        {
            bool apart = true;
            for (uint32_t i = 0; i < p.count && apart; ++i)
                apart = bz_V3_DistanceSq(&p.side[a].points[i], &c.pointA) >= kApartSq;
            if (apart)
                StorePoint(p, c, a);
        }
        p.weight += c.weight;
        bz_V3_AddScaled(&p.side[a].sum, &c.pointA, c.weight);
        bz_V3_AddScaled(&p.side[1 - a].sum, &c.pointB, c.weight);
        return;
    }
    if (gContacts.count >= BZ_MECH_MAX_PAIRS)
        return;
    bzMechContactPair &p = gContacts.pairs[gContacts.count++];
    p = bzMechContactPair{};
    p.weight = c.weight;
    p.side[0].lump = c.a;
    p.side[1].lump = c.b;
    p.side[0].normal = c.normalA;
    p.side[1].normal = c.normalB;
    bz_V3_ScaleInto(&c.pointA, &p.side[0].sum, c.weight);
    bz_V3_ScaleInto(&c.pointB, &p.side[1].sum, c.weight);
    StorePoint(p, c, 0);
}

// The substance of a side: the side word is the contact's shape on that side, whose second word
// (its user word) is the shape's substance id. A shape that carries no id (0, as every shape of
// a form starts and as nothing but a copy changes it) names the lump's substance, as the
// physics reads the same shape for the friction and the bounce of that contact
// (bz_Phys_ShapeSubstance): taken as slot 0, every contact of a body whose shapes carry no id
// would be heard as the default substance's, whatever the body is made of. The shape is read by
// its field, as a material is read through bz_Substance_SlotOf: neither record's substance has a
// fixed offset in every build.
uint32_t SideSubstance(uintptr_t word, bzLump *lump)
{
    if (word && reinterpret_cast<const bzShape *>(word)->userWord)
        return reinterpret_cast<const bzShape *>(word)->userWord;
    BZDObject *body = bz_Mech_Body(lump);
    return body ? static_cast<uint32_t>(body->substance) : 0;
}

// Without lump B: W0 is the world face the contact was found on; the substance is its
// material's.
uint32_t WorldSubstance(uintptr_t w0)
{
    return w0 ? bz_Substance_SlotOf(reinterpret_cast<const bzCollisionFace *>(w0)->material) : 0;
}

void Impacts(const bzMechContactPair &p)
{
    for (uint32_t i = 0; i < p.count; ++i)
    {
        const uint32_t sa = SideSubstance(p.side[0].words[i], p.side[0].lump);
        const uint32_t sb = p.side[1].lump ? SideSubstance(p.side[1].words[i], p.side[1].lump)
                                           : WorldSubstance(p.w0[i]);
        bzMechImpactFn first = nullptr, second = nullptr;
        // The pair's entry in the substance pair table decides, not whether callbacks are set:
        // an entry's two callbacks are heard, set or not, in place of the substances' own.
        if (sa < BZ_SUBSTANCE_SLOTS && sb < BZ_SUBSTANCE_SLOTS &&
            bz_SubstancePair_EntryNumber(sa, sb) != 0)
        {
            first = gContacts.pairTable[sa][sb].first;
            second = gContacts.pairTable[sa][sb].second;
        }
        else
        {
            first = sa < BZ_SUBSTANCE_SLOTS ? gContacts.substance[sa] : nullptr;
            second = sb < BZ_SUBSTANCE_SLOTS ? gContacts.substance[sb] : nullptr;
        }
        if (first)
            first(&p, static_cast<int32_t>(i));
        if (second)
            second(&p, static_cast<int32_t>(i));
    }
}

// The links of the lump's element on the contact event. Every pair has a lump A: the collector
// reads no row without body A (bz_Mech_CollectContacts, FromRow) and takes no contact without
// lump A (bz_Mech_CollectContactList), and a pair is dispatched only when lump A has a body. So
// the run of the contact event's own list for a pair without lump A is never reached, and a
// null lump (side B of a world contact) runs nothing.
void RunContactLinks(bzLump *lump)
{
    if (lump && lump->dynamicsElement)
        bz_Dyn_CallAllLinkHandlers(reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement),
                                   bzgMech.events[BZ_MECH_EVENT_CONTACT]);
}

// The contact fields of a row as the step call back hands it over, in its owners' terms: the
// body fields name the owners (the lumps), the points are in each body's frame from its origin
// and the normal on B is B's own. Points and normals are taken into the world frame. False
// when the row's owner is no body's.
bool FromRow(const bzPhysRow &row, bzMechContact *c)
{
    *c = bzMechContact{};
    c->a = reinterpret_cast<bzLump *>(row.bodyA);
    c->b = reinterpret_cast<bzLump *>(row.bodyB);
    const BZDObject *a = bz_Mech_Body(c->a);
    const BZDObject *b = bz_Mech_Body(c->b);
    if (!a || a->owner != c->a || (c->b && (!b || b->owner != c->b)))
        return false;
    c->w0 = c->b ? 0 : reinterpret_cast<uintptr_t>(row.link.surface);
    c->flags = row.type; // a contact row's code (1 or 5): never BZ_MECH_CONTACT_SILENT
    c->weight = row.weight;
    // The side words: the shapes in contact. A world contact's second shape word holds the face
    // corner the contact was found at, no shape; its side B is the world's, read through W0.
    c->wordA = reinterpret_cast<uintptr_t>(row.shapeA);
    c->wordB = c->b ? reinterpret_cast<uintptr_t>(row.shapeB) : 0;
    bz_M34_TransformPointInto(&a->startTransform, &c->pointA, &row.rA);
    bz_RotateV3Into(&a->startTransform, &c->normalA, &row.nA);
    if (b)
    {
        bz_M34_TransformPointInto(&b->startTransform, &c->pointB, &row.rB);
        bz_RotateV3Into(&b->startTransform, &c->normalB, &row.nB);
    }
    else
    {
        c->pointB = c->pointA;
        bz_V3_NegateInto(&c->normalA, &c->normalB);
    }
    return true;
}
} // namespace

void bz_Mech_SetSubstanceImpact(uint32_t substance, bzMechImpactFn fn)
{
    if (substance < BZ_SUBSTANCE_SLOTS)
        gContacts.substance[substance] = fn;
}

void bz_Mech_SetPairImpact(uint32_t first, uint32_t second, bzMechImpactFn a, bzMechImpactFn b)
{
    if (first < BZ_SUBSTANCE_SLOTS && second < BZ_SUBSTANCE_SLOTS)
        gContacts.pairTable[first][second] = {a, b};
}

void bz_Mech_ClearImpacts()
{
    for (auto &fn : gContacts.substance)
        fn = nullptr;
    for (auto &row : gContacts.pairTable)
        for (auto &entry : row)
            entry = {};
}

void bz_Mech_CollectContacts(bzPhysRow *rows, int32_t count)
{
    if (!rows || count <= 0)
        return;
    if (bzgMech.hooks.contactFilter)
        bzgMech.hooks.contactFilter(rows, count);
    for (int32_t i = 0; i < count; ++i)
    {
        // Contact rows only; one switched off (BZ_ROW_OFF) is the physics' one mark that leaves a
        // contact out, in place of a do-not-report bit, which its rows do not have.
        const uint32_t kind = rows[i].type & 0x3F;
        if (!rows[i].bodyA || (rows[i].type & BZ_ROW_OFF) ||
            (kind != BZ_ROW_CONTACT_PULLED && kind != BZ_ROW_CONTACT_TURN))
            continue;
        bzMechContact c;
        if (FromRow(rows[i], &c))
            Collect(c);
    }
}

int32_t bz_Mech_CollectContactList(const bzMechContact *contacts, int32_t count)
{
    for (int32_t i = 0; contacts && i < count; ++i)
        if (contacts[i].a)
            Collect(contacts[i]);
    return 0;
}

void bz_Mech_ProcessContactPairs()
{
    const int32_t n = gContacts.count;
    for (int32_t k = 0; k < n; ++k)
    {
        bzMechContactPair &p = gContacts.pairs[k];
        if (p.weight > FLT_EPSILON)
        {
            bz_V3_Scale(&p.side[0].sum, 1.0f / p.weight);
            bz_V3_Scale(&p.side[1].sum, 1.0f / p.weight);
        }
    }
    if (bzgMech.hooks.contactReport && n > 0)
        bzgMech.hooks.contactReport(n, gContacts.pairs);
    for (int32_t k = 0; k < n; ++k)
    {
        const bzMechContactPair &p = gContacts.pairs[k];
        if (!bz_Mech_Body(p.side[0].lump) || (p.side[1].lump && !bz_Mech_Body(p.side[1].lump)))
            continue;
        Impacts(p);
        RunContactLinks(p.side[0].lump);
        RunContactLinks(p.side[1].lump);
    }
    gContacts.count = 0;
}

int32_t bz_Mech_PairCount()
{
    return gContacts.count;
}

const bzMechContactPair *bz_Mech_Pairs()
{
    return gContacts.pairs;
}

void MechContacts_Begin()
{
    gContacts.count = 0;
}

void MechContacts_End()
{
    gContacts.count = 0;
}
