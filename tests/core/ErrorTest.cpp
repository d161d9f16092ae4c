/*
 * Tests the error module: the message table for every code, the last-error global and its text,
 * the texture-stage switch flag, and bz_ReportError. A report formats its text with printf-style
 * arguments, records the caption and text for later reading, sets bzgFatalErrorHappened, and
 * appends a file-and-line origin only when one was set for that report. The death tests clear
 * bzgNoFatalExit so that a report ends a child process with exit code 1. That child prints the
 * caption and text to stderr, and any further report made while it shuts down is dropped.
 */
#include "core/Error.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Every entry of the message table, codes -1 to 145, then codes outside it.
TEST(ErrorText, EveryCodeAndOutOfRange)
{
    // Pairs an error code with the exact text the lookup must return.
    struct Case
    {
        bzErrorCode code;
        const char *text;
    };
    // Row i holds code i - 1, so code -1 is row 0 and code 145 is row 146. Codes with no message
    // of their own expect "Invalid error code", the same text as code 1 and as codes outside the
    // table.
    const Case table[] = {
        {-1, "No indirect errors"},
        {0, "No error reported"},
        {1, "Invalid error code"},
        {2, "Could not start DirectDraw"},
        {3, "No DirectDraw interface"},
        {4, "Could not set EXCLUSIVE screen access"},
        {5, "No D3D interface"},
        {6, "Problem with sound buffer"},
        {7, "Could not start Windows Interface"},
        {8, "Video mode greater than those listed"},
        {9, "Unsupported Video mode"},
        {10, "Sorry - unknown error"},
        {11, "Could not create texture"},
        {12, "Could not get pixel-address of BZ_IMGMAP"},
        {13, "bz_IMGMAP * is already locked"},
        {14, "Out of memory for operation"},
        {15, "bz_IMGMAP incorrect pixel format"},
        {16, "Could not perform blit operation"},
        {17, "No Clipper interface"},
        {18, "Unable to start Timer system"},
        {19, "file not found"},
        {20, "Parameter out of range"},
        {21, "bz_IMGMAPS must be different"},
        {22, "bz_IMGMAP cannot be clipped"},
        {23, "bz_IMGMAP is void"},
        {24, "No DINPUT Interface"},
        {25, "No DINPUT2 Interface"},
        {26, "Invalid control character"},
        {27, "Cannot be used for windowed mode"},
        {28, "Cannot initialise 3D mode"},
        {29, "Invalid parameter/object"},
        {30, "Could not create Z-Buffer"},
        {31, "Incompatible WAVE format"},
        {32, "Sound not initialised"},
        {33, "Invalid handle"},
        {34, "Invalid material"},
        {35, "Problem with scene"},
        {36, "Not enough room for Object"},
        {37, "Only allowed to call that once"},
        {38, "Image must be a sprite"},
        {39, "Image must be a texture"},
        {40, "Wrong size"},
        {41, "Not a model"},
        {42, "Not a light"},
        {43, "Not a camera"},
        {44, "Not a material"},
        {45, "Only works in Windowed mode"},
        {46, "Previous search still operating"},
        {47, "Not currently doing a search"},
        {48, "Unsupported picture format"},
        {49, "Bad memory alignment"},
        {50, "No parent"},
        {51, "Invalid viewport"},
        {52, "Too many models"},
        {53, "Not a lump"},
        {54, "model is already split"},
        {55, "Physics system inactive"},
        {56, "Requested object not found"},
        {57, "Localisation not initialised"},
        {58, "Outdated version"},
        {59, "Bad data format"},
        {60, "Bad Pool-Memory"},
        {61, "Network: Generic failure"},
        {62, "Network: Not initialised"},
        {63, "Network: No active service provider"},
        {64, "Network: Invalid message size"},
        {65, "SoundEvents: Invalid event specified"},
        {66, "No model-hull for shadow"},
        {67, "DirectInput error"},
        {68, "Function is unsupported on this platform"},
        {69, "De-compression of a texture failed"},
        {70, "Compression of a texture failed"},
        {71, "No model."},
        {72, "Object is already a texture."},
        {73, "Palette not found"},
        {74, "Passed model has no model hull"},
        {75, "Invalid error code"},
        {76, "Invalid error code"},
        {77, "Invalid error code"},
        {78, "Invalid error code"},
        {79, "Invalid error code"},
        {80, "Invalid error code"},
        {81, "Invalid error code"},
        {82, "Invalid error code"},
        {83, "Invalid error code"},
        {84, "Invalid error code"},
        {85, "Invalid error code"},
        {86, "Invalid error code"},
        {87, "Invalid error code"},
        {88, "Invalid error code"},
        {89, "Invalid error code"},
        {90, "Invalid error code"},
        {91, "Invalid error code"},
        {92, "Invalid error code"},
        {93, "Invalid error code"},
        {94, "Invalid error code"},
        {95, "Invalid error code"},
        {96, "Invalid error code"},
        {97, "Invalid error code"},
        {98, "Invalid error code"},
        {99, "Invalid error code"},
        {100, "Invalid error code"},
        {101, "Invalid error code"},
        {102, "Memory: Pad pointer"},
        {103, "Bone contains corrupt data"},
        {104, "Contact list is corrupt"},
        {105, "No animation"},
        {106, "Skeleton data does not match"},
        {107, "Attempting to go backwards in time"},
        {108, "Animation queue is corrupt"},
        {109, "No more objects of this type may be allocated"},
        {110, "Character has not been initialised: call SetState()"},
        {111, "Animation blend data is corrupt"},
        {112, "Invalid error code"},
        {113, "Reflections not allowed"},
        {114, "model has been optimised"},
        {115, "Quark has no emitter data"},
        {116, "Quark has an invalid emission data"},
        {117, "Invalid error code"},
        {118, "Bad control ID or similar"},
        {119, "NAL: Generic error"},
        {120, "Invalid error code"},
        {121, "Invalid error code"},
        {122, "NAL: Invalid service"},
        {123, "NAL: Invalid state"},
        {124, "NAL: Invalid address"},
        {125, "NAL: Out of clusters"},
        {126, "DD: Generic failure"},
        {127, "DD: Invalid run-level"},
        {128, "DD: Invalid message class"},
        {129, "DD: Invalid session descriptor"},
        {130, "DD: Session is full"},
        {131, "DD: Session is closed"},
        {132, "DD: Out of bundles"},
        {133, "DD: Invalid player"},
        {134, "DD: Invalid member"},
        {135, "dynamics: Form not in list"},
        {136, "dynamics: Attempt to resize rolling cache"},
        {137, "dynamics: Copy faces too big"},
        {138, "dynamics: Copy vertices too big"},
        {139, "dynamics: No models in lump hierarchy"},
        {140, "dynamics: Face list full"},
        {141, "Invalid error code"},
        {142, "dynamics: Invalid convex hull"},
        {143, "dynamics: Object has no cache"},
        {144, "dynamics: Unknown spring or damper"},
        {145, "dynamics: Bad read/write data"},
    };
    // 147 rows cover codes -1 to 145 (145 - (-1) + 1), so a row added or dropped fails here
    // instead of shifting every later comparison.
    ASSERT_EQ(sizeof table / sizeof table[0], 147u);
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i)
    {
        // The order check runs before the text check, so a misplaced row is reported as misplaced
        // rather than as a wrong message.
        ASSERT_EQ(table[i].code, static_cast<bzErrorCode>(i) - 1) << "the table runs -1 to 145";
        EXPECT_STREQ(bz_GetErrorText(table[i].code), table[i].text) << table[i].code;
    }
    // Codes just past each end, and the int32 extremes, must also yield the invalid-code text
    // rather than an index outside the table.
    const Case outside[] = {
        {-2, "Invalid error code"},
        {146, "Invalid error code"},
        {INT32_MIN, "Invalid error code"},
        {INT32_MAX, "Invalid error code"},
    };
    for (const Case &c : outside)
        EXPECT_STREQ(bz_GetErrorText(c.code), c.text) << c.code;
    // bz_GetLastError and bz_GetLastErrorText read the global written here. It is set back to 0 at
    // the end so that later tests start with no error.
    bzgLastError = 14;
    EXPECT_EQ(bz_GetLastError(), 14);
    EXPECT_STREQ(bz_GetLastErrorText(), "Out of memory for operation");
    bzgLastError = 43;
    EXPECT_STREQ(bz_GetLastErrorText(), "Not a camera");
    bzgLastError = 0;
}

