// Substances: the built-in rows, registration and its limits, lookups of bad slots, pair
// entries and the combination rules.
#include "LoadedMaterial.h"
#include "SubstanceTestSupport.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "physics/body/Substance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Slot numbers of built-in rows used throughout. They agree with the name lookups below, for
// example "stone" finding 16 and "ice" finding 40.
constexpr uint32_t GLASS = 12, STONE = 16, RUBBER = 7, ROAD_TARMAC = 32, SAND = 34, ROCK = 35,
                   ICE = 40;
// Quiet NaN for the friction checks. It fails every ordered comparison, so it is tested apart from
// negative values.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each test starts from the start-up table and ends with nothing registered, so slots taken by one
// test never change the slot numbers another test expects.
class SubstanceTest : public ::testing::Test
{
protected:
    // After the reset the built-ins fill slots 0 to 40, which is why every test expects its first
    // registration to land in 41.
    void SetUp() override { ResetSubstancesToStartUp(); }
    // Removes registered substances too. UnregisterAll alone would leave them, as
    // BuiltInsAreUnregisteredOnlyAllTogether shows.
    void TearDown() override { RemoveAllSubstances(); }

    // Registers until the table is full (a registration answers DEFAULT's slot); the slots taken.
    std::vector<uint32_t> FillTable()
    {
        // Starting from the start-up table, this collects slots 41 to 63 in the order they are
        // handed out.
        std::vector<uint32_t> taken;
        BZDSubstance s = MakeSubstance(0.5f, 0.4f, 0.1f);
        // The cap of 64, the table's size, ends the loop even if a registration never answered 0.
        while (taken.size() < 64)
        {
            uint32_t slot = bz_Substance_Register(&s);
            // 0 is DEFAULT's slot, which a failed registration answers instead of a new slot. No
            // stored substance is ever handed slot 0 here.
            if (slot == 0)
                break;
            taken.push_back(slot);
        }
        return taken;
    }
};

TEST_F(SubstanceTest, FindByNameIgnoresCaseAndFallsBackToDefault)
{
    struct Case
    {
        const char *name;
        uint32_t slot;
    };
    // Matching ignores case but nothing else. "ICE " with a trailing space, the empty name, null
    // and names with no row such as "GRASS" all answer DEFAULT's slot 0.
    const Case cases[] = {{"ice", 40},    {"Ice", 40},      {"ICE", 40},  {"GRASS", 0},
                          {"DEFAULT", 0}, {"stone", 16},    {"gold", 26}, {"", 0},
                          {"ICE ", 0},    {"soft_wood", 1}, {nullptr, 0}};
    // The failure message swaps in "(null)", because streaming a null char pointer is undefined.
    for (const Case &c : cases)
        EXPECT_EQ(bz_Substance_FindByName(c.name), c.slot) << (c.name ? c.name : "(null)");
}

TEST_F(SubstanceTest, BuiltInsLandInRowOrder)
{
    BZDSubstance s;
    // A return of 0 means the slot was registered and its row was copied into s.
    ASSERT_EQ(bz_Substance_GetProperties(GLASS, &s), 0);
    EXPECT_FLOAT_EQ(s.density, 2500.0f);
    EXPECT_FLOAT_EQ(s.restitution, 0.89f);
    EXPECT_FLOAT_EQ(s.auxFraction, 1.0f);
    EXPECT_EQ(s.labelId, 17);
    // Built-in rows start with no extra-data block.
    EXPECT_EQ(bz_Substance_GetExtraData(GLASS), nullptr);
    EXPECT_EQ(bz_Substance_GetLabelId(26), 11); // GOLD
    EXPECT_EQ(bz_Substance_GetLabelId(20), 40); // STAIRS
    EXPECT_EQ(bz_Substance_GetLabelId(ICE), 25);
    ASSERT_EQ(bz_Substance_GetProperties(ROCK, &s), 0);
    EXPECT_FLOAT_EQ(s.staticFriction, 0.89f);
    EXPECT_FLOAT_EQ(s.slidingFriction, 0.67f);
    EXPECT_FLOAT_EQ(s.bumpHeight, 0.2f);
    EXPECT_FLOAT_EQ(s.hardness, 0.9f);
    // 41 built-in rows, slots 0 to 40, each marked built-in.
    for (uint32_t slot = 0; slot < 41; ++slot)
        EXPECT_EQ(bz_Substance_IsBuiltIn(slot), 1) << slot;
    // The built-in row table is indexed by slot, so row 40 is ICE.
    EXPECT_STREQ(bz_Substance_BuiltInRows()[40].name, "ICE");
    // Registering the built-ins again adds nothing.
    EXPECT_EQ(bz_Substance_RegisterBuiltIns(), 0);
    // With only built-ins registered, no slot follows 40.
    EXPECT_EQ(bz_Substance_Next(40), 0u);
}

