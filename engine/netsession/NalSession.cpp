/*
 * Keeps this machine's view of a session on top of data distribution: a member list in joining
 * order, a player list with a bitmask of used player ids, the host and local members, a short list
 * of machines that announced a join, and the current session description. bzNmNal_Init registers
 * sixteen message types after the types already present, and their received, delivered and failed
 * handlers carry joining, leaving, player creation and session discovery. The host alone creates
 * and destroys players and announces them with guaranteed messages, while the other members send
 * requests to it. The blocking calls (enumerate, join, leave) send, flush and then pump, and the
 * handlers they wait on raise the stop flag so that the pump returns early. Init must run first,
 * because every message type id is derived from the first id it records.
 */
#include "netsession/NalSession.h"
#include "netsession/DdBundle.h"
#include "netsession/DdResendRing.h"
#include "netsession/DdSources.h"
#include "netsession/NetState.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Every function here reads the session state through this, so bzgNmStack must be set before any
// of them is called.
bzNmSessionState &S()
{
    return bzgNmStack->session;
}

// The sixteen types, registered in this order after data distribution's nine.
enum : int32_t
{
    // These are offsets that TypeId adds to firstType. Their order must match the rows registered
    // in bzNmNal_Init, since TypeId assumes registration hands out ids in row order, starting at
    // the type count read just before.
    kJoin,
    kJoinrep,
    kLeave,
    kSessionrequest,
    kSessioninfo,
    kCreateplayer,
    kDestroyplayer,
    kReqcreateplayer,
    kReqdestroyplayer,
    kSessionlost,
    kPrejoin,
    kMemberjoined,
    kMemberleft,
    kHeartbeatrequest,
    kHeartbeatreply,
    kHeartbeatresponse,
};

// Example: when firstType is 9, kPrejoin (10) maps to type id 19.
uint16_t TypeId(int32_t which)
{
    return static_cast<uint16_t>(S().firstType + which);
}

// A text of the wire, bounded and terminated.
void WireText(char *out, int32_t size, const uint8_t *from, int32_t available)
{
    // Copying stops at a zero byte, after available bytes, or at size-1 bytes, so out is always
    // terminated; size must be at least 1. Example: size 4 and source "abcdef" give "abc".
    int32_t n = 0;
    while (n < size - 1 && n < available && from[n])
    {
        out[n] = static_cast<char>(from[n]);
        ++n;
    }
    out[n] = 0;
}

bzNmAddress LocalAddress()
{
    return bzgNmStack->udp.local;
}

bool SameAddress(const bzNmAddress &a, const bzNmAddress &b)
{
    // Kind and length must match exactly, and at most 16 data bytes are compared. Unlike the
    // source table's comparison, this one never asks the transport.
    return a.kind == b.kind && a.length == b.length &&
           std::memcmp(a.data, b.data, a.length <= 16 ? a.length : 16) == 0;
}

int32_t FreeMemberId()
{
    // Returns the lowest id that no listed member holds, or -1 when all BZ_NM_MAX_MEMBERS ids are
    // taken; each candidate id costs one walk of the member list.
    for (int32_t id = 0; id < BZ_NM_MAX_MEMBERS; ++id)
        if (!bzNmNal_FindMemberById(id))
            return id;
    return -1;
}

bzNmMember *AddMember(const bzNmAddress &address, uint8_t flags)
{
    bzNmSessionState &s = S();
    int32_t id = FreeMemberId();
    if (id < 0)
        return nullptr;
    auto *m = static_cast<bzNmMember *>(bz_MemAlloc(sizeof(bzNmMember), 1));
    if (!m)
        return nullptr;
    // A bundle that fails to start frees the record before anything links to it, so the list never
    // holds a member without a bundle.
    if (bzNmDd_InitBundle(&m->bundle, &address) != 0)
    {
        bz_MemFree(m);
        return nullptr;
    }
    m->flags = flags;
    m->id = static_cast<uint8_t>(id);
    m->address = address;
    // A lastHeard of 0 makes bzNmNal_CheckTimeouts skip the member; the join paths set it for the
    // newcomer and for the host.
    m->lastHeard = 0;
    // Appended, so that the list keeps the order of joining.
    bzNmMember **tail = &s.members;
    while (*tail)
        tail = &(*tail)->next;
    *tail = m;
    ++s.memberCount;
    // The description's member count follows the list count on every add and remove.
    s.current.members = static_cast<uint16_t>(s.memberCount);
    return m;
}

void Notify(uint16_t word, uint32_t a, uint32_t b = 0)
{
    // a goes in bytes 0-3, b in bytes 4-7, and the last four bytes stay zero.
    uint8_t payload[12] = {};
    bzNm_Write32(payload, a);
    bzNm_Write32(payload + 4, b);
    bzNmDd_Notify(word, payload, sizeof payload);
}

void ReleasePlayer(bzNmPlayer *p)
{
    bzNmSessionState &s = S();
    // The list is doubly linked, and only the head has no previous, so removing the head moves
    // s.players.
    if (p->previous)
        p->previous->next = p->next;
    else
        s.players = p->next;
    if (p->next)
        p->next->previous = p->previous;
    // Clearing the id bit lets FreePlayerId hand the id out again.
    s.playerMask &= ~(1u << (p->id & 31));
    bz_MemFree(p);
}

// Destroys a player record: with release it is unlinked and freed, else only marked (the
// delivery of the notification releases it).
void DestroyPlayerRecord(bzNmPlayer *p, bool release)
{
    bzNmSessionState &s = S();
    // The flag turns a second call into a no-op, so the counts drop once per player. Marked
    // records stay listed, and FindPlayer, FirstPlayer and NextPlayer skip them.
    if (p->flags & BZ_NM_PLAYER_DESTROYED)
        return;
    --s.playerCount;
    s.current.players = static_cast<uint16_t>(s.playerCount);
    p->flags |= BZ_NM_PLAYER_DESTROYED;
    // The id is saved before the record may be freed, because the notification below still needs
    // it.
    uint8_t id = p->id;
    if (release)
        ReleasePlayer(p);
    Notify(BZ_NM_WORD_PLAYERDESTROYED, id);
}

