#include "console/Console.h"
#include "console/ConsoleCommands.h"
#include "console/ConsoleServices.h"
#include "console/Expr.h"
#include "core/Random.h"
#include "files/File.h"
#include "pc/PcSystem.h"
#include "pc/PcWindow.h"

#include "ClockVirtualCounter.h"
#include "ConsoleTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> gArgs;
int32_t RecordArgs(int32_t argc, char **argv)
{
    gArgs.assign(argv, argv + argc);
    return 0;
}

int32_t Nothing(int32_t, char **)
{
    return 0;
}

std::string gHooked;
void Hook(const char *format, va_list args)
{
    char buffer[256];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    gHooked += buffer;
}

const char kSep[] = "============================\n";

TEST_F(ConsoleTest, CommandsRunBeforeTheRepliesExceptTheFirst)
{
    bz_Console_AddKeyword(0, "close", 0);
    bz_Console_AddKeyword(0, "help", 0);
    bz_Console_AddResponse(0, "Who said $?");
    OpenConsole();
    // The first row is compared before the reply tables.
    EXPECT_EQ(Printed([] { EXPECT_EQ(bz_Console_ExecLine("Close"), 1); }), "");
    EXPECT_EQ(bz_Console_IsOpen(), 0);
    // Every other row comes after them.
    EXPECT_EQ(Printed([] { EXPECT_EQ(bz_Console_ExecLine("HeLP"), 1); }), "Who said HeLP?\n");

    // "*" with no keyword flagged for substitution puts in nothing, and does not hang.
    bz_Console_AddKeyword(1, "hello", 0);
    bz_Console_AddResponse(1, "[*] $");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("hello there"); }), "[] hello\n");
    bz_Console_AddKeyword(2, "hi", 1);
    bz_Console_AddResponse(2, "*!*");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("HI"); }), "hi!hi\n");
}

// "*" puts in a keyword of its set drawn at random over all the set's keywords, drawing again
// until the keyword drawn is flagged for substitution. The expected words are drawn here the
// same way from the same starting states of the engine's generator.
TEST_F(ConsoleTest, StarDrawsKeywordsAgainUntilAFlaggedOneComes)
{
    const char *keywords[] = {"ab", "cd", "ef", "gh", "ij"};
    const int32_t flagged[] = {0, 1, 0, 0, 1};
    for (int k = 0; k < 5; ++k)
        bz_Console_AddKeyword(1, keywords[k], flagged[k]);
    bz_Console_AddResponse(1, "*");
    const uint32_t saved = bz_RandomGetState();
    for (uint32_t start = 1; start <= 40; ++start)
    {
        bz_RandomSeed(start);
        bz_RandomInt(0, 0); // the response, the set's only one
        int32_t j;
        do
            j = bz_RandomInt(0, 4);
        while (!flagged[j]);
        const std::string expected = std::string(keywords[j]) + "\n";
        bz_RandomSeed(start);
        EXPECT_EQ(Printed([] { bz_Console_ExecLine("ab"); }), expected) << start;
    }
    bz_RandomPutState(saved);
}

// The engine's start registers the 31 built-in rows in the table's order, the console's own
// and the renderer's interleaved, each with its kind; the salad row closes them with its
// arguments split by mode 3. Registering them again starts the table afresh.
TEST_F(ConsoleTest, TheBuiltInRowsStandInTheTablesOrder)
{
    RegisterEngineConsoleRows();
    const int32_t engineRows = bz_Console_GetState()->commandCount;
    RegisterEngineConsoleRows();
    EXPECT_EQ(bz_Console_GetState()->commandCount, engineRows);
    struct Row
    {
        const char *name;
        int32_t kind;
    };
    const Row rows[31] = {
        {"Close", 2},         {"Help", 2},          {"Debug", 4},
        {"Pipe", 2},          {"List", 2},          {"Exec", 2},
        {"Build", 2},         {"bz_Dir", 3},        {"bz_ClampFPS", 3},
        {"bz_Video", 3},      {"bz_SetFOV", 3},     {"bz_SetYON", 3},
        {"bz_SetHither", 3},  {"bz_ShowFPS", 3},    {"bz_HideFPS", 3},
        {"bz_ShowAR", 3},     {"bz_HideAR", 3},     {"bz_Wireframe", 3},
        {"bz_DrawPoint", 3},  {"bz_NoTriStrip", 3}, {"bz_NoTriList", 3},
        {"bz_ModelDebug", 3}, {"bz_NoAlpha", 3},    {"bz_MungeFiles", 3},
        {"bz_SetAmbient", 3}, {"Version", 2},       {"bz_DeactivateWindow", 2},
        {"bz_FogColour", 3},  {"bz_FogColour", 3},  {"bz_Multitexture", 3},
        {"salad", 2},
    };
    const bzConsoleState *state = bz_Console_GetState();
    ASSERT_GE(state->commandCount, 31);
    for (int32_t i = 0; i < 31; ++i)
    {
        EXPECT_STREQ(state->commands[i].name, rows[i].name) << i + 1;
        EXPECT_EQ(state->commands[i].kind, rows[i].kind) << rows[i].name;
    }
    EXPECT_STREQ(state->commands[11].help,
                 "bz_SETYON <vp> <dist>\nSet the Far-Clip for a viewport");
    EXPECT_STREQ(state->commands[16].help,
                 "bz_HIDEAR\nTurns off action replay & timing diagnostics");
    EXPECT_EQ(state->commands[27].handler, state->commands[28].handler);
    EXPECT_STREQ(state->commands[30].help, "salad [<salad_path [= <value>]]");
    for (int32_t i = 0; i < 31; ++i)
        EXPECT_EQ(state->commands[i].argMode, i == 30 ? 3 : 0) << rows[i].name;
}