TEST_F(SubstanceTest, RegistrationTakesTheLowestFreeSlot)
{
    BZDSubstance s = MakeSubstance(0.4f, 0.3f, 0.2f);
    // 41 is the first slot past the built-ins, and 42 is the next.
    EXPECT_EQ(bz_Substance_Register(&s), 41u);
    EXPECT_EQ(bz_Substance_Register(&s), 42u);
    EXPECT_EQ(bz_Substance_IsBuiltIn(41), 0);
    EXPECT_EQ(bz_Substance_Unregister(41), 0);
    EXPECT_EQ(bz_Substance_IsRegistered(41), 0);
    // The freed 41 is taken before 43, since the search starts from the bottom.
    EXPECT_EQ(bz_Substance_Register(&s), 41u);
    BZDSubstance got;
    ASSERT_EQ(bz_Substance_GetProperties(41, &got), 0);
    EXPECT_FLOAT_EQ(got.staticFriction, 0.4f);
    EXPECT_EQ(got.labelId, 32768);

    // The walk visits every registered slot in order and ends with 0.
    std::vector<uint32_t> walked = {0};
    // The walk is seeded with 0 because Next answers 0 to end the walk, so it can never report
    // slot 0 itself.
    for (uint32_t slot = bz_Substance_Next(0); slot != 0; slot = bz_Substance_Next(slot))
        walked.push_back(slot);
    // 41 built-ins plus slots 41 and 42 gives 43.
    ASSERT_EQ(walked.size(), 43u);
    EXPECT_EQ(walked.back(), 42u);
    // A slot number past the table, or the last slot 63, has no successor and ends the walk.
    EXPECT_EQ(bz_Substance_Next(0xFFFFFFFFu), 0u);
    EXPECT_EQ(bz_Substance_Next(63), 0u);
    EXPECT_EQ(bz_Substance_Next(1000), 0u);
}

TEST_F(SubstanceTest, AFullTableAnswersDefaultsSlotAndLeavesDefaultAlone)
{
    std::vector<uint32_t> taken = FillTable();
    // 64 slots less the 41 built-ins leaves 23 to register.
    ASSERT_EQ(taken.size(), 23u); // slots 41 to 63
    EXPECT_EQ(taken.front(), 41u);
    EXPECT_EQ(taken.back(), 63u);

    BZDSubstance s = MakeSubstance(0.9f, 0.9f, 0.9f);
    s.density = 50.0f;
    // Cleared first so the check below sees only what this registration set.
    bzgLastError = BZ_ERROR_NONE;
    const uint32_t slot = bz_Substance_Register(&s); // the 65th
    EXPECT_EQ(slot, 0u) << "the caller's substance behaves as DEFAULT";
    // A full table reports NO_MEMORY through the global error, since the returned slot carries no
    // error.
    EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
    // Every slot still holds what it held: nothing was stored.
    for (uint32_t k = 0; k < 64; ++k)
        EXPECT_EQ(bz_Substance_IsRegistered(k), 1) << k;
    BZDSubstance def;
    ASSERT_EQ(bz_Substance_GetProperties(0, &def), 0);
    // DEFAULT keeps its 0.3 frictions, density 1000 and label 1, not the caller's 0.9 frictions or
    // density 50.
    EXPECT_FLOAT_EQ(def.staticFriction, 0.3f);
    EXPECT_FLOAT_EQ(def.slidingFriction, 0.3f);
    EXPECT_FLOAT_EQ(def.density, 1000.0f);
    EXPECT_EQ(def.labelId, 1);
    BZDSubstance last;
    ASSERT_EQ(bz_Substance_GetProperties(63, &last), 0);
    // Slot 63 still holds FillTable's static friction of 0.5.
    EXPECT_FLOAT_EQ(last.staticFriction, 0.5f);
    // An owner that drops "its" substance frees nothing: DEFAULT is a built-in.
    EXPECT_EQ(bz_Substance_Unregister(slot), BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bz_Substance_IsRegistered(0), 1);
    // A slot freed later is taken again.
    ASSERT_EQ(bz_Substance_Unregister(50), 0);
    // Slot 50 is the only free slot, so it is the one handed out.
    EXPECT_EQ(bz_Substance_Register(&s), 50u);
}

