// The replay sessions of characters: every animation change and head look that the action
// replay must reproduce is recorded as an event while the replay records, and nothing while it
// plays back. "Anim change start" holds the state, the current, next and after-next entries,
// time, frame, blend and root matrix before a change; "Anim change end" the blend source, its
// frame and the root matrix when a blend ends; "Char nudge" the look quaternion; "Skin change"
// the skin index before and after a swap; "Accessory change" a worn accessory's flags before
// and after; "Anim set" the animations before and after they were set outright. Played
// forwards, an event makes its change again; played backwards, it puts back what it holds.
// The events hold pointers: their sizes are those of the records, never fixed numbers.
#pragma once

#include <cstdint>

struct CharAnim;
struct Character;
struct bzQuat;
struct bzM34;
struct bzLump;
struct WornAccessory;

// Registers the sessions (once; a second call finds them).
void CharacterReplay_CreateSessions();
// 1 while the action replay plays back.
int32_t CharacterReplay_PlayingBack();
// 1 while playback stands at the oldest end of the recording.
int32_t CharacterReplay_AtOldestEnd();
// The recordings, each made only while the replay records and the session exists.
void CharacterReplay_ChangeStart(const Character *character);
void CharacterReplay_ChangeEnd(const Character *character);
void CharacterReplay_Nudge(const Character *character);
// "Char change status": a character re-attached at its world place, with the parent it left and
// whether its skin took its bones from physics before.
void CharacterReplay_ChangeStatus(const Character *character, bzLump *previousParent,
                                  int32_t wasPhysics);
// "Char turn": the skin lump's matrix before and after a turn.
void CharacterReplay_Turn(const Character *character, const bzM34 *before, const bzM34 *after);
// "Char change status" of a mounting: the lump's matrix in the vehicle it mounted.
void CharacterReplay_Mount(const Character *character, const bzM34 *place);
// "Accessory change": a worn accessory's flags before and after a change (knocked off, a head
// wound shown, put back or hidden at a reset); nothing while the replay plays back.
void CharacterReplay_AccessoryChange(const WornAccessory *worn, uint32_t before, uint32_t after);
// "Skin change": the skin index before and after a swap of the skin on the lump.
void CharacterReplay_SkinChange(const Character *character, int32_t before, int32_t after);
// What an animation set-up holds of a character: its current and next animations, the time
// into the current one, its frame and blend.
struct CharacterAnimSetup
{
    CharAnim *current;
    CharAnim *next;
    float time;
    int32_t frame;
    float blend;
};
CharacterAnimSetup CharacterReplay_AnimSetupOf(const Character *character);
// "Anim set": the character's animations set outright (a snapshot put back), with what it had
// before; played forwards the set-up it got comes again, backwards the one it had.
void CharacterReplay_AnimSet(const Character *character, const CharacterAnimSetup &before);
// Byte sizes of the events, as registered.
uint32_t CharacterReplay_ChangeStartSize();
uint32_t CharacterReplay_ChangeEndSize();