TEST_F(ConsoleTest, HelpListsInColumnsAndDebugUnlocks)
{
    // The built-ins of kind 2 and the vehicle-handling console's four plain rows.
    std::string expected = std::string(kSep) +
                           "@C(2)Build@C(2)@J(136)bz_DeactivateWindow@C(2)@J(272)CarHandling\n"
                           "@C(2)Close@C(2)@J(136)Exec@C(2)@J(272)Gravity\n"
                           "@C(2)Help@C(2)@J(136)List@C(2)@J(272)Pipe\n"
                           "@C(2)salad@C(2)@J(136)SetMaterial@C(2)@J(272)Version\n"
                           "@C(2)WhatMaterialAmIOn\n" +
                           kSep;
    EXPECT_EQ(Enter("help"), "@C(2)help\n" + expected);
    EXPECT_EQ(Enter("HELP"), "@C(2)HELP\n" + expected);
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("help close"); }),
              std::string(kSep) + "@C(2)CLOSE\nRemove this console display\n" + kSep);
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("help debug"); }), "");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("help bz_dir"); }), "");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("help a b"); }),
              "@C(1)Supply one command as an argument");

    // Before DEBUG bz_dir is no command: it goes to the evaluator as an unknown name.
    EXPECT_EQ(bz_Console_ExecLine("bz_dir"), 0);
    EXPECT_EQ(bz_Expr_VariableExists("bz_dir"), 0);
    EXPECT_EQ(Printed([] { EXPECT_EQ(bz_Console_ExecLine("debug"), 1); }),
              std::string(kSep) + "DEBUG COMMANDS AVAILABLE\n" + kSep);
    EXPECT_EQ(bz_Console_ExecLine("bz_dir"), 1);
    std::string after = Printed([] { bz_Console_ExecLine("help"); });
    EXPECT_NE(after.find("bz_Dir"), std::string::npos);
    EXPECT_NE(after.find("bz_FogColour"), std::string::npos);
    const char *names[511]; // at most 511 rows
    int32_t count = bz_Console_ListedNames(names, 511);
    EXPECT_EQ(count, 34); // every row but Debug, bz_FogColour twice, the four car rows
    for (int32_t i = 0; i < count; ++i)
        EXPECT_STRNE(names[i], "Debug");
    EXPECT_NE(Printed([] { bz_Console_ExecLine("help bz_dir"); }).find("bz_DIR [wildcard]"),
              std::string::npos);
}

TEST_F(ConsoleTest, LinesThatNameNoCommandAreEvaluated)
{
    EXPECT_EQ(Enter("3*4"), "@C(2)3*4\n=12\n");
    EXPECT_EQ(Enter("1/3"), "@C(2)1/3\n=0.333333\n");
    EXPECT_EQ(Printed([] { EXPECT_EQ(bz_Console_ExecLine("foo(1)"), 0); }),
              "@C(1)error:@C(1)Unknown function\n>");
    EXPECT_EQ(Printed([] { EXPECT_EQ(bz_Console_ExecLine("2+"), 0); }),
              "@C(1)error:@C(1)Bad Syntax\n>");
    EXPECT_EQ(Printed([] { EXPECT_EQ(bz_Console_ExecLine("nosuchname"), 0); }),
              "@C(1)error:@C(1)Unknown variable/constant\n>");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("1e"); }), "@C(1)error:@C(1)Bad Syntax\n>");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("2@40"); }), "=1099511627776.000000\n");
    EXPECT_EQ(bz_Console_ExecLine(""), 0);
}