TEST_F(SubstanceTest, BuiltInsAreUnregisteredOnlyAllTogether)
{
    struct Case
    {
        uint32_t slot;
        int32_t result;
    };
    // Built-in slots 0 to 40 are refused with INVALID_PARAMETER. Unregistered slots, 41 here, and
    // slots past the table answer INVALID_HANDLE.
    const Case cases[] = {
        {0, BZ_ERROR_INVALID_PARAMETER},  {5, BZ_ERROR_INVALID_PARAMETER},
        {40, BZ_ERROR_INVALID_PARAMETER}, {41, BZ_ERROR_INVALID_HANDLE},
        {64, BZ_ERROR_INVALID_HANDLE},    {0xFFFFFFFFu, BZ_ERROR_INVALID_HANDLE},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bz_Substance_Unregister(c.slot), c.result) << c.slot;
    for (uint32_t slot = 0; slot < 41; ++slot)
        EXPECT_EQ(bz_Substance_IsRegistered(slot), 1) << slot;

    // UnregisterAll takes the built-ins and leaves a later substance with its owner.
    BZDSubstance s = MakeSubstance(0.4f, 0.3f, 0.2f);
    ASSERT_EQ(bz_Substance_Register(&s), 41u);
    // UnregisterAll clears the built-ins only. Slot 41 stays registered and its owner must drop
    // it.
    EXPECT_EQ(bz_Substance_UnregisterAll(), 0);
    EXPECT_EQ(bz_Substance_IsRegistered(0), 0);
    EXPECT_EQ(bz_Substance_IsRegistered(40), 0);
    EXPECT_EQ(bz_Substance_IsRegistered(41), 1);
    EXPECT_EQ(bz_Substance_IsBuiltIn(41), 0);
    EXPECT_EQ(bz_Substance_Unregister(41), 0);
    // With no DEFAULT registered a read still sees DEFAULT's values.
    BZDSubstance got;
    // The slot is reported invalid, yet got is still filled with DEFAULT's values.
    EXPECT_EQ(bz_Substance_GetProperties(0, &got), BZ_ERROR_INVALID_HANDLE);
    EXPECT_FLOAT_EQ(got.staticFriction, 0.3f);
    // GLASS's slot 12 is unregistered now as well, so both sides read as DEFAULT: sqrt(0.3 * 0.3)
    // = 0.3.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetStaticFriction(0, 12), 0.3f);
}

