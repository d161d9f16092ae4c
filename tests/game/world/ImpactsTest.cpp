// Bullet impacts read from an impacts file written into a temporary DATA, with puff and mark
// containers beside it: the keys and their defaults, sections by substance name, the sets of
// five and the 30 marks reused oldest first, the frames along the normal, marks bound to a
// skinned leg's face that follow its pose, puffs that expire, the playback that replays recorded
// impacts and adds none, the marks shown by time, the switches that leave nothing, and no heap
// per impact.
#include "game/world/Impacts.h"
#include "game/common/Settings.h"
#include "game/world/Smash.h"
#include "game/view/ViewPorts.h"

#include "PlayingReplay.h"
#include "SkinnedLeg.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/NameHash.h"
#include "models/LoadOptions.h"
#include "models/ModelFile.h"
#include "models/SceneLink.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "support/TestSupport.h"
#include "ScriptActorStandIn.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{
// Everything on the world root and below it, counted.
int32_t Children(const bzLump *lump)
{
    return bz_Lump_CountChildren(lump);
}

class ImpactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        bz_Substance_RegisterBuiltIns();
        savedSettings_ = gGameSettings;
        savedRuntime_ = gGameSettings.runtime;
        ShellSetUp_State(GAME_STATE_PLAY);
        gGameSettings.reg.particlesOff = 0;
        gGameSettings.runtime.blood = 1;
        world_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
        gImpacts.root = world_;
    }
    void TearDown() override
    {
        Impacts_Free();
        gImpacts.root = nullptr;
        gImpacts.session = nullptr;
        bz_Lump_DestroyTree(world_);
        gGameSettings = savedSettings_;
        gGameSettings.runtime = savedRuntime_;
    }
    static void Write(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        WriteWholeFile(path, text);
    }
    static void Save(const std::string &path, bzLump *root)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        ASSERT_EQ(bz_Lump_SaveCNT(path.c_str(), root, 0), BZ_ERROR_NONE);
        bz_Lump_DestroyTree(root);
    }
    // A puff: an emitter lump.
    static void WritePuff(const std::string &name)
    {
        bzParticleSystem *system = nullptr;
        bzLump *lump = bz_Lump_CreateEmitter("puff", &system);
        ASSERT_NE(lump, nullptr);
        Save("DATA/SFX/IMPACTS/" + name + "/puff", lump);
    }
    // A mark: a null lump.
    static void WriteDecal(const std::string &name)
    {
        Save("DATA/SFX/DECALS/" + name + "/decal", bz_Lump_Create(BZ_LUMP_TYPE_NULL, "decal"));
    }
    // STONE: five puffs of 1 s and a mark; the default: one puff, no mark.
    void WriteStone()
    {
        WritePuff("Chips");
        WritePuff("Dust");
        WriteDecal("Hole");
        Write("DATA/SFX/IMPACTS.TXT",
              "[DEFAULT]\n<LUMP>\nDust\n"
              "[STONE]\n<MAX_INSTANCES>\n5\n<LIFETIME>\n1.0\n<LUMP>\nChips\n"
              "<MARK>\nHole\n");
        ASSERT_EQ(Impacts_Load(), 1);
    }
    static int32_t Stone() { return static_cast<int32_t>(bz_Substance_FindByName("STONE")); }
    static int32_t MarksMade(const DecalDef *d)
    {
        int32_t n = 0;
        for (const DecalMark &m : d->marks)
            n += m.time != 0.0f;
        return n;
    }
    static bzV3 V(float x, float y, float z) { return {{{x, y, z}}}; }

    ScopedTempDir dir_;
    KeepShell keepShell_;
    GameSettings savedSettings_;
    GameRuntimeSettings savedRuntime_;
    bzLump *world_ = nullptr;
};