TEST_F(ConsoleTest, TabCompletesListedNamesInOrder)
{
    // An empty line cycles through every listed name and wraps.
    Enter("");
    const char *all[] = {"Build",
                         "bz_DeactivateWindow",
                         "CarHandling",
                         "Close",
                         "Exec",
                         "Gravity",
                         "Help",
                         "List",
                         "Pipe",
                         "salad",
                         "SetMaterial",
                         "Version",
                         "WhatMaterialAmIOn",
                         "Build"};
    for (const char *name : all)
    {
        bz_Console_KeyChar('\t');
        EXPECT_EQ(Input(), name);
    }
    bz_Console_ExecLine("debug");
    bz_Console_ClearInput();
    Type("bz_s");
    const char *expected[] = {"bz_SetAmbient", "bz_SetFOV",  "bz_SetHither", "bz_SetYON",
                              "bz_ShowAR",     "bz_ShowFPS", "bz_SetAmbient"};
    for (const char *name : expected)
    {
        bz_Console_KeyChar('\t');
        EXPECT_EQ(Input(), name);
        EXPECT_EQ(bz_Console_GetState()->cursor, static_cast<int32_t>(std::strlen(name)));
    }
    // The word after the last space is completed; the head stays.
    bz_Console_ClearInput();
    Type("help pi");
    bz_Console_KeyChar('\t');
    EXPECT_EQ(Input(), "help Pipe");
    // No match changes nothing.
    bz_Console_ClearInput();
    Type("zzz");
    bz_Console_KeyChar('\t');
    EXPECT_EQ(Input(), "zzz");
}

