#include "game/script/ScriptPaths.h"

#include "core/Error.h"
#include "core/Strings.h"
#include "game/common/DataPaths.h"
#include "game/common/TextLines.h"
#include "maths/Approx.h"
#include "text/Text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
constexpr float kDegreesPerRadian = 57.29578f;
// Adjacency entries are reached through a 16-bit first index.
constexpr int32_t kMaxAdjacency = 65535;

void Report(int32_t line, const char *caption, const char *detail, const char *name)
{
    bz_SetErrorOrigin("ScriptPaths", 0, line);
    bz_ReportError(caption, "%s = %s", detail, name);
}

void ReportBadEntry(int32_t line, const char *path, const char *entry)
{
    bz_SetErrorOrigin("ScriptPaths", 0, line);
    bz_ReportError("Bad entry in path file", "Path = %s; Entry = %s", path, entry);
}

// One section of the file, read through the engine's text reader: keys are looked up from the
// section's start (just after its heading line) as bz_Text_FindKey looks them up, stopping at the
// next section or block end and passing over curly-bracket blocks, and the reader is left on the
// key's first value, which may stand on the key's own line.
struct Section
{
    bzTextReader *reader;
    int32_t start;

    // bz_Text_FindKey matches the key's bytes as written, while the keys of the game's files are
    // matched without regard to case ("<NODES>" is "<nodes>"): the section's keys are walked
    // with the same reader and each is compared case-blind.
    bool FindKey(const char *name) const
    {
        bz_Text_SetPos(reader, start);
        const int32_t length = static_cast<int32_t>(std::strlen(name));
        while (bz_Script_NextKey(reader))
        {
            const int32_t at = bz_Text_GetPos(reader);
            int32_t k = 0;
            while (k < length && std::tolower(bz_Text_GetChar(reader, k + 1)) ==
                                     std::tolower(static_cast<unsigned char>(name[k])))
                ++k;
            if (k == length && bz_Text_GetChar(reader, length + 1) == '>')
            {
                bz_Text_SetPos(reader, at + length + 2);
                bz_Text_SkipSpace(reader, 1);
                return true;
            }
            bz_Text_SetPos(reader, at + 1);
        }
        return false;
    }
    // The value line index (0 the first) after the key "<name>", its trailing blanks cut, or
    // false when the key is missing or the line is none (a key, heading or block end).
    bool Value(const char *name, int32_t index, char *out, size_t size) const
    {
        if (!FindKey(name))
            return false;
        const char *line = nullptr;
        for (int32_t i = 0; i <= index; ++i)
            if (!(line = bz_Script_ReadValueLine(reader)))
                return false;
        size_t n = std::strlen(line);
        while (n && std::isspace(static_cast<unsigned char>(line[n - 1])))
            --n;
        n = std::min(n, size - 1);
        std::memcpy(out, line, n);
        out[n] = 0;
        return true;
    }
    // "%i" (index) or "%d" of the value line; false when the key or number is missing.
    bool Int(const char *name, int32_t index, const char *format, int32_t *out) const
    {
        char line[GAME_LINE_SIZE];
        int value = 0;
        if (!Value(name, index, line, sizeof line) || std::sscanf(line, format, &value) != 1)
            return false;
        *out = value;
        return true;
    }
};

// Calls f(heading, section) for each section of the reader in file order; with a name, only for
// the sections of that name (case-blind).
template <typename F> void ForSections(bzTextReader *reader, const char *name, F &&f)
{
    char heading[BZ_TEXT_LINE_SIZE];
    bz_Text_SeekStart(reader);
    while (bz_Text_NextSectionName(reader, heading))
    {
        const Section section{reader, bz_Text_GetPos(reader)};
        if (!name || TextLines_Is(heading, '[', name))
            f(heading, section);
        bz_Text_SetPos(reader, section.start);
    }
}

struct Link
{
    int32_t a, b, type;
};

