/*
 * Tests the mechanics contact collector. Contacts from bz_Mech_CollectContactList and physics rows
 * from bz_Mech_CollectContacts are merged into pairs per lump couple, with caps on pairs and
 * points. bz_Mech_ProcessContactPairs then hands them to the report hook and to substance impact
 * callbacks, and empties the list. Callbacks are captureless lambdas, so they record tags in the
 * global gImpacts, which SetUp clears and tests compare in order.
 */
#include "LoadedMaterial.h"
#include "MechTestSupport.h"
#include "SubstanceTestSupport.h"

#include "collision/CollisionFace.h"

#include <string>
#include <vector>

namespace
{
// Global because captureless lambdas must convert to plain function pointers for hooks and impact
// callbacks, so they cannot capture a local.
std::vector<std::string> gImpacts;

class MechContactsTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        a_ = BodyLump();
        b_ = BodyLump();
        bz_Mech_AddToWorld(a_, nullptr, nullptr, nullptr, BZ_MECH_CONTACT_REPORTS);
        // b_ gets no BZ_MECH_CONTACT_REPORTS flag, so a contact led by b_ against the world is
        // dropped, as the last test shows; a_–b_ contacts are kept through a_.
        bz_Mech_AddToWorld(b_, nullptr, nullptr, nullptr, 0x1);
        gImpacts.clear();
    }
    void TearDown() override
    {
        // Processing before clearing impacts empties any pairs a test left collected, so none
        // reach the next test.
        bz_Mech_ProcessContactPairs();
        bz_Mech_ClearImpacts();
        MechTest::TearDown();
    }
    // Side B mirrors side A: the normal is negated and the point raised by 0.5 in y, so a point
    // (x,0,0) gives side B (x,0.5,0); the report test relies on that 0.5.
    bzMechContact Contact(bzLump *a, bzLump *b, bzV3 n, bzV3 p, float w = 1.0f)
    {
        bzMechContact c{};
        c.a = a;
        c.b = b;
        c.weight = w;
        c.normalA = n;
        c.normalB = V(-n.x, -n.y, -n.z);
        c.pointA = p;
        c.pointB = V(p.x, p.y + 0.5f, p.z);
        return c;
    }
    bzLump *a_ = nullptr;
    bzLump *b_ = nullptr;
};

TEST_F(MechContactsTest, PairsTable)
{
    struct Case
    {
        const char *name;
        bzV3 secondNormal;
        bool exchanged;
        bzV3 secondPoint;
        int32_t pairs;
        uint32_t points;
    };
    // s985 is the sine for cosine 0.985, about 0.173. Scaling it by 0.9 gives a unit normal whose
    // y, its dot with (0,1,0), is above 0.985 and merges. Scaling it by 1.2 gives one below 0.985
    // and a second pair. A point 0.04 from the first is absorbed, while one 0.06 away is stored.
    const float c985 = 0.985f, s985 = std::sqrt(1.0f - c985 * c985);
    const Case cases[] = {
        {"same direction", V(0, 1, 0), false, V(1, 0, 0), 1, 2},
        {"just inside", V(s985 * 0.9f, std::sqrt(1 - 0.81f * s985 * s985), 0), false, V(1, 0, 0), 1,
         2},
        {"apart by more than dot 0.985", V(s985 * 1.2f, std::sqrt(1 - 1.44f * s985 * s985), 0),
         false, V(1, 0, 0), 2, 1},
        {"exchanged sides merge", V(0, -1, 0), true, V(1, 0, 0), 1, 2},
        {"0.04 away adds no point", V(0, 1, 0), false, V(0.04f, 0, 0), 1, 1},
        {"0.06 away adds one", V(0, 1, 0), false, V(0.06f, 0, 0), 1, 2},
    };
    for (const Case &c : cases)
    {
        const bzMechContact first = Contact(a_, b_, V(0, 1, 0), V(0, 0, 0));
        // For an exchanged contact b_ is side A, so its negated normal (0,1,0) is a_'s and matches
        // the first contact; pointB is then a_'s point, set a full unit from the first.
        bzMechContact second = c.exchanged ? Contact(b_, a_, c.secondNormal, c.secondPoint)
                                           : Contact(a_, b_, c.secondNormal, c.secondPoint);
        if (c.exchanged)
            second.pointB = c.secondPoint; // the point on a's side
        bz_Mech_CollectContactList(&first, 1);
        bz_Mech_CollectContactList(&second, 1);
        // With two pairs, pair 0 holds only the first contact's point; a merged pair weighs 1 + 1
        // = 2.
        EXPECT_EQ(bz_Mech_PairCount(), c.pairs) << c.name;
        EXPECT_EQ(bz_Mech_Pairs()[0].count, c.points) << c.name;
        if (c.pairs == 1)
        {
            EXPECT_FLOAT_EQ(bz_Mech_Pairs()[0].weight, 2.0f) << c.name;
        }
        // Empties the pairs so each case starts from none.
        bz_Mech_ProcessContactPairs();
    }
}