TEST_F(SubstanceTest, BadSlotsReadAsDefaultAndRefuseWrites)
{
    BZDSubstance glass;
    ASSERT_EQ(bz_Substance_GetProperties(GLASS, &glass), 0);
    // 41 and 63 lie inside the table but are unregistered. 64 and above lie past it.
    const uint32_t badSlots[] = {41, 63, 64, 200, 0xFFFFFFFFu};
    for (uint32_t slot : badSlots)
    {
        SCOPED_TRACE(slot);
        BZDSubstance got;
        // The byte pattern makes any field the call leaves unwritten fail the checks below.
        std::memset(&got, 0x55, sizeof got);
        EXPECT_EQ(bz_Substance_GetProperties(slot, &got), BZ_ERROR_INVALID_HANDLE);
        EXPECT_FLOAT_EQ(got.density, 1000.0f);
        EXPECT_FLOAT_EQ(got.staticFriction, 0.3f);
        EXPECT_EQ(got.labelId, 1);
        EXPECT_EQ(bz_Substance_GetLabelId(slot), 1);
        EXPECT_EQ(bz_Substance_IsBuiltIn(slot), 0);
        EXPECT_EQ(bz_Substance_IsRegistered(slot), 0);
        EXPECT_EQ(bz_Substance_SetProperties(slot, &glass), BZ_ERROR_INVALID_HANDLE);
        EXPECT_EQ(bz_Substance_AllocExtraData(slot, 20), nullptr);
        EXPECT_EQ(bz_Substance_GetExtraData(slot), nullptr);
        EXPECT_EQ(bz_Substance_SetExtraData(slot, &got), BZ_ERROR_INVALID_HANDLE);
        EXPECT_EQ(bz_Substance_FreeExtraData(slot), BZ_ERROR_INVALID_HANDLE);
        // A pair with a bad slot combines with DEFAULT.
        EXPECT_FLOAT_EQ(bz_SubstancePair_GetStaticFriction(slot, GLASS), std::sqrt(0.3f * 0.33f));
        // Restitution combines as the mean, so DEFAULT's 0 with GLASS's 0.89 gives 0.445.
        EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(GLASS, slot), 0.445f);
        EXPECT_EQ(bz_SubstancePair_Set(slot, GLASS, &glass), BZ_ERROR_INVALID_HANDLE);
        EXPECT_EQ(bz_SubstancePair_Set(GLASS, slot, &glass), BZ_ERROR_INVALID_HANDLE);
        // A pair with a bad slot answers the same code as removing an absent entry in PairEntries.
        EXPECT_EQ(bz_SubstancePair_Remove(slot, GLASS), 172);
        EXPECT_EQ(bz_SubstancePair_Exists(slot, GLASS), 0);
    }
}

TEST_F(SubstanceTest, NegativeOrNaNFrictionIsRefused)
{
    struct Case
    {
        float staticFriction;
        float slidingFriction;
    };
    // -0.0f compares equal to zero, so in the last case only the sliding friction of -1 is out of
    // range.
    const Case cases[] = {{-0.1f, 0.2f}, {0.2f, -0.1f}, {kNaN, 0.2f}, {0.2f, kNaN}, {-0.0f, -1.0f}};
    BZDSubstance good = MakeSubstance(0.5f, 0.4f, 0.3f);
    // Slot 41 gives the refused writes below a registered target whose values can be checked
    // afterwards.
    ASSERT_EQ(bz_Substance_Register(&good), 41u);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.staticFriction);
        BZDSubstance bad = MakeSubstance(c.staticFriction, c.slidingFriction, 0.0f);
        bzgLastError = BZ_ERROR_NONE;
        EXPECT_EQ(bz_Substance_Register(&bad), 0u);
        EXPECT_EQ(bzgLastError, BZ_ERROR_PARAMETER_OUT_OF_RANGE);
        // The update is refused as a whole, and slot 41 keeps its 0.5 and 0.4.
        EXPECT_EQ(bz_Substance_SetProperties(41, &bad), BZ_ERROR_PARAMETER_OUT_OF_RANGE);
        EXPECT_EQ(bz_SubstancePair_Set(41, GLASS, &bad), BZ_ERROR_PARAMETER_OUT_OF_RANGE);
        EXPECT_EQ(bz_SubstancePair_Exists(41, GLASS), 0);
        // Nothing was taken or changed: the frictions combine to real numbers.
        EXPECT_EQ(bz_Substance_IsRegistered(42), 0);
        // A pair of 41 with itself combines sqrt(0.5 * 0.5) = 0.5. A stored negative or NaN would
        // not give this.
        EXPECT_FLOAT_EQ(bz_SubstancePair_GetStaticFriction(41, 41), 0.5f);
        EXPECT_FLOAT_EQ(bz_SubstancePair_GetSlidingFriction(41, 41), 0.4f);
    }
    // Zero friction is a real surface (ICE).
    BZDSubstance zero = MakeSubstance(0.0f, 0.0f, 0.0f);
    // Zero frictions pass the check and take the still-free slot 42.
    EXPECT_EQ(bz_Substance_Register(&zero), 42u);
    // A null substance gets DEFAULT's slot.
    EXPECT_EQ(bz_Substance_Register(nullptr), 0u);
}

