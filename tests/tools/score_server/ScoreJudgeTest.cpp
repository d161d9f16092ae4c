// The judging rules, rule by rule, against the test reference (ScoreServerFixture.h), and the
// reference file's reader with its refusals.
#include "ScoreJudge.h"
#include "ScoreServerFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
JudgeReference TestReference()
{
    JudgeReference ref;
    std::string error;
    // EXPECT_TRUE only records a failed parse, so the reference is still returned and each case
    // then fails on its values rather than the whole test stopping here.
    EXPECT_TRUE(Judge_ParseReference(kTestReference, "test", &ref, &error)) << error;
    return ref;
}

// A run that matches the reference exactly: every state right, both shots on time with their
// paths in the right bones at the right points.
ScoreResult PerfectRun()
{
    ScoreResult r = {};
    // The four casualty states are copied in slot order 0 to 3.
    const uint32_t states[4] = {2, 0, 1, 3};
    std::memcpy(r.casualtyState, states, sizeof states);
    r.shotsFired = 2;
    ScoreShot &a = r.shots[0];
    a.fireClock = 226.0f;
    a.used = 2;
    a.entries[0] = {};
    a.entries[0].kind = 0;
    a.entries[0].slot = 0;
    a.entries[0].boneCount = 1;
    std::strcpy(a.entries[0].boneNames[0], "Neck");
    a.entries[0].hitInBone[0] = bzV3{{{0.0f, 0.5f, 0.0f}}};
    a.entries[1].kind = 2;
    a.entries[1].slot = 0;
    a.entries[1].boneCount = 1;
    std::strcpy(a.entries[1].boneNames[0], "Neck");
    a.entries[1].hitInBone[0] = bzV3{{{0.0f, -0.5f, 0.0f}}};
    ScoreShot &b = r.shots[1];
    b.fireClock = 240.0f;
    b.used = 1;
    b.entries[0].kind = 4;
    b.entries[0].slot = -1;
    b.entries[0].boneCount = 1;
    std::strcpy(b.entries[0].boneNames[0], "Body");
    return r;
}

// The defaults are what PerfectRun judges to, and each case's expect lambda changes only what its
// rule moves. shot0 is 300 timing + 600 points + 200 accuracy + 100 for the second entry = 1200,
// and rating is 2000 + 1200 + 190 − 0 = 3390.
struct Expected
{
    int32_t casualtyScore = 2000;
    int32_t timing0 = 300;
    int32_t correct0 = 1;
    int32_t points0 = 600;
    int32_t accuracy0 = 200;
    int32_t shot0 = 1200;
    int32_t shot1 = 190;
    int32_t penalty = 0;
    int32_t rating = 3390;
};
} // namespace

