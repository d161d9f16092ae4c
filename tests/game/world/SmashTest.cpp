// Breakable materials: the layer table for two, three and four layers, breaking once,
// restoring, other layer counts, the vehicle preparation and lump marks, and the real action
// replay undoing a smash on rewind and doing it again on playback.
#include "game/world/Smash.h"
#include "models/Material.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "models/SceneLink.h"
#include "scene/Lump.h"

#include "CubeModel.h"
#include "PlayingReplay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
// Make builds materials with a given layer count and every layer flag cleared, so all layers start
// shown; TearDown releases them and drops the smash session.
class SmashTest : public ::testing::Test
{
protected:
    bzMaterial *Make(const char *name, int32_t layers)
    {
        bzMaterial *m = bz_CreateMaterialWithColour(name, 0xFF405060u);
        EXPECT_NE(m, nullptr);
        // A count of zero or less keeps the material's own layer count.
        if (m && layers > 0)
        {
            EXPECT_EQ(bz_ResizeMaterialLayers(m, layers), 0);
        }
        if (m)
            for (int32_t i = 0; i < m->layerCount; ++i)
                m->layers[i].flags = 0;
        made_.push_back(m);
        return m;
    }
    void TearDown() override
    {
        for (bzMaterial *m : made_)
            bz_ReleaseMaterial(m);
        // Smash_CreateSession keeps an existing session, so clearing it lets the next test
        // register its own.
        gSmash.session = nullptr;
    }
    // 'h' hidden, 's' shown, 'S' shown with 0x60.
    static std::string Look(const bzMaterial *m)
    {
        std::string out;
        for (int32_t i = 0; i < m->layerCount; ++i)
        {
            const uint8_t f = m->layers[i].flags;
            // For a two-layer broken material, layer 0 hidden and layer 1 shown with both 0x60
            // bits gives "hS".
            out += (f & BZ_LAYER_OFF) ? 'h' : ((f & 0x60) == 0x60 ? 'S' : 's');
        }
        return out;
    }
    std::vector<bzMaterial *> made_;
};

TEST_F(SmashTest, LayersSwitchToTheBrokenLookAndBack)
{
    struct Case
    {
        int32_t layers;
        const char *whole;
        const char *broken;
    };
    // Broken, the layers shown while whole are hidden and the first hidden one is shown with 0x60:
    // two layers "sh" become "hS", four "sshh" become "hhSs".
    const Case cases[] = {{2, "sh", "hS"}, {3, "ssh", "hhS"}, {4, "sshh", "hhSs"}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.layers);
        bzMaterial *m = Make("SMASH_Window", c.layers);
        // Make cleared all flags, so the fresh material reads all shown; restoring it returns 0
        // and leaves that look.
        ASSERT_EQ(Smash_RestoreMaterial(m), 0); // whole already: nothing changes
        EXPECT_EQ(Look(m), std::string(c.layers, 's'));
        ASSERT_EQ(Smash_BreakMaterial(m), 1);
        // The word marks the material broken; breaking it again returns 0 and keeps the look.
        EXPECT_EQ(m->unsavedWord, 1u);
        EXPECT_EQ(Look(m), c.broken);
        EXPECT_EQ(Smash_BreakMaterial(m), 0);
        EXPECT_EQ(Look(m), c.broken);
        EXPECT_EQ(Smash_RestoreMaterial(m), 1);
        EXPECT_EQ(m->unsavedWord, 0u);
        std::string whole = c.whole;
        for (char &ch : whole)
            ch = ch == 'S' ? 's' : ch;
        // The 0x60 of the broken layer stays; only visibility is the look.
        for (int32_t i = 0; i < m->layerCount; ++i)
            EXPECT_EQ((m->layers[i].flags & BZ_LAYER_OFF) != 0, whole[i] == 'h') << i;
        // Restoring twice returns 0, the word being 0 already.
        EXPECT_EQ(Smash_RestoreMaterial(m), 0);
    }
}

TEST_F(SmashTest, OtherLayerCountsAndOtherMaterialsOnlyKeepTheirWord)
{
    bzMaterial *one = Make("smash_lamp", 1);
    EXPECT_EQ(Smash_IsBreakable(one), 1); // compared without regard to case
    // One or five layers still break (the word is set) but the look stays all shown.
    EXPECT_EQ(Smash_BreakMaterial(one), 1);
    EXPECT_EQ(Look(one), "s");
    bzMaterial *five = Make("SMASH_Screen", 5);
    EXPECT_EQ(Smash_BreakMaterial(five), 1);
    EXPECT_EQ(Look(five), "sssss");
    bzMaterial *wall = Make("SMASHED", 2);
    // "SMASHED" begins with SMASH but is not breakable.
    EXPECT_EQ(Smash_IsBreakable(wall), 0);
    wall->unsavedWord = 1;
    // A material that is not breakable is skipped, so its word stays 1.
    Smash_RestoreIfBreakable(wall);
    EXPECT_EQ(wall->unsavedWord, 1u);
    Smash_RestoreIfBreakable(one);
    EXPECT_EQ(one->unsavedWord, 0u);
    EXPECT_EQ(Smash_BreakMaterial(nullptr), 0);
    EXPECT_EQ(Smash_RestoreMaterial(nullptr), 0);
    EXPECT_EQ(Smash_IsBreakable(nullptr), 0);
}

