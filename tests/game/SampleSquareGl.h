// The fixture of the game's drawing tests on the sample square: the OpenGL back end started
// by each test (StartRender), 32-bit colour, the image and material libraries and the scene
// services; the level, the HUD, the text table, the fonts and the viewports freed afterwards,
// and the settings and the game flow put back. Helpers count what a picture shows.
#pragma once

#include "game/GameFlow.h"
#include "game/Hud.h"
#include "game/Level.h"
#include "game/LevelLoad.h"
#include "game/Settings.h"
#include "game/TextTable.h"
#include "game/ViewPorts.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/SceneLink.h"

#include "GameGlFrame.h"

#include <cstdlib>
#include <vector>

class SampleSquareGlTest : public game_gl_frame::GameGlTest
{
protected:
    void SetUp() override
    {
        GameGlTest::SetUp();
        if (IsSkipped())
            return;
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Models_InstallSceneServices();
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            Level_Destroy(gLevel.current);
            gLevel = LevelState{};
            Hud_Free();
            gHud = {};
            Text_FreeTable();
            Text_FreeFonts();
            ViewPorts_Shutdown();
            gGameFlow = savedFlow_;
            Game_ResetSettings();
            gGameSettings = savedSettings_;
            bz_Models_RemoveSceneServices();
            bz_ReleaseMaterial(bzgMaterial_default);
        }
        GlTest::TearDown();
    }
    // How many pixels of the picture differ from the colour by more than a little.
    static int64_t PixelsOtherThan(const std::vector<uint8_t> &rgba, const uint8_t *colour)
    {
        int64_t count = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - colour[0]) + std::abs(rgba[i + 1] - colour[1]) +
                    std::abs(rgba[i + 2] - colour[2]) >
                12)
                ++count;
        return count;
    }
    // How many distinct colours (to 4 bits a channel) the picture holds.
    static size_t Colours(const std::vector<uint8_t> &rgba)
    {
        std::vector<bool> seen(4096);
        size_t count = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        {
            const size_t key = (rgba[i] >> 4) << 8 | (rgba[i + 1] >> 4) << 4 | rgba[i + 2] >> 4;
            if (!seen[key])
            {
                seen[key] = true;
                ++count;
            }
        }
        return count;
    }
};