TEST(ScoreJudgeTest, EachRuleScoresAsWrittenDown)
{
    const JudgeReference ref = TestReference();
    struct Case
    {
        const char *rule;
        std::function<void(ScoreResult &)> change;
        std::function<void(Expected &)> expect;
    };
    // Only y of the first entry's first bone point moves. From PerfectRun's 0.5, a y of 0.75 is
    // 0.25 off and 1.5 is 1.0 off.
    auto hitAt = [](float y)
    { return [y](ScoreResult &r) { r.shots[0].entries[0].hitInBone[0].y = y; }; };
    auto accuracy = [](int32_t a)
    {
        return [a](Expected &e)
        {
            e.accuracy0 = a;
            // The rest of shot 0 stays fixed: 300 timing + 600 points + 100 for the second entry =
            // 1000. For example, an accuracy of 175 gives a shot0 of 1175 and a rating of 3365.
            e.shot0 = 1000 + a;
            e.rating = 2000 + 1000 + a + 190;
        };
    };
    auto timing = [](float clock)
    { return [clock](ScoreResult &r) { r.shots[0].fireClock = clock; }; };
    // PerfectRun fires at 226, so 231 is 5 off and 218.5 is 7.5 off.
    auto timed = [](int32_t t)
    {
        return [t](Expected &e)
        {
            e.timing0 = t;
            // Here 900 is 600 points + 200 accuracy + 100 for the second entry. A timing of 210
            // gives a shot0 of 1110 and a rating of 2000 + 1110 + 190 = 3300.
            e.shot0 = 900 + t;
            e.rating = 2000 + 900 + t + 190;
        };
    };
    const Case cases[] = {
        {"a perfect run scores everything", [](ScoreResult &) {}, [](Expected &) {}},
        {"a casualty in the wrong state scores nothing for it",
         [](ScoreResult &r) { r.casualtyState[1] = 2; },
         [](Expected &e)
         {
             // Slot 1 is worth 500 here: 2000 − 500, and 3390 − 500 for the rating.
             e.casualtyScore = 1500;
             e.rating = 2890;
         }},
        {"timing within w0 scores whole", timing(228.0f), timed(300)},
        {"timing early within w0 too", timing(224.0f), timed(300)},
        {"timing 5 frames off: 300 x 7 / 10", timing(231.0f), timed(210)},
        {"timing 7.5 frames off: 300 x 4.5 / 10", timing(218.5f), timed(135)},
        {"timing at w1 scores nothing", timing(238.0f), timed(0)},
        {"a timing that is not a number scores nothing", timing(std::nanf("")), timed(0)},
        {"a hit 0.25 m off scores the whole bonus", hitAt(0.75f), accuracy(200)},
        {"0.375 m off: 200 x 0.875", hitAt(0.875f), accuracy(175)},
        {"0.5 m off: 200 x 0.75", hitAt(1.0f), accuracy(150)},
        {"1 m off: 200 x 0.25", hitAt(1.5f), accuracy(50)},
        {"at r1 no bonus", hitAt(1.75f), accuracy(0)},
        {"the bone name is compared without case",
         [](ScoreResult &r) { std::strcpy(r.shots[0].entries[0].boneNames[0], "nECK"); },
         [](Expected &) {}},
        {"the right target in the wrong bone: no points, no bonus",
         [](ScoreResult &r) { std::strcpy(r.shots[0].entries[0].boneNames[0], "Head"); },
         [](Expected &e)
         {
             e.points0 = 0;
             e.accuracy0 = 0;
             // Only shot 0's timing of 300 and the second entry's 100 remain, so the rating is
             // 2000 + 400 + 190 = 2590.
             e.shot0 = 400;
             e.rating = 2590;
         }},
        {"an entry without bones has no first bone",
         [](ScoreResult &r) { r.shots[0].entries[0].boneCount = 0; },
         [](Expected &e)
         {
             // With a boneCount of 0 the stored bone name is not looked at, so this scores like
             // the wrong-bone case.
             e.points0 = 0;
             e.accuracy0 = 0;
             e.shot0 = 400;
             e.rating = 2590;
         }},
        {"the wrong person is not the correct target",
         [](ScoreResult &r) { r.shots[0].entries[0].slot = 1; },
         [](Expected &e)
         {
             e.correct0 = 0;
             e.points0 = 0;
             e.accuracy0 = 0;
             e.shot0 = 400;
             e.rating = 2590;
         }},
        {"the wrong kind is not the correct target",
         [](ScoreResult &r) { r.shots[0].entries[0].kind = SCORE_HIT_CHARACTER_DOWN; },
         [](Expected &e)
         {
             e.correct0 = 0;
             e.points0 = 0;
             e.accuracy0 = 0;
             e.shot0 = 400;
             e.rating = 2590;
         }},
        {"five shots: two beyond the third cost 250 each", [](ScoreResult &r) { r.shotsFired = 5; },
         [](Expected &e)
         {
             // Shots beyond the third: 5 − 3 = 2, and 2 × 250 = 500, so the rating is 3390 − 500.
             e.penalty = 500;
             e.rating = 2890;
         }},
        {"the rating never falls below 0",
         [](ScoreResult &r)
         {
             r.casualtyState[0] = 0;
             r.casualtyState[1] = 1;
             r.casualtyState[2] = 0;
             r.casualtyState[3] = 0;
             r.shotsFired = 9999;
         },
         [](Expected &e)
         {
             e.casualtyScore = 0;
             // The shot points of 1200 + 190 remain, but 250 × (9999 − 3) far exceeds them, so the
             // sum goes negative and the rating is held at 0.
             e.penalty = 250 * 9996;
             e.rating = 0;
         }},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.rule);
        ScoreResult r = PerfectRun();
        // Points the run brings along are not trusted.
        r.rating = 123456;
        // A stale entry score must be overwritten, not added to: the perfect case still expects
        // 600.
        r.shots[0].entries[0].points = 999;
        // The rule's change is applied to the run before judging. The expectations start from the
        // defaults and are then adjusted.
        c.change(r);
        Expected e;
        c.expect(e);
        Judge_Score(ref, &r);
        EXPECT_EQ(r.casualtyScore, e.casualtyScore);
        // The possibles come from the reference alone, so every case checks them against the same
        // numbers, whatever the change did.
        EXPECT_EQ(r.casualtyScorePossible, 2000);
        EXPECT_EQ(r.casualtyPossible[0], 1000);
        EXPECT_EQ(r.casualtyPossible[3], 200);
        const ScoreShot &a = r.shots[0];
        EXPECT_EQ(a.timingPoints, e.timing0);
        EXPECT_EQ(a.timingPossible, 300);
        EXPECT_EQ(a.entries[0].correctTarget, e.correct0);
        EXPECT_EQ(a.entries[0].points, e.points0);
        EXPECT_EQ(a.entries[0].possible, 600);
        EXPECT_EQ(a.entries[0].accuracy, e.accuracy0);
        EXPECT_EQ(a.entries[0].accuracyPossible, 200);
        EXPECT_EQ(a.entries[1].points, 100);
        EXPECT_EQ(a.shotPoints, e.shot0);
        EXPECT_EQ(a.shotPossible, 1200);
        EXPECT_EQ(r.shots[1].shotPoints, e.shot1);
        EXPECT_EQ(r.shots[1].shotPossible, 190);
        EXPECT_EQ(r.penalty, e.penalty);
        EXPECT_EQ(r.rating, e.rating);
        EXPECT_EQ(r.ratingPossible, 3390);
    }
}

