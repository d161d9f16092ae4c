// The resend ring of the data distribution layer: guaranteed messages wait in it, oldest first,
// until every destination has acknowledged them or they are reported failed. The pass that
// transmits and resends them runs at each flush.
#pragma once

#include <cstdint>

// Empties the ring without reporting its entries.
void bzNmDd_ClearRing();
// The resend ring's live entries, oldest first (for diagnostics and tests).
int32_t bzNmDd_PendingGuaranteed();
// A member leaves: what the ring still holds for it by its id is taken from it, and an entry
// left with nobody to wait for is reported failed and dropped.
void bzNmDd_ForgetMemberEntries(int32_t memberId);
