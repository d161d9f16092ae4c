// The HUD through a recording renderer: the banner's fade, the message slots, the scope mask's
// bars, the hide levels, the clock, the scored-run marker and the two tables by index.
#include "RenderRecorder.h"

#include "console/Console.h"
#include "game/common/DataPaths.h"
#include "render/Viewport.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace
{
float FixedEventTime(float time)
{
    return 226.0f + time;
}

class HudTest : public RenderRecorderTest
{
protected:
    void SetUp() override
    {
        RenderRecorderTest::SetUp();
        gHud.eventTime = FixedEventTime;
        // A banner text of index 0 and the scored run's marker.
        gHud.texts[0] = Copy("Get ready");
        gHud.texts[HUD_TEXT_FORENSIC_RUN] = Copy("FORENSIC");
        scope_.width = 600;
        scope_.height = 400;
        crosshair_.width = 64;
        crosshair_.height = 32;
    }
    static char *Copy(const char *text)
    {
        char *copy = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(strlen(text)) + 1, 0));
        std::strcpy(copy, text);
        return copy;
    }
    // The alpha of the text colour of the runs printed with that text.
    static std::vector<int> AlphasOf(const std::string &text)
    {
        std::vector<int> out;
        for (const RenderCall &c : Calls("text"))
            if (c.text == text)
                out.push_back(static_cast<int>(c.colour >> 24));
        return out;
    }
    void TearDown() override
    {
        for (bz_IMGMAP *&image : gHud.images)
            image = nullptr; // the test's own
        RenderRecorderTest::TearDown();
    }

    bz_IMGMAP scope_{};
    bz_IMGMAP crosshair_{};
};

TEST_F(HudTest, ATimedBannerIsOpaqueFor80PercentThenFades)
{
    ShellSetUp_State(GAME_STATE_TITLE);
    gHud.now = 10.0f;
    Hud_ShowTimedImage(0, 2.75f);
    struct Case
    {
        float at;
        int alpha; // -1: not drawn
    };
    // Opaque until 2.2 s, then 1 - (t - 0.8) x 5 of t = elapsed / 2.75.
    const Case cases[] = {{10.0f, 255},   {11.0f, 255}, {12.2f, 255},
                          {12.475f, 127}, {12.6f, 69},  {12.75f, -1}};
    for (const Case &c : cases)
    {
        RenderLog().clear();
        Hud_Draw(0.0f, c.at);
        const auto alphas = AlphasOf("Get ready");
        if (c.alpha < 0)
            EXPECT_TRUE(alphas.empty()) << c.at;
        else
        {
            ASSERT_EQ(alphas.size(), 1u) << c.at;
            EXPECT_NEAR(alphas[0], c.alpha, 1) << c.at;
        }
    }
    // Cleared once it ran out: a later frame draws nothing.
    RenderLog().clear();
    Hud_Draw(0.0f, 11.0f);
    EXPECT_TRUE(AlphasOf("Get ready").empty());
    // The text is centred at (512, 334).
    Hud_ShowTimedImage(0, 2.75f);
    RenderLog().clear();
    Hud_Draw(0.0f, 11.0f);
    const auto texts = Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NEAR((texts[0].x + texts[0].w) / 2.0f, 512.0f, 1.0f);
}

// The faded HUD texts print with the font's blend mode 7; a null font is passed by.
TEST_F(HudTest, TextAlphaGivesTheFontBlendModeSeven)
{
    bzFont font{};
    Hud_SetTextAlpha(&font, 0.5f);
    EXPECT_EQ(font.blendMode, 7u);
    Hud_SetTextAlpha(nullptr, 1.0f);
}

TEST_F(HudTest, ABannerWithoutDurationStaysUntilCleared)
{
    ShellSetUp_State(GAME_STATE_TITLE);
    Hud_ShowTimedImage(0, 0.0f);
    for (float t : {0.0f, 100.0f, 10000.0f})
    {
        RenderLog().clear();
        Hud_Draw(0.0f, t);
        EXPECT_EQ(AlphasOf("Get ready"), std::vector<int>{255}) << t;
    }
    Hud_ClearBanner();
    RenderLog().clear();
    Hud_Draw(0.0f, 1.0f);
    EXPECT_TRUE(AlphasOf("Get ready").empty());
    // An empty HUD text makes no banner.
    Hud_ShowTimedImage(5, 2.0f);
    EXPECT_EQ(gHud.bannerText, nullptr);
}

