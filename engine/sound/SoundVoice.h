// The device side of a voice: its buffer made from the sounding instance's set, the marked
// values applied to it, and play, stop and status. Every operation goes through the device
// table (SoundDevice.h); a voice without a buffer does nothing.
#pragma once

#include "sound/SoundTypes.h"

// Buffer flags of a voice's buffer: volume and frequency control with deferred location, pan
// control for instances with a play range, 3-D control for positional instances.
constexpr uint32_t BZ_VOICE_BUFFER_FLAGS = 0x400A0;

// Stops and releases the voice's buffers and makes a new one holding the instance's set; a
// failed creation or lock leaves the voice without a buffer.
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
