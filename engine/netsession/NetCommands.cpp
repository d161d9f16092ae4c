/*
 * Console debug commands that let a person drive the network session layer by hand, all sharing
 * one file-wide record, gCmd. Net_StartConnection and Net_JoinSession pick entries by 1-based
 * index from the lists that Net_EnumConnections and Net_EnumSessions last kept, so an enumeration
 * must come first. The guarantee test starts with three guaranteed sends. After that, each
 * delivery notice sends the next number until BZ_NM_GUARANTEE_TARGET have gone out, while the
 * receive handler counts arrivals and uses a bitset to spot duplicates. bzNm_RegisterCommands adds
 * the table kRows to the console once, and bzNm_ResetCommands clears everything except the
 * sync-info query.
 */
#include "netsession/NetCommands.h"
#include "netsession/NetState.h"

#include "console/Console.h"
#include "core/Clock.h"
#include "core/Error.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Holds the kept lists, their "kept" flags and the guarantee test's counters; bzNm_ResetCommands
// zeroes it all except syncQuery.
struct CommandState
{
    // This linked list is owned here and freed before each new enumeration and on reset.
    bzNmConnection *connections;
    // Set only by a successful enumeration, and never cleared by a failed one, so Start can still
    // run against an emptied list.
    int32_t connectionsKept;
    // Snapshot of the list length, taken when the list was kept; Start checks indexes against it.
    int32_t connectionCount;
    bzNmSessionList sessions;
    int32_t sessionsKept;
    // Installed by bzNm_SetSyncInfoQuery; Net_SyncInfo prints nothing while it is null.
    bzNmSyncInfoQuery syncQuery;
    // The guarantee test.
    int32_t kind;
    // Counts only sends that succeeded and handed back a message buffer; the next test number is
    // taken from it.
    int32_t sent;
    int32_t received;
    int32_t duplicates;
    int32_t done;
    int32_t failed;
    // One bit per test number below the target: 800 numbers need 100 bytes. Number n lives in byte
    // n>>3, bit n&7.
    uint8_t seen[BZ_NM_GUARANTEE_TARGET / 8];
};
// Namespace-scope storage, so every field starts at zero before any command runs.
CommandState gCmd;

void PrintError(int32_t code)
{
    bz_Console_Printf("Error: %s.\n", bz_GetErrorText(code));
}

// A whole decimal integer argument; 1 when the text is one.
int32_t ReadInt(const char *text, int32_t *out)
{
    // A null or empty argument is refused before strtol, which would otherwise read it as 0.
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // Any trailing text is refused: "12x" leaves end at 'x'. The lower bound also turns away
    // -2147483648.
    if (*end || v < -2147483647L || v > 2147483647L)
        return 0;
    *out = static_cast<int32_t>(v);
    return 1;
}

int32_t CountConnections()
{
    int32_t n = 0;
    for (bzNmConnection *c = gCmd.connections; c; c = c->next)
        ++n;
    return n;
}

// Frees the previous list first, so repeated enumerations do not pile up lists.
int32_t CmdEnumConnections(int32_t, char **)
{
    bz_NmNal_FreeConnections(gCmd.connections);
    gCmd.connections = nullptr;
    int32_t r = bz_NmNal_EnumConnections(0xFFFFFFFFu, &gCmd.connections);
    // On failure the list stays null, and the message printed comes from the error code.
    if (r != 0)
    {
        PrintError(r);
        return 0;
    }
    gCmd.connectionsKept = 1;
    gCmd.connectionCount = CountConnections();
    int32_t i = 1;
    for (bzNmConnection *c = gCmd.connections; c; c = c->next)
        bz_Console_Printf("%i) %s\n", i++, c->name);
    if (!gCmd.connections)
        bz_Console_Printf("No available connections.\n");
    return 0;
}