TEST_F(ConsoleTest, HistoryKeepsThirtyOneLines)
{
    bzConsoleState *c = bz_Console_GetState();
    Enter("");
    EXPECT_EQ(c->history[1][0], 0);
    for (int i = 1; i <= 33; ++i)
        Enter("1+" + std::to_string(i));
    EXPECT_STREQ(c->history[1], "1+33");
    EXPECT_STREQ(c->history[31], "1+3");
    EXPECT_EQ(Input(), "");

    OpenConsole();
    Key(200);
    Key(200);
    bz_Console_Update();
    EXPECT_EQ(Input(), "1+32");
    EXPECT_EQ(c->cursor, 4);
    Key(208);
    bz_Console_Update();
    EXPECT_EQ(Input(), "1+33");
    Key(208);
    bz_Console_Update();
    EXPECT_EQ(Input(), "1+33"); // back at the input line, the text stays
    Key(208);
    bz_Console_Update();
    EXPECT_EQ(Input(), "");
    for (int i = 0; i < 40; ++i)
        Key(200);
    bz_Console_Update();
    EXPECT_EQ(Input(), ""); // past the oldest line the input is cleared
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A file that is already running is not run again from inside itself, directly or through
// another file: with the nesting cap alone a file of n such lines runs about n^8 times.
TEST_F(ConsoleTest, ExecRefusesAFileThatIsAlreadyRunning)
{
    ScopedTempDir dir;
    std::string loop = "1+1\n";
    for (int k = 0; k < 10; ++k)
        loop += "exec loop\n";
    WriteWholeFile("LOOP.CFG", loop);
    const double start = ThreadCpuSeconds();
    std::string out = Enter("exec loop");
    EXPECT_LT(ThreadCpuSeconds() - start, 2.0);
    EXPECT_EQ(Count(out, "Executing 'LOOP.CFG'\n"), 1u) << out.substr(0, 400);
    EXPECT_EQ(Count(out, "@C(1)'LOOP.CFG' is already being executed.\n"), 10u);
    EXPECT_EQ(Count(out, "=2\n"), 1u);
    EXPECT_EQ(bz_Console_GetState()->execDepth, 0);

    WriteWholeFile("PING.CFG", "exec pong\n");
    WriteWholeFile("PONG.CFG", "exec PING.cfg\nexec ping\n");
    out = Enter("exec ping");
    EXPECT_EQ(Count(out, "Executing 'PING.CFG'\n"), 1u) << out;
    EXPECT_EQ(Count(out, "Executing 'PONG.CFG'\n"), 1u) << out;
    EXPECT_EQ(Count(out, "@C(1)'PING.CFG' is already being executed.\n"), 2u) << out;

    // Once it has ended, the same file runs again, and a file may run another twice.
    WriteWholeFile("TWICE.CFG", "exec pong\nexec pong\n");
    out = Enter("exec twice");
    EXPECT_EQ(Count(out, "Executing 'PONG.CFG'\n"), 2u) << out;
    EXPECT_EQ(Count(out, "Executing 'PING.CFG'\n"), 4u) << out;
}

TEST_F(ConsoleTest, PipeFilesAndHelpsOrderHaveTheirOwnOperations)
{
    ScopedTempDir dir;
    const struct
    {
        const char *argument;
        const char *name;
    } files[] = {{"test.txt", "TEST.CFG"}, {"run", "RUN.CFG"}, {"a.b.c", "A.CFG"}};
    for (const auto &row : files)
    {
        bzFileHandle *f = ConsoleCmd_OpenPipe(row.argument);
        ASSERT_NE(f, nullptr) << row.argument;
        EXPECT_STREQ(bz_Console_GetState()->captureName, row.name);
        bz_FileWrite(f, "1+1\n", 4);
        bz_FileClose(f);
        EXPECT_EQ(ReadWholeFile(row.name), "1+1\n") << row.argument;
    }
    EXPECT_EQ(ConsoleCmd_OpenPipe("no_such_folder/x"), nullptr);

    const struct
    {
        const char *a, *b;
        int sign;
    } names[] = {{"bz_Dir", "BZ_DIR", 0},
                 {"Build", "bz_ClampFPS", -1},
                 {"bz_ClampFPS", "Build", 1},
                 {"_a", "a", -1}, // "_" sorts before the letters
                 {"Help", "HelpMe", -1}};
    for (const auto &row : names)
    {
        const int32_t d = ConsoleCmd_CompareNames(row.a, row.b);
        EXPECT_EQ((d > 0) - (d < 0), row.sign) << row.a << " " << row.b;
    }
}

TEST_F(ConsoleTest, PipeCapturesLinesThatExecReplays)
{
    ScopedTempDir dir;
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("pipe"); }), "@C(1)I wasn't piping.\n");
    EXPECT_EQ(Enter("pipe test.txt"),
              "@C(2)pipe test.txt\nSubsequent commands piping to 'TEST.CFG'.\n");
    Enter("3*4");
    Enter("x = 7");
    Enter("help pipe"); // contains "pipe": not captured
    Enter("foo(1)");    // failed: not captured
    Enter("");
    EXPECT_EQ(Enter("PIPE"), "@C(2)PIPE\nPiping to 'TEST.CFG' complete.\n");
    EXPECT_EQ(ReadWholeFile("TEST.CFG"), "3*4\nx = 7\n");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("pipe a b"); }),
              "@C(1)Supply nothing, or one command as a filename.\n");
    // Closing from the program: the capture ends silently and PIPE finds nothing open.
    Enter("pipe other");
    Enter("1+1");
    EXPECT_EQ(Printed([] { ConsoleCmd_ClosePipe(); }), "");
    Enter("2+2");
    EXPECT_EQ(ReadWholeFile("OTHER.CFG"), "1+1\n");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("pipe"); }), "@C(1)I wasn't piping.\n");
    ConsoleCmd_ClosePipe(); // nothing open: nothing happens

    bz_Expr_DeleteVariable("x");
    EXPECT_EQ(Enter("exec test"),
              "@C(2)exec test\nExecuting 'TEST.CFG'\n@C(2)3*4\n=12\n@C(2)x = 7\n=7\n");
    EXPECT_EQ(bz_Expr_GetVariable("x"), 7.0);
    bzConsoleState *c = bz_Console_GetState();
    EXPECT_STREQ(c->history[1], "exec test");
    EXPECT_STREQ(c->history[2], "x = 7");
    EXPECT_STREQ(c->history[3], "3*4");

    // Every byte goes in as typed, so a line runs when its line break comes: a last line
    // without one is not entered but stays in the input line, cut to the input line's length
    // like a typed one.
    bz_Expr_DeleteVariable("y");
    bz_Expr_DeleteVariable("lastline");
    WriteWholeFile("NONL.CFG", "y = 3\r\nlastline = 1" + std::string(200, '0'));
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("exec nonl.cfg"); }),
              "Executing 'NONL.CFG'\n@C(2)y = 3\n=3\n");
    EXPECT_EQ(bz_Expr_GetVariable("y"), 3.0);
    EXPECT_EQ(bz_Expr_VariableExists("lastline"), 0);
    EXPECT_STREQ(c->history[1], "y = 3");
    EXPECT_EQ(std::strlen(c->history[0]), static_cast<size_t>(BZ_CONSOLE_LINE_LIMIT - 1));
    EXPECT_EQ(std::string(c->history[0]).rfind("lastline = 1000", 0), 0u) << c->history[0];
    // Typed, the EXEC line's own end clears the input line after it.
    bz_Console_ClearInput();
    Enter("exec nonl.cfg");
    EXPECT_EQ(bz_Expr_VariableExists("lastline"), 0);
    EXPECT_STREQ(c->history[0], "");
    EXPECT_STREQ(c->history[1], "exec nonl.cfg");
    EXPECT_STREQ(c->history[2], "y = 3");

    // Line ends written as CR LF are one line end, as text files are read.
    WriteWholeFile("CRLF.CFG", "1+1\r\n2+2\r\n");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("exec crlf"); }),
              "Executing 'CRLF.CFG'\n@C(2)1+1\n=2\n@C(2)2+2\n=4\n");

    // A chain of files each running the next stops at the nesting cap.
    for (int k = 0; k < 10; ++k)
        WriteWholeFile("CHAIN" + std::to_string(k) + ".CFG",
                       "exec chain" + std::to_string(k + 1) + "\n");
    std::string out = Enter("exec chain0");
    EXPECT_NE(out.find("Too many nested EXEC files"), std::string::npos);
    EXPECT_NE(out.find("Executing 'CHAIN7.CFG'"), std::string::npos);
    EXPECT_EQ(out.find("Executing 'CHAIN8.CFG'"), std::string::npos);
    EXPECT_EQ(c->execDepth, 0);

    EXPECT_EQ(Printed([] { bz_Console_ExecLine("exec missing"); }),
              "@C(1)file 'MISSING.CFG' does not exist.\n");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("exec"); }),
              "@C(1)Supply one filename argument only.\n");
    // An empty file does nothing: no message, and the input line is left as it was.
    WriteWholeFile("EMPTY.CFG", "");
    bz_Console_KeyChar('9');
    ASSERT_STREQ(c->history[0], "9");
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("exec empty"); }), "");
    EXPECT_STREQ(c->history[0], "9");
    bz_Console_ClearInput();

    EXPECT_EQ(Printed([] { bz_Console_ExecLine("list test.cfg"); }),
              std::string(kSep) + "3*4\nx = 7\n" + kSep);
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("list test"); }),
              "@C(1)file 'TEST' does not exist.\n");

    // Closing the console ends the capture.
    Enter("pipe other");
    EXPECT_NE(c->capture, nullptr);
    bz_Console_ExecLine("close");
    EXPECT_EQ(c->capture, nullptr);
}

