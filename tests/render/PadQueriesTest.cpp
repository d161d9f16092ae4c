// The pad and control-table queries over the real pad records and control tables.
#include "controls/Controls.h"
#include "input/Pad.h"
#include "render/PadQueries.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Every pad record cleared, no separate keyboard or mouse, no control table, no player holding
// a pad.
void ResetInput()
{
    std::memset(bzgPads, 0, sizeof bzgPads);
    bzgKeyboardDevice = nullptr;
    bzgMouseDevice = nullptr;
    bzgControls.controls = nullptr;
    bzgControls.nameCount = 0;
    bzgControls.playerCount = 0;
    bzgControls.currentPlayer = -1;
    std::memset(bzgControls.remap, 0, sizeof bzgControls.remap);
    for (auto &player : bzgControls.padSlots)
        for (int32_t &pad : player)
            pad = -1;
}

class PadQueries : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Controls_Free();
        ResetInput();
    }
    // The control tables a test builds are its own: they are let go, not freed.
    void TearDown() override { ResetInput(); }

    int32_t (&playerPads)[BZ_CONTROL_PLAYERS][BZ_CONTROL_DEVICES] = bzgControls.padSlots;
    PadState (&pads)[BZ_INPUT_PADS] = bzgPads;
};

TEST_F(PadQueries, ChangedPadsAreTakenOnceAsPlayers)
{
    // Player 0 holds pad 2, player 3 pads 1 and 3, player 5 no pad at all.
    playerPads[0][1] = 2;
    playerPads[3][0] = 1;
    playerPads[3][2] = 3;
    pads[1].flags = BZ_PAD_FLAG_CHANGED | BZ_PAD_FLAG_CONNECTED;
    pads[2].flags = BZ_PAD_FLAG_CHANGED;
    EXPECT_EQ(bz_Pad_TakeChangedPlayers(), 0x09u);
    EXPECT_EQ(pads[1].flags, BZ_PAD_FLAG_CONNECTED); // only the changed bit is taken
    EXPECT_EQ(pads[2].flags, 0u);
    EXPECT_EQ(bz_Pad_TakeChangedPlayers(), 0u); // nothing new
    // A changed pad that no player holds.
    pads[0].flags = BZ_PAD_FLAG_CHANGED;
    EXPECT_EQ(bz_Pad_TakeChangedPlayers(), 0u);
    EXPECT_EQ(pads[0].flags, 0u);
}

TEST_F(PadQueries, CurrentPlayerAndPlayerCount)
{
    bz_Control_SetCurrentPlayer(6);
    EXPECT_EQ(bzgControls.currentPlayer, 6);
    EXPECT_EQ(bz_Control_GetCurrentPlayer(), 6);
    bzgControls.playerCount = 3;
    EXPECT_EQ(bz_Control_GetPlayerCount(), 3);
}

TEST_F(PadQueries, CountFlagged)
{
    EXPECT_EQ(bz_Pad_CountFlagged(), 0);
    pads[0].flags = BZ_PAD_FLAG_KEYBOARD_MOUSE;
    pads[2].flags = BZ_PAD_FLAG_KEYBOARD_MOUSE | BZ_PAD_FLAG_CONNECTED;
    pads[3].flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_CHANGED;
    EXPECT_EQ(bz_Pad_CountFlagged(), 2);
}

