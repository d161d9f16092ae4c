// The key of the game's enciphered archives. An archive whose flags word has bit 0 set holds
// its files enciphered by the engine's byte-stream cipher, each file from its first byte on;
// text files read from it are deciphered with the key installed by bz_WAD_SetKey. The key is the
// 16 ASCII bytes "Tolvane:archives" (no terminator). The sample content's tool enciphers its
// archive with it and the start-up installs it once it has started the archives (their start
// clears the key).
#pragma once

#include <cstdint>

// The key block and its length in bytes.
const uint8_t *Game_ArchiveKey(uint32_t *length);
// Installs the key for the archives mounted from now on: 1, or 0 when it was refused.
int32_t Game_InstallArchiveKey();