TEST_F(MechContactsTest, TheTwoHundredFirstPairIsDroppedButExistingPairsStillGainWeight)
{
    // Partners of their own (lumps without bodies: their pairs are not dispatched).
    static bzLump partners[201];
    // Fills the pair table to 200, each pair with its own partner.
    for (int i = 0; i < 200; ++i)
    {
        const bzMechContact c = Contact(a_, &partners[i], V(0, 1, 0), V(0, 0, 0));
        bz_Mech_CollectContactList(&c, 1);
    }
    ASSERT_EQ(bz_Mech_PairCount(), 200);
    const bzMechContact extra = Contact(a_, &partners[200], V(0, 1, 0), V(5, 5, 5));
    bz_Mech_CollectContactList(&extra, 1);
    // The 201st partner finds no room, so the count stays 200.
    EXPECT_EQ(bz_Mech_PairCount(), 200);
    const bzMechContactPair first = bz_Mech_Pairs()[0];
    const bzMechContact again =
        Contact(first.side[0].lump, first.side[1].lump, first.side[0].normal, V(0.01f, 0, 0), 0.5f);
    // A contact matching pair 0's lumps and normal still merges when the table is full: weight 1 +
    // 0.5 = 1.5.
    bz_Mech_CollectContactList(&again, 1);
    EXPECT_FLOAT_EQ(bz_Mech_Pairs()[0].weight, 1.5f);
}

TEST_F(MechContactsTest, TenPointsAtMostAndMeansByWeight)
{
    for (int i = 0; i < 12; ++i)
    {
        const bzMechContact c = Contact(a_, b_, V(0, 1, 0), V(float(i), 0, 0), 2.0f);
        bz_Mech_CollectContactList(&c, 1);
    }
    // Only ten of the twelve points are stored, yet the report below sees all twelve in the means.
    EXPECT_EQ(bz_Mech_Pairs()[0].count, 10u);
    bzMechHooks hooks{};
    hooks.contactReport = [](int32_t count, bzMechContactPair *pairs)
    {
        ASSERT_EQ(count, 1);
        EXPECT_FLOAT_EQ(pairs[0].side[0].sum.x, 5.5f); // mean of 0 to 11
        // Every side B point was raised to y 0.5 by Contact, so their weighted mean y is 0.5.
        EXPECT_FLOAT_EQ(pairs[0].side[1].sum.y, 0.5f);
        gImpacts.push_back("report");
    };
    bz_Mech_SetHooks(&hooks);
    bz_Mech_ProcessContactPairs();
    bz_Mech_SetHooks(nullptr);
    EXPECT_EQ(gImpacts, (std::vector<std::string>{"report"}));
    // Processing empties the pair list after reporting.
    EXPECT_EQ(bz_Mech_PairCount(), 0);
}

TEST_F(MechContactsTest, AWeightlessPairKeepsItsSums)
{
    // Weight 0 at x 2 gives a weighted sum of 0; the report must see that 0 and not a quotient by
    // the zero total weight.
    bzMechContact c = Contact(a_, b_, V(0, 1, 0), V(2, 0, 0), 0.0f);
    bz_Mech_CollectContactList(&c, 1);
    bzMechHooks hooks{};
    hooks.contactReport = [](int32_t, bzMechContactPair *pairs)
    {
        EXPECT_FLOAT_EQ(pairs[0].side[0].sum.x, 0.0f);
        gImpacts.push_back("report");
    };
    bz_Mech_SetHooks(&hooks);
    bz_Mech_ProcessContactPairs();
    bz_Mech_SetHooks(nullptr);
    EXPECT_EQ(gImpacts.size(), 1u);
}