// A HUD text by its index becomes a message like any other text; an index outside the table
// or an empty entry adds none.
TEST_F(HudTest, AMessageByIndexShowsThatHudText)
{
    ShellSetUp_State(GAME_STATE_TITLE);
    gHud.now = 2.0f;
    for (int32_t index : {-1, 5, HUD_TEXT_COUNT})
        Hud_ShowMessageByIndex(index);
    for (const HudMessage &m : gHud.messages)
        EXPECT_EQ(m.font, nullptr);
    Hud_ShowMessageByIndex(HUD_TEXT_FORENSIC_RUN);
    EXPECT_STREQ(gHud.messages[0].text, "FORENSIC");
    EXPECT_FLOAT_EQ(gHud.messages[0].start, 2.0f);
    RenderLog().clear();
    Hud_Draw(0.0f, 2.5f);
    EXPECT_EQ(AlphasOf("FORENSIC"), std::vector<int>{static_cast<int>(0.7f * 255.0f)});
}

// The game view is in display pixels, the message in HUD units: on a 1280 x 1024 screen a new
// message is still centred at x 512, 50 units down (not at the view's 640-pixel middle).
TEST_F(HudTest, OnA1280By1024ScreenAMessageStaysCentredInHudUnits)
{
    ShellSetUp_State(GAME_STATE_TITLE);
    GameRegistryValues reg = {};
    reg.width = 1280;
    reg.height = 1024;
    ViewPorts_SetupScreen(&reg);
    ViewPorts_CreateScene();
    ASSERT_EQ(ViewPorts_Init(1.0f, 200.0f), 0);
    ASSERT_EQ(gGameViewPorts.view[GAME_VIEW_GAME]->width, 1280);
    gHud.now = 1.0f;
    Hud_ShowMessage("one");
    EXPECT_EQ(gHud.messages[0].x, 512);
    EXPECT_EQ(gHud.messages[0].y, 50);
}

TEST_F(HudTest, AFourthMessageReplacesTheOldestAndTheOthersStepDownAndFade)
{
    ShellSetUp_State(GAME_STATE_TITLE);
    ViewPorts_CreateScene();
    ASSERT_EQ(ViewPorts_Init(1.0f, 200.0f), 0);
    const char *texts[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i)
    {
        gHud.now = 1.0f + i;
        Hud_ShowMessage(texts[i]);
    }
    // The newest at the top of the game view (centre x 512, y 50), the older ones below.
    EXPECT_EQ(gHud.messages[2].x, 512);
    EXPECT_EQ(gHud.messages[2].y, 50);
    EXPECT_EQ(gHud.messages[1].y, 75);
    EXPECT_EQ(gHud.messages[0].y, 100);
    EXPECT_EQ(gHud.messages[0].printFlags, 36u);
    gHud.now = 4.0f;
    Hud_ShowMessage("four");
    // Each new message set the younger ones fading (start = now - hold): "one" went at 2.0 to
    // -1.0, "two" at 3.0 to 0.0, "three" now to 1.0. The oldest, "one", was replaced; the
    // others moved 25 down.
    EXPECT_STREQ(gHud.messages[0].text, "four");
    EXPECT_EQ(gHud.messages[0].y, 50);
    EXPECT_STREQ(gHud.messages[1].text, "two");
    EXPECT_EQ(gHud.messages[1].y, 100);
    EXPECT_STREQ(gHud.messages[2].text, "three");
    EXPECT_EQ(gHud.messages[2].y, 75);
    EXPECT_FLOAT_EQ(gHud.messages[1].start, 0.0f);
    EXPECT_FLOAT_EQ(gHud.messages[2].start, 1.0f);
    // Drawn after the banner: half-way through its fade-out "three" shows at 0.5 x 0.7, "four"
    // holds at 0.7; "two" is past fade-in, hold and fade-out and frees its slot.
    RenderLog().clear();
    Hud_Draw(0.0f, 4.55f);
    EXPECT_EQ(AlphasOf("three"), std::vector<int>{89});
    EXPECT_EQ(AlphasOf("four"), std::vector<int>{178});
    EXPECT_TRUE(AlphasOf("two").empty());
    EXPECT_EQ(gHud.messages[1].font, nullptr);
    // A free slot is taken before any other.
    Hud_ShowMessage("five");
    EXPECT_STREQ(gHud.messages[1].text, "five");
}