TEST_F(SubstanceTest, CombinationRules)
{
    // Restitution.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(GLASS, GLASS), 0.89f);
    BZDSubstance a = MakeSubstance(0.5f, 0.5f, 1.4f), b = MakeSubstance(0.5f, 0.5f, 1.0f);
    // The mean of 1.4 and 1.0 is 1.2, held to 1.0 while neither side is unbounded.
    EXPECT_FLOAT_EQ(bz_SubstancePair_CombineRestitution(&a, &b), 1.0f);
    b.restitutionUnbounded = 1;
    // One unbounded side lets the mean of 1.2 stand, in either argument order.
    EXPECT_FLOAT_EQ(bz_SubstancePair_CombineRestitution(&a, &b), 1.2f);
    EXPECT_FLOAT_EQ(bz_SubstancePair_CombineRestitution(&b, &a), 1.2f);
    BZDSubstance n1 = MakeSubstance(0.5f, 0.5f, -0.4f), n2 = MakeSubstance(0.5f, 0.5f, -0.2f);
    // Negative restitutions, here with mean -0.3, give 0.
    EXPECT_FLOAT_EQ(bz_SubstancePair_CombineRestitution(&n1, &n2), 0.0f);
    const uint32_t slotA = bz_Substance_Register(&a), slotB = bz_Substance_Register(&b);
    // Registered slots combine through the same rule as the records themselves.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(slotA, slotB), 1.2f);

    // Frictions and restitution of a ROAD_TARMAC body on a RUBBER surface.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetStaticFriction(ROAD_TARMAC, RUBBER),
                    std::sqrt(0.77f * 0.63f));
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetSlidingFriction(ROAD_TARMAC, RUBBER),
                    std::sqrt(0.71f * 0.58f));
    // The mean of the two rows' restitutions.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(ROAD_TARMAC, RUBBER), 0.54f);

    // Bumps.
    struct Bumps
    {
        uint32_t first, second;
        float height, spacing, weight;
    };
    // Each pair is listed in both orders where it matters, and the expected bumps are the same
    // either way. DEFAULT with DEFAULT, and tarmac with rubber, have none.
    const Bumps bumps[] = {
        {ROCK, SAND, 0.2f, 1.0f, 75.0f},  {SAND, ROCK, 0.2f, 1.0f, 75.0f},
        {STONE, 0, 0.02f, 0.05f, 100.0f}, {0, STONE, 0.02f, 0.05f, 100.0f},
        {0, 0, 0.0f, 0.0f, 0.0f},         {ROAD_TARMAC, RUBBER, 0.0f, 0.0f, 0.0f},
    };
    for (const Bumps &c : bumps)
    {
        SCOPED_TRACE(testing::Message() << c.first << "/" << c.second);
        // Set to -1 so that each output the call writes shows up in the checks.
        float h = -1, s = -1, w = -1;
        EXPECT_EQ(bz_SubstancePair_GetBumps(c.first, c.second, &h, &s, &w), 0);
        EXPECT_FLOAT_EQ(h, c.height);
        EXPECT_FLOAT_EQ(s, c.spacing);
        EXPECT_FLOAT_EQ(w, c.weight);
    }

    // The combined record keeps what the caller put in the fields it does not combine.
    BZDSubstancePair out = {};
    out.hardness = 0.33f;
    out.labelId = 99;
    EXPECT_EQ(bz_SubstancePair_GetProperties(ROCK, SAND, &out), 0);
    EXPECT_FLOAT_EQ(out.density, 3750.0f);
    // ROCK's 0.89 combined geometrically with SAND's 0.25.
    EXPECT_FLOAT_EQ(out.staticFriction, std::sqrt(0.89f * 0.25f));
    EXPECT_FLOAT_EQ(out.restitution, 0.25f);
    EXPECT_FLOAT_EQ(out.bumpWeight, 75.0f);
    // Hardness and label id are not combined, so the caller's 0.33 and 99 come back untouched.
    EXPECT_FLOAT_EQ(out.hardness, 0.33f);
    EXPECT_EQ(out.labelId, 99);

    // Side words: the first's, then the second's.
    BZDSubstance sa = MakeSubstance(0.5f, 0.5f, 0.0f), sb = sa;
    sa.sideWord = 7;
    sb.sideWord = 9;
    const uint32_t s1 = bz_Substance_Register(&sa), s2 = bz_Substance_Register(&sb);
    uint32_t w1 = 0, w2 = 0;
    // The arguments are (s2, s1), so the words follow argument order: 9 from s2 first, then 7 from
    // s1.
    EXPECT_EQ(bz_SubstancePair_GetSideWords(s2, s1, &w1, &w2), 0);
    EXPECT_EQ(w1, 9u);
    EXPECT_EQ(w2, 7u);
}

