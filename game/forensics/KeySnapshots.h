// The key characters' snapshots: the state of each of the seven key characters (in the order
// of the script's key actors, the target first) taken when a shot's flight ends and at the end
// of the run, and put back by the analysis view. A snapshot holds indices, never addresses: the
// animations by their number in the shared animation table, the parent as a kind (its ride, the
// lump of those on foot, none). Main thread only.
#pragma once

#include <cstdint>

struct KeyCharacterSnapshot;

// Words of a snapshot.
enum : int32_t
{
    KEY_SNAP_CURRENT = 0, // the current animation's table number + 1, 0 none
    KEY_SNAP_NEXT = 1,    // the queued animation's table number + 1, 0 none
    KEY_SNAP_FRAME = 2,   // the animation word: the frame shown
    KEY_SNAP_PARENT = 3,  // KEY_SNAP_TAKEN | the parent kind
    KEY_SNAP_OFF = 4,     // bit i: the character's worn accessory i is knocked off (flag 1)
    KEY_SNAP_SHOWN = 5,   // bit i: its worn accessory i is shown (flag 4, a head wound)
    KEY_SNAP_RAGDOLL = 6, // bit 0 the lump's world-relative flag, bit 1 the skin's lumps linked
    KEY_SNAP_MATRIX = 7,  // 12 words: the lump's transform
    KEY_SNAP_TIME = 19,   // the pose state: time into the animation (float bits), blend (float
    KEY_SNAP_BLEND = 20,  // bits), the character's flags and the skin's frame
    KEY_SNAP_FLAGS = 21,
    KEY_SNAP_SKIN_FRAME = 22, // kept for the record; the pose is made again from the frame
};

// Parent kinds of a snapshot.
enum : uint32_t
{
    KEY_SNAP_PARENT_NONE = 0,  // detached
    KEY_SNAP_PARENT_RIDE = 1,  // the vehicle its actor is bound to
    KEY_SNAP_PARENT_FOOT = 2,  // the lump of the characters on foot (or the analysis world)
    KEY_SNAP_PARENT_OTHER = 3, // some other lump: left where it hangs
    KEY_SNAP_PARENT_MASK = 0xFF,
    KEY_SNAP_TAKEN = 0x80000000u, // a snapshot was taken; an empty one changes nothing
};

// Key character index (0-6) into the snapshot; a missing character leaves it untouched.
void Forensic_SnapshotKeyCharacter(int32_t index, KeyCharacterSnapshot *snapshot);
// Puts key character index (0-6) back into the snapshot's state: its animations, frame and
// pose (the change of animations recorded in the action replay unless it plays back), its
// worn accessories' states, its transform and its parent. Characters on foot hang under footParent
// when one is given (the analysis view's world), else under the lump of the characters on foot. A
// missing character, an empty snapshot or animation numbers outside the table change nothing.
// The character is named by its key index, and no time is passed: the snapshot holds the time
// into the animation, which is all the pose needs.
void Forensic_ApplySnapshot(int32_t index, const KeyCharacterSnapshot *snapshot,
                            struct bzLump *footParent);