// A message is printed with its font in blend mode 7 for that print alone: after the messages
// are drawn the font has its own blend mode back, and the text colour is opaque white again.
TEST_F(HudTest, AMessageTakesBlendModeSevenForItsPrintOnly)
{
    ShellSetUp_State(GAME_STATE_TITLE);
    ViewPorts_CreateScene();
    ASSERT_EQ(ViewPorts_Init(1.0f, 200.0f), 0);
    gHud.now = 1.0f;
    Hud_ShowMessage("one");
    bzFont *font = gHud.messages[0].font;
    ASSERT_NE(font, nullptr);
    font->blendMode = 2;
    RenderLog().clear();
    Hud_DrawMessages(2.0f);
    EXPECT_EQ(AlphasOf("one"), std::vector<int>{178}); // held, at 0.7
    EXPECT_EQ(font->blendMode, 2u);
    for (uint32_t corner : bzgTextColours[TEXT_COLOUR_ROW].corners)
        EXPECT_EQ(corner, 0xFFFFFFFFu);
}

TEST_F(HudTest, AMessageKeeps127CharactersAndATerminator)
{
    std::string longText(300, 'x');
    Hud_AddMessage(nullptr, longText.c_str(), 36, 0, 0, 0.05f, 3.0f, 1.0f, 0.0f, 1);
    EXPECT_EQ(std::strlen(gHud.messages[0].text), 127u);
    Hud_AddMessage(nullptr, nullptr, 36, 0, 0, 0.05f, 3.0f, 1.0f, 0.0f, 1);
    EXPECT_EQ(gHud.messages[1].font, nullptr);
}

// The four bars and the scope image cover the screen; each bar overlaps the image.
void ExpectBarsCoverTheScreen(const std::vector<RenderCall> &bars, const RenderCall &image)
{
    ASSERT_EQ(bars.size(), 4u);
    for (const RenderCall &b : bars)
        EXPECT_EQ(b.colour, 0xFF000000u);
    for (int y = 0; y < 768; y += 7)
        for (int x = 0; x < 1024; x += 7)
        {
            const float px = x + 0.5f, py = y + 0.5f;
            bool covered =
                px >= image.x && px < image.x + image.w && py >= image.y && py < image.y + image.h;
            for (const RenderCall &b : bars)
                covered = covered || (px >= b.x && px < b.x + b.w && py >= b.y && py < b.y + b.h);
            ASSERT_TRUE(covered) << x << ", " << y;
        }
    EXPECT_GE(bars[0].y + bars[0].h, image.y + 1.0f); // top
    EXPECT_LE(bars[1].y, image.y + image.h - 1.0f);   // bottom
    EXPECT_GE(bars[2].x + bars[2].w, image.x + 1.0f); // left
    EXPECT_LE(bars[3].x, image.x + image.w - 1.0f);   // right
}