int32_t CmdStartConnection(int32_t argc, char **argv)
{
    int32_t index = 0;
    if (!gCmd.connectionsKept)
    {
        bz_Console_Printf("Error: You must use 'EnumConnections' first.\n");
        return 0;
    }
    if (argc != 1 || !ReadInt(argv[0], &index))
    {
        bz_Console_Printf("Error: Invalid args.\n");
        return 0;
    }
    // One past the end passes this check. For example, with 3 connections, index 4 walks off the
    // list and gets the "Out of date" message below.
    if (index < 1 || index > gCmd.connectionCount + 1)
    {
        bz_Console_Printf("Error: Invalid connection index.\n");
        return 0;
    }
    bzNmConnection *c = gCmd.connections;
    // Steps index-1 links from the head, stopping early if the list is shorter than the kept
    // count.
    for (int32_t i = 1; c && i < index; ++i)
        c = c->next;
    if (!c)
    {
        bz_Console_Printf("Error: Out of date connection list?\n");
        return 0;
    }
    bz_Console_Printf("Attempting to start connection: %s\n", c->name);
    int32_t r = bzNmDd_StartConnection(c);
    if (r != 0)
        PrintError(r);
    else
        bz_Console_Printf("Connection started.\n");
    return 0;
}

int32_t CmdStopConnection(int32_t, char **)
{
    int32_t r = bzNmDd_StopConnection();
    if (r != 0)
        PrintError(r);
    else
        bz_Console_Printf("Connection stopped.\n");
    return 0;
}

// The found sessions are written into gCmd.sessions, replacing the earlier list only when the call
// succeeds.
int32_t CmdEnumSessions(int32_t, char **)
{
    int32_t r = bzNmNal_EnumSessions(&gCmd.sessions, 0);
    if (r != 0)
    {
        PrintError(r);
        return 0;
    }
    gCmd.sessionsKept = 1;
    for (int32_t i = 0; i < gCmd.sessions.count; ++i)
        bz_Console_Printf("%i) %s\n", i + 1, gCmd.sessions.sessions[i].name);
    if (gCmd.sessions.count == 0)
        bz_Console_Printf("No available sessions.\n");
    return 0;
}

