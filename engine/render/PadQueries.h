// Queries and setters over the input layer's pad records (input/Pad.h) and the named controls'
// tables (controls/Controls.h): which players own changed or usable pads, the current player,
// the per-player button remapping and look-ups in the control table, whose rows are the
// control records (four arrays of eight words: combination counts, matched combinations,
// analog kinds, combination arrays) and whose key records name rows of the key-name table.
// While no keys file is loaded the control table has no rows.
#pragma once

#include <cstdint>

// Takes the pads whose changed bit is set (clearing it) and answers the mask of players 0-7
// that hold one of them.
uint32_t bz_Pad_TakeChangedPlayers();
void bz_Control_SetCurrentPlayer(int32_t player);
int32_t bz_Control_GetCurrentPlayer();
// How many of the four pads have flag bit 1 (keyboard or mouse) set.
int32_t bz_Pad_CountFlagged();
// 1 when the player's pad in slot (0-2, or -1 for any) has flag bits 0 and 1 set and a device
// type other than 0 and 1.
int32_t bz_Pad_PlayerHasReadyPad(int32_t player, int32_t slot);
// Writes the remap word of a player (negative: the "no player" row 8) and logical button
// (0-29); answers the word's index in the table, or -1 for an argument outside it.
int32_t bz_Control_SetButtonRemap(int32_t player, int32_t button, int32_t physicalBit);
// The key code (the key-name row's code) of a key record of a player's combination list in a
// row; 0 when any step is missing or out of range.
int32_t bz_Control_GetBindingKeyCode(int32_t row, int32_t player, int32_t record, int32_t list);
// The key count of a combination of a player's list in a row; 0 when missing.
int32_t bz_Control_GetBindingCount(int32_t row, int32_t player, int32_t list);
// A word (0-31) of a row of the control table; 0 outside it.
intptr_t bz_Control_GetRowWord(int32_t row, int32_t word);
// The number of ',' in a zero-terminated text (0 for null).
int32_t bz_Text_CountCommas(const char *text);
int32_t bz_Control_GetPlayerCount();
// 1 when the row exists in the control table.
int32_t bz_Control_HasRow(int32_t row);