TEST_F(HudTest, TheScopeMaskBarsCoverTheScreenOutsideTheScope)
{
    gHud.images[HUD_IMAGE_SCOPE] = &scope_;
    Hud_SetScope(1, 0.0f);
    // Aspect 1: bx = (1024 - 600) / 2 = 212, by = (768 - 400) / 2 = 184.
    Hud_DrawScope();
    auto images = Calls("image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].image, &scope_);
    EXPECT_FLOAT_EQ(images[0].x, 212.0f);
    EXPECT_FLOAT_EQ(images[0].y, 184.0f);
    auto bars = Calls("rect");
    ASSERT_EQ(bars.size(), 4u);
    const float want[4][4] = {{-1, -1, 1026, 187},
                              {-1, 768 - 185, 1026, 188},
                              {-1, -1, 215, 770},
                              {1024 - 213, -1, 216, 770}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(bars[i].x, want[i][0]) << i;
        EXPECT_FLOAT_EQ(bars[i].y, want[i][1]) << i;
        EXPECT_FLOAT_EQ(bars[i].w, want[i][2]) << i;
        EXPECT_FLOAT_EQ(bars[i].h, want[i][3]) << i;
    }
    ExpectBarsCoverTheScreen(bars, images[0]);

    // Aspect 0.75 (a 1024 x 1024 screen): the image is 300 high, by = (768 - 300) / 2 = 234.
    GameRegistryValues square = {};
    square.width = 1024;
    square.height = 1024;
    ViewPorts_SetupScreen(&square);
    RenderLog().clear();
    Hud_DrawScope();
    images = Calls("image");
    bars = Calls("rect");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_FLOAT_EQ(images[0].h, 300.0f);
    EXPECT_FLOAT_EQ(bars[0].h, 237.0f);
    EXPECT_FLOAT_EQ(bars[1].y, 768.0f - 235.0f);
    ExpectBarsCoverTheScreen(bars, images[0]);
}

TEST_F(HudTest, HideLevelTwoDrawsNoCrosshairLevelOneStillDoes)
{
    gHud.images[HUD_IMAGE_CROSSHAIR] = &crosshair_;
    gHud.images[HUD_IMAGE_SCOPE] = &scope_;
    const std::pair<int32_t, size_t> levels[] = {{0, 1}, {1, 1}, {2, 0}};
    for (const auto &[level, images] : levels)
    {
        gHud.hideLevel = level;
        for (int32_t zoom : {0, 1})
        {
            Hud_SetScope(zoom, 0.0f);
            RenderLog().clear();
            Hud_DrawScope();
            EXPECT_EQ(Calls("image").size(), images) << level << " " << zoom;
            EXPECT_EQ(Calls("rect").size(), zoom && level < 2 ? 4u : 0u);
        }
    }
    // The disabled scope image after a shot shows at the flash's alpha.
    gHud.hideLevel = 0;
    bz_IMGMAP disabled{};
    disabled.width = 600;
    disabled.height = 400;
    gHud.images[HUD_IMAGE_SCOPE_DISABLED] = &disabled;
    Hud_SetScope(1, 0.5f);
    RenderLog().clear();
    Hud_DrawScope();
    const auto faded = Calls("imageAlpha");
    ASSERT_EQ(faded.size(), 1u);
    EXPECT_EQ(faded[0].image, &disabled);
    EXPECT_EQ(faded[0].colour >> 24, 127u);
    // The hide level cycles 0, 1, 2, 0.
    for (int32_t want : {1, 2, 0})
    {
        Hud_CycleHideLevel();
        EXPECT_EQ(gHud.hideLevel, want);
    }
}

TEST_F(HudTest, TheClockPrintsTheTruncatedEventClock)
{
    ShellSetUp_State(GAME_STATE_PLAY);
    Hud_DrawClock(3.9f); // shown only when switched on
    EXPECT_TRUE(Calls("text").empty());
    Hud_ToggleClock();
    Hud_DrawClock(3.9f);
    const auto texts = Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "229");
    EXPECT_FLOAT_EQ(texts[0].x, 40.0f);
    EXPECT_FLOAT_EQ(texts[0].y, 728.0f);
    gHud.hideLevel = 1;
    RenderLog().clear();
    Hud_DrawClock(3.9f);
    EXPECT_TRUE(Calls("text").empty());
}

