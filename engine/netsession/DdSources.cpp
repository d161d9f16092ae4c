// The source table: every address guaranteed messages came from, with the serials last heard
// from it, so that a message sent again is handled once.
#include "netsession/DdSources.h"
#include "netsession/DataDistInternal.h"

#include "console/Console.h"

#include <cstring>

namespace bzNmDd
{
int32_t AddressEqual(const bzNmAddress *a, const bzNmAddress *b)
{
    if (Dd().hasTransport && Dd().transport.compareAddresses)
        return Dd().transport.compareAddresses(a, b);
    return a->kind == b->kind && a->length == b->length &&
           std::memcmp(a->data, b->data, a->length <= 16 ? a->length : 16) == 0;
}

// The source-table entry of an address, made when missing; -1 when the table is full of
// entries heard from in the last 30 s (the message then counts as a duplicate).
int32_t SourceIndex(const bzNmAddress *address, bzNmMember *member, uint32_t now)
{
    bzNmDdState &d = Dd();
    int32_t freeSlot = -1;
    for (int32_t i = 0; i < BZ_NM_SOURCE_COUNT; ++i)
    {
        if (d.sources[i].inUse && AddressEqual(&d.sources[i].address, address))
        {
            d.sources[i].lastHeard = now;
            if (member)
                d.sources[i].member = member;
            return i;
        }
        if (!d.sources[i].inUse && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot < 0)
    {
        uint32_t oldest = 0;
        for (int32_t i = 0; i < BZ_NM_SOURCE_COUNT; ++i)
        {
            const bzNmSource &s = d.sources[i];
            uint32_t age = now - s.lastHeard;
            if (!s.member && age >= 30000 && (freeSlot < 0 || age > oldest))
            {
                freeSlot = i;
                oldest = age;
            }
        }
        if (freeSlot < 0)
            return -1;
    }
    bzNmSource &s = d.sources[freeSlot];
    std::memset(&s, 0, sizeof s);
    s.address = *address;
    s.member = member;
    s.inUse = 1;
    s.lastHeard = now;
    // A network address is written by the started connection's table, like every other
    // address operation of the layer; the other kinds have their fixed words.
    char text[32] = "";
    if (address->kind == BZ_NM_ADDRESS_NETWORK && d.hasTransport && d.transport.addressToText)
        d.transport.addressToText(text, sizeof text, address);
    else
        bz_NmAddress_Text(text, sizeof text, address);
    bz_Console_Printf("New address:%s\n", text);
    return freeSlot;
}

// 1 when the serial was received from this source among its last 32 guaranteed messages;
// otherwise it is recorded.
int32_t IsDuplicate(const bzNmAddress *address, bzNmMember *member, uint16_t serial, uint32_t now)
{
    int32_t index = SourceIndex(address, member, now);
    if (index < 0)
        return 1;
    bzNmSource &s = Dd().sources[index];
    int32_t known = s.full ? BZ_NM_SERIAL_HISTORY : s.count;
    for (int32_t i = 0; i < known; ++i)
        if (s.serials[i] == serial)
            return 1;
    s.serials[s.count] = serial;
    s.count = static_cast<uint8_t>((s.count + 1) % BZ_NM_SERIAL_HISTORY);
    if (s.count == 0)
        s.full = 1;
    return 0;
}
} // namespace bzNmDd

using namespace bzNmDd;

void bzNmDd_ForgetMember(bzNmMember *member)
{
    for (bzNmSource &s : Dd().sources)
        if (s.member == member)
            s.member = nullptr;
}