// The chain from "start", each node once.
std::vector<int32_t> Chain(const ScriptPath *path, int32_t start)
{
    std::vector<int32_t> chain;
    std::vector<uint8_t> seen(static_cast<size_t>(path->nodeCount), 0);
    int32_t previous = -1;
    for (int32_t node = start; node >= 0 && !seen[static_cast<size_t>(node)];)
    {
        seen[static_cast<size_t>(node)] = 1;
        chain.push_back(node);
        const int32_t next = Scripting_ChainNext(path, node, previous);
        previous = node;
        node = next;
    }
    return chain;
}

bzV3 Sub(bzV3 a, bzV3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The x-z direction of v, normalised; (0, 0, 0) when it has no length there.
bzV3 Flat(bzV3 v)
{
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    return length > 0.0f ? bzV3{v.x / length, 0.0f, v.z / length} : bzV3{0.0f, 0.0f, 0.0f};
}

// The horizontal perpendicular of a segment: its cross product with the up axis, normalised.
bzV3 Perpendicular(bzV3 segment)
{
    return Flat({-segment.z, 0.0f, segment.x});
}

ScriptPath *NewPath(LevelScript *script, const char *name, float offset, int32_t nodeCount,
                    int32_t adjacencyCount)
{
    ScriptPath *path = new ScriptPath{};
    TextLines_Copy(path->name, name, SCRIPT_NAME_SIZE);
    path->offset = offset;
    path->nodeCount = nodeCount;
    path->adjacencyCount = adjacencyCount;
    path->nodes = new ScriptPathNode[static_cast<size_t>(nodeCount)]{};
    path->adjacency = new uint16_t[static_cast<size_t>(adjacencyCount)]{};
    if (script)
    {
        path->next = script->paths;
        script->paths = path;
    }
    return path;
}
} // namespace

int32_t Scripting_PathStartNode(const ScriptPath *path)
{
    for (int32_t i = 0; path && i < path->nodeCount; ++i)
        if (bz_StrCompareNoCase(path->nodes[i].name, "start") == 0)
            return i;
    return -1;
}

int32_t Scripting_ChainNext(const ScriptPath *path, int32_t node, int32_t previous)
{
    if (node < 0 || node >= path->nodeCount)
        return -1;
    const ScriptPathNode &n = path->nodes[node];
    if (n.neighbourCount == 0)
        return -1;
    const int32_t first = path->adjacency[n.firstAdjacency];
    if (first != previous)
        return first;
    return n.neighbourCount > 1 ? path->adjacency[n.firstAdjacency + 1] : -1;
}