TEST_F(HudTest, TheScoredRunMarkerIsRedAndOnlyInAScoredRun)
{
    ShellSetUp_State(GAME_STATE_PLAY);
    ShellSetUp_ScoredRun(0);
    Hud_Draw(0.0f, 1.0f);
    EXPECT_TRUE(Calls("text").empty());
    ShellSetUp_ScoredRun(1);
    Hud_Draw(0.0f, 1.0f);
    const auto texts = Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "FORENSIC");
    EXPECT_EQ(texts[0].colour, 0xFFFF0000u);
    // Right-aligned at x 994, y 20; the colour goes back to white.
    EXPECT_FLOAT_EQ(texts[0].w, 994.0f);
    EXPECT_FLOAT_EQ(texts[0].y, 20.0f);
    EXPECT_EQ(bzgTextColours[TEXT_COLOUR_ROW].corners[0], 0xFFFFFFFFu);
    gHud.hideLevel = 1;
    RenderLog().clear();
    Hud_Draw(0.0f, 1.0f);
    EXPECT_TRUE(Calls("text").empty());
}

TEST_F(HudTest, TheConsoleTogglesClockAndVersionLine)
{
    ResetConsole();
    Hud_Load();
    bzConsoleState *console = bz_Console_GetState();
    int32_t found = 0;
    for (int32_t i = 0; i < console->commandCount; ++i)
    {
        const bzConsoleCommand &c = console->commands[i];
        if (std::strcmp(c.name, "HudClock") == 0 || std::strcmp(c.name, "HudVersion") == 0)
        {
            ++found;
            c.handler(0, nullptr);
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(gHud.clockShown, 1);
    EXPECT_EQ(gHud.versionShown, 1);
    ShellSetUp_State(GAME_STATE_TITLE);
    Hud_Draw(0.0f, 0.0f);
    const auto texts = Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text.rfind("V1.0.1  ", 0), 0u) << texts[0].text;
    ResetConsole();
}

TEST_F(HudTest, TheTablesHoldTheirNamesAndTextsAtTheirIndices)
{
    ScopedTempDir dir;
    mkdir("DATA", 0755);
    WriteWholeFile("DATA/TEXT.TXT", "[AR_TITLE] Replay\n[FORENSIC_RUN] Scored\n"
                                    "[BULLET_CAM] Bullet camera\n[AWAY] away\n");
    Text_LoadTable();
    Hud_Load();
    EXPECT_STREQ(gHud.texts[0], "Replay");
    EXPECT_STREQ(gHud.texts[56], "away");
    EXPECT_STREQ(gHud.texts[72], "Scored");
    EXPECT_STREQ(gHud.texts[84], "Bullet camera");
    EXPECT_STREQ(gHud.texts[71], "*** '[PRACTICE_RUN]' NOT FOUND ***");
    EXPECT_EQ(gHud.texts[57], nullptr);
    EXPECT_EQ(gHud.texts[70], nullptr);
    const std::pair<int, const char *> keys[] = {{1, "AR_CONTROL"},
                                                 {16, "CASUALITY_HEADING"},
                                                 {46, "VESSAR_LIMO"},
                                                 {73, "ANNOUNCE_1"},
                                                 {83, "BUTTON_EMAIL_CONNECTION_TIMEOUT"},
                                                 {84, "BULLET_CAM"}};
    for (const auto &[index, key] : keys)
        EXPECT_STREQ(gHudTextKeys[index], key) << index;
    const std::pair<int, const char *> images[] = {
        {0, "CROSSHAIR\\CROSSHAIR"},          {10, "MEAT"},
        {13, "..\\FRONTEND\\BUTTON"},         {19, "..\\FRONTEND\\MOUSE_POINTER"},
        {20, "TapeTransport\\BackToStartIn"}, {36, "TapeTransport\\PauseInSelected"},
        {51, "TapeTransport\\TTPanel"},       {67, "TapeTransport\\SliderSelected"},
        {68, "..\\FRONTEND\\POPUP"},          {78, "..\\FRONTEND\\Scroll_Slider_in"}};
    for (const auto &[index, name] : images)
        EXPECT_STREQ(gHudImageNames[index], name) << index;
    EXPECT_EQ(gHudImageNames[11], nullptr);
    EXPECT_EQ(gHudImageNames[12], nullptr);
    // No HUD image exists here: every slot stays null and draws nothing.
    for (bz_IMGMAP *image : gHud.images)
        EXPECT_EQ(image, nullptr);
    Hud_DrawScope();
    EXPECT_TRUE(Calls("image").empty());
    ResetConsole();
}
} // namespace
