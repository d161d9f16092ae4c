// The motorcade's paths read from files written into a temporary DATA: node indices with gaps,
// adjacency and flags, "max" names, offset copies (end perpendiculars, corner bisectors on
// either side, the near-perpendicular corner), positions and headings along the chain, bad
// entries reported and left out, closed loops, sharing of path records by the level script,
// and a fuzz whose every adjacency entry names a node.
#include "core/Error.h"
#include "game/script/ScriptPaths.h"
#include "game/script/Scripting.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace
{
std::string Node(int index, float x, float y, float z, const char *value = nullptr)
{
    std::string s = "[AINODE]\n<index>\n" + std::to_string(index) + "\n<pos>\n" +
                    std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    if (value)
        s += std::string("<value>\n") + value + "\n";
    return s;
}

std::string Link(int a, int b, int type = 0, const char *value = nullptr)
{
    std::string s = "[AILINK]\n<nodes>\n" + std::to_string(a) + "\n" + std::to_string(b) +
                    "\n<type>\n" + std::to_string(type) + "\n";
    if (value)
        s += std::string("<value>\n") + value + "\n";
    return s;
}

class ScriptPathTest : public ::testing::Test
{
protected:
    void TearDown() override { FreeAll(); }
    void FreeAll()
    {
        for (ScriptPath *p = script_.paths; p;)
        {
            ScriptPath *next = p->next;
            Scripting_FreePath(p);
            p = next;
        }
        script_.paths = nullptr;
    }
    void Write(const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/" + name + ".TXT", text);
    }
    ScriptPath *Load(const std::string &text, float offset = 0.0f)
    {
        FreeAll();
        Write("Road", text);
        return Scripting_FindPath(&script_, "Road", "Dealey", offset);
    }
    static std::vector<int> Neighbours(const ScriptPath *p, int node)
    {
        std::vector<int> out;
        for (int i = 0; i < p->nodes[node].neighbourCount; ++i)
            out.push_back(p->adjacency[p->nodes[node].firstAdjacency + i]);
        return out;
    }

    ScopedTempDir dir_;
    LevelScript script_{};
};

TEST_F(ScriptPathTest, NodesWithGapsLinksAndFlags)
{
    KeepAlive keep;
    const uint32_t before = bz_Error_ReportCount();
    // Nodes 0, 2 and 5 (out of order); 1, 3 and 4 are missing.
    ScriptPath *p = Load(Node(5, 1, 2, 3) + Node(0, 0, 0, 10, "start") + Node(2, 4, 0, 0) +
                         Link(0, 2, 0x02) + Link(2, 5, 0x10, "max Dealey") + Link(5, 0, 0x01));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), before) << bz_Error_LastReportText();
    EXPECT_EQ(p->nodeCount, 6);
    EXPECT_EQ(p->adjacencyCount, 6);
    EXPECT_FLOAT_EQ(p->offset, 0.0f);
    for (int missing : {1, 3, 4})
    {
        EXPECT_EQ(p->nodes[missing].neighbourCount, 0);
        EXPECT_EQ(p->nodes[missing].position.x, 0.0f);
        EXPECT_EQ(p->nodes[missing].position.y, 0.0f);
        EXPECT_EQ(p->nodes[missing].position.z, 0.0f);
        EXPECT_EQ(p->nodes[missing].flags, 0);
    }
    EXPECT_FLOAT_EQ(p->nodes[5].position.y, 2.0f);
    EXPECT_FLOAT_EQ(p->nodes[0].position.z, 10.0f);
    // Links in file order at each end.
    EXPECT_EQ(Neighbours(p, 0), (std::vector<int>{2, 5}));
    EXPECT_EQ(Neighbours(p, 2), (std::vector<int>{0, 5}));
    EXPECT_EQ(Neighbours(p, 5), (std::vector<int>{2, 0}));
    // Types go to the first node of their link; "max" flags and names both ends.
    EXPECT_EQ(p->nodes[0].flags, 0x02);
    EXPECT_EQ(p->nodes[2].flags, 0x10 | 0x80);
    EXPECT_EQ(p->nodes[5].flags, 0x01 | 0x80);
    EXPECT_STREQ(p->nodes[0].name, "start");
    EXPECT_STREQ(p->nodes[2].name, "Dealey");
    EXPECT_STREQ(p->nodes[5].name, "Dealey");
    EXPECT_EQ(Scripting_PathStartNode(p), 0);
}