// EXEC files nest 8 deep: a chain of 8 files runs whole, the 9th file of a longer chain is
// refused and the files before it finish.
TEST_F(ConsoleTest, ExecNestsEightDeep)
{
    ScopedTempDir dir;
    for (int i = 1; i <= 9; ++i)
    {
        std::string body = "d" + std::to_string(i) + " = 1\n";
        if (i < 9)
            body += "exec l" + std::to_string(i + 1) + "\n";
        body += "e" + std::to_string(i) + " = 1\n"; // after the nested file returned
        WriteWholeFile("L" + std::to_string(i) + ".CFG", body);
    }
    auto ran = [](const char *prefix, int i)
    { return bz_Expr_VariableExists((prefix + std::to_string(i)).c_str()) != 0; };

    // L2 to L9: eight files, each inside the one before.
    std::string out = Printed([] { bz_Console_ExecLine("exec l2"); });
    EXPECT_EQ(out.find("Too many nested EXEC files"), std::string::npos) << out;
    for (int i = 2; i <= 9; ++i)
    {
        EXPECT_TRUE(ran("d", i)) << i;
        EXPECT_TRUE(ran("e", i)) << i;
    }
    EXPECT_EQ(bz_Console_GetState()->execDepth, 0);
    for (int i = 2; i <= 9; ++i)
    {
        bz_Expr_DeleteVariable(("d" + std::to_string(i)).c_str());
        bz_Expr_DeleteVariable(("e" + std::to_string(i)).c_str());
    }

    // L1 to L9: the ninth is one too deep.
    out = Printed([] { bz_Console_ExecLine("exec l1"); });
    EXPECT_NE(out.find("@C(1)Too many nested EXEC files at 'L9.CFG'.\n"), std::string::npos) << out;
    for (int i = 1; i <= 8; ++i)
    {
        EXPECT_TRUE(ran("d", i)) << i;
        EXPECT_TRUE(ran("e", i)) << i;
    }
    EXPECT_FALSE(ran("d", 9));
    EXPECT_FALSE(ran("e", 9));
    EXPECT_EQ(bz_Console_GetState()->execDepth, 0);
    for (int i = 1; i <= 9; ++i)
    {
        bz_Expr_DeleteVariable(("d" + std::to_string(i)).c_str());
        bz_Expr_DeleteVariable(("e" + std::to_string(i)).c_str());
    }
}