TEST_F(ImpactsTest, SectionsAreReadByTheSubstanceNameWithTheKeysDefaults)
{
    WritePuff("Dust");
    WritePuff("Chips");
    WriteDecal("Hole");
    Write("DATA/SFX/IMPACTS.TXT", "// impacts\n"
                                  "[DEFAULT]\n<LUMP>\nDust\n<MARK>\nHole\n"
                                  "[stone]\n<MAX_INSTANCES>\n9\n<LIFETIME>\n1.5\n<LUMP>\nChips\n"
                                  "<ALTERNATIVE_LUMP>\nDust\n"
                                  "[NO_SUCH_STUFF]\n<MAX_INSTANCES>\n<LIFETIME>\n<LUMP>\nDust\n"
                                  "[GLASS]\n<MAX_INSTANCES>\n2\n<LUMP>\nMissing\n<MARK>\nNone\n");
    ASSERT_EQ(Impacts_Load(), 1);
    ASSERT_EQ(gImpacts.definitionCount, 4);
    struct Want
    {
        uint32_t substance;
        int32_t instances;
        float lifetime;
        bool mark;
        int32_t puffs[2];
    };
    const Want want[4] = {
        {0, 1, 3.0f, true, {1, 0}},                                 // the keys' defaults
        {bz_Substance_FindByName("STONE"), 5, 1.5f, false, {5, 5}}, // 9 clamped to 5
        {0, 0, 0.0f, false, {0, 0}},                                // an unknown name; no values
        {bz_Substance_FindByName("GLASS"), 2, 3.0f, false, {0, 0}}, // missing containers
    };
    for (int32_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const ImpactDef &d = gImpacts.definitions[i];
        EXPECT_EQ(d.substance, want[i].substance);
        EXPECT_EQ(d.maxInstances, want[i].instances);
        EXPECT_FLOAT_EQ(d.lifetime, want[i].lifetime);
        EXPECT_EQ(d.mark != nullptr, want[i].mark);
        for (int32_t set = 0; set < 2; ++set)
        {
            int32_t n = 0;
            for (const ImpactPuff &p : d.sets[set])
                if (p.lump)
                {
                    ++n;
                    // Held: the emitter waits without emitting.
                    ASSERT_EQ(p.lump->type, BZ_LUMP_TYPE_PARTICLE_EMITTER);
                    const uint32_t held =
                        BZ_PS_PERSISTENT | BZ_PS_DISABLE_AT_END | BZ_PS_KILLED | BZ_PS_STOPPING;
                    EXPECT_EQ(static_cast<bzParticleSystem *>(p.lump->object)->flags & held, held);
                    EXPECT_EQ(p.lump->parent, nullptr);
                }
            EXPECT_EQ(n, want[i].puffs[set]) << set;
        }
    }
    EXPECT_NE(gImpacts.definitions[1].sets[0][0].lump, gImpacts.definitions[1].sets[0][1].lump);
    EXPECT_EQ(gImpacts.definitions[0].mark->count, 30);
    // The first section for substance 0 is the default of every substance without one.
    EXPECT_EQ(Impacts_FindDefinition(bz_Substance_FindByName("STONE")), &gImpacts.definitions[1]);
    EXPECT_EQ(Impacts_FindDefinition(bz_Substance_FindByName("GLASS")), &gImpacts.definitions[3]);
    EXPECT_EQ(Impacts_FindDefinition(bz_Substance_FindByName("ROCK")), &gImpacts.definitions[0]);
    EXPECT_EQ(Impacts_FindDefinition(12345), &gImpacts.definitions[0]);
}

// A puff's emitter stored with the linear colour ramp (flag 0x800) keeps it while it is held
// after loading and once it is placed and started: holding and starting touch only the kill
// mark and the stopping bits.
TEST_F(ImpactsTest, APuffsOwnLinearRampOutlastsTheHoldAndTheStart)
{
    bzParticleSystem *system = nullptr;
    bzLump *emitter = bz_Lump_CreateEmitter("puff", &system);
    ASSERT_NE(emitter, nullptr);
    system->flags |= 0x800u;
    Save("DATA/SFX/IMPACTS/Ramp/puff", emitter);
    Write("DATA/SFX/IMPACTS.TXT", "[DEFAULT]\n<LUMP>\nRamp\n");
    ASSERT_EQ(Impacts_Load(), 1);
    ImpactDef *d = Impacts_FindDefinition(0);
    ASSERT_NE(d, nullptr);
    const ImpactPuff &held = d->sets[0][0];
    ASSERT_NE(held.lump, nullptr);
    const auto *heldSystem = static_cast<const bzParticleSystem *>(held.lump->object);
    EXPECT_NE(heldSystem->flags & BZ_PS_STOPPING, 0u);
    EXPECT_EQ(heldSystem->flags & 0x800u, 0x800u);
    const bzV3 p = V(1, 2, 3), n = V(0, 1, 0);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.0f);
    ASSERT_EQ(held.lump->parent, world_);
    EXPECT_EQ(heldSystem->flags & (BZ_PS_KILLED | BZ_PS_STOPPING), 0u); // started
    EXPECT_EQ(heldSystem->flags & 0x800u, 0x800u);
}

