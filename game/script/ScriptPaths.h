// The motorcade's paths: graphs of AI nodes joined by links, read from path files beside the
// level script, shared by every action that names the same path and lateral offset. A path is
// driven as a chain from its node named "start": at each node the next node is its first
// neighbour, or its second when the first is the node it came from. Offset copies move every
// node of that chain sideways; a position along the path is measured along the chain.
//
// Path file sections: "[AINODE]" with "<index>" (one integer), "<pos>" (x, y up, z) and
// "<value>" (the node's name); "[AILINK]" with "<nodes>" (two lines, one node index each),
// "<type>" (ORed into the flags of the link's first node) and "<value>" ("max NAME" flags both
// ends 0x80 and names them NAME). Keys are found from the start of their section by the
// engine's text reader (past curly-bracket blocks, up to a block end), case-blind.
#pragma once

#include "game/script/Scripting.h"
#include "maths/Types.h"

#include <cstdint>

struct bzTextReader;

enum : uint8_t
{
    SCRIPT_NODE_SLOW = 0x02, // the link out of this node is driven at 0.7 of the speed
    SCRIPT_NODE_MAX = 0x80,  // a "max" link ends here
};

// The most links that may meet at one node.
constexpr int32_t SCRIPT_NODE_MAX_LINKS = 255;
// Adjacency entries are 16-bit node indices: node indices run below this.
constexpr int32_t SCRIPT_PATH_MAX_NODES = 65536;

struct ScriptPathNode
{
    bzV3 position;
    uint16_t firstAdjacency; // the node's first entry of the adjacency array
    uint8_t neighbourCount;
    uint8_t flags; // SCRIPT_NODE_*, ORed with the types of the links that start here
    char name[SCRIPT_NAME_SIZE];
};

struct ScriptPath
{
    char name[SCRIPT_NAME_SIZE];
    float offset; // lateral offset in metres, 0 for the path as loaded
    ScriptPathNode *nodes;
    uint16_t *adjacency; // two entries per link, one at each end
    int32_t nodeCount;   // one more than the highest node index read
    int32_t adjacencyCount;
    ScriptPath *next;
};

// The path called name with exactly that offset: one already loaded; else an offset copy of
// the loaded path with offset 0; else DATA\TRACKS\LEVELS\level\name.TXT is loaded (and copied
// when an offset is asked). Null when the file is missing.
ScriptPath *Scripting_FindPath(LevelScript *script, const char *name, const char *level,
                               float offset);
// Builds a path from the reader's file and puts it first in the script's list. Every bad entry
// (an index out of range, a link to a node that is not there, a node with too many links) is
// reported as "Bad entry in path file" and left out.
ScriptPath *Scripting_LoadPath(bzTextReader *reader, LevelScript *script, const char *name);
// A copy of the path whose chain from "start" is moved sideways by offset metres (positive to
// the right-hand perpendicular of the way along the chain), put first in the script's list.
// Null when the path has no "start" node.
ScriptPath *Scripting_MakeOffsetPath(LevelScript *script, const ScriptPath *path, float offset);
// The point distance metres along the chain from "start" and the heading of its segment
// (degrees, atan2 of the z and x differences). Without a "start" node it reports "No 'Start'
// node on path", leaves the outputs and returns 0; else 1.
int32_t Scripting_GetPathPosition(const ScriptPath *path, float distance, bzV3 *position,
                                  float *heading);
// The index of the node named "start" (case-blind), or -1.
int32_t Scripting_PathStartNode(const ScriptPath *path);
// The node after node when coming from previous (-1 at the start): its first neighbour, or
// the second when the first is previous; -1 when there is none.
int32_t Scripting_ChainNext(const ScriptPath *path, int32_t node, int32_t previous);
void Scripting_FreePath(ScriptPath *path);