// A pair's impact callbacks are those of its entry in the substance pair table: with an entry,
// the entry's two (either may be unset); without one, each substance's own, once per point.
TEST_F(MechContactsTest, ImpactCallbacksFromThePairTableOrTheTwoSubstancesOncePerPoint)
{
    // Resets substances on entry and on exit, so the callbacks and table entry set here do not
    // reach other tests even when an ASSERT returns early.
    struct StartUpSubstances
    {
        StartUpSubstances() { ResetSubstancesToStartUp(); }
        ~StartUpSubstances() { ResetSubstancesToStartUp(); }
    } substances;
    bz_Mech_Body(a_)->substance = 3;
    bz_Mech_Body(b_)->substance = 5;
    bz_Mech_SetSubstanceImpact(3, [](const bzMechContactPair *, int32_t i)
                               { gImpacts.push_back("3:" + std::to_string(i)); });
    bz_Mech_SetSubstanceImpact(5, [](const bzMechContactPair *, int32_t i)
                               { gImpacts.push_back("5:" + std::to_string(i)); });
    const bzMechImpactFn p1 = [](const bzMechContactPair *, int32_t) { gImpacts.push_back("p1"); };
    const bzMechImpactFn p2 = [](const bzMechContactPair *, int32_t) { gImpacts.push_back("p2"); };
    const BZDSubstancePair values = MakeSubstance(0.5f, 0.4f, 0.1f);
    struct Case
    {
        const char *name;
        bool entry;
        bool pairCallbacks;
        std::vector<std::string> heard;
    };
    // Two contacts at x 0 and 1 merge into one pair of two points. Callbacks therefore come per
    // point, with indices 0 then 1 and A's substance before B's. A table entry's callbacks replace
    // the substances' own, an entry with none silences the pair, and pair callbacks without an
    // entry go unused.
    const Case cases[] = {
        {"neither", false, false, {"3:0", "5:0", "3:1", "5:1"}},
        {"callbacks without an entry", false, true, {"3:0", "5:0", "3:1", "5:1"}},
        {"an entry with callbacks", true, true, {"p1", "p2", "p1", "p2"}},
        {"an entry without callbacks", true, false, {}},
    };
    for (const Case &k : cases)
    {
        if (k.entry)
            ASSERT_EQ(bz_SubstancePair_Set(3, 5, &values), 0) << k.name;
        else
            bz_SubstancePair_Remove(3, 5);
        // Each case sets or clears the pair's callbacks afresh after changing the entry.
        bz_Mech_SetPairImpact(3, 5, k.pairCallbacks ? p1 : nullptr, k.pairCallbacks ? p2 : nullptr);
        gImpacts.clear();
        for (float x : {0.0f, 1.0f})
        {
            const bzMechContact c = Contact(a_, b_, V(0, 1, 0), V(x, 0, 0));
            bz_Mech_CollectContactList(&c, 1);
        }
        bz_Mech_ProcessContactPairs();
        EXPECT_EQ(gImpacts, k.heard) << k.name;
    }
    bz_SubstancePair_Remove(3, 5);
}

TEST_F(MechContactsTest, AWorldContactsSubstanceComesFromItsFacesMaterial)
{
    bz_Mech_Body(a_)->substance = 3;
    bz_Mech_SetSubstanceImpact(7, [](const bzMechContactPair *, int32_t i)
                               { gImpacts.push_back("7:" + std::to_string(i)); });
    const LoadedMaterial material(7); // of substance 7
    bzCollisionFace face{};
    face.material = material.get();
    // With no lump on side B, w0 carries the collision face whose material supplies the world
    // side's substance, 7 here; a_'s substance 3 has no callback, so only "7:0" is heard.
    bzMechContact c = Contact(a_, nullptr, V(0, 1, 0), V(0, 0, 0));
    c.w0 = reinterpret_cast<uintptr_t>(&face);
    bz_Mech_CollectContactList(&c, 1);
    bz_Mech_ProcessContactPairs();
    EXPECT_EQ(gImpacts, (std::vector<std::string>{"7:0"}));
}

// The physics hands its rows over in their owners' terms: owners in the body fields, points
// in the body's frame from its origin.
TEST_F(MechContactsTest, ARowOfThePhysicsBecomesAContactInTheWorldFrame)
{
    BZDObject *body = bz_Mech_Body(a_);
    bz_M34_SetIdentity(&body->startTransform);
    // The body's origin moves to x 10, so the row offset rA (0.5,-0.5,0) becomes the world point
    // (10.5,-0.5,0).
    body->startTransform.row[3] = V(10, 0, 0);
    bzPhysRow rows[2] = {};
    rows[0].bodyA = reinterpret_cast<BZDObject *>(a_);
    rows[0].type = BZ_ROW_CONTACT_PULLED;
    rows[0].weight = 2.0f;
    rows[0].rA = V(0.5f, -0.5f, 0);
    rows[0].nA = V(0, 1, 0);
    rows[1] = rows[0];
    rows[1].type = BZ_ROW_FRICTION; // not a contact
    // The friction row is skipped, so one pair forms with weight 2 rather than 4; with no body B
    // the world side's normal is nA negated.
    bz_Mech_CollectContacts(rows, 2);
    ASSERT_EQ(bz_Mech_PairCount(), 1);
    const bzMechContactPair &p = bz_Mech_Pairs()[0];
    EXPECT_EQ(p.side[0].lump, a_);
    EXPECT_EQ(p.side[1].lump, nullptr);
    EXPECT_FLOAT_EQ(p.side[0].points[0].x, 10.5f);
    EXPECT_FLOAT_EQ(p.side[0].points[0].y, -0.5f);
    EXPECT_FLOAT_EQ(p.side[1].normal.y, -1.0f);
    EXPECT_FLOAT_EQ(p.weight, 2.0f);
    // A row whose owner is no mechanics body is passed by.
    bzLump *plain = Lump();
    // plain was never added to the world, so its row adds no pair.
    rows[0].bodyA = reinterpret_cast<BZDObject *>(plain);
    bz_Mech_CollectContacts(rows, 1);
    EXPECT_EQ(bz_Mech_PairCount(), 1);
    // A null row list with a count of 4 must add nothing.
    bz_Mech_CollectContacts(nullptr, 4);
}

