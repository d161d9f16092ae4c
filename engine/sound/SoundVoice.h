// The device side of a voice: a set's own buffer holding its data, a voice's buffer duplicated
// from the sounding instance's set's, the marked values applied to it, and play, stop and
// status. Every operation goes through the device table (SoundDevice.h); a voice without a
// buffer does nothing.
#pragma once

#include "sound/SoundTypes.h"

// Buffer flags of a voice's buffer: volume and frequency control with deferred location, pan
// control for instances with a play range, 3-D control for positional instances.
constexpr uint32_t BZ_VOICE_BUFFER_FLAGS = 0x400A0;

// (Re)makes the set's own buffer: a buffer of the set's data size and format into which the
// data is copied (the whole buffer locked); a set without data, or a failed creation or lock,
// is left without one. Done when the set is loaded and when its data is turned round, never in
// the frame's voice hand-over. The buffer it had is released; voices that sound a duplicate of
// it keep its data.
void PDSoundSetCreateBuffer(bzSoundSet *set);
// Releases the set's buffer (voices sounding a duplicate of it keep its data).
void PDSoundSetReleaseBuffer(bzSoundSet *set);
// Stops and releases the voice's buffers and gives it a duplicate of the instance's set's
// buffer, sharing its data; a set without a buffer, or a failed duplication, leaves the voice
// without one.
void PDSoundVoiceCreateBuffer(bzVoice *voice);
// Applies the voice's update bits: a new buffer (0x200) first, then the play position (0x100),
// the restart (0x80), the volume (1), the frequency (2), the 3-D position (16) and the 3-D
// distances (32). Result 0.
int32_t PDSoundVoiceUpdate(bzVoice *voice);
// Plays the buffer, looping when the instance loops: 1 without a buffer, else 0.
int32_t PDSoundVoicePlay(bzVoice *voice);
// Stops the buffer: 1 without a buffer, else 0.
int32_t PDSoundVoiceStop(bzVoice *voice);
// 1 while the voice's buffer plays.
int32_t PDSoundVoiceIsPlaying(bzVoice *voice);
// Releases the voice's buffer and its 3-D part.
void PDSoundVoiceRelease(bzVoice *voice);