void RemoveMember(bzNmMember *m)
{
    bzNmSessionState &s = S();
    // The owner is cleared before the record is marked, so a marked player left in the list never
    // points at the member freed below.
    for (bzNmPlayer *p = s.players, *next; p; p = next)
    {
        next = p->next;
        if (p->owner == m)
        {
            p->owner = nullptr;
            DestroyPlayerRecord(p, false);
        }
    }
    for (bzNmMember **at = &s.members; *at; at = &(*at)->next)
        if (*at == m)
        {
            *at = m->next;
            break;
        }
    if (s.host == m)
        s.host = nullptr;
    if (s.local == m)
        s.local = nullptr;
    --s.memberCount;
    s.current.members = static_cast<uint16_t>(s.memberCount);
    // The ring's entries for this id, the source table's pointers and the bundle are all released
    // while m is still valid. The notification reads m->id, so the free must come last.
    bzNmDd_ForgetMemberEntries(m->id);
    bzNmDd_ForgetMember(m);
    bzNmDd_FreeBundle(&m->bundle);
    Notify(BZ_NM_WORD_MEMBERLEFT, m->id);
    bz_MemFree(m);
}

bzNmPlayer *AddPlayer(int32_t id, const char *name, bzNmMember *owner, uint32_t user, uint8_t flags)
{
    bzNmSessionState &s = S();
    auto *p = static_cast<bzNmPlayer *>(bz_MemAlloc(sizeof(bzNmPlayer), 1));
    if (!p)
        return nullptr;
    p->flags = flags;
    p->id = static_cast<uint8_t>(id);
    // A null name becomes empty, and a long one is cut to fit the name field.
    std::snprintf(p->name, sizeof p->name, "%s", name ? name : "");
    p->owner = owner;
    p->user = user;
    // Players are pushed at the head, so the list runs newest first, unlike the member list.
    p->next = s.players;
    if (s.players)
        s.players->previous = p;
    s.players = p;
    s.playerMask |= 1u << id;
    ++s.playerCount;
    s.current.players = static_cast<uint16_t>(s.playerCount);
    Notify(BZ_NM_WORD_PLAYERCREATED, static_cast<uint32_t>(id));
    return p;
}

int32_t FreePlayerId()
{
    // Returns the lowest clear bit of the player mask below BZ_NM_MAX_PLAYERS, or -1.
    for (int32_t id = 0; id < BZ_NM_MAX_PLAYERS; ++id)
        if (!(S().playerMask & (1u << id)))
            return id;
    return -1;
}

uint8_t *SendTo(int32_t which, uint8_t style, bzNmMember *member, const bzNmAddress *address,
                bool guaranteed, uint32_t size = 0)
{
    // Zeroing the record leaves every unset field at zero, member and address included.
    bzNmSendRecord r = {};
    r.type = TypeId(which);
    r.style = style;
    r.member = member;
    if (address)
        r.address = *address;
    r.sendFlags = guaranteed ? BZ_NM_SEND_GUARANTEED : 0;
    // A size of 0 keeps the type's registered size; a given size, with the own-size flag, serves
    // variable-length messages such as the session information.
    if (size)
    {
        r.flags = BZ_NM_RECORD_OWN_SIZE;
        r.size = size;
    }
    // On success the caller gets the message buffer to fill after the send call returns; every
    // caller here writes only from byte 4 on. Failure returns null.
    return bzNmDd_Send(&r) == 0 ? r.message : nullptr;
}

// The player announcement to one member.
void AnnouncePlayer(const bzNmPlayer *p, bzNmMember *to)
{
    // Layout: byte 4 holds flags (1 when the receiver owns the player, 4 when the owner is the
    // host), 5 the name, 133 the owner's address text, 157 the player id, and 160 the user word.
    // OnCreateplayer reads the same offsets, so the two must change together.
    uint8_t *m = SendTo(kCreateplayer, BZ_NM_STYLE_MEMBER, to, nullptr, true);
    if (!m)
        return;
    uint8_t flags = 0;
    if (p->owner == to)
        flags |= 1;
    if (p->owner && (p->owner->flags & BZ_NM_MEMBER_HOST))
        flags |= 4;
    m[4] = flags;
    std::snprintf(reinterpret_cast<char *>(m + 5), BZ_NM_NAME_SIZE, "%s", p->name);
    if (p->owner)
        bz_NmAddress_Text(reinterpret_cast<char *>(m + 133), BZ_NM_ADDRESS_TEXT_SIZE,
                          &p->owner->address);
    m[157] = p->id;
    // Only the owning member receives the user value; every other member gets 0.
    bzNm_Write32(m + 160, p->owner == to ? p->user : 0);
}

void AnnouncePlayerToAll(const bzNmPlayer *p)
{
    // The local member is skipped, because the host's own record already exists through AddPlayer.
    for (bzNmMember *m = S().members; m; m = m->next)
        if (!(m->flags & BZ_NM_MEMBER_LOCAL))
            AnnouncePlayer(p, m);
}

int32_t HostCreatePlayer(const char *name, uint32_t user, bzNmMember *owner)
{
    // A full id mask gives the generic error. The player counts as local exactly when its owner is
    // this machine's member.
    int32_t id = FreePlayerId();
    if (id < 0)
        return BZ_ERROR_DD_GENERIC;
    uint8_t flags = owner == S().local ? BZ_NM_PLAYER_LOCAL : 0;
    bzNmPlayer *p = AddPlayer(id, name, owner, user, flags);
    if (!p)
        return BZ_ERROR_NO_MEMORY;
    AnnouncePlayerToAll(p);
    return 0;
}