// bz_Dir lists the names of the directory walk between separators: the first name of a walk is
// always a file, hidden names never show.
TEST_F(ConsoleTest, DirListsTheCurrentDirectoryAFileAPatternOrADirectory)
{
    ScopedTempDir dir;
    WriteWholeFile("b.txt", "b");
    WriteWholeFile("A.DAT", "a");
    WriteWholeFile("noext", "n");
    WriteWholeFile(".hidden", "h");
    ASSERT_EQ(bz_MakeDirectory("sub"), 0);
    ASSERT_EQ(bz_MakeDirectory("sub\\more"), 0);
    WriteWholeFile("sub/inner.txt", "i");
    bz_Console_ExecLine("debug"); // bz_Dir is a debug command
    const std::string sep = kSep;
    const struct
    {
        const char *line;
        std::string printed;
    } cases[] = {
        {"bz_dir", sep + "A.DAT\nb.txt\nnoext\nsub\n" + sep},
        {"bz_dir *.txt", sep + "b.txt\n" + sep},
        {"bz_dir ?.*", sep + "A.DAT\nb.txt\n" + sep},
        {"bz_dir b.txt", sep + "b.txt\n" + sep}, // a file lists itself
        {"bz_dir sub", sep + "inner.txt\nmore\n" + sep},
        {"bz_dir SUB", sep + "inner.txt\nmore\n" + sep},
        {"bz_dir sub/", sep + "inner.txt\nmore\n" + sep},
        {"bz_dir sub\\*.txt", sep + "inner.txt\n" + sep},
        {"bz_dir missing", sep + sep},
        {"bz_dir *.none", sep + sep},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Printed([&] { EXPECT_EQ(bz_Console_ExecLine(c.line), 1); }), c.printed) << c.line;
    // Each listing closed its walk: a walk can be opened again.
    ASSERT_EQ(PDFindFirstFile(".", "*"), 1);
    EXPECT_EQ(PDFindClose("."), 0);
    // While another walk is open nothing can be listed.
    ASSERT_EQ(PDFindFirstFile("sub", "*"), 1);
    EXPECT_EQ(Printed([] { bz_Console_ExecLine("bz_dir"); }), sep + sep);
    EXPECT_EQ(PDFindClose("sub"), 0);
}

TEST_F(ConsoleTest, DeactivateWindowSetsWhetherTheProgramRunsInTheBackground)
{
    PDSetKeepActive(0);
    const struct
    {
        const char *line;
        const char *printed;
        int32_t keepActive;
    } cases[] = {
        {"bz_DeactivateWindow", "Deactivate Window = 1\n", 0},
        {"bz_DeactivateWindow 0", "", 1},
        {"bz_DeactivateWindow", "Deactivate Window = 0\n", 1},
        {"bz_deactivatewindow 1", "", 0},
        {"bz_DeactivateWindow 0", "", 1},
        {"bz_DeactivateWindow 7", "", 0},
        {"bz_DeactivateWindow 0 1", "@C(1)Incorrect Parameters", 0},
        {"bz_DeactivateWindow off", "@C(1)Incorrect Parameters", 0},
        {"bz_DeactivateWindow 0x", "@C(1)Incorrect Parameters", 0},
        {"bz_DeactivateWindow -0", "", 1},
        {"bz_DeactivateWindow 99999999999999999999", "@C(1)Incorrect Parameters", 1},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(Printed([&] { EXPECT_EQ(bz_Console_ExecLine(c.line), 1); }), c.printed) << c.line;
        EXPECT_EQ(PDGetKeepActive(), c.keepActive) << c.line;
    }
    PDSetKeepActive(0);
}