ScriptPath *Scripting_LoadPath(bzTextReader *reader, LevelScript *script, const char *name)
{
    char entry[GAME_LINE_SIZE];

    // First pass: the node count.
    int32_t nodeCount = 0;
    ForSections(reader, "AINODE",
                [&](const char *, const Section &s)
                {
                    int32_t index = 0;
                    if (s.Int("index", 0, "%i", &index) && index >= 0 &&
                        index < SCRIPT_PATH_MAX_NODES && index + 1 > nodeCount)
                        nodeCount = index + 1;
                });

    // Second pass, over the sections in file order: a node's own "value" line names it unless a
    // later "max" link renames it, and a "max" link names the nodes read before it.
    std::vector<ScriptPathNode> nodes(static_cast<size_t>(nodeCount), ScriptPathNode{});
    std::vector<Link> links;
    int32_t adjacencyCount = 0;
    const auto readNode = [&](const Section &s)
    {
        int32_t index = -1;
        if (!s.Int("index", 0, "%i", &index) || index < 0 || index >= nodeCount)
        {
            char value[GAME_LINE_SIZE - 8] = "";
            s.Value("index", 0, value, sizeof value);
            std::snprintf(entry, sizeof entry, "index %s", value);
            ReportBadEntry(__LINE__, name, entry);
            return;
        }
        ScriptPathNode &node = nodes[static_cast<size_t>(index)];
        float p[3] = {};
        char line[GAME_LINE_SIZE];
        if (s.Value("pos", 0, line, sizeof line))
            TextLines_Floats(line, p, 3);
        node.position = {p[0], p[1], p[2]};
        if (s.Value("value", 0, line, sizeof line))
            TextLines_Copy(node.name, line, SCRIPT_NAME_SIZE);
    };
    const auto readLink = [&](const Section &s)
    {
        Link link{-1, -1, 0};
        const bool read = s.Int("nodes", 0, "%d", &link.a) && s.Int("nodes", 1, "%d", &link.b);
        s.Int("type", 0, "%d", &link.type);
        std::snprintf(entry, sizeof entry, "nodes %d %d", link.a, link.b);
        if (!read || link.a < 0 || link.a >= nodeCount || link.b < 0 || link.b >= nodeCount)
        {
            ReportBadEntry(__LINE__, name, entry);
            return;
        }
        ScriptPathNode &a = nodes[static_cast<size_t>(link.a)];
        ScriptPathNode &b = nodes[static_cast<size_t>(link.b)];
        const int32_t atA = a.neighbourCount + (link.a == link.b ? 2 : 1);
        if (atA > SCRIPT_NODE_MAX_LINKS || b.neighbourCount >= SCRIPT_NODE_MAX_LINKS ||
            adjacencyCount + 2 > kMaxAdjacency)
        {
            ReportBadEntry(__LINE__, name, entry);
            return;
        }
        ++a.neighbourCount;
        ++b.neighbourCount;
        adjacencyCount += 2;
        links.push_back(link);
        char value[GAME_LINE_SIZE];
        char word[2][SCRIPT_NAME_SIZE] = {};
        // The word "max" is matched as written: the section and key names of the file are
        // matched without regard to case, the values are not.
        if (s.Value("value", 0, value, sizeof value) &&
            std::sscanf(value, "%63s %63s", word[0], word[1]) >= 1 &&
            std::strcmp(word[0], "max") == 0)
        {
            a.flags |= SCRIPT_NODE_MAX;
            b.flags |= SCRIPT_NODE_MAX;
            TextLines_Copy(a.name, word[1], SCRIPT_NAME_SIZE);
            TextLines_Copy(b.name, word[1], SCRIPT_NAME_SIZE);
        }
    };
    ForSections(reader, nullptr,
                [&](const char *heading, const Section &s)
                {
                    if (TextLines_Is(heading, '[', "AINODE"))
                        readNode(s);
                    else if (TextLines_Is(heading, '[', "AILINK"))
                        readLink(s);
                });

    ScriptPath *path = NewPath(script, name, 0.0f, nodeCount, adjacencyCount);
    int32_t running = 0;
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        path->nodes[i] = nodes[static_cast<size_t>(i)];
        path->nodes[i].firstAdjacency = static_cast<uint16_t>(running);
        running += path->nodes[i].neighbourCount;
        path->nodes[i].neighbourCount = 0;
    }
    for (const Link &link : links)
    {
        ScriptPathNode &a = path->nodes[link.a];
        ScriptPathNode &b = path->nodes[link.b];
        path->adjacency[a.firstAdjacency + a.neighbourCount++] = static_cast<uint16_t>(link.b);
        path->adjacency[b.firstAdjacency + b.neighbourCount++] = static_cast<uint16_t>(link.a);
        a.flags |= static_cast<uint8_t>(link.type);
    }
    return path;
}