int32_t HostDestroyPlayer(bzNmPlayer *p)
{
    uint8_t id = p->id;
    // The host's record is only marked, not released. Each remote member then gets a guaranteed
    // destroy naming the id at byte 4, and 0 is returned even if some of those sends fail.
    DestroyPlayerRecord(p, false);
    for (bzNmMember *m = S().members; m; m = m->next)
        if (!(m->flags & BZ_NM_MEMBER_LOCAL))
        {
            uint8_t *msg = SendTo(kDestroyplayer, BZ_NM_STYLE_MEMBER, m, nullptr, true);
            if (msg)
                msg[4] = id;
        }
    return 0;
}

// The session is over for this machine: the application hears of every player and member it
// loses, then the records go.
void EndSession()
{
    // The notifications go out while the records still exist. Players already marked are skipped,
    // since they had their notification when they were marked.
    for (bzNmPlayer *p = S().players; p; p = p->next)
        if (!(p->flags & BZ_NM_PLAYER_DESTROYED))
            Notify(BZ_NM_WORD_PLAYERDESTROYED, p->id);
    for (bzNmMember *m = S().members; m; m = m->next)
        Notify(BZ_NM_WORD_MEMBERLEFT, m->id);
    bzNmNal_DropAll();
    // The ring is emptied without reports, so nothing queued for the departed members is sent
    // again. Only the session level falls back to connected.
    bzNmDd_ClearRing();
    if (bzgNmStack->dd.runLevel == BZ_NM_LEVEL_SESSION)
        bzgNmStack->dd.runLevel = BZ_NM_LEVEL_CONNECTED;
}

// ---- handlers ----

// The host notes the machine that announced its join; the note goes when the machine joins or
// the session ends. A full list gives up its oldest note.
void OnPrejoin(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Machines are ignored when this one is not hosting, when the address is not a network one, or
    // when the machine is already noted, so a resent announcement adds nothing.
    if (!s.hosting || n->address.kind != BZ_NM_ADDRESS_NETWORK ||
        bzNmNal_IsPendingJoiner(&n->address))
        return;
    if (s.pendingCount >= BZ_NM_MAX_MEMBERS)
    {
        // When the list is full, everything shifts down one place, the oldest note at index 0
        // drops out, and the new address goes at the end.
        std::memmove(s.pendingJoiners, s.pendingJoiners + 1,
                     sizeof s.pendingJoiners[0] * (BZ_NM_MAX_MEMBERS - 1));
        --s.pendingCount;
    }
    s.pendingJoiners[s.pendingCount++] = n->address;
}

void ForgetPendingJoiner(const bzNmAddress &address)
{
    bzNmSessionState &s = S();
    // Only the first matching note is removed, and the later notes shift down to close the gap.
    for (int32_t i = 0; i < s.pendingCount; ++i)
        if (SameAddress(s.pendingJoiners[i], address))
        {
            std::memmove(s.pendingJoiners + i, s.pendingJoiners + i + 1,
                         sizeof s.pendingJoiners[0] * static_cast<size_t>(s.pendingCount - i - 1));
            --s.pendingCount;
            return;
        }
}

void OnJoin(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    if (!s.hosting)
        return;
    // A machine that is a member already (its earlier acknowledgement was lost) is accepted
    // again.
    bool member = bzNmNal_FindMemberByAddress(&n->address) != nullptr;
    // 3 accepts and 1 refuses; the joiner and OnJoinrepDelivered both test for 3. The member count
    // is checked against both the session's maxPlayers and the table size. The member itself is
    // added only when this reply is acknowledged.
    uint8_t result =
        member || (s.memberCount < s.current.maxPlayers && s.memberCount < BZ_NM_MAX_MEMBERS) ? 3
                                                                                              : 1;
    uint8_t *m = SendTo(kJoinrep, BZ_NM_STYLE_ADDRESS, nullptr, &n->address, true);
    if (m)
    {
        m[4] = result;
        m[5] = 0;
    }
}

void OnJoinrep(const bzNmNotice *n)
{
    // The result bytes are kept for bzNmNal_JoinSession, and the stop flag ends its pump without
    // waiting out the second.
    S().joinResult = n->message[4];
    S().joinSecond = n->message[5];
    bzNmDd_SetOption(1, BZ_NM_DD_STOP);
}

void SendMemberjoined(bzNmMember *to, const bzNmAddress &about)
{
    // The address is sent as text from byte 4.
    uint8_t *m = SendTo(kMemberjoined, BZ_NM_STYLE_MEMBER, to, nullptr, true);
    if (m)
        bz_NmAddress_Text(reinterpret_cast<char *>(m + 4), BZ_NM_ADDRESS_TEXT_SIZE, &about);
}

// The host's side of a completed join: the reply was acknowledged.
void OnJoinrepDelivered(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Only an accepted reply delivered to a network address completes a join here.
    if (!s.hosting || n->message[4] != 3 || n->address.kind != BZ_NM_ADDRESS_NETWORK)
        return;
    ForgetPendingJoiner(n->address);
    // A machine accepted again while already a member is not added a second time.
    if (bzNmNal_FindMemberByAddress(&n->address))
        return;
    bzNmMember *newcomer = AddMember(n->address, 0);
    if (!newcomer)
        return;
    // Setting lastHeard starts the newcomer's silence checks.
    newcomer->lastHeard = bzNmDd_Now();
    Notify(BZ_NM_WORD_MEMBERJOINED, newcomer->id);
    // The newcomer first hears of the host itself (whose delivery sends it the players), then
    // of every other member; the others hear of the newcomer.
    SendMemberjoined(newcomer, s.local->address);
    // Each remote member pair is told about the other in both directions.
    for (bzNmMember *m = s.members; m; m = m->next)
    {
        if (m == newcomer || (m->flags & BZ_NM_MEMBER_LOCAL))
            continue;
        SendMemberjoined(newcomer, m->address);
        SendMemberjoined(m, newcomer->address);
    }
}