TEST_F(ConsoleTest, RegistryAndArgumentModes)
{
    // The table holds at most 511 rows: the 31 built in, the engine's others, then these.
    for (int i = bz_Console_GetState()->commandCount; i < 511; ++i)
        ASSERT_EQ(bz_Console_RegisterCommand("filler", "FILLER", 4, Nothing), 0);
    EXPECT_EQ(bz_Console_RegisterCommand("args", "ARGS", 2, RecordArgs), 14);
    EXPECT_EQ(bz_Console_GetState()->commandCount, 511);

    RegisterEngineConsoleRows();
    ASSERT_EQ(bz_Console_RegisterCommand("args", "ARGS", 4, RecordArgs), 0);
    bz_Console_ExecLine("args a,b  c\td");
    EXPECT_EQ(gArgs, (std::vector<std::string>{"a", "b", "cd"}));
    std::string many = "args";
    for (int i = 0; i < 20; ++i)
        many += " " + std::to_string(i);
    bz_Console_ExecLine(many.c_str());
    ASSERT_EQ(gArgs.size(), 16u);
    EXPECT_EQ(gArgs[15], "15");
    bz_Console_ExecLine("args");
    EXPECT_TRUE(gArgs.empty());

    bz_Console_SetArgMode(RecordArgs, 1);
    bz_Console_ExecLine("args x, y z");
    EXPECT_EQ(gArgs, (std::vector<std::string>{"x, y z"}));
    bz_Console_SetArgMode(RecordArgs, 3);
    bz_Console_ExecLine("args a.b = 5");
    EXPECT_EQ(gArgs, (std::vector<std::string>{"a.b", "=", "5"}));
    bz_Console_ExecLine("args a.b = 5, 6");
    EXPECT_EQ(gArgs, (std::vector<std::string>{"a.b", "=", "5, 6"}));
    bz_Console_ExecLine("args a.b");
    EXPECT_EQ(gArgs, (std::vector<std::string>{"a.b"}));
    // The salad row splits the same way.
    EXPECT_EQ(bz_Console_GetState()->commands[30].argMode, 3);

    // Argument text beyond 1,023 characters is cut, not overrun.
    bz_Console_SetArgMode(RecordArgs, 1);
    std::string huge = "args " + std::string(5000, 'q');
    bz_Console_ExecLine(huge.c_str());
    ASSERT_EQ(gArgs.size(), 1u);
    EXPECT_EQ(gArgs[0].size(), static_cast<size_t>(BZ_CONSOLE_ARG_TEXT - 1));
}

TEST_F(ConsoleTest, PrintingKeepsEverythingUnlessHooked)
{
    std::string long1(5000, 'x');
    bz_Console_Printf("%s|%d\n", long1.c_str(), 42);
    EXPECT_EQ(Text(), long1 + "|42\n");
    bz_Console_PutChar('!');
    EXPECT_EQ(Text().back(), '!');
    bzConsoleState *c = bz_Console_GetState();
    EXPECT_EQ(c->capacity % BZ_CONSOLE_TEXT_STEP, 0u);
    EXPECT_GE(c->capacity - c->length, 1024u - 1);

    bz_Console_SetPrintHook(Hook);
    size_t before = Text().size();
    bz_Console_Printf("hooked %d\n", 5);
    Enter("3*4");
    EXPECT_EQ(Text().size(), before);
    EXPECT_EQ(gHooked, "hooked 5\n@C(2)3*4\n=12\n");
    bz_Console_SetPrintHook(nullptr);
}