TEST_F(SubstanceTest, PairEntries)
{
    BZDSubstancePair v = MakeSubstance(0.1f, 0.05f, 0.7f);
    v.bumpHeight = 0.3f;
    EXPECT_EQ(bz_SubstancePair_Set(GLASS, STONE, &v), 0);
    // Entry numbers start at 1.
    EXPECT_EQ(bz_SubstancePair_EntryNumber(GLASS, STONE), 1u);
    // The key is ordered.
    EXPECT_EQ(bz_SubstancePair_Exists(STONE, GLASS), 0);
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(GLASS, STONE), 0.7f);
    // With no entry for this order, the two rows are combined.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(STONE, GLASS), 0.89f);
    // An entry replaces the combination outright: the stored 0.1, not a mean.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetStaticFriction(GLASS, STONE), 0.1f);
    EXPECT_EQ(bz_SubstancePair_Set(STONE, GLASS, &v), 0);
    EXPECT_EQ(bz_SubstancePair_EntryNumber(STONE, GLASS), 2u);

    // Setting a key again keeps its entry number and replaces the values.
    v.restitution = 0.2f;
    EXPECT_EQ(bz_SubstancePair_Set(GLASS, STONE, &v), 0);
    EXPECT_EQ(bz_SubstancePair_EntryNumber(GLASS, STONE), 1u);
    ASSERT_NE(bz_SubstancePair_Find(GLASS, STONE), nullptr);
    EXPECT_FLOAT_EQ(bz_SubstancePair_Find(GLASS, STONE)->restitution, 0.2f);
    float h, s, w;
    // The bump height set in the entry, 0.3, is what GetBumps reads back.
    bz_SubstancePair_GetBumps(GLASS, STONE, &h, &s, &w);
    EXPECT_FLOAT_EQ(h, 0.3f);

    EXPECT_EQ(bz_SubstancePair_Remove(GLASS, STONE), 0);
    // Removing it a second time answers 172, the code for a missing entry.
    EXPECT_EQ(bz_SubstancePair_Remove(GLASS, STONE), 172);
    EXPECT_EQ(bz_SubstancePair_Find(GLASS, STONE), nullptr);
    // With the entry gone, the rows are combined again.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(GLASS, STONE), 0.89f);
    // The freed entry number is the next one taken.
    EXPECT_EQ(bz_SubstancePair_Set(ICE, ROCK, &v), 0);
    // Number 1 is reused even though 2 is still held.
    EXPECT_EQ(bz_SubstancePair_EntryNumber(ICE, ROCK), 1u);
}