void OnLeave(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Only the host acts, and only on a leave from a known member that is not this machine.
    if (!s.hosting || !n->member || (n->member->flags & BZ_NM_MEMBER_LOCAL))
        return;
    bzNmMember *gone = n->member;
    // The address is copied before RemoveMember frees gone, and it is sent as a raw structure from
    // byte 4. OnMemberleft copies it back and checks its kind and length.
    bzNmAddress address = gone->address;
    RemoveMember(gone);
    for (bzNmMember *m = s.members; m; m = m->next)
        if (!(m->flags & BZ_NM_MEMBER_LOCAL))
        {
            uint8_t *msg = SendTo(kMemberleft, BZ_NM_STYLE_MEMBER, m, nullptr, true);
            if (msg)
                std::memcpy(msg + 4, &address, sizeof address);
        }
}

void OnSessionrequest(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Only the host answers. The reply is not guaranteed, and its size covers the 4-byte start,
    // the text and the terminator.
    if (!s.hosting)
        return;
    char text[BZ_NM_SESSION_INFO_MAX + 1];
    int32_t length = bzNmNal_SessionInfoText(text, sizeof text);
    uint8_t *m = SendTo(kSessioninfo, BZ_NM_STYLE_ADDRESS, nullptr, &n->address, false,
                        static_cast<uint32_t>(4 + length + 1));
    if (m)
        std::memcpy(m + 4, text, static_cast<size_t>(length) + 1);
}

void OnSessioninfo(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Replies with no text after the start, replies from a host already listed, and replies
    // arriving once the list is full are dropped.
    if (n->size <= 4 || n->address.kind != BZ_NM_ADDRESS_NETWORK)
        return;
    for (int32_t i = 0; i < s.found.count; ++i)
        if (SameAddress(s.found.sessions[i].host, n->address))
            return;
    if (s.found.count >= BZ_NM_SESSION_LIST_MAX)
        return;
    bzNmSessionDesc &d = s.found.sessions[s.found.count++];
    std::memset(&d, 0, sizeof d);
    bzNmNal_ParseSessionInfo(reinterpret_cast<const char *>(n->message + 4),
                             static_cast<int32_t>(n->size - 4), &d);
    // The host is the sender's address, not anything read from the text.
    d.host = n->address;
}

