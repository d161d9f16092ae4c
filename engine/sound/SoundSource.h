// Sound sets loaded from wave files, one by one, from every wave file of a folder or from a
// sound script, and named sources that gather them in a tree and carry the volume the sound
// layer multiplies into every instance of their sets. Sets are counted: loading the same file
// again or adding a set to a source takes a reference, and a set is freed (its instances
// released) when its last one is dropped. Folder and script loading hand the loader's own
// reference to the source, so releasing the source frees its sets.
//
// A sound script names a section (the given one, else the source's name); its lines, up to a
// line that begins with '<' or '[', each give one set: one token is a wave path, two are a name
// and a path (split at commas, blanks and tabs). A key line "<child>" opens a child source that
// takes the lines after it. A path with no '\' is taken relative to the script's folder.
#pragma once

#include "sound/SoundTypes.h"

#include <cstdint>

// Loads "<path>.WAV" (else, with a sound folder set, "<folder><file name>.WAV") as a set named
// by the name (null: the path's file name, at most 31 characters). The same file loaded again
// gains a reference. Null when the layer is not started or the file is no wave it can play.
bzSoundSet *bz_SoundSet_Load(const char *path, const char *name);
// Case-blind searches of the loaded sets.
bzSoundSet *bz_SoundSet_FindByName(const char *name);
bzSoundSet *bz_SoundSet_FindByPath(const char *path);
void bz_SoundSet_AddRef(bzSoundSet *set);
// Drops a reference; below 1 the set is freed and its instances released.
void bz_SoundSet_Release(bzSoundSet *set);
int32_t bz_SoundSet_GetCount();

bzSoundSource *bz_SoundSource_Create(const char *name);
// A new source of every "*.WAV" file of the folder, named by its file name.
bzSoundSource *bz_SoundSource_LoadFolder(const char *name, const char *folder);
// A source tree read from a sound script; null when the file or the section is missing.
bzSoundSource *bz_SoundSource_LoadScript(const char *file, const char *name, const char *section);
// Adds the set (one more reference) at the head of the source's sets.
void bz_SoundSource_AddSet(bzSoundSource *source, bzSoundSet *set);
// Unlinks the set from its source and drops the source's reference.
void bz_SoundSource_RemoveSet(bzSoundSet *set);
// Releases the children first, then drops one reference of each set, then frees the record.
void bz_SoundSource_Release(bzSoundSource *source);
void bz_SoundSource_Attach(bzSoundSource *parent, bzSoundSource *child);
void bz_SoundSource_Detach(bzSoundSource *child);
// Depth first, a source's own entries before its children's; names case-blind.
bzSoundSet *bz_SoundSource_FindSet(bzSoundSource *source, const char *name);
bzSoundSource *bz_SoundSource_Find(bzSoundSource *source, const char *name);
// The n-th set (0 first), null past the end.
bzSoundSet *bz_SoundSource_GetSet(bzSoundSource *source, int32_t n);
// A set drawn uniformly with the engine's random numbers; null for an empty source.
bzSoundSet *bz_SoundSource_RandomSet(bzSoundSource *source);
void bz_SoundSource_SetVolume(bzSoundSource *source, float volume);
// Mute negates a positive volume, unmute a negative one.
void bz_SoundSource_Mute(int32_t mute, bzSoundSource *source);