TEST(ErrorText, TextureStageSwitchSettersClearAndSet)
{
    // Setting the switch twice still leaves 1, so it behaves as a flag and not as a counter.
    bz_SetTextureStageSwitch();
    EXPECT_EQ(bzgTextureStageSwitch, 1);
    bz_SetTextureStageSwitch();
    EXPECT_EQ(bzgTextureStageSwitch, 1);
    bz_ClearTextureStageSwitch();
    EXPECT_EQ(bzgTextureStageSwitch, 0);
}

TEST(ErrorReport, OriginEndsTheTextOnItsOwnLine)
{
    KeepAlive keep;
    // With bzgErrorFile cleared, the first report carries no file-and-line tail.
    bzgErrorFile = nullptr;
    // Arguments are formatted into the text and the caption is kept separately; each report also
    // raises bzgFatalErrorHappened.
    bz_ReportError("Caption", "Name = %s", "TANK");
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Caption");
    EXPECT_STREQ(bz_Error_LastReportText(), "Name = TANK");
    EXPECT_EQ(bzgFatalErrorHappened, 1);

    EXPECT_EQ(bz_SetErrorOrigin("Loader.cpp", 0, 42), 0);
    bz_ReportError("Load failed", "Name = %s", "CAR");
    // The origin follows the message after a newline, as the file name, a space and the line
    // number.
    EXPECT_STREQ(bz_Error_LastReportText(), "Name = CAR\nLoader.cpp 42");
    // The origin was set for that report only: a later report whose caller sets none names
    // no file and line.
    bz_ReportError("Other", "Name = %s", "VAN");
    EXPECT_STREQ(bz_Error_LastReportText(), "Name = VAN");
}