TEST_F(SubstanceTest, AFullPairTableRefusesAndChangesNothing)
{
    BZDSubstancePair v = MakeSubstance(0.1f, 0.1f, 0.1f);
    // The keys i / 40 and i % 40 are distinct for i from 0 to 127: first slot 0 to 3, second 0 to
    // 39.
    for (uint32_t i = 0; i < 128; ++i)
        ASSERT_EQ(bz_SubstancePair_Set(i / 40, i % 40, &v), 0) << i;
    // (40, 40) is not among those keys, and with 128 entries held it is refused with 171.
    EXPECT_EQ(bz_SubstancePair_Set(ICE, ICE, &v), 171);
    EXPECT_EQ(bz_SubstancePair_Exists(ICE, ICE), 0);
    // An existing key can still be overwritten.
    v.restitution = 0.6f;
    // Overwriting (0, 0) needs no new entry, so it still succeeds.
    EXPECT_EQ(bz_SubstancePair_Set(0, 0, &v), 0);
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(0, 0), 0.6f);
    // The last key, i = 127, is (3, 7), and it took the last number, 128.
    EXPECT_EQ(bz_SubstancePair_EntryNumber(3, 7), 128u);
}

TEST_F(SubstanceTest, UnregisteringRemovesThePairsOfBothKeyOrders)
{
    BZDSubstance s = MakeSubstance(0.4f, 0.3f, 0.2f);
    const uint32_t mine = bz_Substance_Register(&s);
    ASSERT_EQ(mine, 41u);
    BZDSubstancePair v = MakeSubstance(0.1f, 0.1f, 0.1f);
    // Entries with mine as first key, as second key, as both, and one without it.
    ASSERT_EQ(bz_SubstancePair_Set(mine, GLASS, &v), 0);
    ASSERT_EQ(bz_SubstancePair_Set(STONE, mine, &v), 0);
    ASSERT_EQ(bz_SubstancePair_Set(GLASS, STONE, &v), 0);
    ASSERT_EQ(bz_SubstancePair_Set(mine, mine, &v), 0);
    EXPECT_EQ(bz_Substance_Unregister(mine), 0);
    EXPECT_EQ(bz_SubstancePair_Exists(mine, GLASS), 0);
    EXPECT_EQ(bz_SubstancePair_Exists(STONE, mine), 0);
    EXPECT_EQ(bz_SubstancePair_Exists(mine, mine), 0);
    // Only entries naming the removed slot go.
    EXPECT_EQ(bz_SubstancePair_Exists(GLASS, STONE), 1);
    // A new substance in the same slot starts without pairs.
    ASSERT_EQ(bz_Substance_Register(&s), mine);
    // No entry is left to give 0.1: mine's 0.2 and GLASS's 0.89 are averaged.
    EXPECT_FLOAT_EQ(bz_SubstancePair_GetRestitution(mine, GLASS), (0.2f + 0.89f) * 0.5f);
}

