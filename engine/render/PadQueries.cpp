#include "render/PadQueries.h"

#include "controls/Controls.h"
#include "input/Pad.h"

namespace
{
constexpr int32_t kPlayerPadSlots = BZ_CONTROL_DEVICES;
constexpr int32_t kRowWords = 32;

bool ValidPlayer(int32_t player)
{
    return player >= 0 && player < BZ_CONTROL_PLAYERS;
}

// The control record of a row of the control table, or null.
const bzControl *Row(int32_t row)
{
    if (!bzgControls.controls || row < 0 || row >= bzgControls.nameCount)
        return nullptr;
    return &bzgControls.controls[row];
}

// A combination of a player's list in a row, or null.
const bzControlCombination *Combination(int32_t row, int32_t player, int32_t list)
{
    const bzControl *control = Row(row);
    if (!control || !ValidPlayer(player) || !control->combinations[player] || list < 0 ||
        list >= control->combinationCount[player])
        return nullptr;
    return &control->combinations[player][list];
}
} // namespace

uint32_t bz_Pad_TakeChangedPlayers()
{
    const uint32_t padMask = bz_Input_GetChangedPads();
    uint32_t players = 0;
    for (int32_t player = 0; player < BZ_CONTROL_PLAYERS; ++player)
        for (int32_t s = 0; s < kPlayerPadSlots; ++s)
        {
            const int32_t pad = bzgControls.padSlots[player][s];
            if (pad >= 0 && pad < BZ_INPUT_PADS && (padMask & (1u << pad)))
                players |= 1u << player;
        }
    return players;
}

void bz_Control_SetCurrentPlayer(int32_t player)
{
    bz_Controls_SetCurrentPlayer(player);
}

int32_t bz_Control_GetCurrentPlayer()
{
    return bz_Controls_GetCurrentPlayer();
}

int32_t bz_Pad_CountFlagged()
{
    int32_t n = 0;
    for (const PadState &pad : bzgPads)
        if (pad.flags & BZ_PAD_FLAG_KEYBOARD_MOUSE)
            ++n;
    return n;
}

int32_t bz_Pad_PlayerHasReadyPad(int32_t player, int32_t slot)
{
    if (!ValidPlayer(player) || slot < -1 || slot >= kPlayerPadSlots)
        return 0;
    const int32_t first = slot < 0 ? 0 : slot;
    const int32_t last = slot < 0 ? kPlayerPadSlots - 1 : slot;
    for (int32_t s = first; s <= last; ++s)
    {
        const PadState *pad = bz_Controls_PadRecord(bzgControls.padSlots[player][s]);
        const uint32_t both = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE;
        if (pad && pad->type != 0 && pad->type != 1 && (pad->flags & both) == both)
            return 1;
    }
    return 0;
}

int32_t bz_Control_SetButtonRemap(int32_t player, int32_t button, int32_t physicalBit)
{
    const int32_t row = player < 0 ? BZ_CONTROL_REMAP_ROWS - 1 : player;
    if (player >= BZ_CONTROL_PLAYERS || button < 0 || button >= BZ_INPUT_BUTTONS)
        return -1;
    bzgControls.remap[row][button] = physicalBit;
    return row * BZ_INPUT_BUTTONS + button;
}

int32_t bz_Control_GetBindingKeyCode(int32_t row, int32_t player, int32_t record, int32_t list)
{
    const bzControlCombination *c = Combination(row, player, list);
    if (!c || !c->bindings || record < 0 || record >= c->keyCount)
        return 0;
    const int32_t name = c->bindings[record].keyName;
    if (name < 0 || name >= BZ_CONTROL_KEY_NAME_COUNT)
        return 0;
    return bzgControlKeyNames[name].code;
}

int32_t bz_Control_GetBindingCount(int32_t row, int32_t player, int32_t list)
{
    const bzControlCombination *c = Combination(row, player, list);
    return c ? c->keyCount : 0;
}

intptr_t bz_Control_GetRowWord(int32_t row, int32_t word)
{
    const bzControl *control = Row(row);
    if (!control || word < 0 || word >= kRowWords)
        return 0;
    // The record's four arrays of eight words, in order.
    const int32_t player = word % BZ_CONTROL_PLAYERS;
    switch (word / BZ_CONTROL_PLAYERS)
    {
    case 0: return control->combinationCount[player];
    case 1: return control->matched[player];
    case 2: return control->analogKind[player];
    default: return reinterpret_cast<intptr_t>(control->combinations[player]);
    }
}

int32_t bz_Text_CountCommas(const char *text)
{
    int32_t n = 0;
    for (const char *p = text; p && *p; ++p)
        if (*p == ',')
            ++n;
    return n;
}

int32_t bz_Control_GetPlayerCount()
{
    return bz_Controls_GetPlayerCount();
}

// Answers whether the row exists, not merely whether the row's address would be non-null: the
// address of any row past 0 is non-null even while no table is allocated, and of any row past
// the table's end once one is, so that answer would send a caller reading rows that are not
// there. Row 0 gets the same answer either way.
int32_t bz_Control_HasRow(int32_t row)
{
    return Row(row) ? 1 : 0;
}