TEST(ScoreJudgeTest, EntriesAndShotsBeyondTheReferenceScoreNothingButPossiblesStay)
{
    const JudgeReference ref = TestReference();
    ScoreResult r = PerfectRun();
    r.shotsFired = 1; // the second shot was never fired: its block is not judged
    // A third entry goes beyond the reference's paths. Its preset correctTarget of 7 must be
    // cleared, not kept.
    r.shots[0].used = 3;
    r.shots[0].entries[2].kind = 3;
    r.shots[0].entries[2].correctTarget = 7;
    Judge_Score(ref, &r);
    EXPECT_EQ(r.shots[0].entries[2].correctTarget, 0);
    EXPECT_EQ(r.shots[0].entries[2].possible, 0);
    EXPECT_EQ(r.shots[1].shotPoints, 0);
    EXPECT_EQ(r.shots[1].shotPossible, 0);
    // Shot 1 is unfired and scores 0, and one shot draws no penalty: 2000 casualties + 1200 for
    // shot 0.
    EXPECT_EQ(r.rating, 2000 + 1200);
    // The possible rating still counts the unfired shot's 190.
    EXPECT_EQ(r.ratingPossible, 3390);
}

TEST(ScoreJudgeTest, AReferenceWithMissingOrBrokenPartsIsRefusedNamingTheLine)
{
    const std::string whole = kTestReference;
    // This cuts the reference from the first occurrence of from up to the first occurrence of to,
    // or to the end when to is empty.
    const auto without = [&](const std::string &from, const std::string &to)
    {
        const size_t a = whole.find(from);
        const size_t b = to.empty() ? whole.size() : whole.find(to);
        return whole.substr(0, a) + whole.substr(b);
    };
    const struct
    {
        std::string text;
        const char *message;
    } cases[] = {
        {without("[PENALTY]", ""), "ref.txt: line 17: the section [PENALTY] is missing"},
        {without("[CASUALTIES]", "[SHOT]"),
         "ref.txt: line 13: the section [CASUALTIES] is missing"},
        {"[CASUALTIES]\n0 2 1000\n1 0 5\n2 0 5\n[PENALTY]\n1\n", "ref.txt: line 5: the section "
                                                                 "[CASUALTIES] of line 1 has no "
                                                                 "line for slot 3"},
        {"[CASUALTIES]\n0 0 1\n1 0 1\n2 0 1\n3 0 1\n[PENALTY]\n1\n", "ref.txt: line 8: no section "
                                                                     "[SHOT]"},
        {"[CASUALTIES]\n0 0 1\n1 0 1\n2 0 1\n3 0 1\n[SHOT]\npath 0 0 Neck 0 0 0 1 1 0 1\n",
         "ref.txt: line 8: the section [SHOT] of line 6 has no timing line"},
        {"[CASUALTIES]\n0 0 1\n0 0 1\n", "ref.txt: line 3: a second line for slot 0"},
        {"[CASUALTIES]\n0 9 1\n", "ref.txt: line 2: a casualty is"},
        {"[SHOT]\ntiming 1 5 2 10\n", "ref.txt: line 2: the timing is"},
        {"[SHOT]\ntiming 1 0 2 10\npath 0 0 ABCDEFGHIJKLMNOPQRST 0 0 0 1 1 0 1\n",
         "ref.txt: line 3: a path is"},
        {"[SHOT]\ntiming 1 0 2 10\npath 0 0 Neck 0 0 nan 1 1 0 1\n", "ref.txt: line 3: a path is"},
        {"[SCORES]\n", "ref.txt: line 1: unknown section [SCORES]"},
        {"0 0 1\n", "ref.txt: line 1: a value outside any section"},
        {"[SHOT]\ntiming 1 0 2 1\n[SHOT]\ntiming 1 0 2 1\n[SHOT]\ntiming 1 0 2 1\n[SHOT]\n",
         "ref.txt: line 7: more than 3 sections [SHOT]"},
        {"[PENALTY]\n-5\n", "ref.txt: line 2: the penalty is one number"},
    };
    for (const auto &c : cases)
    {
        JudgeReference ref;
        std::string error;
        EXPECT_FALSE(Judge_ParseReference(c.text, "ref.txt", &ref, &error)) << c.text;
        // rfind at position 0 checks that the error begins with the message, so a case may give
        // only the opening words, as "a casualty is" does.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    }
}

// Bounded: random references written out read back the same, and random damage to a good
// file gives a reference or a message naming a line, never anything else.
TEST(ScoreJudgeTest, RandomReferencesRoundTripAndDamagedOnesAreRefusedByLine)
{
    // A fixed seed makes the 200 references the same on every run.
    std::mt19937 rng(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int run = 0; run < 200; ++run)
    {
        JudgeReference want = {};
        std::string text = "[CASUALTIES]\n";
        // Slots are written from 3 down to 0, so the reader must place each line by its slot
        // number, not by its order.
        for (int slot = 3; slot >= 0; --slot)
        {
            want.casualties[slot] = {static_cast<uint32_t>(pick(0, 3)), pick(0, JUDGE_MAX_POINTS)};
            text += std::to_string(slot) + " " + std::to_string(want.casualties[slot].state) + " " +
                    std::to_string(want.casualties[slot].points) + "\n";
        }
        want.shotCount = pick(1, 3);
        for (int s = 0; s < want.shotCount; ++s)
        {
            JudgeShot &shot = want.shots[s];
            // Values are kept on quarter, half, sixteenth and 1/32 steps, so %g prints them
            // exactly within its six digits and they read back to the same float bits.
            shot.clock = static_cast<float>(pick(0, 4000)) * 0.25f;
            shot.w0 = static_cast<float>(pick(0, 8)) * 0.5f;
            shot.w1 = shot.w0 + static_cast<float>(pick(0, 40)) * 0.5f;
            shot.points = pick(0, 1000);
            char line[200];
            std::snprintf(line, sizeof line, "[SHOT]\ntiming %g %g %g %d\n", shot.clock, shot.w0,
                          shot.w1, shot.points);
            text += line;
            shot.pathCount = pick(0, JUDGE_MAX_PATHS);
            for (int p = 0; p < shot.pathCount; ++p)
            {
                JudgePath &path = shot.paths[p];
                path.kind = pick(0, 5);
                path.slot = pick(-1, 5);
                // Bone names are 1 to 19 letters. The 20-letter name in the refusal test is just
                // past this range.
                std::string bone(static_cast<size_t>(pick(1, 19)), 'a');
                for (char &c : bone)
                    c = static_cast<char>('A' + pick(0, 25));
                // The terminator is copied too. The rest of the name array stays zero from want =
                // {}.
                std::memcpy(path.bone, bone.c_str(), bone.size() + 1);
                path.hit =
                    bzV3{{{pick(-64, 64) / 32.0f, pick(-64, 64) / 32.0f, pick(-64, 64) / 32.0f}}};
                path.points = pick(0, 5000);
                path.accuracy = pick(0, 5000);
                path.r0 = pick(0, 8) / 16.0f;
                path.r1 = path.r0 + pick(0, 8) / 16.0f;
                std::snprintf(line, sizeof line, "path %d %d %s %g %g %g %d %d %g %g\n", path.kind,
                              path.slot, path.bone, path.hit.x, path.hit.y, path.hit.z, path.points,
                              path.accuracy, path.r0, path.r1);
                text += line;
            }
        }
        want.penalty = pick(0, JUDGE_MAX_POINTS);
        text += "[PENALTY]\n" + std::to_string(want.penalty) + "\n";

        JudgeReference got;
        std::string error;
        ASSERT_TRUE(Judge_ParseReference(text, "r", &got, &error)) << error << "\n" << text;
        // The whole struct is compared, so unused shots and paths, zero in want, must also come
        // back zero from the parser.
        ASSERT_EQ(std::memcmp(&got, &want, sizeof want), 0) << text;

        std::string damaged = text;
        for (int k = pick(1, 4); k > 0; --k)
            damaged[static_cast<size_t>(pick(0, static_cast<int>(damaged.size()) - 1))] =
                "[]#\n 0x-.z"[pick(0, 10)];
        // A damaged file that still parses is not checked further. Only a refusal must name a
        // line, prefixed with the file name given.
        if (!Judge_ParseReference(damaged, "r", &got, &error))
        {
            ASSERT_EQ(error.rfind("r: line ", 0), 0u) << error;
        }
    }
}