TEST_F(ImpactsTest, WithoutAnImpactsFileOrAPuffNothingIsLeft)
{
    ASSERT_EQ(Impacts_Load(), 0);
    EXPECT_EQ(Impacts_FindDefinition(0), nullptr);
    const bzV3 p = V(1, 2, 3), n = V(0, 1, 0);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.0f);
    EXPECT_EQ(Children(world_), 0);
    // A section whose puff is missing has an empty set: no puff and no mark.
    WriteDecal("Hole");
    Write("DATA/SFX/IMPACTS.TXT", "[DEFAULT]\n<LUMP>\nMissing\n<MARK>\nHole\n");
    ASSERT_EQ(Impacts_Load(), 1);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.0f);
    EXPECT_EQ(Children(world_), 0);
    EXPECT_EQ(MarksMade(gImpacts.definitions[0].mark), 0);
}

// Another module's puff: the container "puff" of the named folder under SFX\IMPACTS, loaded on
// its own (not kept by the impacts); none for a missing folder or no name.
TEST_F(ImpactsTest, APuffLumpIsLoadedByItsFolderName)
{
    WritePuff("Sparks");
    bzLump *puff = Impacts_LoadPuffLump("Sparks");
    ASSERT_NE(puff, nullptr);
    EXPECT_EQ(puff->type, BZ_LUMP_TYPE_PARTICLE_EMITTER);
    EXPECT_EQ(puff->parent, nullptr);
    EXPECT_EQ(gImpacts.definitionCount, 0);
    bz_Lump_DestroyTree(puff);
    EXPECT_EQ(Impacts_LoadPuffLump("Nowhere"), nullptr);
    EXPECT_EQ(Impacts_LoadPuffLump(""), nullptr);
    EXPECT_EQ(Impacts_LoadPuffLump(nullptr), nullptr);
}

TEST_F(ImpactsTest, ASixthHitWithFivePuffsInUseLeavesNothingUntilOneExpires)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    ASSERT_NE(d, nullptr);
    const bzV3 n = V(0, 0, -1);
    for (int32_t i = 0; i < 5; ++i)
    {
        const bzV3 p = V(static_cast<float>(i), 1, 10);
        Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 2.0f + 0.1f * i);
    }
    EXPECT_EQ(MarksMade(d->mark), 5);
    EXPECT_EQ(Children(world_), 10); // five puffs and five marks
    const bzV3 p = V(9, 1, 10);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 2.6f);
    EXPECT_EQ(MarksMade(d->mark), 5);
    EXPECT_EQ(Children(world_), 10);
    // The puffs live 1 s: the first goes at 3.0 s, the others stay.
    Impacts_UpdatePuffs(2.95f);
    EXPECT_EQ(Children(world_), 10);
    Impacts_UpdatePuffs(3.05f);
    EXPECT_EQ(d->sets[0][0].startTime, 0.0f);
    EXPECT_EQ(d->sets[0][0].lump->parent, nullptr);
    EXPECT_NE(static_cast<bzParticleSystem *>(d->sets[0][0].lump->object)->flags & BZ_PS_STOPPING,
              0u);
    EXPECT_NE(d->sets[0][1].startTime, 0.0f);
    EXPECT_EQ(Children(world_), 9);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 3.1f);
    EXPECT_EQ(d->sets[0][0].startTime, 3.1f);
    EXPECT_EQ(MarksMade(d->mark), 6);
    // The marks stay after their puffs: the reset takes both.
    Impacts_UpdatePuffs(10.0f);
    EXPECT_EQ(Children(world_), 6);
    Impacts_Reset();
    EXPECT_EQ(Children(world_), 0);
    EXPECT_EQ(MarksMade(d->mark), 0);
}

TEST_F(ImpactsTest, TheThirtyFirstMarkOfAKindReusesTheOldest)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    const bzV3 n = V(0, 1, 0);
    float time = 1.0f;
    for (int32_t i = 0; i < 30; ++i, time += 2.0f)
    {
        const bzV3 p = V(static_cast<float>(i), 0, 0);
        Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, time);
        Impacts_UpdatePuffs(time + 1.5f);
    }
    ASSERT_EQ(MarksMade(d->mark), 30);
    // Every instance holds one mark, the first at x = 0 made at 1 s.
    EXPECT_FLOAT_EQ(d->mark->marks[0].time, 1.0f);
    const bzV3 p = V(100, 0, 0);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, time);
    EXPECT_FLOAT_EQ(d->mark->marks[0].time, time);
    EXPECT_FLOAT_EQ(d->mark->marks[0].point.x, 100.0f);
    EXPECT_FLOAT_EQ(d->mark->marks[1].time, 3.0f);
    EXPECT_FLOAT_EQ(d->mark->marks[0].lump->matrix.row[3].x, 100.0f);
}

