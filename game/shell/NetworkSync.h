// The dynamics synchronisation's network: the game lends the dynamics the network session's
// calls (its state, whether this machine hosts, the registration and sending of message types,
// the members), which the dynamics may not reach themselves. Once a session runs and
// bz_DynSync_Init registers the synchronisation's message types through them, body states and
// clock readings travel between the machines; the game itself never starts a session, so its
// sends fail with 128 and nothing arrives.
#pragma once

#include "dynamics/Dynamics.h"

// Fills the dynamics' network table and gives the network's Net_SyncInfo command the
// synchronisation's figures of the player's car; the game's start-up calls it. The table lent
// comes back, holding no handlers yet. Its registration keeps the handlers of four type names
// (the synchronisation's four); a fifth name is refused with BZ_ERROR_NO_MEMORY, the layer's
// code for a full type table, and not registered with the layer.
const bzDynSyncNetwork *NetworkSync_Install();
