// The game's sound and music as the frame sees it: the sound banks, the ambient loops and the
// music of the current music mode, and the muzzle flashes of recorded shots. They come with
// the game's sound module; until then these entries do nothing.
#pragma once

#include <cstdint>

void Sound_LoadBanks();
void Sound_UpdateAmbient(float delta, float time);
void Sound_UpdateMusic(float delta, float time);
// A change of mode stops the music that plays; the music of the new mode starts.
void Sound_SetMusicMode(int32_t mode);
int32_t Sound_GetMusicMode();
// The volume of the music instance that plays, when one does.
void Sound_SetMusicVolume(float volume);
void Sound_UpdateMuzzleFlash(float delta, float time);