TEST(ErrorReport, LongTextIsCutNotOverrun)
{
    KeepAlive keep;
    std::string big(5000, 'x');
    // 5000 characters plus an origin far exceed what is kept.
    bz_SetErrorOrigin("File.cpp", 0, 7);
    bz_ReportError("Big", "%s", big.c_str());
    // The kept text is cut to 1023 characters, however long the formatted input is.
    EXPECT_EQ(std::string(bz_Error_LastReportText()).size(), 1023u);
    // Clears the origin global so that no later test inherits this test's file and line.
    bzgErrorFile = nullptr;
}

namespace
{
// Installed as the shutdown function; its marker line proves shutdown went on even though this
// nested report added nothing to stderr.
void ReportAgainDuringShutdown()
{
    bz_ReportError("Second", "raised while shutting down");
    std::fprintf(stderr, "shutdown ran\n");
}
} // namespace

TEST(ErrorReportDeathTest, FatalExitEndsTheProcessWithFailure)
{
    // The threadsafe style runs the death test in a fresh run of the test binary, not in a fork of
    // a process whose threads may be mid-operation.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Clearing bzgNoFatalExit lets the report end the process. The expected stderr is the caption,
    // a newline, then the text; the parentheses are escaped because the pattern is a regular
    // expression.
    EXPECT_EXIT(
        {
            bzgNoFatalExit = 0;
            bzgErrorFile = nullptr;
            bz_ReportError("BANG!!!", "The application has just exploded (%s)",
                           "Heap limit exceeded");
        },
        ::testing::ExitedWithCode(1),
        "BANG!!!\nThe application has just exploded \\(Heap limit exceeded\\)");
}

TEST(ErrorReportDeathTest, ReportDuringShutdownOfAReportIsDropped)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The anchored pattern requires stderr to hold exactly the first report and the marker, so any
    // text from the nested "Second" report would fail it.
    EXPECT_EXIT(
        {
            bzgNoFatalExit = 0;
            bzgErrorFile = nullptr;
            bz_SetShutdownFunction(ReportAgainDuringShutdown);
            bz_ReportError("First", "first report");
        },
        ::testing::ExitedWithCode(1), "^First\nfirst report\nshutdown ran\n$");
}