TEST_F(ImpactsTest, PuffsAndMarksStandAlongTheNormalOnTheirLumpOrTheWorld)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    bzLump *wall = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Wall");
    bz_Lump_Attach(world_, wall);
    const bzV3 normals[] = {V(0, 1, 0), V(1, 0, 0), V(-0.96f, 0.28f, 0), V(0, 0.6f, -0.8f)};
    float time = 1.0f;
    for (const bzV3 &n : normals)
    {
        SCOPED_TRACE(n.x);
        const bzV3 p = V(1, 2, 3);
        bzLump *on = n.z != 0.0f ? wall : nullptr;
        Impact_Add(Stone(), on, nullptr, &p, &n, 0, time);
        ImpactPuff *puff = nullptr;
        for (ImpactPuff &each : d->sets[0])
            if (each.startTime == time)
                puff = &each;
        ASSERT_NE(puff, nullptr);
        EXPECT_EQ(puff->lump->parent, on ? on : world_);
        const bzM34 &m = puff->lump->matrix;
        for (int32_t k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(m.row[2].v[k], n.v[k], 1e-6f);
            EXPECT_NEAR(m.row[3].v[k], p.v[k], 1e-6f);
        }
        // An upright frame of unit rows.
        for (int32_t a = 0; a < 3; ++a)
            for (int32_t b = 0; b < 3; ++b)
            {
                float dot = 0.0f;
                for (int32_t k = 0; k < 3; ++k)
                    dot += m.row[a].v[k] * m.row[b].v[k];
                EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f);
            }
        const DecalMark *mark = nullptr;
        for (const DecalMark &each : d->mark->marks)
            if (each.time == time)
                mark = &each;
        ASSERT_NE(mark, nullptr);
        EXPECT_EQ(mark->lump->parent, on ? on : world_);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_NEAR(mark->lump->matrix.row[3].v[k], p.v[k] + 0.005f * n.v[k], 1e-6f);
        time += 0.5f;
    }
    Impacts_Reset();
    EXPECT_EQ(Children(wall), 0);
}

TEST_F(ImpactsTest, AFaceBoundMarkFollowsTheSkinnedLegThroughItsFacePoint)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    // The leg written with its bones and weights and read back, so that it has its skeleton.
    bzModel *made = MakeLeg();
    ASSERT_EQ(bz_SaveModelToFile("leg.MDL", made, 1, 0), 0);
    bz_ReleaseModel(made);
    const uint32_t savedOptions = bzgModelLoadOptions;
    bzgModelLoadOptions = 1;
    bzModel *m = bz_ReadModelFile("leg", bz_HashString("leg"));
    bzgModelLoadOptions = savedOptions;
    ASSERT_NE(m, nullptr);
    bzSkinInstance *instance = bz_CreateSkinInstance(m);
    ASSERT_NE(instance, nullptr);
    bzLump leg{};
    leg.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    leg.object = instance;
    // A point a quarter along each edge from the hip corner: u = v = 0.25.
    const bzV3 p = V(0.25f, -0.75f, 0), n = V(0, 0, 1);
    const uint32_t face[3] = {0, 1, 2};
    Impact_Add(Stone(), &leg, face, &p, &n, 0, 1.0f);
    DecalMark &mark = d->mark->marks[0];
    ASSERT_EQ(mark.flags & IMPACT_MARK_FOLLOWS, IMPACT_MARK_FOLLOWS);
    EXPECT_NEAR(mark.u, 0.25f, 1e-5f);
    EXPECT_NEAR(mark.v, 0.25f, 1e-5f);
    EXPECT_EQ(mark.lump->parent, &leg);
    // The face's own normal, (v1 - v0) x (v2 - v0), replaces the one given: -z at rest.
    EXPECT_NEAR(mark.normal.z, -1.0f, 1e-5f);
    // The knee turns half round; the mark moves with the corners it lies between.
    PoseKneeHalfTurn(instance);
    Decals_FollowOwners();
    bzV3 c[3];
    for (int32_t k = 0; k < 3; ++k)
        ASSERT_EQ(bz_Skeleton_SkinVertex(&leg, m, k, &c[k]), 0);
    for (int32_t k = 0; k < 3; ++k)
    {
        const float want =
            c[0].v[k] + 0.25f * (c[1].v[k] - c[0].v[k]) + 0.25f * (c[2].v[k] - c[0].v[k]);
        EXPECT_NEAR(mark.point.v[k], want, 1e-4f) << k;
    }
    // The posed corners: (0, 0, 0), (-1, -1, 0), (0, -1, 0): the point (-0.25, -0.5, 0).
    EXPECT_NEAR(mark.point.x, -0.25f, 1e-4f);
    EXPECT_NEAR(mark.point.y, -0.5f, 1e-4f);
    // The face turned over: its normal is now +z, and the mark stands off it that way.
    EXPECT_NEAR(mark.normal.z, 1.0f, 1e-5f);
    EXPECT_NEAR(mark.lump->matrix.row[3].z, 0.005f, 1e-6f);
    Impacts_Free();
    bz_FreeSkinInstance(instance);
    bz_ReleaseModel(m);
}