// The word "max" is matched as written: a link whose value begins "MAX" or "Max" neither flags
// nor names its ends, while the keys themselves may be in any case.
TEST_F(ScriptPathTest, MaxIsMatchedAsWritten)
{
    ScriptPath *p = Load(Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, 10, 0, 10) +
                         Node(3, 20, 0, 10) + Link(0, 1, 0, "MAX Elm") + Link(1, 2, 0, "Max Elm") +
                         "[AILINK]\n<NODES>\n2\n3\n<VALUE>\nmax Houston\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nodes[0].flags, 0);
    EXPECT_STREQ(p->nodes[0].name, "start");
    EXPECT_EQ(p->nodes[1].flags, 0);
    EXPECT_STREQ(p->nodes[1].name, "");
    EXPECT_EQ(p->nodes[2].flags, 0x80);
    EXPECT_STREQ(p->nodes[2].name, "Houston");
    EXPECT_EQ(p->nodes[3].flags, 0x80);
    EXPECT_STREQ(p->nodes[3].name, "Houston");
}

// Keys are found as the engine's text reader finds them from the start of their section: a value
// may follow its key on the same line or after a comment, a key inside a curly-bracket block of
// the section is passed over, and a key after the section's block end is not the section's.
TEST_F(ScriptPathTest, KeysAreFoundAsTheTextReaderFindsThem)
{
    const uint32_t before = bz_Error_ReportCount();
    ScriptPath *p = Load("[AINODE]\n{\n<index>\n7\n<value>\nHidden\n}\n<Index> 1\n"
                         "<pos>  // the kerb\n3 4 5\n<value>\nstart  // first\n"
                         "[AINODE]\n<index>\n0\n<pos>\n0 0 0\n"
                         "[AILINK]\n<nodes> 1\n0\n<type>\n2\n}\n<value>\nmax Elm\n");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), before) << bz_Error_LastReportText();
    EXPECT_EQ(p->nodeCount, 2);
    EXPECT_FLOAT_EQ(p->nodes[1].position.x, 3.0f);
    EXPECT_FLOAT_EQ(p->nodes[1].position.z, 5.0f);
    EXPECT_STREQ(p->nodes[1].name, "start");
    EXPECT_EQ(Scripting_PathStartNode(p), 1);
    EXPECT_EQ(Neighbours(p, 1), (std::vector<int>{0}));
    EXPECT_EQ(p->nodes[1].flags, 0x02);
    EXPECT_EQ(p->nodes[0].flags, 0);
}

// The sections are read in file order: a node read after a "max" link that touches it takes its
// own "value" line as its name, a node read before it takes the link's second word; a node
// without a "value" line keeps the link's word.
TEST_F(ScriptPathTest, SectionsAreReadInFileOrder)
{
    ScriptPath *p = Load(Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10, "Houston") + Link(0, 1) +
                         Link(1, 2, 0, "max Elm") + Link(2, 3, 0, "max Main") +
                         Node(2, 10, 0, 10, "Corner") + Node(3, 20, 0, 10));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->nodes[0].name, "start");
    EXPECT_STREQ(p->nodes[1].name, "Elm");
    EXPECT_STREQ(p->nodes[2].name, "Corner");
    EXPECT_STREQ(p->nodes[3].name, "Main");
    EXPECT_EQ(p->nodes[2].flags, 0x80);
    EXPECT_FLOAT_EQ(p->nodes[2].position.x, 10.0f);
    EXPECT_EQ(Neighbours(p, 2), (std::vector<int>{1, 3}));
}

