// The undo modes of a replay session by name: how playback undoes a session's events going
// backwards (the undo mode given to bz_Replay_CreateSession, Replay.h; the search and the
// callbacks' arguments in ReplayPlayback.h). Every module that registers a session names its
// mode here.
#pragma once

#include <cstdint>

// The undo modes of a session: how playback undoes its events going backwards (the search and
// the callbacks' arguments in ReplayPlayback.h). The apply modes call the apply callback with
// weight -1.0; the undo modes call the undo callback with weight +1.0.
enum bzReplayUndoMode : uint32_t
{
    BZ_REPLAY_UNDO_NOTHING = 0,
    BZ_REPLAY_UNDO_APPLY_OWN = 1,             // the apply callback with the event's own data
    BZ_REPLAY_UNDO_APPLY_EARLIER = 2,         // with the earlier event's data; nothing when none
    BZ_REPLAY_UNDO_APPLY_EARLIER_OR_OWN = 3,  // with the earlier event's data, else its own
    BZ_REPLAY_UNDO_CALL_WITH_EARLIER = 4,     // the undo callback with the earlier event's data
    BZ_REPLAY_UNDO_CALL = 5,                  // the undo callback with the event alone, no search
    BZ_REPLAY_UNDO_CALL_WITH_TWO_EARLIER = 6, // with the two earlier events of other data
};
