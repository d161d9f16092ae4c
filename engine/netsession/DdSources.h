// The source table of the data distribution layer: the addresses guaranteed messages came from
// (or go to), each with the serials last received from it, by which a message sent again is
// recognised as a duplicate.
#pragma once

struct bzNmMember;

// Clears a member from the sources that name it (the member is leaving).
void bzNmDd_ForgetMember(bzNmMember *member);
