// The network test commands: twenty-one console commands that drive the network session layer
// by hand (connections, sessions, players, the state dump, simulated loss and lag, and the
// guaranteed-delivery test). Data distribution's initialisation registers them.
#pragma once

#include "netsession/DataDist.h"

#include <cstdint>

// What the dynamics synchronisation shows for Net_SyncInfo.
struct bzNmSyncInfo
{
    int32_t dynTime;
    int32_t messageTimes[3];
    int32_t priorities[3];
    int32_t collTime;
};
// Fills the record for the player's vehicle body (its local or its host copy); 0 when there is
// none.
typedef int32_t (*bzNmSyncInfoQuery)(int32_t local, bzNmSyncInfo *out);
void bzNm_SetSyncInfoQuery(bzNmSyncInfoQuery query);

// Registers the commands (once; stops silently when the console's table is full) and sets the
// trace level to 3.
void bzNm_RegisterCommands();
// Forgets the kept connection and session lists.
void bzNm_ResetCommands();

constexpr int32_t BZ_NM_GUARANTEE_TARGET = 800;
// The guarantee test's counts.
struct bzNmGuaranteeStats
{
    int32_t sent;
    int32_t received;
    int32_t duplicates;
    int32_t done;
    int32_t failed;
};
void bzNm_GuaranteeStats(bzNmGuaranteeStats *out);
void bzNm_GuaranteeReset();

// The handlers of the "Guarantee Test" type.
void bzNm_GuaranteeTestReceived(const bzNmNotice *notice);
void bzNm_GuaranteeTestDelivered(const bzNmNotice *notice);
void bzNm_GuaranteeTestFailed(const bzNmNotice *notice);