TEST_F(SmashTest, AVehiclesBreakablesArePreparedAndItsLumpsMarked)
{
    int32_t found = 0;
    bzMaterial *paint = Make("Paint", 4);
    // A material that is not breakable is neither counted nor flagged.
    Smash_PrepareMaterial(paint, &found);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(paint->flags & SMASH_MATERIAL_PREPARED, 0u);
    bzMaterial *glass = Make("SMASH_Windscreen", 4);
    Smash_PrepareMaterial(glass, &found);
    EXPECT_EQ(found, 1);
    EXPECT_NE(glass->flags & SMASH_MATERIAL_PREPARED, 0u);
    // Preparing gives the whole look, "sshh" for four layers.
    EXPECT_EQ(Look(glass), "sshh");
    bzMaterial *three = Make("SMASH_Light", 3);
    Smash_PrepareMaterial(three, &found);
    EXPECT_EQ(Look(three), "ssh");

    bzLump *car = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Car");
    bzLump *door = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Door");
    ASSERT_TRUE(car && door);
    bz_Lump_Attach(car, door);
    // Sets 0x40 on the lump and on its child.
    Smash_MarkLump(car);
    EXPECT_EQ(car->gameFlags & 0x40, 0x40);
    EXPECT_EQ(door->gameFlags & 0x40, 0x40);
    bz_Lump_DestroyTree(car);
}

TEST_F(SmashTest, EveryBreakableOfALumpTreeIsRestored)
{
    bz_Models_InstallSceneServices();
    bzMaterial *glass = Make("SMASH_Window", 2);
    bzMaterial *paint = Make("Paint", 2);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    bzLump *a = bz_Lump_CreateModel(MakeCubeModel("A", glass, -1.0f, 1.0f));
    bzLump *b = bz_Lump_CreateModel(MakeCubeModel("B", paint, -1.0f, 1.0f));
    ASSERT_TRUE(root && a && b);
    bz_Lump_Attach(root, a);
    bz_Lump_Attach(root, b);
    ASSERT_EQ(Smash_BreakMaterial(glass), 1);
    paint->unsavedWord = 1; // not breakable: left alone
    // Walks the tree's model lumps: the broken glass is restored, the paint left alone.
    Smash_RestoreAll(root);
    EXPECT_EQ(glass->unsavedWord, 0u);
    EXPECT_EQ(Look(glass), "sh");
    EXPECT_EQ(paint->unsavedWord, 1u);
    paint->unsavedWord = 0;
    // A null root is accepted.
    Smash_RestoreAll(nullptr);
    bz_Lump_DestroyTree(root);
}

TEST_F(SmashTest, TheReplayUndoesASmashOnRewindAndDoesItAgainOnPlayback)
{
    // Shutting down first leaves no replay state from an earlier test.
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Smash_CreateSession();
    ASSERT_NE(gSmash.session, nullptr);
    bzReplaySession *session = gSmash.session;
    Smash_CreateSession(); // registered once
    EXPECT_EQ(gSmash.session, session);
    EXPECT_EQ(session->elementSize, sizeof(SmashEvent));
    // Playback goes through the session's own handler, the one named for it.
    EXPECT_EQ(session->apply, &Smash_ReplaySmashEvent);

    bzMaterial *m = Make("SMASH_Window", 2);
    // Records a frame boundary at the given millisecond, frames being 40 ms apart.
    auto frame = [](int32_t ms) { RecordFrameBoundary(ms, 40); };
    frame(1000);
    frame(1040);
    ASSERT_EQ(Smash_BreakMaterial(m), 1);
    EXPECT_EQ(Smash_BreakMaterial(m), 0); // a second bullet records no second smash
    frame(1080);
    frame(1120);
    // Two break calls record a single event.
    EXPECT_EQ(session->eventTotal, 1u);

    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    // Rewind puts the material back whole: word 0 and look "sh".
    bz_Replay_Rewind();
    EXPECT_EQ(m->unsavedWord, 0u);
    EXPECT_EQ(Look(m), "sh");
    // Six steps pass beyond the four recorded frames, so the smash between 1040 and 1080 is
    // replayed.
    for (int32_t i = 0; i < 6; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(m->unsavedWord, 1u);
    EXPECT_EQ(Look(m), "hS");
    // Playback breaks it without recording again.
    EXPECT_EQ(session->eventTotal, 1u);
    bz_Replay_Shutdown();
}

TEST_F(SmashTest, TheSmashEventsHandlerBreaksTheMaterialItNamesOnly)
{
    bzMaterial *named = Make("SMASH_Lamp", 3);
    bzMaterial *other = Make("SMASH_Screen", 3);
    const SmashEvent event = {named};
    // Called directly with every other argument null or zero; only the event names a material.
    Smash_ReplaySmashEvent(nullptr, &event, nullptr, 0, 0.0f);
    EXPECT_EQ(named->unsavedWord, 1u);
    EXPECT_EQ(Look(named), "hhS");
    // The other breakable material is untouched.
    EXPECT_EQ(other->unsavedWord, 0u);
    EXPECT_EQ(Look(other), "sss");
}
} // namespace