ScriptPath *Scripting_MakeOffsetPath(LevelScript *script, const ScriptPath *path, float offset)
{
    const int32_t start = Scripting_PathStartNode(path);
    if (start < 0)
        return nullptr;
    ScriptPath *copy = NewPath(nullptr, path->name, offset, path->nodeCount, path->adjacencyCount);
    std::memcpy(copy->nodes, path->nodes,
                sizeof(ScriptPathNode) * static_cast<size_t>(path->nodeCount));
    std::memcpy(copy->adjacency, path->adjacency,
                sizeof(uint16_t) * static_cast<size_t>(path->adjacencyCount));

    const std::vector<int32_t> chain = Chain(path, start);
    const size_t last = chain.size() - 1;
    for (size_t i = 0; i < chain.size() && last > 0; ++i)
    {
        const bzV3 at = path->nodes[chain[i]].position;
        bzV3 side;
        if (i == 0)
            side = Perpendicular(Sub(path->nodes[chain[1]].position, at));
        else if (i == last)
            side = Perpendicular(Sub(at, path->nodes[chain[i - 1]].position));
        else
        {
            const bzV3 in = Flat(Sub(at, path->nodes[chain[i - 1]].position));
            const bzV3 out = Flat(Sub(path->nodes[chain[i + 1]].position, at));
            const float cosine = in.x * out.x + in.z * out.z;
            // The bisector of the corner (towards the inside of the turn), put on the side of
            // the perpendiculars; a straight run has none and takes the perpendicular.
            const bzV3 bisector = Flat({out.x - in.x, 0.0f, out.z - in.z});
            const float turn = in.x * out.z - in.z * out.x;
            if (std::fabs(cosine) < 0.01f || cosine > 0.9999f ||
                (bisector.x == 0.0f && bisector.z == 0.0f))
                side = Perpendicular(out);
            else
                side = turn < 0.0f ? bzV3{-bisector.x, 0.0f, -bisector.z} : bisector;
        }
        bzV3 &p = copy->nodes[chain[i]].position;
        p.x += offset * side.x;
        p.z += offset * side.z;
    }
    copy->next = script ? script->paths : nullptr;
    if (script)
        script->paths = copy;
    return copy;
}

ScriptPath *Scripting_FindPath(LevelScript *script, const char *name, const char *level,
                               float offset)
{
    ScriptPath *plain = nullptr;
    for (ScriptPath *p = script->paths; p; p = p->next)
        if (bz_StrCompareNoCase(p->name, name) == 0)
        {
            if (p->offset == offset)
                return p;
            if (p->offset == 0.0f)
                plain = p;
        }
    if (!plain)
    {
        // A name with an extension is opened as written; ".TXT" is added to a bare name.
        bzTextReader *reader = Path_OpenDataSubTextFile("TRACKS\\LEVELS", level, name);
        if (!reader)
            return nullptr;
        plain = Scripting_LoadPath(reader, script, name);
        bz_Text_Close(reader);
        // The first action to ask for a side of the road gets that side too, not the road's
        // middle: the offset copy is made at once, as for every later action that asks.
        if (offset == 0.0f)
            return plain;
    }
    return Scripting_MakeOffsetPath(script, plain, offset);
}

int32_t Scripting_GetPathPosition(const ScriptPath *path, float distance, bzV3 *position,
                                  float *heading)
{
    const int32_t start = Scripting_PathStartNode(path);
    if (start < 0)
    {
        Report(__LINE__, "No 'Start' node on path", "Path", path ? path->name : "");
        return 0;
    }
    const std::vector<int32_t> chain = Chain(path, start);
    if (chain.size() < 2)
    {
        *position = path->nodes[start].position;
        return 1;
    }
    float sum = 0.0f;
    size_t i = 1;
    for (; i < chain.size(); ++i)
    {
        const bzV3 d = Sub(path->nodes[chain[i]].position, path->nodes[chain[i - 1]].position);
        sum += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        if (sum >= distance)
            break;
    }
    if (i == chain.size())
        --i;
    const bzV3 from = path->nodes[chain[i - 1]].position;
    const bzV3 to = path->nodes[chain[i]].position;
    const bzV3 d = Sub(to, from);
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float back = length > 0.0f ? (sum - distance) / length : 0.0f;
    *position = {to.x - back * d.x, to.y - back * d.y, to.z - back * d.z};
    *heading = bz_ATan2(d.z, d.x) * kDegreesPerRadian;
    return 1;
}

void Scripting_FreePath(ScriptPath *path)
{
    if (!path)
        return;
    delete[] path->nodes;
    delete[] path->adjacency;
    delete path;
}