TEST_F(ImpactsTest, EffectsOffPlaybackAndBloodOffOnACharacterLeaveNothing)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    const bzV3 p = V(0, 0, 0), n = V(0, 1, 0);
    gGameSettings.reg.particlesOff = 1;
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.0f);
    EXPECT_EQ(Children(world_), 0);
    gGameSettings.reg.particlesOff = 0;
    // A person's lump: nothing with blood off, an impact with it on.
    PersonActorStandIn person;
    bzLump *body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Body");
    body->appData = &person.actor;
    bz_Lump_Attach(world_, body);
    gGameSettings.runtime.blood = 0;
    Impact_Add(Stone(), body, nullptr, &p, &n, 0, 1.0f);
    EXPECT_EQ(Children(body), 0);
    gGameSettings.runtime.blood = 1;
    Impact_Add(Stone(), body, nullptr, &p, &n, 0, 1.0f);
    EXPECT_EQ(Children(body), 2);
    // Outside the playing states a puff is not placed; its mark is.
    Impacts_Reset();
    ShellSetUp_State(GAME_STATE_MENU);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 2.0f);
    EXPECT_EQ(MarksMade(d->mark), 1);
    EXPECT_EQ(Children(world_), 2); // the body and the mark
}

TEST_F(ImpactsTest, ThePlaybackReplaysRecordedImpactsAndAddsNone)
{
    WriteStone();
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Impacts_Init();
    ASSERT_NE(gImpacts.session, nullptr);
    EXPECT_EQ(gImpacts.session->elementSize, sizeof(ImpactEvent));
    EXPECT_NE(gSmash.session, nullptr);
    ImpactDef *d = Impacts_FindDefinition(Stone());
    const bzV3 p = V(4, 5, 6), n = V(0, 0, -1);
    RecordFrameBoundary(1000, 40);
    RecordFrameBoundary(1040, 40);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.04f);
    RecordFrameBoundary(1080, 40);
    RecordFrameBoundary(1120, 40);
    EXPECT_EQ(gImpacts.session->eventTotal, 1u);
    bzLump *puff = d->sets[0][0].lump;
    ASSERT_EQ(puff->parent, world_);

    ShellSetUp_State(GAME_STATE_REPLAY);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(puff->parent, nullptr); // undone
    Impacts_Reset();
    for (int32_t i = 0; i < 6; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(puff->parent, world_);
    EXPECT_NEAR(puff->matrix.row[3].z, 6.0f, 1e-6f);
    EXPECT_NE(d->mark->marks[0].lump->parent, nullptr);
    // A hit during playback adds nothing and records nothing.
    const int32_t before = Children(world_);
    const bzV3 q = V(7, 7, 7);
    Impact_Add(Stone(), nullptr, nullptr, &q, &n, 0, 1.2f);
    EXPECT_EQ(Children(world_), before);
    EXPECT_EQ(gImpacts.session->eventTotal, 1u);
    bz_Replay_Shutdown();
}

