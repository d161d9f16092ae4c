// PCM wave files (".WAV") read into sound sets through the RIFF reader, and the set records
// they fill.
#pragma once

#include "sound/SoundTypes.h"

// A cleared set record from the set pool with a new set's defaults (flags 0xA00, volume, speed
// and time scale 1, distances 1 and 1000, one reference); null when no record can be had (last
// error 97 when the pool cannot grow).
bzSoundSet *bz_SoundSet_CreateRecord();
// Frees the set's sample data, its path copy and its record; null is ignored.
void bz_SoundSet_FreeRecord(bzSoundSet *set);
// Makes the set pool (64 records a block) when there is none; the sound layer's start does.
void bz_SoundSet_CreateRecords();
// Destroys the set pool with every record in it.
void bz_SoundSet_DestroyRecords();
// Frees the set's sample data block.
void PDSoundSetFree(bzSoundSet *set);

// Reads a PCM wave file into a new set: the first "RIFF" form of type "WAVE", its "fmt " (PCM,
// 1 or 2 channels of 8 or 16 bits at 1-200,000 Hz) and its "data" (whole frames of the bytes
// the file holds). Null when the file cannot be opened (last error 19), is not such a file or
// holds no frames (59), or memory runs out (14).
bzSoundSet *bz_SoundSet_LoadWave(const char *path);
