// The session layer: machines on a local network find each other's sessions, host, join and
// leave one, and create and destroy players in it. A session has one host and its members
// (machines; at most 32, since a guaranteed session message keeps its outstanding members in
// a 32-bit mask); members own players (at most 32). The layer's sixteen message types are
// registered right after data distribution's nine, and its operations are the session slots
// of the transport table. The game never initialises it.
#pragma once

#include "netsession/DataDist.h"

#include <cstdint>

constexpr int32_t BZ_NM_NAME_SIZE = 128;
constexpr int32_t BZ_NM_MAX_MEMBERS = 32;
constexpr int32_t BZ_NM_MAX_PLAYERS = 32;
constexpr int32_t BZ_NM_SESSION_INFO_MAX = 1300;

// Member flags.
enum : uint8_t
{
    BZ_NM_MEMBER_LOCAL = 1,
    BZ_NM_MEMBER_LEAVING = 2,
    BZ_NM_MEMBER_PROBED = 4,
    BZ_NM_MEMBER_HOST = 16,
};

struct bzNmMember
{
    uint8_t flags;
    uint8_t id;
    bzNmAddress address;
    bzNmBundle bundle;
    uint32_t lastHeard;
    uint32_t mask;
    uint8_t observers[4];
    bzNmMember *next;
};

enum : uint8_t
{
    BZ_NM_PLAYER_LOCAL = 1,
    BZ_NM_PLAYER_DESTROYED = 2,
};

struct bzNmPlayer
{
    uint8_t flags;
    uint8_t id;
    char name[BZ_NM_NAME_SIZE];
    bzNmMember *owner;
    uint32_t user;
    bzNmPlayer *previous, *next;
};

struct bzNmSessionDesc
{
    bzNmAddress host;
    char name[BZ_NM_NAME_SIZE];
    uint16_t maxPlayers;
    uint16_t members;
    uint16_t maxMembers;
    uint16_t players;
};

constexpr int32_t BZ_NM_SESSION_LIST_MAX = 32;
struct bzNmSessionList
{
    int32_t count;
    bzNmSessionDesc sessions[BZ_NM_SESSION_LIST_MAX];
};

// The notification payloads the layer sends to this machine's application (well-known words).
// bzNmDdMemberinfo: offset 4 the member id, 8 the state (4: silent), 12 a zero word.
constexpr int32_t BZ_NM_MEMBER_SILENT = 4;

// Adds its own key/value pairs to the session information: appends "\key\value" texts with
// the given writer, which refuses a pair that would not fit.
typedef void (*bzNmSessionInfoHook)(int32_t (*addPair)(const char *key, const char *value));

int32_t bzNmNal_Init();
int32_t bzNmNal_EnumSessions(bzNmSessionList *out, uint32_t flags);
int32_t bzNmNal_CreateSession(const bzNmSessionDesc *desc);
int32_t bzNmNal_JoinSession(const bzNmSessionDesc *desc);
int32_t bzNmNal_LeaveSession();
int32_t bzNmNal_CreatePlayer(const char *name, uint32_t user);
int32_t bzNmNal_DestroyPlayer(int32_t id);
bzNmMember *bzNmNal_FirstMember();
bzNmMember *bzNmNal_NextMember(bzNmMember *member);
// The players (destroyed ones skipped); 127 outside a session.
int32_t bzNmNal_FirstPlayer(bzNmPlayer **out);
int32_t bzNmNal_NextPlayer(bzNmPlayer *player, bzNmPlayer **out);
// 33 when no player has the id.
int32_t bzNmNal_FindPlayer(int32_t id, bzNmPlayer **out);
int32_t bzNmNal_GetSession(bzNmSessionDesc *out);
int32_t bzNmNal_MemberCount();
int32_t bzNmNal_PlayerCount();
int32_t bzNmNal_IsHosting();
bzNmMember *bzNmNal_HostMember();
bzNmMember *bzNmNal_LocalMember();
bzNmMember *bzNmNal_FindMemberByAddress(const bzNmAddress *address);
bzNmMember *bzNmNal_FindMemberById(int32_t id);
void bzNmNal_SetSessionInfoHook(bzNmSessionInfoHook hook);
// Builds the session-information text of the current session into out (at most size bytes,
// terminated); returns its length.
int32_t bzNmNal_SessionInfoText(char *out, int32_t size);
// Reads a session-information text (bounded by length, terminated or not) into a descriptor.
void bzNmNal_ParseSessionInfo(const char *text, int32_t length, bzNmSessionDesc *out);
// Called by the pump: reports each member silent for more than 1 s and at most 5 s once.
void bzNmNal_CheckTimeouts(uint32_t now);
// Drops every member and player record (leaving or losing the session).
void bzNmNal_DropAll();
// Whether the host noted a prejoin from the address and the machine has not joined since.
int32_t bzNmNal_IsPendingJoiner(const bzNmAddress *address);
// The first session record of the network, for the physics: 127 when not connected.
int32_t bzNm_GetSessionInfo(bzNmSessionDesc *out);