TEST_F(PadQueries, PlayerHasReadyPad)
{
    const uint32_t ready = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE;
    pads[0] = {};
    pads[0].type = 1; // type 1 never counts
    pads[0].flags = ready;
    pads[1].type = 4;
    pads[1].flags = ready;
    pads[2].type = 4;
    pads[2].flags = BZ_PAD_FLAG_CONNECTED; // not ready
    pads[3].type = 0;                      // not connected
    pads[3].flags = ready;
    playerPads[2][0] = 0;
    playerPads[2][1] = 2;
    playerPads[2][2] = 1;
    playerPads[4][0] = 3;
    const struct
    {
        int32_t player, slot, answer;
    } cases[] = {
        {2, -1, 1},
        {2, 0, 0},
        {2, 1, 0},
        {2, 2, 1},
        {4, -1, 0},
        {4, 0, 0},
        // All three indices negative.
        {5, -1, 0},
        // Out of range.
        {8, -1, 0},
        {-1, -1, 0},
        {2, 3, 0},
        {2, -2, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(bz_Pad_PlayerHasReadyPad(c.player, c.slot), c.answer)
            << c.player << " " << c.slot;
}

TEST_F(PadQueries, ButtonRemap)
{
    EXPECT_EQ(bz_Control_SetButtonRemap(2, 5, 11), 2 * 30 + 5);
    EXPECT_EQ(bzgControls.remap[2][5], 11);
    // A negative player is the "no player" row 8.
    EXPECT_EQ(bz_Control_SetButtonRemap(-1, 29, 3), 8 * 30 + 29);
    EXPECT_EQ(bzgControls.remap[8][29], 3);
    EXPECT_EQ(bz_Control_SetButtonRemap(8, 0, 1), -1);
    EXPECT_EQ(bz_Control_SetButtonRemap(0, 30, 1), -1);
    EXPECT_EQ(bz_Control_SetButtonRemap(0, -1, 1), -1);
}

TEST_F(PadQueries, BindingTableLookUps)
{
    // Key records naming PC_UP (key 200), PC_SPACE (key 57) and no key name at all.
    bzControlBinding records[3] = {};
    records[0].keyName = bz_Controls_FindKeyName("PC_UP");
    records[1].keyName = bz_Controls_FindKeyName("PC_SPACE");
    records[2].keyName = BZ_CONTROL_KEY_NAME_COUNT; // no such key name
    bzControlCombination lists[2] = {{3, records}, {1, records + 1}};
    bzControl rows[3] = {};
    rows[1].combinationCount[0] = 77; // player 0: a count without a list
    rows[1].combinationCount[3] = 2;
    rows[1].combinations[3] = lists;
    bzgControls.controls = rows;
    bzgControls.nameCount = 3;

    const struct
    {
        int32_t row, player, record, list, keyCode;
    } keys[] = {
        {1, 3, 0, 0, 200},
        {1, 3, 1, 0, 57},
        {1, 3, 0, 1, 57},
        // Missing or outside: 0.
        {1, 3, 2, 0, 0},
        {1, 3, 3, 0, 0},
        {1, 3, 1, 1, 0},
        {1, 3, 0, 2, 0},
        {1, 2, 0, 0, 0},
        {0, 3, 0, 0, 0},
        {3, 3, 0, 0, 0},
        {1, 8, 0, 0, 0},
        {-1, 3, 0, 0, 0},
        {1, 3, -1, 0, 0},
    };
    for (const auto &k : keys)
        EXPECT_EQ(bz_Control_GetBindingKeyCode(k.row, k.player, k.record, k.list), k.keyCode)
            << k.row << " " << k.player << " " << k.record << " " << k.list;
    EXPECT_EQ(bz_Control_GetBindingCount(1, 3, 0), 3);
    EXPECT_EQ(bz_Control_GetBindingCount(1, 3, 1), 1);
    EXPECT_EQ(bz_Control_GetBindingCount(1, 3, 2), 0);
    EXPECT_EQ(bz_Control_GetBindingCount(1, 0, 0), 0);
    EXPECT_EQ(bz_Control_GetRowWord(1, 0), 77);
    EXPECT_EQ(bz_Control_GetRowWord(1, 3), 2);
    EXPECT_EQ(bz_Control_GetRowWord(1, 27), reinterpret_cast<intptr_t>(lists));
    EXPECT_EQ(bz_Control_GetRowWord(1, 32), 0);
    EXPECT_EQ(bz_Control_GetRowWord(5, 0), 0);
    EXPECT_EQ(bz_Control_HasRow(0), 1);
    EXPECT_EQ(bz_Control_HasRow(2), 1);
    EXPECT_EQ(bz_Control_HasRow(3), 0);
    EXPECT_EQ(bz_Control_HasRow(-1), 0);
}

TEST_F(PadQueries, NoBindingTableYet)
{
    EXPECT_EQ(bz_Control_HasRow(0), 0);
    // Rows past 0 of a table that does not exist do not exist either.
    EXPECT_EQ(bz_Control_HasRow(1), 0);
    EXPECT_EQ(bz_Control_GetRowWord(0, 0), 0);
    EXPECT_EQ(bz_Control_GetBindingCount(0, 0, 0), 0);
    EXPECT_EQ(bz_Control_GetBindingKeyCode(0, 0, 0, 0), 0);
}

TEST_F(PadQueries, CountCommas)
{
    const struct
    {
        const char *text;
        int32_t commas;
    } cases[] = {{"", 0}, {nullptr, 0}, {"a", 0}, {",", 1}, {"a,b,,c,", 4}};
    for (const auto &c : cases)
        EXPECT_EQ(bz_Text_CountCommas(c.text), c.commas) << (c.text ? c.text : "null");
}

TEST_F(PadQueries, BeforeAKeysFileNoPlayerHoldsAPad)
{
    // Changed and ready pads, but no keys file has handed them to players.
    for (PadState &pad : pads)
    {
        pad.type = BZ_PAD_TYPE_PC_JOYPAD;
        pad.flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE | BZ_PAD_FLAG_CHANGED;
    }
    EXPECT_EQ(bz_Pad_TakeChangedPlayers(), 0u);
    EXPECT_EQ(pads[3].flags & BZ_PAD_FLAG_CHANGED, 0u); // taken all the same
    EXPECT_EQ(bz_Pad_CountFlagged(), 4);
    for (int32_t player = 0; player < 8; ++player)
        EXPECT_EQ(bz_Pad_PlayerHasReadyPad(player, -1), 0) << player;
    EXPECT_EQ(bz_Control_GetCurrentPlayer(), -1); // none chosen yet
    EXPECT_EQ(bz_Control_GetPlayerCount(), 0);
    EXPECT_EQ(bz_Control_HasRow(0), 0);
}

TEST_F(PadQueries, SeparateKeyboardAndMouseRecordsServeTheirPlayers)
{
    // All four array records hold joysticks; the keyboard and the mouse are records apart.
    PadState keyboard = {};
    PadState mouse = {};
    keyboard.type = BZ_PAD_TYPE_KEYBOARD;
    keyboard.flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE;
    mouse.type = BZ_PAD_TYPE_MOUSE;
    mouse.flags = BZ_PAD_FLAG_CONNECTED; // not marked keyboard or mouse: not ready
    bzgKeyboardDevice = &keyboard;
    bzgMouseDevice = &mouse;
    playerPads[1][0] = BZ_CONTROL_SEPARATE_KEYBOARD;
    playerPads[2][2] = BZ_CONTROL_SEPARATE_MOUSE;
    EXPECT_EQ(bz_Pad_PlayerHasReadyPad(1, 0), 1);
    EXPECT_EQ(bz_Pad_PlayerHasReadyPad(1, -1), 1);
    EXPECT_EQ(bz_Pad_PlayerHasReadyPad(2, 2), 0);
    // A separate record is not one of the four pads of the changed mask.
    keyboard.flags |= BZ_PAD_FLAG_CHANGED;
    EXPECT_EQ(bz_Pad_TakeChangedPlayers(), 0u);
    bzgKeyboardDevice = nullptr;
    bzgMouseDevice = nullptr;
}
} // namespace