TEST_F(SubstanceTest, ExtraDataBlocks)
{
    BZDSubstance s = MakeSubstance(0.4f, 0.3f, 0.2f);
    const uint32_t mine = bz_Substance_Register(&s);
    // 20 bytes hold five floats, so index 4 is the last.
    auto *block = static_cast<float *>(bz_Substance_AllocExtraData(mine, 20));
    ASSERT_NE(block, nullptr);
    block[4] = 2.5f;
    EXPECT_EQ(bz_Substance_GetExtraData(mine), block);
    // A copy of the values does not carry the block.
    BZDSubstance got;
    // Preset to null, so any block pointer copied out would show.
    got.extraData = nullptr;
    bz_Substance_GetProperties(mine, &got);
    EXPECT_EQ(got.extraData, nullptr);
    // The allocated block is released and the slot forgets it.
    EXPECT_EQ(bz_Substance_FreeExtraData(mine), 0);
    EXPECT_EQ(bz_Substance_GetExtraData(mine), nullptr);
    // A block the caller keeps is only forgotten.
    float own[5] = {};
    // A caller's array is stored as given, so the slot reads back the same pointer.
    EXPECT_EQ(bz_Substance_SetExtraData(mine, own), 0);
    EXPECT_EQ(bz_Substance_GetExtraData(mine), own);
    EXPECT_EQ(bz_Substance_FreeExtraData(mine), 0);
    EXPECT_EQ(bz_Substance_GetExtraData(mine), nullptr);
    // A block made for the substance goes with it (the leak check sees a miss).
    ASSERT_NE(bz_Substance_AllocExtraData(mine, 20), nullptr);
    ASSERT_NE(bz_Substance_AllocExtraData(mine, 40), nullptr); // replaces the first
    // Unregistering releases the 40-byte block still held by the slot.
    EXPECT_EQ(bz_Substance_Unregister(mine), 0);
    // Asking for a zero-byte block on a built-in slot gets none.
    EXPECT_EQ(bz_Substance_AllocExtraData(GLASS, 0), nullptr);
}

// Setting the slot's own block back changes nothing: the block stays readable and still goes
// with the substance. Another block put in its place frees it.
TEST_F(SubstanceTest, SettingTheSlotsOwnBlockBackKeepsIt)
{
    BZDSubstance s = MakeSubstance(0.4f, 0.3f, 0.2f);
    const uint32_t mine = bz_Substance_Register(&s);
    auto *block = static_cast<float *>(bz_Substance_AllocExtraData(mine, 20));
    ASSERT_NE(block, nullptr);
    block[4] = 2.5f;
    // The slot's own pointer is passed back to it.
    EXPECT_EQ(bz_Substance_SetExtraData(mine, bz_Substance_GetExtraData(mine)), 0);
    ASSERT_EQ(bz_Substance_GetExtraData(mine), block);
    // Both the block and its contents are unchanged.
    EXPECT_EQ(static_cast<const float *>(bz_Substance_GetExtraData(mine))[4], 2.5f);
    float own[5] = {};
    EXPECT_EQ(bz_Substance_SetExtraData(mine, own), 0);
    EXPECT_EQ(bz_Substance_GetExtraData(mine), own);
    // The slot now holds the caller's stack array when it is unregistered.
    EXPECT_EQ(bz_Substance_Unregister(mine), 0);
}

// A material keeps its substance slot in its material word: stored there, saved and loaded
// with the material, and never in the bound-element pointer before it.
TEST(SubstanceRecordTest, AMaterialsSlotIsItsMaterialWord)
{
    // Builds a material on STONE's slot with the name "Stone".
    const LoadedMaterial stone(STONE, "Stone");
    bzMaterial *m = stone.get();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->materialWord, STONE); // written to the file and read back
    EXPECT_EQ(bz_Substance_SlotOf(m), STONE);
    EXPECT_EQ(m->boundElement, nullptr);

    // Kept so the check below shows SetSlotOf writes the word only.
    const uint32_t flags = m->flags;
    // 0x12A lies past the 64-slot table and is still stored as given.
    EXPECT_EQ(bz_Substance_SetSlotOf(0x12A, m), 0);
    EXPECT_EQ(m->materialWord, 0x12Au);
    EXPECT_EQ(bz_Substance_SlotOf(m), 0x12Au);
    EXPECT_EQ(m->boundElement, nullptr);
    EXPECT_EQ(m->flags, flags);

    // No material is on DEFAULT, and nothing is stored into none.
    EXPECT_EQ(bz_Substance_SlotOf(nullptr), 0u);
    EXPECT_EQ(bz_Substance_SetSlotOf(GLASS, nullptr), BZ_ERROR_INVALID_PARAMETER);
}
} // namespace