// The session's two handlers on their own: the apply places the event's puff again at the
// replay clock's time with its mark along the normal, on the lump hit; the undo takes the puff
// out of the scene and leaves the mark.
TEST_F(ImpactsTest, TheReplayHandlersPlaceAndTakeAwayTheEventsPuff)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->mark, nullptr);
    bzLump *wall = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Wall");
    bz_Lump_Attach(world_, wall);
    ImpactEvent e = {};
    e.definition = d;
    e.decal = d->mark;
    e.lump = wall;
    e.set = 0;
    e.puff = 3;
    e.mark = 7;
    e.point = V(1, 2, 3);
    e.normal = V(0, 0, -1);
    ShellSetUp_State(GAME_STATE_REPLAY);
    ShellSetUp_FrameTime(12.5f);
    Impact_Replay(&e);
    const ImpactPuff &puff = d->sets[0][3];
    EXPECT_EQ(puff.lump->parent, wall);
    EXPECT_FLOAT_EQ(puff.startTime, 12.5f);
    EXPECT_NEAR(puff.lump->matrix.row[3].z, 3.0f, 1e-6f);
    EXPECT_NEAR(puff.lump->matrix.row[2].z, -1.0f, 1e-6f);
    const DecalMark &mark = d->mark->marks[7];
    EXPECT_EQ(mark.lump->parent, wall);
    EXPECT_FLOAT_EQ(mark.time, 12.5f);
    EXPECT_NEAR(mark.lump->matrix.row[3].z, 3.0f - 0.005f, 1e-6f);
    // The other puffs and marks are not touched.
    EXPECT_EQ(d->sets[0][0].lump->parent, nullptr);
    EXPECT_EQ(d->mark->marks[0].lump->parent, nullptr);

    Impact_Remove(&e);
    EXPECT_EQ(puff.lump->parent, nullptr);
    EXPECT_EQ(mark.lump->parent, wall);
    // Events naming no puff or a puff outside the set change nothing.
    ImpactEvent bad = e;
    bad.puff = IMPACT_SET_SIZE;
    bad.decal = nullptr;
    Impact_Replay(&bad);
    Impact_Remove(&bad);
    Impact_Replay(nullptr);
    Impact_Remove(nullptr);
    for (const ImpactPuff &each : d->sets[0])
        EXPECT_EQ(each.lump->parent, nullptr);
    Impacts_Reset();
}

TEST_F(ImpactsTest, MarksAreShownUpToATimeAndCameraLumpsAreRefused)
{
    WriteStone();
    ImpactDef *d = Impacts_FindDefinition(Stone());
    const bzV3 n = V(0, 1, 0);
    for (int32_t i = 0; i < 3; ++i)
    {
        const bzV3 p = V(static_cast<float>(i), 0, 0);
        Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.0f + i);
    }
    Decals_ShowUpTo(2.0f);
    EXPECT_EQ(d->mark->marks[0].lump->parent, world_);
    EXPECT_EQ(d->mark->marks[1].lump->parent, world_); // made at the time itself
    EXPECT_EQ(d->mark->marks[2].lump->parent, nullptr);
    EXPECT_EQ(d->mark->marks[3].lump->parent, nullptr); // never made
    Decals_ShowUpTo(5.0f);
    EXPECT_EQ(d->mark->marks[2].lump->parent, world_);
    Decals_ShowUpTo(0.5f);
    EXPECT_EQ(Children(world_), 3); // the puffs alone
    // A mark whose lump is a camera is not attached: the engine's report.
    KeepAlive keep;
    bzLump *camera = bz_Lump_CreateCamera(nullptr, 30.0f);
    bzLump *saved = d->mark->marks[0].lump;
    d->mark->marks[0].lump = camera;
    const uint32_t reports = bz_Error_ReportCount();
    Decals_ShowUpTo(5.0f);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Error whilst trying to attach a lump.");
    EXPECT_EQ(camera->parent, nullptr);
    d->mark->marks[0].lump = saved;
    bz_Lump_DestroyTree(camera);
}

TEST_F(ImpactsTest, AnImpactTakesNothingFromTheHeap)
{
    WriteStone();
    const bzV3 p = V(1, 1, 1), n = V(0, 1, 0);
    Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 1.0f);
    Impacts_UpdatePuffs(5.0f);
    bzMemStats before;
    bz_Mem_GetStats(&before);
    for (int32_t i = 0; i < 40; ++i)
    {
        Impact_Add(Stone(), nullptr, nullptr, &p, &n, 0, 6.0f + i);
        Impacts_UpdatePuffs(6.5f + i);
        Decals_FollowOwners();
        Decals_ShowUpTo(6.0f + i);
    }
    bzMemStats after;
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}
} // namespace