int32_t CmdCreateSession(int32_t argc, char **argv)
{
    int32_t maxPlayers = 0;
    // The player count is typed text: a word that is not a whole number is refused rather
    // than read as 0, and a count is held to the 16 bits the session's description keeps.
    if (argc != 2 || !ReadInt(argv[1], &maxPlayers))
    {
        bz_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    bzNmSessionDesc desc = {};
    // snprintf truncates a long name to the field's size and always terminates it.
    std::snprintf(desc.name, sizeof desc.name, "%s", argv[0]);
    // For example, 70000 becomes 65535 and -5 becomes 0.
    desc.maxPlayers = static_cast<uint16_t>(maxPlayers < 0       ? 0
                                            : maxPlayers > 65535 ? 65535
                                                                 : maxPlayers);
    desc.maxMembers = BZ_NM_MAX_MEMBERS;
    int32_t r = bzNmNal_CreateSession(&desc);
    if (r != 0)
        PrintError(r);
    else
        bz_Console_Printf("Session created.\n");
    return 0;
}

int32_t CmdJoinSession(int32_t argc, char **argv)
{
    int32_t index = 0;
    if (!gCmd.sessionsKept)
    {
        bz_Console_Printf("Error: You must use 'EnumSessions' first.\n");
        return 0;
    }
    if (argc != 1 || !ReadInt(argv[0], &index))
    {
        bz_Console_Printf("Error: Invalid args.\n");
        return 0;
    }
    // As with connections, count+1 passes here and is caught just below. The message here says
    // "connection", although the index is a session's.
    if (index < 1 || index > gCmd.sessions.count + 1)
    {
        bz_Console_Printf("Error: Invalid connection index.\n");
        return 0;
    }
    if (index > gCmd.sessions.count)
    {
        bz_Console_Printf("Error: Out of date session list?\n");
        return 0;
    }
    // Turns the 1-based console index into the 0-based array slot.
    const bzNmSessionDesc &desc = gCmd.sessions.sessions[index - 1];
    bz_Console_Printf("Attempting to join session: %s\n", desc.name);
    int32_t r = bzNmNal_JoinSession(&desc);
    if (r != 0)
        PrintError(r);
    else
        bz_Console_Printf("Session joined.\n");
    return 0;
}

int32_t CmdLeaveSession(int32_t, char **)
{
    // Outside the session run level the command does nothing and prints nothing.
    if (bzNmDd_RunLevel() != BZ_NM_LEVEL_SESSION)
        return 0;
    bzNmNal_LeaveSession();
    bz_Console_Printf("Left session.\n");
    return 0;
}

int32_t CmdCreatePlayer(int32_t argc, char **argv)
{
    if (argc != 1)
    {
        bz_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    char name[BZ_NM_NAME_SIZE];
    // The name is cut to BZ_NM_NAME_SIZE-1 characters.
    std::snprintf(name, sizeof name, "%s", argv[0]);
    int32_t r = BZ_ERROR_INVALID_RUN_LEVEL;
    const bzNmDdState &d = bzgNmStack->dd;
    // The open connection's own createPlayer is used when one was copied in. Otherwise the NAL
    // call runs, and outside a session the run-level error is reported.
    if (d.runLevel == BZ_NM_LEVEL_SESSION)
        r = d.hasTransport && d.transport.createPlayer ? d.transport.createPlayer(name, 0)
                                                       : bzNmNal_CreatePlayer(name, 0);
    if (r != 0)
        PrintError(r);
    return 0;
}

int32_t CmdDestroyPlayer(int32_t argc, char **argv)
{
    int32_t id = 0;
    if (argc != 1 || !ReadInt(argv[0], &id))
    {
        bz_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    int32_t r = BZ_ERROR_INVALID_RUN_LEVEL;
    const bzNmDdState &d = bzgNmStack->dd;
    // Chooses between the transport hook and the NAL call the same way Net_CreatePlayer does.
    if (d.runLevel == BZ_NM_LEVEL_SESSION)
        r = d.hasTransport && d.transport.destroyPlayer ? d.transport.destroyPlayer(id)
                                                        : bzNmNal_DestroyPlayer(id);
    if (r != 0)
        PrintError(r);
    return 0;
}

int32_t CmdPlayers(int32_t, char **)
{
    bzNmPlayer *p = nullptr;
    // If there is no first player, the command returns silently.
    if (bzNmNal_FirstPlayer(&p) != 0)
        return 0;
    for (; p; bzNmNal_NextPlayer(p, &p))
        bz_Console_Printf("id=%i, name=\"%s\", local=%s\n", p->id, p->name,
                          (p->flags & BZ_NM_PLAYER_LOCAL) ? "yes" : "no");
    return 0;
}

int32_t CmdTraceLevel(int32_t, char **)
{
    return 0;
}

void Rule()
{
    bz_Console_Printf("@M%s\n", "-------------------------------------------------------------"
                                "-------------------");
}

// Prints one row per message type with its counters, then totals of the first four columns, then
// each member's address followed by its players.
int32_t CmdDumpState(int32_t, char **)
{
    bz_Console_Printf("Message class states:\n");
    bz_Console_Printf("@M%-32s%-8s%-8s%-8s%-8s%-8s\n", "name:", "#T:", "#R:", "bT:", "bR:", "usR:");
    Rule();
    // The totals are 32-bit unsigned, so large byte counts wrap around. Handler time is not
    // totalled.
    uint32_t t = 0, r = 0, bt = 0, br = 0;
    for (int32_t i = 0; i < bzNmDd_TypeCount(); ++i)
    {
        const bzNmMessageType *m = bzNmDd_GetType(i);
        const char *name = m->name && *m->name ? m->name : "(unnamed)";
        bz_Console_Printf("@M%-32s%-8u%-8u%-8u%-8u%-8u\n", name, m->sent, m->received, m->sentBytes,
                          m->receivedBytes, m->handlerTime);
        t += m->sent;
        r += m->received;
        bt += m->sentBytes;
        br += m->receivedBytes;
    }
    Rule();
    bz_Console_Printf("@M%32s%-8u%-8u%-8u%-8u\n", "Totals:  ", t, r, bt, br);
    bz_Console_Printf("Member states:\n");
    Rule();
    for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
    {
        char text[32];
        bz_NmAddress_Text(text, sizeof text, &m->address);
        bz_Console_Printf("%s - ", text);
        int32_t any = 0;
        // Lists only the players owned by this member that are not flagged as destroyed; a member
        // with none gets "(no players)".
        for (bzNmPlayer *p = bzgNmStack->session.players; p; p = p->next)
            if (p->owner == m && !(p->flags & BZ_NM_PLAYER_DESTROYED))
            {
                bz_Console_Printf("[%s]", p->name);
                any = 1;
            }
        bz_Console_Printf(any ? "\n" : "(no players)\n");
    }
    return 0;
}

int32_t CmdTest(int32_t argc, char **argv)
{
    if (argc < 1)
    {
        bz_Console_Printf("Must specify at least the name of the test.\n");
        return 0;
    }
    // Only the test named "ignore" is recognised; any other name does nothing.
    if (!std::strcmp(argv[0], "ignore"))
    {
        int32_t ms = 0;
        if (argc >= 2)
            std::sscanf(argv[1], "%i", &ms);
        // The hold time is set before the hold is triggered, so the trigger uses the new time.
        bzNmDd_SetOption(ms, BZ_NM_DD_HOLD_TIME);
        bzNmDd_SetOption(1, BZ_NM_DD_HOLD_NOW);
    }
    return 0;
}

int32_t CmdLostTime(int32_t argc, char **argv)
{
    int32_t ms = 0;
    // Anything other than one whole-number argument is ignored without a message.
    if (argc == 1 && ReadInt(argv[0], &ms))
        bz_SetTimeMark(ms);
    return 0;
}

int32_t CmdBundleDelay(int32_t argc, char **argv)
{
    int32_t ms = 0;
    // Held to 0 to 1,000 ms, the range the session layer's own delay option takes: a larger
    // delay would hold every datagram back for seconds and the session would time out.
    if (argc == 1 && ReadInt(argv[0], &ms))
        bz_NmUdp_SetBundleDelay(ms < 0 ? 0 : ms > 1000 ? 1000 : ms);
    else
        bz_Console_Printf("Delay = %dms\n", bz_NmUdp_GetBundleDelay());
    return 0;
}

int32_t CmdSyncInfo(int32_t argc, char **argv)
{
    // Defaults to the local copy. atoi reads a non-number such as "abc" as 0, which selects the
    // host copy.
    int32_t local = argc >= 1 ? std::atoi(argv[0]) != 0 : 1;
    bzNmSyncInfo info = {};
    // If the query returns 0, there is no body to show and nothing is printed.
    if (!gCmd.syncQuery || !gCmd.syncQuery(local, &info))
        return 0;
    bz_Console_Printf(local ? "Local\n" : "Host\n");
    bz_Console_Printf("DynTime = %d\n", info.dynTime);
    bz_Console_Printf("Message Times = %d,%d,%d\n", info.messageTimes[0], info.messageTimes[1],
                      info.messageTimes[2]);
    bz_Console_Printf("Priorities = %d,%d,%d\n", info.priorities[0], info.priorities[1],
                      info.priorities[2]);
    bz_Console_Printf("Coll Time = %d,\n", info.collTime);
    return 0;
}

int32_t SendGuaranteeTest(int32_t number)
{
    bzNmSendRecord r = {};
    r.type = 8; // "Guarantee Test"
    r.sendFlags = BZ_NM_SEND_GUARANTEED;
    switch (gCmd.kind)
    {
    case 1:
        r.style = BZ_NM_STYLE_ADDRESS;
        // Sends to the host's address when another machine hosts; when this machine hosts, or no
        // host is known, it broadcasts.
        if (bzNmNal_HostMember() && !bzNmNal_IsHosting())
            r.address = bzNmNal_HostMember()->address;
        else
            r.address = *bz_NmUdp_BroadcastAddress();
        break;
    case 2:
    {
        r.style = BZ_NM_STYLE_MEMBER;
        // Targets the first member that is not local. If there is none, the member field stays
        // null.
        for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
            if (!(m->flags & BZ_NM_MEMBER_LOCAL))
            {
                r.member = m;
                break;
            }
        break;
    }
    default: r.style = BZ_NM_STYLE_SESSION; break;
    }
    int32_t result = bzNmDd_Send(&r);
    // After a successful send, the test number is written little-endian into message bytes 4 to 7,
    // where Number reads it back. For example, 300 is stored as 2C 01 00 00.
    if (result == 0 && r.message)
    {
        uint32_t n = static_cast<uint32_t>(number);
        for (int i = 0; i < 4; ++i)
            r.message[4 + i] = static_cast<uint8_t>((n >> (8 * i)) & 0xFF);
        ++gCmd.sent;
    }
    return result;
}

int32_t CmdGuaranteeTest(int32_t argc, char **argv)
{
    int32_t kind = 0;
    // Only the three kinds of destination are tests: any other word is refused with a message
    // rather than sent to the whole session unasked.
    if (argc != 1 || !ReadInt(argv[0], &kind) || kind < 1 || kind > 3)
    {
        bz_Console_Printf("Invalid arguments.\n");
        return 0;
    }
    bz_Console_Printf("Starting Guarantee Test\n");
    gCmd.kind = kind;
    // Three sends go out at once. Further sends come only from bzNm_GuaranteeTestDelivered, so up
    // to three stay in flight.
    for (int32_t i = 0; i < 3; ++i)
    {
        // Numbers continue from the running count: after a reset the first run uses 0, 1 and 2,
        // and a later run carries on from where the count stopped.
        int32_t r = SendGuaranteeTest(gCmd.sent);
        if (r != 0)
        {
            PrintError(r);
            break;
        }
    }
    return 0;
}

int32_t CmdPortNumber(int32_t argc, char **argv)
{
    int32_t port = 0;
    // A word that is no port number (not a whole number, or outside 0 to 65,535, which would
    // wrap to another port) is refused with a message and the port stays.
    if (argc == 1 && ReadInt(argv[0], &port) && port >= 0 && port <= 65535)
        bz_NmUdp_SetPort(static_cast<uint16_t>(port));
    else if (argc == 0)
        bz_Console_Printf("Port %d\n", bz_NmUdp_GetPort());
    else
        bz_Console_Printf("Invalid arguments.\n");
    return 0;
}

int32_t CmdBroadcastAddress(int32_t argc, char **argv)
{
    if (argc >= 1)
    {
        // Starts from the current address, so text that fails to parse leaves the address
        // unchanged; the address is printed either way.
        bzNmAddress a = *bz_NmUdp_BroadcastAddress();
        if (bz_NmUdp_Table()->textToAddress(&a, argv[0]) == 0)
            bz_NmUdp_SetBroadcastAddress(&a);
    }
    char text[32];
    bz_NmAddress_Text(text, sizeof text, bz_NmUdp_BroadcastAddress());
    bz_Console_Printf("Address:%s\n", text);
    return 0;
}

int32_t CmdShow(int32_t argc, char **argv)
{
    if (argc < 1 || !argv[0][0])
        return 0;
    // Only the first letter counts, case-insensitively, so "Delay" and "d" are the same. Unknown
    // letters are ignored.
    switch (std::tolower(static_cast<unsigned char>(argv[0][0])))
    {
    case 'o': bzNmDd_SetShowMode(BZ_NM_SHOW_OFF); break;
    case 'p': bzNmDd_SetShowMode(BZ_NM_SHOW_PACKETS); break;
    case 'd': bzNmDd_SetShowMode(BZ_NM_SHOW_DELAY); break;
    case 'b': bzNmDd_SetShowMode(BZ_NM_SHOW_BANDWIDTH); break;
    default: break;
    }
    return 0;
}

int32_t CmdRecordPacketContents(int32_t, char **)
{
    bzNmDd_SetOption(1, BZ_NM_DD_RECORD);
    return 0;
}

// Pairs each console name and help text with the handler it runs.
struct Row
{
    const char *name;
    const char *help;
    bzConsoleHandler handler;
};

const Row kRows[] = {
    {"Net_EnumConnections", "Net_EnumConnections\nLists available connections.",
     CmdEnumConnections},
    {"Net_StartConnection", "Net_StartConnection \"<i>\"\nStart a connection.", CmdStartConnection},
    {"Net_StopConnection", "Net_StopConnection\nStops the current connection.", CmdStopConnection},
    {"Net_EnumSessions", "Net_EnumSessions\nLists available game sessions.", CmdEnumSessions},
    {"Net_CreateSession", "Net_CreateSession \"<name>\" \"<max players>\"\nCreate a new session.",
     CmdCreateSession},
    {"Net_JoinSession", "Net_JoinSession \"<i>\"\nJoin an enumerated session.", CmdJoinSession},
    {"Net_LeaveSession", "Net_LeaveSession\nLeave the current session.", CmdLeaveSession},
    {"Net_CreatePlayer", "Net_CreatePlayer \"<name>\"\nCreate a new player.", CmdCreatePlayer},
    {"Net_DestroyPlayer",
     "Net_DestroyPlayer \"<handle>\"\nDestroy the player with the specified handle.",
     CmdDestroyPlayer},
    {"Net_Players", "Net_Players\nList current players.", CmdPlayers},
    {"Net_TraceLevel", "Net_TraceLevel \"<i>\"\nSet debug trace level (0=none, 3=max).",
     CmdTraceLevel},
    {"Net_DumpState", "Net_DumpState \"[filename]\"\nDump internal DD state info.", CmdDumpState},
    {"Net_Test", "Net_Test \"<name>\" \"[params]\"\nTrigger a test case.", CmdTest},
    {"Net_LostTime", "Net_LostTime \"<time ms>\"\nModify the game clock.", CmdLostTime},
    {"Net_BundleDelay", "Net_BundleDelay \"<time ms>\"\nSimulate network lag.", CmdBundleDelay},
    {"Net_SyncInfo", "Net_SyncInfo \"<(bool)Local>\"\nShow sync info.", CmdSyncInfo},
    {"Net_GuaranteeTest",
     "Net_GuaranteeTest \"<n>\"\nn=1 for address test\nn=2 for member test\nn=3 for session",
     CmdGuaranteeTest},
    {"Net_PortNumber", "Net_PortNumber \"<n>\"\nSets/displays port number", CmdPortNumber},
    {"Net_BroadcastAddress", "Net_BroadcastAddress \"<n>\"\nSets/displays net address",
     CmdBroadcastAddress},
    {"Net_Show",
     "Net_Show \"<name>\"\nShows net info.\n<name> can be off, delay, bandwidth, packets", CmdShow},
    {"Net_RecordPacketContents", "Net_RecordPacketContents\nSave random packets to disc",
     CmdRecordPacketContents},
};
// Keeps the table at the twenty-one commands the header promises.
static_assert(sizeof kRows / sizeof kRows[0] == 21);

// Reads the test number back from bytes 4 to 7, little-endian, in the layout SendGuaranteeTest
// wrote.
uint32_t Number(const bzNmNotice *n)
{
    if (n->size < 8)
        return 0xFFFFFFFFu;
    const uint8_t *p = n->message + 4;
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
} // namespace

void bzNm_SetSyncInfoQuery(bzNmSyncInfoQuery query)
{
    gCmd.syncQuery = query;
}

void bzNm_RegisterCommands()
{
    const bzConsoleState *console = bz_Console_GetState();
    // Finding the first row's handler already in the console means registration was done before.
    // The function then returns early, so the trace level is not set again.
    for (int32_t i = 0; i < console->commandCount; ++i)
        if (console->commands[i].handler == kRows[0].handler)
            return; // registered already
    for (const Row &row : kRows)
        if (bz_Console_RegisterCommand(row.name, row.help, BZ_CONSOLE_KIND_DEBUG, row.handler) != 0)
            break;
    bzNmDd_SetOption(3, BZ_NM_DD_TRACE);
}

void bzNm_ResetCommands()
{
    // The list is freed before the memset, which would otherwise lose the only pointer to it.
    bz_NmNal_FreeConnections(gCmd.connections);
    bzNmSyncInfoQuery query = gCmd.syncQuery;
    // This also clears the guarantee test's kind and counters and both "kept" flags.
    std::memset(&gCmd, 0, sizeof gCmd);
    gCmd.syncQuery = query;
}

void bzNm_GuaranteeStats(bzNmGuaranteeStats *out)
{
    out->sent = gCmd.sent;
    out->received = gCmd.received;
    out->duplicates = gCmd.duplicates;
    out->done = gCmd.done;
    out->failed = gCmd.failed;
}

void bzNm_GuaranteeReset()
{
    // Setting kind to 0 stops bzNm_GuaranteeTestDelivered from sending further numbers.
    gCmd.kind = 0;
    gCmd.sent = gCmd.received = gCmd.duplicates = gCmd.done = gCmd.failed = 0;
    std::memset(gCmd.seen, 0, sizeof gCmd.seen);
}

void bzNm_GuaranteeTestReceived(const bzNmNotice *notice)
{
    uint32_t n = Number(notice);
    // Duplicates can be detected only for numbers below the target. Larger or unreadable numbers
    // count as received every time. For example, n=13 is byte 1, bit 5.
    bool seen = n < BZ_NM_GUARANTEE_TARGET && ((gCmd.seen[n >> 3] >> (n & 7)) & 1);
    if (seen)
    {
        bz_Console_Printf("GT Duplicate %d\n", static_cast<int32_t>(n));
        ++gCmd.duplicates;
        return;
    }
    if (n < BZ_NM_GUARANTEE_TARGET)
        gCmd.seen[n >> 3] = static_cast<uint8_t>(gCmd.seen[n >> 3] | (1u << (n & 7)));
    bz_Console_Printf("GT Rec %d\n", static_cast<int32_t>(n));
    ++gCmd.received;
    // Prints a progress line at every hundredth arrival.
    if (gCmd.received % 100 == 0)
        bz_Console_Printf("GT Received %d with %d duplicates\n", gCmd.received, gCmd.duplicates);
}

void bzNm_GuaranteeTestDelivered(const bzNmNotice *notice)
{
    bz_Console_Printf("GT Done %d\n", static_cast<int32_t>(Number(notice)));
    ++gCmd.done;
    // Each delivery refills one in-flight slot until 800 sends have succeeded. A send that fails
    // here is neither reported nor retried.
    if (gCmd.kind != 0 && gCmd.sent < BZ_NM_GUARANTEE_TARGET)
        SendGuaranteeTest(gCmd.sent);
}

// A failure counts but sends no replacement, so each failure leaves one fewer send in flight.
void bzNm_GuaranteeTestFailed(const bzNmNotice *notice)
{
    bz_Console_Printf("GT Failed %d\n", static_cast<int32_t>(Number(notice)));
    ++gCmd.failed;
}