void OnCreateplayer(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Announcements are taken only by a non-host machine that is in a session.
    if (s.hosting || bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return;
    const uint8_t *m = n->message;
    int32_t id = m[157];
    // An id out of range or already in use is ignored, so a resent announcement makes no second
    // record.
    if (id >= BZ_NM_MAX_PLAYERS || (s.playerMask & (1u << id)))
        return;
    char name[BZ_NM_NAME_SIZE];
    WireText(name, sizeof name, m + 5, BZ_NM_NAME_SIZE);
    char text[BZ_NM_ADDRESS_TEXT_SIZE];
    WireText(text, sizeof text, m + 133, BZ_NM_ADDRESS_TEXT_SIZE);
    bzNmMember *owner = nullptr;
    // The owner comes from bit 1 (this machine) or bit 4 (the host). Otherwise it is looked up by
    // the address text, and an unknown or unreadable address leaves the owner null.
    if (m[4] & 1)
        owner = s.local;
    else if (m[4] & 4)
        owner = s.host;
    else
    {
        bzNmAddress a = {};
        if (bz_NmUdp_Table()->textToAddress(&a, text) == 0)
            owner = bzNmNal_FindMemberByAddress(&a);
    }
    AddPlayer(id, name, owner, bzNm_Read32(m + 160), (m[4] & 1) ? BZ_NM_PLAYER_LOCAL : 0);
}

void OnDestroyplayer(const bzNmNotice *n)
{
    // Only a non-host member follows the host's destroy; the record is marked, not released.
    if (S().hosting)
        return;
    bzNmPlayer *p = nullptr;
    if (bzNmNal_FindPlayer(n->message[4], &p) == 0)
        DestroyPlayerRecord(p, false);
}

void OnReqcreateplayer(const bzNmNotice *n)
{
    // The request holds the user word at byte 4 and the name at byte 8, as bzNmNal_CreatePlayer
    // writes them. The requesting member becomes the owner, and the result is not sent back.
    if (!S().hosting || !n->member)
        return;
    char name[BZ_NM_NAME_SIZE];
    WireText(name, sizeof name, n->message + 8, BZ_NM_NAME_SIZE);
    HostCreatePlayer(name, bzNm_Read32(n->message + 4), n->member);
}

void OnReqdestroyplayer(const bzNmNotice *n)
{
    if (!S().hosting || !n->member)
        return;
    bzNmPlayer *p = nullptr;
    // A request is honoured only for a player owned by the member that sent it.
    if (bzNmNal_FindPlayer(n->message[4], &p) != 0 || p->owner != n->member)
        return;
    HostDestroyPlayer(p);
}

void OnSessionlost(const bzNmNotice *n)
{
    // The session's end is taken only from the host member.
    if (S().hosting || !n->member || !(n->member->flags & BZ_NM_MEMBER_HOST))
        return;
    Notify(BZ_NM_WORD_SESSIONCLOSED, 0);
    EndSession();
}

void OnPrejoinDelivered(const bzNmNotice *)
{
    // JoinSession sets this to 0xFF before it pumps, so 0xFF afterwards means neither delivery nor
    // failure came within the pump.
    S().prejoinResult = 1;
    bzNmDd_SetOption(1, BZ_NM_DD_STOP);
}

void OnPrejoinFailed(const bzNmNotice *)
{
    S().prejoinResult = 0;
    bzNmDd_SetOption(1, BZ_NM_DD_STOP);
}

void OnMemberjoined(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // Addresses that fail to parse, that belong to a known member, or that are this machine's own
    // are ignored.
    if (s.hosting || bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return;
    char text[BZ_NM_ADDRESS_TEXT_SIZE];
    WireText(text, sizeof text, n->message + 4, BZ_NM_ADDRESS_TEXT_SIZE);
    bzNmAddress a = {};
    if (bz_NmUdp_Table()->textToAddress(&a, text) != 0)
        return;
    if (bzNmNal_FindMemberByAddress(&a) || SameAddress(a, LocalAddress()))
        return;
    bzNmMember *m = AddMember(a, 0);
    if (m)
        Notify(BZ_NM_WORD_MEMBERJOINED, m->id);
}

void OnMemberjoinedDelivered(const bzNmNotice *n)
{
    bzNmSessionState &s = S();
    // n->address is where the message went. Only the delivery of the message naming the host's own
    // address triggers sending the live players to the newcomer.
    if (!s.hosting || !s.local)
        return;
    char text[BZ_NM_ADDRESS_TEXT_SIZE];
    char own[BZ_NM_ADDRESS_TEXT_SIZE];
    WireText(text, sizeof text, n->message + 4, BZ_NM_ADDRESS_TEXT_SIZE);
    if (bz_NmAddress_Text(own, sizeof own, &s.local->address) != 0 || std::strcmp(text, own))
        return;
    bzNmMember *newcomer = bzNmNal_FindMemberByAddress(&n->address);
    if (!newcomer)
        return;
    for (bzNmPlayer *p = s.players; p; p = p->next)
        if (!(p->flags & BZ_NM_PLAYER_DESTROYED))
            AnnouncePlayer(p, newcomer);
}

void OnMemberleft(const bzNmNotice *n)
{
    // Only non-host machines act, and only for a 16-byte network address. The local and host
    // members are never removed this way.
    if (S().hosting)
        return;
    bzNmAddress a;
    std::memcpy(&a, n->message + 4, sizeof a);
    if (a.kind != BZ_NM_ADDRESS_NETWORK || a.length != 16)
        return;
    bzNmMember *m = bzNmNal_FindMemberByAddress(&a);
    if (m && !(m->flags & (BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_HOST)))
        RemoveMember(m);
}

void OnHeartbeatreply(const bzNmNotice *n)
{
    // The reply goes to the member when the sender is one, otherwise to its address; it is not
    // guaranteed.
    uint8_t *m = n->member
                     ? SendTo(kHeartbeatresponse, BZ_NM_STYLE_MEMBER, n->member, nullptr, false)
                     : SendTo(kHeartbeatresponse, BZ_NM_STYLE_ADDRESS, nullptr, &n->address, false);
    if (!m)
        return;
    // The 4 bytes from the request's byte 4 are echoed back, and byte 8 is zeroed.
    std::memcpy(m + 4, n->message + 4, 4);
    m[8] = 0;
    bzNmAddress local = LocalAddress();
    if (local.kind == BZ_NM_ADDRESS_NETWORK && local.length == 16)
    {
        // Only for a 16-byte network local address: bytes 9-12 take data bytes 4-7, and the port
        // is built with data byte 2 as the high byte, then copied in the machine's byte order.
        std::memcpy(m + 9, local.data + 4, 4);
        uint16_t port = static_cast<uint16_t>((local.data[2] << 8) | local.data[3]);
        std::memcpy(m + 13, &port, 2);
    }
}

// This is the received handler for the two heartbeat types that need no action.
void Nothing(const bzNmNotice *) {}

// Writes the information pairs; a pair that would not fit is left out.
char *gInfoOut;
// These are set only while bzNmNal_SessionInfoText runs, so AddPair may be called only then,
// including from the hook it calls.
int32_t gInfoSize, gInfoLength, gInfoLimit;

int32_t AddPair(const char *key, const char *value)
{
    char pair[BZ_NM_SESSION_INFO_MAX + 4];
    int n = std::snprintf(pair, sizeof pair, "\\%s\\%s", key ? key : "", value ? value : "");
    // A pair is rejected when the text would reach the limit or the buffer size, which keeps room
    // for the terminator. Example: limit 10 and length 4 accept n=5 (9) but reject n=6 (10). A
    // pair cut short by the local buffer reports a full length beyond any limit, so it is never
    // written. The result is 1 when the pair was added and 0 when it was left out.
    if (n < 0 || gInfoLength + n >= gInfoLimit || gInfoLength + n >= gInfoSize)
        return 0;
    std::memcpy(gInfoOut + gInfoLength, pair, static_cast<size_t>(n) + 1);
    gInfoLength += n;
    return 1;
}
} // namespace

int32_t bzNmNal_Init()
{
    bzNmSessionState &s = S();
    // A second call after success does nothing.
    if (s.initialised)
        return 0;
    // A failed start of data distribution gives its own code (14 when memory runs out), which
    // says more than 128; a failed registration below gives 128.
    const bool startedBelow = bzNmDd_RunLevel() == BZ_NM_LEVEL_NONE;
    int32_t r = bzNmDd_Init();
    if (r != 0)
        return r;
    // The transport table goes on the chain before the types are registered, and it comes off
    // again if a registration fails.
    bz_NmNal_PushTransport(bz_NmUdp_Table());
    // The type count read here becomes the first id that TypeId relies on.
    s.firstType = bzNmDd_TypeCount();
    struct Row
    {
        const char *name;
        uint16_t size;
        uint8_t flags;
        bzNmHandler received, delivered, failed;
    };
    // Each size covers the last byte its senders and handlers use; Createplayer's user word at 160
    // ends at 164.
    const Row rows[] = {
        {"bzNmNalJoin", 4, 1, OnJoin, nullptr, nullptr},
        {"bzNmNalJoinrep", 6, 1, OnJoinrep, OnJoinrepDelivered, nullptr},
        {"bzNmNalLeave", 4, 1, OnLeave, nullptr, nullptr},
        {"bzNmNalSessionrequest", 4, 1, OnSessionrequest, nullptr, nullptr},
        {"bzNmNalSessioninfo", 4, 1, OnSessioninfo, nullptr, nullptr},
        {"bzNmNalCreateplayer", 164, 1, OnCreateplayer, nullptr, nullptr},
        {"bzNmNalDestroyplayer", 6, 1, OnDestroyplayer, nullptr, nullptr},
        {"bzNmNalReqcreateplayer", 136, 1, OnReqcreateplayer, nullptr, nullptr},
        {"bzNmNalReqdestroyplayer", 6, 1, OnReqdestroyplayer, nullptr, nullptr},
        {"bzNmNalSessionlost", 4, 1, OnSessionlost, nullptr, nullptr},
        {"bzNmNalPrejoin", 4, 1, OnPrejoin, OnPrejoinDelivered, OnPrejoinFailed},
        {"bzNmNalMemberjoined", 28, 1, OnMemberjoined, OnMemberjoinedDelivered, nullptr},
        {"bzNmNalMemberleft", 22, 1, OnMemberleft, nullptr, nullptr},
        {"bzNmNalHeartbeatrequest", 4, 0, Nothing, nullptr, nullptr},
        {"bzNmNalHeartbeatreply", 8, 0, OnHeartbeatreply, nullptr, nullptr},
        {"bzNmNalHeartbeatresponse", 16, 0, Nothing, nullptr, nullptr},
    };
    for (const Row &row : rows)
    {
        bzNmMessageType t = {};
        t.name = row.name;
        t.size = row.size;
        t.flags = row.flags;
        t.onReceived = row.received;
        t.onDelivered = row.delivered;
        t.onFailed = row.failed;
        if (bzNmDd_RegisterType(&t) != 0)
        {
            // Nothing stays half-made: the transport table comes off the chain again (pushed a
            // second time by the next start it would link to itself, and every walk of the
            // chain would never end), and data distribution started here is shut down, so
            // that the next start registers all the types afresh with the same ids.
            bz_NmNal_PopTransport();
            if (startedBelow)
                bzNmDd_Shutdown();
            return BZ_ERROR_INVALID_MESSAGE_CLASS;
        }
    }
    // The flag is set only after all sixteen types are registered.
    s.initialised = 1;
    return 0;
}

int32_t bzNmNal_EnumSessions(bzNmSessionList *out, uint32_t)
{
    bzNmSessionState &s = S();
    // The found list is reset, a request is broadcast and flushed at once, and the pump gathers
    // OnSessioninfo replies for up to a second. The second parameter is unused, and the result is
    // the pump's.
    if (bzgNmStack->dd.runLevel < BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    s.found.count = 0;
    SendTo(kSessionrequest, BZ_NM_STYLE_BROADCAST, nullptr, nullptr, false);
    bzNmDd_Flush(BZ_NM_FLUSH_ALL);
    // Keeps receiving for a second, and ends early once the stop flag is raised.
    bzNmPumpSettings settings = {1 | 8, 1000.0f};
    int32_t r = bzNmDd_Pump(&settings);
    if (out)
        *out = s.found;
    return r;
}

int32_t bzNmNal_CreateSession(const bzNmSessionDesc *desc)
{
    bzNmSessionState &s = S();
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    // A missing descriptor or an empty name is refused.
    if (!desc || !desc->name[0])
        return BZ_ERROR_INVALID_SESSION_DESC;
    // Records left from earlier are dropped first, so the local member takes id 0.
    bzNmNal_DropAll();
    bzNmMember *local = AddMember(LocalAddress(), BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_HOST);
    if (!local)
        return BZ_ERROR_NO_MEMORY;
    s.local = local;
    s.host = local;
    s.hosting = 1;
    // The UDP layer's hosting flag is set alongside the session's own.
    bzgNmStack->udp.hosting = 1;
    // The host is this machine: its own address stands in the session, whatever address the
    // caller's descriptor holds (one made to create a session names none).
    s.current.host = LocalAddress();
    WireText(s.current.name, BZ_NM_NAME_SIZE, reinterpret_cast<const uint8_t *>(desc->name),
             BZ_NM_NAME_SIZE);
    s.current.maxPlayers = desc->maxPlayers;
    s.current.maxMembers = desc->maxMembers;
    s.current.members = static_cast<uint16_t>(s.memberCount);
    s.current.players = 0;
    bzgNmStack->dd.runLevel = BZ_NM_LEVEL_SESSION;
    Notify(BZ_NM_WORD_MEMBERJOINED, local->id);
    return 0;
}

int32_t bzNmNal_JoinSession(const bzNmSessionDesc *desc)
{
    bzNmSessionState &s = S();
    bzNmDdState &d = bzgNmStack->dd;
    // Joining needs at least the connected level on a LAN or dial-up link; any other link gives
    // the service error.
    if (d.runLevel < BZ_NM_LEVEL_CONNECTED ||
        (d.link != BZ_NM_LINK_LAN && d.link != BZ_NM_LINK_DIALUP))
        return BZ_ERROR_NAL_INVALID_SERVICE;
    if (d.runLevel != BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    if (!desc || desc->host.kind != BZ_NM_ADDRESS_NETWORK)
        return BZ_ERROR_INVALID_SESSION_DESC;
    s.prejoinResult = 0xFF;
    // First phase: a guaranteed prejoin whose delivery or failure handler records the result and
    // stops the pump.
    if (!SendTo(kPrejoin, BZ_NM_STYLE_ADDRESS, nullptr, &desc->host, true))
        return bzgLastError ? bzgLastError : BZ_ERROR_DD_GENERIC;
    bzNmDd_Flush(BZ_NM_FLUSH_ALL);
    bzNmPumpSettings settings = {1 | 8, 1000.0f};
    bzNmDd_Pump(&settings);
    if (s.prejoinResult != 1)
        return BZ_ERROR_DD_GENERIC;
    s.joinResult = 0;
    // Second phase: the join, whose reply OnJoinrep stores in joinResult.
    if (!SendTo(kJoin, BZ_NM_STYLE_ADDRESS, nullptr, &desc->host, true))
        return BZ_ERROR_DD_GENERIC;
    bzNmDd_Flush(BZ_NM_FLUSH_ALL);
    bzNmDd_Pump(&settings);
    // One more flush carries the acknowledgement of the reply.
    bzNmDd_Flush(BZ_NM_FLUSH_ALL);
    if (s.joinResult != 3)
        return BZ_ERROR_DD_GENERIC;
    // The lists are emptied before the records are made, so the host gets id 0 and this machine id
    // 1.
    bzNmNal_DropAll();
    bzNmMember *host = AddMember(desc->host, BZ_NM_MEMBER_HOST);
    bzNmMember *local = AddMember(LocalAddress(), BZ_NM_MEMBER_LOCAL);
    if (!host || !local)
    {
        // If either record fails, both are dropped, and nothing is left of a half-built session.
        bzNmNal_DropAll();
        return BZ_ERROR_NO_MEMORY;
    }
    host->lastHeard = bzNmDd_Now();
    s.host = host;
    s.local = local;
    s.hosting = 0;
    s.current.host = desc->host;
    WireText(s.current.name, BZ_NM_NAME_SIZE, reinterpret_cast<const uint8_t *>(desc->name),
             BZ_NM_NAME_SIZE);
    s.current.maxPlayers = desc->maxPlayers;
    s.current.maxMembers = desc->maxMembers;
    d.runLevel = BZ_NM_LEVEL_SESSION;
    Notify(BZ_NM_WORD_MEMBERJOINED, host->id);
    Notify(BZ_NM_WORD_MEMBERJOINED, local->id);
    return 0;
}

int32_t bzNmNal_LeaveSession()
{
    bzNmSessionState &s = S();
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    // This machine is leaving from now on.
    if (s.local)
        s.local->flags |= BZ_NM_MEMBER_LEAVING;
    // The host sends a guaranteed session-lost message to each remote member; a member sends one
    // leave to the host.
    if (s.hosting)
    {
        for (bzNmMember *m = s.members; m; m = m->next)
            if (!(m->flags & BZ_NM_MEMBER_LOCAL))
                SendTo(kSessionlost, BZ_NM_STYLE_MEMBER, m, nullptr, true);
    }
    else
        SendTo(kLeave, BZ_NM_STYLE_HOST, nullptr, nullptr, true);
    bzNmDd_Flush(BZ_NM_FLUSH_ALL);
    // The host has told every member that the session is lost: they are leaving too, and
    // what this machine's handlers send during the last pump goes to none of them.
    if (s.hosting)
        for (bzNmMember *m = s.members; m; m = m->next)
            m->flags |= BZ_NM_MEMBER_LEAVING;
    bzNmDd_Pump(nullptr);
    // The host's leaving ends the session itself: its own application hears that it closed,
    // as the members' do when the host's word of it arrives.
    if (s.hosting)
        Notify(BZ_NM_WORD_SESSIONCLOSED, 0);
    EndSession();
    return 0;
}

int32_t bzNmNal_CreatePlayer(const char *name, uint32_t user)
{
    bzNmSessionState &s = S();
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    // The host makes the player at once. A member only queues a request and gets 0, and the player
    // appears when the host's announcement arrives.
    if (s.hosting)
        return HostCreatePlayer(name, user, s.local);
    uint8_t *m = SendTo(kReqcreateplayer, BZ_NM_STYLE_HOST, nullptr, nullptr, true);
    if (!m)
        return bzgLastError ? bzgLastError : BZ_ERROR_DD_GENERIC;
    bzNm_Write32(m + 4, user);
    std::snprintf(reinterpret_cast<char *>(m + 8), BZ_NM_NAME_SIZE, "%s", name ? name : "");
    return 0;
}

int32_t bzNmNal_DestroyPlayer(int32_t id)
{
    bzNmSessionState &s = S();
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    bzNmPlayer *p = nullptr;
    // The id must name a live player known here; the host then honours a member's request only for
    // a player that member owns.
    if (bzNmNal_FindPlayer(id, &p) != 0)
        return BZ_ERROR_INVALID_HANDLE;
    if (s.hosting)
        return HostDestroyPlayer(p);
    uint8_t *m = SendTo(kReqdestroyplayer, BZ_NM_STYLE_HOST, nullptr, nullptr, true);
    if (!m)
        return bzgLastError ? bzgLastError : BZ_ERROR_DD_GENERIC;
    m[4] = static_cast<uint8_t>(id);
    return 0;
}

bzNmMember *bzNmNal_FirstMember()
{
    return S().members;
}

bzNmMember *bzNmNal_NextMember(bzNmMember *member)
{
    return member ? member->next : nullptr;
}

// Iteration skips marked records, and a null result means there are no live players.
int32_t bzNmNal_FirstPlayer(bzNmPlayer **out)
{
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    bzNmPlayer *p = S().players;
    while (p && (p->flags & BZ_NM_PLAYER_DESTROYED))
        p = p->next;
    if (out)
        *out = p;
    return 0;
}

int32_t bzNmNal_NextPlayer(bzNmPlayer *player, bzNmPlayer **out)
{
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    bzNmPlayer *p = player ? player->next : nullptr;
    while (p && (p->flags & BZ_NM_PLAYER_DESTROYED))
        p = p->next;
    if (out)
        *out = p;
    return 0;
}

int32_t bzNmNal_FindPlayer(int32_t id, bzNmPlayer **out)
{
    // Marked records are never found, so a destroyed id reads as an invalid handle.
    for (bzNmPlayer *p = S().players; p; p = p->next)
        if (p->id == id && !(p->flags & BZ_NM_PLAYER_DESTROYED))
        {
            if (out)
                *out = p;
            return 0;
        }
    return BZ_ERROR_INVALID_HANDLE;
}

int32_t bzNmNal_GetSession(bzNmSessionDesc *out)
{
    if (bzgNmStack->dd.runLevel != BZ_NM_LEVEL_SESSION)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    if (out)
        *out = S().current;
    return 0;
}

int32_t bzNmNal_MemberCount()
{
    return S().memberCount;
}

int32_t bzNmNal_PlayerCount()
{
    return S().playerCount;
}

int32_t bzNmNal_IsHosting()
{
    return S().hosting;
}

bzNmMember *bzNmNal_HostMember()
{
    return S().host;
}

bzNmMember *bzNmNal_LocalMember()
{
    return S().local;
}

bzNmMember *bzNmNal_FindMemberByAddress(const bzNmAddress *address)
{
    if (!address)
        return nullptr;
    for (bzNmMember *m = S().members; m; m = m->next)
        if (SameAddress(m->address, *address))
            return m;
    return nullptr;
}

bzNmMember *bzNmNal_FindMemberById(int32_t id)
{
    for (bzNmMember *m = S().members; m; m = m->next)
        if (m->id == id)
            return m;
    return nullptr;
}

void bzNmNal_SetSessionInfoHook(bzNmSessionInfoHook hook)
{
    S().hook = hook;
}

int32_t bzNmNal_SessionInfoText(char *out, int32_t size)
{
    // The result is the text length without its terminator, and 0 for a missing or empty buffer.
    if (!out || size <= 0)
        return 0;
    bzNmSessionState &s = S();
    out[0] = 0;
    gInfoOut = out;
    gInfoSize = size;
    gInfoLength = 0;
    // The whole message (4-byte start, text, terminator) must fit in one packet.
    uint32_t max = bzgNmStack->dd.maxPacket ? bzgNmStack->dd.maxPacket : BZ_NM_MAX_PACKET;
    // Example: with maxPacket 512 and a 16-byte header, fit is 491, and the limit is the smaller
    // of 492 and BZ_NM_SESSION_INFO_MAX+1. The size argument bounds the text as well.
    int32_t fit = static_cast<int32_t>(max) - static_cast<int32_t>(BZ_NM_PACKET_HEADER) - 4 - 1;
    gInfoLimit = fit < BZ_NM_SESSION_INFO_MAX + 1 ? fit + 1 : BZ_NM_SESSION_INFO_MAX + 1;
    char number[16];
    AddPair("name", s.current.name);
    std::snprintf(number, sizeof number, "%u", s.current.players);
    AddPair("players", number);
    std::snprintf(number, sizeof number, "%u", s.current.maxPlayers);
    AddPair("max_players", number);
    std::snprintf(number, sizeof number, "%u", s.current.members);
    AddPair("members", number);
    std::snprintf(number, sizeof number, "%u", s.current.maxMembers);
    AddPair("max_members", number);
    // The hook may add its own pairs through AddPair under the same limits, after the five fixed
    // ones.
    if (s.hook)
        s.hook(AddPair);
    gInfoOut = nullptr;
    return gInfoLength;
}

void bzNmNal_ParseSessionInfo(const char *text, int32_t length, bzNmSessionDesc *out)
{
    char copy[BZ_NM_SESSION_INFO_MAX + 1];
    // At most the buffer's worth of bytes is copied, and only up to the first zero.
    WireText(copy, sizeof copy, reinterpret_cast<const uint8_t *>(text), length);
    // Pairs: \key\value
    char *p = copy;
    // Text that does not start with a backslash yields nothing. Unknown keys are ignored, and
    // fields that are never named keep their earlier values.
    while (*p == '\\')
    {
        char *key = p + 1;
        char *sep = std::strchr(key, '\\');
        if (!sep)
            break;
        *sep = 0;
        char *value = sep + 1;
        char *end = std::strchr(value, '\\');
        if (end)
            *end = 0;
        auto number = [](const char *v)
        {
            // Numbers are clamped to 0..65535, and a value that is not a number reads as 0.
            long n = std::strtol(v, nullptr, 10);
            return static_cast<uint16_t>(n < 0 ? 0 : n > 65535 ? 65535 : n);
        };
        if (!std::strcmp(key, "name"))
            std::snprintf(out->name, sizeof out->name, "%s", value);
        else if (!std::strcmp(key, "players"))
            out->players = number(value);
        else if (!std::strcmp(key, "max_players"))
            out->maxPlayers = number(value);
        else if (!std::strcmp(key, "members"))
            out->members = number(value);
        else if (!std::strcmp(key, "max_members"))
            out->maxMembers = number(value);
        if (!end)
            break;
        *end = '\\';
        p = end;
    }
}

void bzNmNal_CheckTimeouts(uint32_t now)
{
    for (bzNmMember *m = S().members; m; m = m->next)
    {
        // Local members, members probed already and members never heard from are skipped.
        if ((m->flags & (BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_PROBED)) || m->lastHeard == 0)
            continue;
        uint32_t age = now - m->lastHeard;
        // Unsigned subtraction keeps the age right when the clock wraps. A member is reported
        // once, when its silence falls between 1 and 5 seconds; the probed flag prevents a repeat,
        // and a member first checked after 5 seconds is never reported.
        if (age > 1000 && age <= 5000)
        {
            m->flags |= BZ_NM_MEMBER_PROBED;
            Notify(BZ_NM_WORD_MEMBERINFO, m->id, BZ_NM_MEMBER_SILENT);
        }
    }
}

void bzNmNal_DropAll()
{
    bzNmSessionState &s = S();
    // Players are freed outright, with no notifications; EndSession sends those first.
    while (s.players)
        ReleasePlayer(s.players);
    for (bzNmMember *m = s.members, *next; m; m = next)
    {
        next = m->next;
        // Source-table pointers to the member are cleared before it is freed. The ring and the run
        // level are left untouched here.
        bzNmDd_ForgetMember(m);
        bzNmDd_FreeBundle(&m->bundle);
        bz_MemFree(m);
    }
    s.members = nullptr;
    s.host = s.local = nullptr;
    s.hosting = 0;
    s.memberCount = 0;
    s.playerCount = 0;
    s.playerMask = 0;
    s.pendingCount = 0;
    s.current.members = 0;
    s.current.players = 0;
    bzgNmStack->udp.hosting = 0;
}

int32_t bzNmNal_IsPendingJoiner(const bzNmAddress *address)
{
    if (!address)
        return 0;
    bzNmSessionState &s = S();
    for (int32_t i = 0; i < s.pendingCount; ++i)
        if (SameAddress(s.pendingJoiners[i], *address))
            return 1;
    return 0;
}

int32_t bzNm_GetSessionInfo(bzNmSessionDesc *out)
{
    // Unlike bzNmNal_GetSession, this also answers at the connected level, returning whatever the
    // description still holds.
    if (bzgNmStack->dd.runLevel < BZ_NM_LEVEL_CONNECTED)
        return BZ_ERROR_INVALID_RUN_LEVEL;
    if (out)
        *out = S().current;
    return 0;
}
