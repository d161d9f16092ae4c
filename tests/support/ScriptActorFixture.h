// A fixture for the running script on scripts written into a temporary DATA folder: the
// runtime settings, the motorcade's complexity and the run's record kept over each test, the
// script's person calls replaced by ones that note each reaction shown and each death, and
// helpers to start a script from its text and to find its actions. The HUD's banner and
// messages the script shows (the freeze's "Script frozen") go at each test's end, so a later
// test's picture does not show them.
#pragma once

#include "game/common/Settings.h"
#include "game/view/Hud.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "support/TestSupport.h"

#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

class ScriptActorFixture : public ::testing::Test
{
protected:
    // The names of the actions the fake characters showed, and of those who died.
    static inline std::vector<std::string> gReacted;
    static inline std::vector<std::string> gDied;

    static int32_t RecordReaction(ScriptActor *actor, int32_t, float)
    {
        gReacted.push_back(actor->currentAction ? actor->currentAction->name : "");
        return 1;
    }
    static int32_t RecordDeath(ScriptActor *actor, float, int32_t, float)
    {
        gDied.push_back(actor->name);
        return 1;
    }

    void SetUp() override
    {
        savedRuntime_ = gGameSettings.runtime;
        savedComplexity_ = gGameSettings.reg.motorcadeComplexity;
        gGameSettings.runtime.reactionPercent = 0;
        gGameSettings.reg.motorcadeComplexity = 3;
        ShellSetUp_ResetRun();
        gScriptPersonCalls = gScriptPersonCallsDefault;
        gScriptPersonCalls.react = RecordReaction;
        gScriptPersonCalls.die = RecordDeath;
        gReacted.clear();
        gDied.clear();
    }
    void TearDown() override
    {
        gScriptActors = ScriptActors{};
        Scripting_FreeLevelScript(script_);
        Hud_ClearAll();
        gScriptPersonCalls = gScriptPersonCallsDefault;
        gGameSettings.runtime = savedRuntime_;
        gGameSettings.reg.motorcadeComplexity = savedComplexity_;
    }
    LevelScript *Start(const std::string &text)
    {
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT", text);
        Scripting_FreeLevelScript(script_);
        script_ = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
        Scripting_StartScript(script_, nullptr, 0);
        return script_;
    }
    // A script of two persons, the shooter ("Harrand") and another.
    void StartShooterAndOther(ScriptActor **shooter, ScriptActor **other)
    {
        Start("[ACTOR]\n<NAME>\nHarrand\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n"
              "[ACTOR]\n<NAME>\nOther\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n");
        *shooter = Scripting_FindActor("Harrand");
        *other = Scripting_FindActor("Other");
    }
    ScriptAction *Action(const char *name)
    {
        for (ScriptAction *a = script_->actions; a; a = a->next)
            if (std::string(a->name) == name)
                return a;
        return nullptr;
    }
    static std::string Current(const ScriptActor *a)
    {
        return a && a->currentAction ? a->currentAction->name : "";
    }

    ScopedTempDir dir_;
    KeepAlive keep_;
    LevelScript *script_ = nullptr;
    GameRuntimeSettings savedRuntime_{};
    int32_t savedComplexity_ = 0;
    KeepShell keepShell_;
};