// A path named with an extension is opened as written; a bare name gets ".TXT".
TEST_F(ScriptPathTest, ANameWithAnExtensionIsOpenedAsWritten)
{
    std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
    WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Elm.PTH",
                   Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Link(0, 1));
    ScriptPath *p = Scripting_FindPath(&script_, "Elm.PTH", "Dealey", 0.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->nodeCount, 2);
    EXPECT_STREQ(p->name, "Elm.PTH");
    // Not looked up as "Elm.PTH.TXT", nor the bare name with an extension added.
    WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Main.PTH.TXT", Node(0, 0, 0, 0, "start"));
    EXPECT_EQ(Scripting_FindPath(&script_, "Main.PTH", "Dealey", 0.0f), nullptr);
    EXPECT_EQ(Scripting_FindPath(&script_, "Elm", "Dealey", 0.0f), nullptr);
}

TEST_F(ScriptPathTest, PositionAndHeadingAlongTheChain)
{
    // start (0,0,0) -> (0,0,10) -> (10,0,10): headings 90 then 0 degrees.
    ScriptPath *p = Load(Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, 10, 0, 10) +
                         Link(0, 1) + Link(1, 2));
    ASSERT_NE(p, nullptr);
    struct Case
    {
        float distance;
        bzV3 position;
        float heading;
    } cases[] = {
        {0.0f, {0, 0, 0}, 90.0f},  {4.0f, {0, 0, 4}, 90.0f},   {10.0f, {0, 0, 10}, 90.0f},
        {13.0f, {3, 0, 10}, 0.0f}, {20.0f, {10, 0, 10}, 0.0f},
    };
    for (const Case &c : cases)
    {
        bzV3 at{};
        float heading = -1.0f;
        ASSERT_EQ(Scripting_GetPathPosition(p, c.distance, &at, &heading), 1);
        EXPECT_NEAR(at.x, c.position.x, 1e-4f) << c.distance;
        EXPECT_NEAR(at.z, c.position.z, 1e-4f) << c.distance;
        EXPECT_NEAR(heading, c.heading, 0.01f) << c.distance;
    }
    // A climbing segment counts its 3-D length: 3-4-5 triangle.
    p = Load(Node(0, 0, 0, 0, "start") + Node(1, 0, 3, 4) + Link(1, 0));
    bzV3 at{};
    float heading = 0.0f;
    ASSERT_EQ(Scripting_GetPathPosition(p, 2.5f, &at, &heading), 1);
    EXPECT_NEAR(at.y, 1.5f, 1e-5f);
    EXPECT_NEAR(at.z, 2.0f, 1e-5f);
    EXPECT_NEAR(heading, 90.0f, 0.01f);
    // Heading is atan2(dz, dx) in degrees: a segment along -x and -z is -135.
    p = Load(Node(0, 0, 0, 0, "start") + Node(1, -1, 0, -1) + Link(0, 1));
    ASSERT_EQ(Scripting_GetPathPosition(p, 1.0f, &at, &heading), 1);
    EXPECT_NEAR(heading, -135.0f, 0.01f);
}

TEST_F(ScriptPathTest, NoStartNodeIsReportedAndLeavesTheOutputs)
{
    KeepAlive keep;
    ScriptPath *p = Load(Node(0, 0, 0, 0) + Node(1, 0, 0, 10) + Link(0, 1));
    ASSERT_NE(p, nullptr);
    bzV3 at{7, 8, 9};
    float heading = 33.0f;
    const uint32_t before = bz_Error_ReportCount();
    EXPECT_EQ(Scripting_GetPathPosition(p, 5.0f, &at, &heading), 0);
    EXPECT_GT(bz_Error_ReportCount(), before);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "No 'Start' node on path");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Path = Road"), std::string::npos);
    EXPECT_EQ(at.x, 7.0f);
    EXPECT_EQ(at.z, 9.0f);
    EXPECT_EQ(heading, 33.0f);
    // No offset copy either.
    EXPECT_EQ(Scripting_MakeOffsetPath(&script_, p, 3.0f), nullptr);
    EXPECT_EQ(Scripting_FindPath(&script_, "Road", "Dealey", 3.0f), nullptr);
}