TEST_F(ConsoleTest, KeyQueueOpensTypesAndCloses)
{
    bzKeyQueue &q = bzgKeyQueue;
    // Closed: typed keys are left to the game.
    Key(30, 'a');
    bz_Console_Update();
    EXPECT_EQ(Input(), "");
    EXPECT_EQ(q.readIndex, 0);
    q.readIndex = q.writeIndex; // the game read them

    Key(BZ_CONSOLE_DEFAULT_TOGGLE_KEY);
    Key(0x3B, 0); // the entry after the toggle key is stepped over
    Key(48, '3');
    Key(55, '*');
    Key(5, '4');
    Key(28, '\n');
    std::string out = Printed([] { bz_Console_Update(); });
    EXPECT_EQ(bz_Console_IsOpen(), 1);
    EXPECT_EQ(out, "@C(2)3*4\n=12\n");
    EXPECT_EQ(q.readIndex, q.writeIndex);

    // An entry with code 0 stops the reading and stays unread.
    Key(2, '1');
    Key(0, 'x');
    Key(3, '2');
    bz_Console_Update();
    EXPECT_EQ(Input(), "1");
    EXPECT_EQ(q.entries[q.readIndex].code, 0u);
    q.readIndex = q.writeIndex;

    // The toggle key closes and ends a capture; the rest of the frame is still read.
    ScopedTempDir dir;
    bz_Console_ExecLine("pipe cap");
    bz_Console_SetToggleKey(87);
    Key(87);
    Key(2, '9');
    Key(3, '8');
    bz_Console_Update();
    EXPECT_EQ(bz_Console_IsOpen(), 0);
    EXPECT_EQ(bz_Console_GetState()->capture, nullptr);
    EXPECT_EQ(Input(), "18");
    // A wrapped queue still opens.
    q.readIndex = q.writeIndex = BZ_KEY_QUEUE_SIZE - 1;
    bz_Console_GetState()->keyScan = q.readIndex;
    Key(87);
    Key(1, 0);
    bz_Console_Update();
    EXPECT_EQ(bz_Console_IsOpen(), 1);
    EXPECT_EQ(q.readIndex, 1);
}

TEST_F(ConsoleTest, LineEditor)
{
    // Each key on the input line "abc" with the cursor at the given place.
    const struct
    {
        int32_t cursor, key;
        const char *after;
        int32_t cursorAfter;
    } cases[] = {
        {1, 'X', "aXbc", 2}, // inserted at the cursor
        {2, 8, "ac", 1},     // 8 deletes before the cursor
        {0, 127, "bc", 0},   // 127 at it
        {0, 8, "abc", 0},    {1, 11, "abc", 0}, {0, 12, "abc", 3},  {0, 29, "abc", 0},
        {1, 29, "abc", 0},   {1, 28, "abc", 2}, {7, 'x', "abc", 7}, // a cursor beyond the line
                                                                    // changes nothing
    };
    for (const auto &c : cases)
    {
        bz_Console_ClearInput();
        bzConsoleState *state = bz_Console_GetState();
        std::strcpy(state->history[0], "abc");
        state->cursor = c.cursor;
        bz_Console_KeyChar(c.key);
        EXPECT_STREQ(state->history[0], c.after) << c.cursor << " " << c.key;
        EXPECT_EQ(state->cursor, c.cursorAfter) << c.cursor << " " << c.key;
    }

    // Typed lines stop at 94 characters.
    bz_Console_ClearInput();
    Type(std::string(200, 'k'));
    EXPECT_EQ(Input().size(), static_cast<size_t>(BZ_CONSOLE_LINE_LIMIT - 1));
}

// Typed characters go to the GUI's line editor, installed by the engine's start-up, with the
// input line's limit of 95 (94 characters and the terminator).
TEST_F(ConsoleTest, TypingUsesTheGuisLineEditor)
{
    const std::string full(94, 'k');
    const struct
    {
        const char *what;
        std::string before;
        int32_t moveKey; // typed before the character: 0, or 11 (to the start)
        int32_t character;
        std::string after;
        int32_t cursor;
    } cases[] = {
        // At the end of a full line nothing more goes in.
        {"end of a full line", full, 0, 'X', full, 94},
        // Before the end of a full line the character goes in and the last one drops off.
        {"start of a full line", full, 11, 'X', "X" + std::string(93, 'k'), 1},
        // 32 to 126 are the printable characters (the default font's glyphs); 200 is none.
        {"character 200", "abc", 0, 200, "abc", 3},
        {"character 126", "abc", 0, '~', "abc~", 4},
    };
    for (const auto &c : cases)
    {
        bz_Console_ClearInput();
        Type(c.before);
        if (c.moveKey)
            bz_Console_KeyChar(c.moveKey);
        bz_Console_KeyChar(c.character);
        EXPECT_EQ(Input(), c.after) << c.what;
        EXPECT_EQ(bz_Console_GetState()->cursor, c.cursor) << c.what;
        EXPECT_EQ(std::string(bz_Console_GetState()->completion), c.after) << c.what;
    }
}
} // namespace