// Each point keeps the shapes in contact as its side words: a pair row's two shapes; a world
// row's shape on A only (its second word is a face corner, not a shape).
TEST_F(MechContactsTest, EachPointKeepsTheShapesInContactAsItsSideWords)
{
    bzShape shapeA{}, shapeB{};
    bzPhysRow row{};
    row.bodyA = reinterpret_cast<BZDObject *>(a_);
    row.bodyB = reinterpret_cast<BZDObject *>(b_);
    row.type = BZ_ROW_CONTACT_TURN;
    row.weight = 1.0f;
    row.nA = V(0, 1, 0);
    row.nB = V(0, -1, 0);
    row.shapeA = &shapeA;
    row.shapeB = &shapeB;
    bz_Mech_CollectContacts(&row, 1);
    row.bodyB = nullptr;
    row.type = BZ_ROW_CONTACT_PULLED;
    // On a world row shapeB holds a face corner index, so side B's word stays 0.
    row.shapeB = reinterpret_cast<bzShape *>(uintptr_t{2}); // face corner 2
    bz_Mech_CollectContacts(&row, 1);
    ASSERT_EQ(bz_Mech_PairCount(), 2);
    const bzMechContactPair *pairs = bz_Mech_Pairs();
    EXPECT_EQ(pairs[0].side[0].words[0], reinterpret_cast<uintptr_t>(&shapeA));
    EXPECT_EQ(pairs[0].side[1].words[0], reinterpret_cast<uintptr_t>(&shapeB));
    EXPECT_EQ(pairs[1].side[0].words[0], reinterpret_cast<uintptr_t>(&shapeA));
    EXPECT_EQ(pairs[1].side[1].words[0], 0u);
    // Substances: a shape's when it carries one, else the body's.
    bz_Mech_Body(a_)->substance = 3;
    bz_Mech_Body(b_)->substance = 5;
    // shapeB's userWord 6 replaces b_'s substance 5; shapeA's is 0, so a_'s 3 stands.
    shapeB.userWord = 6;
    bz_Mech_SetSubstanceImpact(3,
                               [](const bzMechContactPair *, int32_t) { gImpacts.push_back("3"); });
    bz_Mech_SetSubstanceImpact(5,
                               [](const bzMechContactPair *, int32_t) { gImpacts.push_back("5"); });
    bz_Mech_SetSubstanceImpact(6,
                               [](const bzMechContactPair *, int32_t) { gImpacts.push_back("6"); });
    bz_Mech_ProcessContactPairs();
    // Pair 0 hears a_'s 3 then shapeB's 6; the world pair hears only a_'s 3.
    EXPECT_EQ(gImpacts, (std::vector<std::string>{"3", "6", "3"}));
}

TEST_F(MechContactsTest, SilentContactsAndBodiesWithoutReportsTakeNoPart)
{
    bzMechContact silent = Contact(a_, b_, V(0, 1, 0), V(0, 0, 0));
    silent.flags = BZ_MECH_CONTACT_SILENT;
    bz_Mech_CollectContactList(&silent, 1);
    // b_ leads this world contact and has no report flag, so it is dropped like the silent one.
    const bzMechContact quiet = Contact(b_, nullptr, V(0, 1, 0), V(0, 0, 0));
    bz_Mech_CollectContactList(&quiet, 1);
    EXPECT_EQ(bz_Mech_PairCount(), 0);
    // A world contact whose surface chain is null names substance 0; no crash.
    bzMechContact world = Contact(a_, nullptr, V(0, 1, 0), V(0, 0, 0));
    // With w0 0 there is no face; the pair still forms and processing it must not crash.
    world.w0 = 0;
    bz_Mech_CollectContactList(&world, 1);
    EXPECT_EQ(bz_Mech_PairCount(), 1);
    bz_Mech_ProcessContactPairs();
    // A null list with a count of 3 collects nothing and returns 0.
    EXPECT_EQ(bz_Mech_CollectContactList(nullptr, 3), 0);
}
} // namespace