TEST_F(ScriptPathTest, OffsetCopiesMoveTheChainSideways)
{
    // An L: (0,0,0) start -> (0,0,10) -> (10,0,10). Offset 2 to the right-hand perpendicular
    // (-dz, 0, dx): the first segment runs along +z, so its side is -x; the last runs along +x,
    // so its side is +z. The corner of 90 degrees takes the outgoing perpendicular (+z).
    const std::string l = Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, 10, 0, 10) +
                          Link(0, 1) + Link(1, 2);
    ScriptPath *p = Load(l, 2.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->offset, 2.0f);
    EXPECT_NEAR(p->nodes[0].position.x, -2.0f, 1e-5f);
    EXPECT_NEAR(p->nodes[0].position.z, 0.0f, 1e-5f);
    EXPECT_NEAR(p->nodes[1].position.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p->nodes[1].position.z, 12.0f, 1e-5f);
    EXPECT_NEAR(p->nodes[2].position.x, 10.0f, 1e-5f);
    EXPECT_NEAR(p->nodes[2].position.z, 12.0f, 1e-5f);
    // The copy keeps the names and adjacency; the original stays and is listed too.
    EXPECT_STREQ(p->nodes[0].name, "start");
    EXPECT_EQ(Neighbours(p, 1), (std::vector<int>{0, 2}));
    ScriptPath *plain = Scripting_FindPath(&script_, "Road", "Dealey", 0.0f);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, p);
    EXPECT_FLOAT_EQ(plain->nodes[1].position.z, 10.0f);

    // Corners of 45 degrees either way: the bisector, on the same side as the perpendiculars,
    // so along the sum of the two segments' perpendiculars (-1, 0, 0) and (-r, 0, +-r).
    const float r = std::sqrt(0.5f);
    struct Case
    {
        float endX; // the third node at (endX, 0, 20): a turn to +x or -x
        bzV3 side;  // the unit sideways direction at the corner node (0, 0, 10)
    } cases[] = {
        {10.0f, {-(1.0f + r), 0, r}},
        {-10.0f, {-(1.0f + r), 0, -r}},
    };
    for (const Case &c : cases)
    {
        FreeAll();
        Write("Bend", Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, c.endX, 0, 20) +
                          Link(0, 1) + Link(1, 2));
        ScriptPath *bend = Scripting_FindPath(&script_, "Bend", "Dealey", 1.0f);
        ASSERT_NE(bend, nullptr);
        const float length = std::sqrt(c.side.x * c.side.x + c.side.z * c.side.z);
        EXPECT_NEAR(bend->nodes[1].position.x, c.side.x / length, 1e-4f) << c.endX;
        EXPECT_NEAR(bend->nodes[1].position.z, 10.0f + c.side.z / length, 1e-4f) << c.endX;
        // The bisector lies between the two segments' perpendiculars: on the -x side.
        EXPECT_LT(bend->nodes[1].position.x, 0.0f);
    }

    // A straight run: every node moves by the plain perpendicular.
    p = Load(Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, 0, 0, 20) + Link(0, 1) +
                 Link(1, 2),
             -3.0f);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(p->nodes[i].position.x, 3.0f, 1e-5f) << i;
        EXPECT_NEAR(p->nodes[i].position.z, 10.0f * static_cast<float>(i), 1e-5f) << i;
    }
}

