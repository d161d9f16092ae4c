#include "game/GameSound.h"

namespace
{
int32_t gMusicMode;
} // namespace

// The game's sound module fills these in.
void Sound_LoadBanks() {}
void Sound_UpdateAmbient(float, float) {}
void Sound_UpdateMusic(float, float) {}
void Sound_SetMusicMode(int32_t mode)
{
    gMusicMode = mode;
}
int32_t Sound_GetMusicMode()
{
    return gMusicMode;
}
void Sound_SetMusicVolume(float) {}
void Sound_UpdateMuzzleFlash(float, float) {}