TEST_F(ScriptPathTest, LevelScriptSharesPathRecords)
{
    KeepAlive keep;
    Write("Elm", Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 100) + Link(0, 1));
    const std::string text = "[ACTION]\n<NAME>\nA\n<PATH>\nElm\n"
                             "[ACTION]\n<NAME>\nB\n<PATH>\nelm\n"
                             "[ACTION]\n<NAME>\nC\n<OFFSET_PATH>\n6\nElm\n"
                             "[ACTION]\n<NAME>\nD\n<OFFSET_PATH>\n6\nElm\n"
                             "[ACTION]\n<NAME>\nE\n<OFFSET_PATH>\n-2\nElm\n"
                             "[ACTION]\n<NAME>\nF\n<PATH>\nNowhere\n"
                             "[ACTION]\n<NAME>\nG\n<OFFSET_PATH>\n1\nNowhere\n";
    std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
    WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT", text);
    const uint32_t before = bz_Error_ReportCount();
    LevelScript *s = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), before + 2);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't find path");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Action = G; Path = Nowhere"),
              std::string::npos);
    ScriptAction *a[7] = {};
    for (ScriptAction *x = s->actions; x; x = x->next)
        a[x->name[0] - 'A'] = x;
    ASSERT_NE(a[0]->path, nullptr);
    EXPECT_EQ(a[0]->path, a[1]->path);
    ASSERT_NE(a[2]->path, nullptr);
    EXPECT_EQ(a[2]->path, a[3]->path);
    EXPECT_NE(a[2]->path, a[0]->path);
    EXPECT_FLOAT_EQ(a[2]->path->offset, 6.0f);
    ASSERT_NE(a[4]->path, nullptr);
    EXPECT_FLOAT_EQ(a[4]->path->offset, -2.0f);
    EXPECT_EQ(a[5]->path, nullptr);
    EXPECT_EQ(a[6]->path, nullptr);
    int count = 0;
    for (ScriptPath *p = s->paths; p; p = p->next)
        ++count;
    EXPECT_EQ(count, 3); // the plain path and one copy per offset
    // An offset asked first still gives the offset copy.
    WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT",
                   "[ACTION]\n<NAME>\nC\n<OFFSET_PATH>\n6\nElm\n");
    Scripting_FreeLevelScript(s);
    s = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
    ASSERT_NE(s->actions->path, nullptr);
    EXPECT_FLOAT_EQ(s->actions->path->offset, 6.0f);
    EXPECT_FLOAT_EQ(s->actions->path->nodes[0].position.x, -6.0f);
    Scripting_FreeLevelScript(s);
}

TEST_F(ScriptPathTest, BadEntriesAreReportedAndLeftOut)
{
    KeepAlive keep;
    struct Case
    {
        std::string text;
        int nodeCount;
        int adjacencyCount;
    } cases[] = {
        {Node(-1, 1, 1, 1) + Node(0, 0, 0, 0, "start"), 1, 0},
        {Node(0, 0, 0, 0) + Node(1, 0, 0, 1) + Link(0, 7), 2, 0},
        {Node(0, 0, 0, 0) + Node(1, 0, 0, 1) + Link(-1, 1), 2, 0},
        {Node(0, 0, 0, 0) + Node(70000, 0, 0, 1), 1, 0},
        {Node(0, 0, 0, 0) + "[AILINK]\n<nodes>\n0\n", 1, 0},
    };
    for (const Case &c : cases)
    {
        const uint32_t before = bz_Error_ReportCount();
        ScriptPath *p = Load(c.text);
        ASSERT_NE(p, nullptr) << c.text;
        EXPECT_GT(bz_Error_ReportCount(), before) << c.text;
        EXPECT_STREQ(bz_Error_LastReportCaption(), "Bad entry in path file") << c.text;
        EXPECT_EQ(p->nodeCount, c.nodeCount) << c.text;
        EXPECT_EQ(p->adjacencyCount, c.adjacencyCount) << c.text;
    }
    // The 256th link at one node is refused; the first 255 stay.
    std::string hub = Node(0, 0, 0, 0, "start");
    for (int i = 1; i <= 256; ++i)
        hub += Node(i, static_cast<float>(i), 0, 0) + Link(0, i);
    const uint32_t before = bz_Error_ReportCount();
    ScriptPath *p = Load(hub);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), before + 1);
    EXPECT_EQ(p->nodes[0].neighbourCount, 255);
    EXPECT_EQ(p->nodes[256].neighbourCount, 0);
    EXPECT_EQ(p->adjacencyCount, 510);
    // A path with no links: its start has no position but itself.
    p = Load(Node(0, 5, 0, 5, "start"));
    bzV3 at{};
    float heading = 12.0f;
    ASSERT_EQ(Scripting_GetPathPosition(p, 30.0f, &at, &heading), 1);
    EXPECT_FLOAT_EQ(at.x, 5.0f);
    EXPECT_FLOAT_EQ(heading, 12.0f);
}

TEST_F(ScriptPathTest, ClosedLoopsEnd)
{
    // A square loop back to its start, and a loop that closes on an inner node.
    const std::string square = Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, 10, 0, 10) +
                               Node(3, 10, 0, 0) + Link(0, 1) + Link(1, 2) + Link(2, 3) +
                               Link(3, 0);
    const std::string lasso = Node(0, 0, 0, 0, "start") + Node(1, 0, 0, 10) + Node(2, 10, 0, 10) +
                              Node(3, 10, 0, 20) + Link(0, 1) + Link(1, 2) + Link(2, 3) +
                              Link(3, 1);
    for (const std::string &text : {square, lasso})
    {
        ScriptPath *p = Load(text);
        ASSERT_NE(p, nullptr);
        bzV3 at{};
        float heading = 0.0f;
        // Far beyond the chain's length: the walk ends on its last segment.
        ASSERT_EQ(Scripting_GetPathPosition(p, 1000.0f, &at, &heading), 1);
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.z));
        ScriptPath *copy = Scripting_MakeOffsetPath(&script_, p, 1.0f);
        ASSERT_NE(copy, nullptr);
        // Every node moved once, by one metre.
        for (int i = 0; i < p->nodeCount; ++i)
        {
            const float dx = copy->nodes[i].position.x - p->nodes[i].position.x;
            const float dz = copy->nodes[i].position.z - p->nodes[i].position.z;
            EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 1.0f, 1e-4f) << i;
        }
    }
}

TEST_F(ScriptPathTest, FuzzEveryAdjacencyEntryNamesANode)
{
    KeepAlive keep;
    std::mt19937 random(1234);
    const char *const pieces[] = {"[AINODE]", "[AILINK]", "<index>", "<pos>", "<value>",
                                  "<nodes>",  "<type>",   "start",   "max",   "max Elm",
                                  "0",        "1",        "2",       "-1",    "7",
                                  "3 4 5",    "0x10",     "99",      "[X]",   "<>"};
    FuzzRounds rounds(2000, 60, 400);
    for (int round = 0; rounds.Next(); ++round)
    {
        std::string text;
        const int lines = static_cast<int>(random() % 60);
        for (int i = 0; i < lines; ++i)
            text += std::string(pieces[random() % std::size(pieces)]) + "\n";
        ScriptPath *p = Load(text, round % 3 == 0 ? 1.5f : 0.0f);
        if (!p)
            continue; // an offset asked of a path without "start"
        int entries = 0;
        for (int n = 0; n < p->nodeCount; ++n)
        {
            const ScriptPathNode &node = p->nodes[n];
            ASSERT_LE(node.firstAdjacency + node.neighbourCount, p->adjacencyCount) << text;
            entries += node.neighbourCount;
            for (int i = 0; i < node.neighbourCount; ++i)
                ASSERT_LT(p->adjacency[node.firstAdjacency + i], p->nodeCount) << text;
        }
        ASSERT_EQ(entries, p->adjacencyCount) << text;
        bzV3 at{};
        float heading = 0.0f;
        if (Scripting_PathStartNode(p) >= 0)
        {
            ASSERT_EQ(Scripting_GetPathPosition(p, 12.0f, &at, &heading), 1);
            EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(heading)) << text;
        }
    }
}
} // namespace
