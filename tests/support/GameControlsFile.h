// The keys file "Controls" that the program loads at start-up, for tests that run the game:
// every control a player uses bound, within the keyboard pad's 30 keys.
#pragma once

#include "support/TestSupport.h"

#include <sys/stat.h>

#include <string>

// Returns the whole keys file as one string literal, so the pointer stays valid for the program's
// life and nothing needs freeing. A control listed with two lines (BACK, FIRE, PAUSE, AR_ZOOM_IN,
// AR_ZOOM_OUT) gets two bindings. One key can serve several controls: PC_ESC is bound to BACK,
// BACK_NO_MOUSE and PAUSE, and PC_MOUSE_RIGHT to BACK, SCOPE and CAMERA_CHANGE_MOUNT.
inline const char *GameControlsText()
{
    // QUIT's single line, PC_LALT,PC_F4, is the only combination that joins two keys with a comma;
    // every other line names one key.
    return "// The game's keys: one [CONTROL] section each, one combination a line, keys joined by "
           "commas.\n"
           "[QUIT]\n"
           "PC_LALT,PC_F4\n"
           "[INTERRUPT]\n"
           "PC_I\n"
           "[ACCEPT]\n"
           "PC_RETURN\n"
           "[BACK]\n"
           "PC_ESC\n"
           "PC_MOUSE_RIGHT\n"
           "[BACK_NO_MOUSE]\n"
           "PC_ESC\n"
           "[FRONT_END_LEFT]\n"
           "PC_LEFT\n"
           "[FRONT_END_RIGHT]\n"
           "PC_RIGHT\n"
           "[FRONT_END_UP]\n"
           "PC_UP\n"
           "[FRONT_END_DOWN]\n"
           "PC_DOWN\n"
           "[FIRE]\n"
           "PC_MOUSE_LEFT\n"
           "PC_LCONTROL\n"
           "[SCOPE]\n"
           "PC_MOUSE_RIGHT\n"
           "[FORWARD]\n"
           "PC_W\n"
           "[BACKWARD]\n"
           "PC_S\n"
           "[LEFT_STRAFE]\n"
           "PC_A\n"
           "[RIGHT_STRAFE]\n"
           "PC_D\n"
           "[CROUCH]\n"
           "PC_C\n"
           "[JUMP]\n"
           "PC_SPACE\n"
           "[RUN]\n"
           "PC_LSHIFT\n"
           "[PAUSE]\n"
           "PC_ESC\n"
           "PC_P\n"
           "[CAMERA_CHANGE_TARGET]\n"
           "PC_MOUSE_LEFT\n"
           "[CAMERA_CHANGE_MOUNT]\n"
           "PC_MOUSE_RIGHT\n"
           "[AR_FORWARD]\n"
           "PC_RIGHT\n"
           "[AR_BACKWARD]\n"
           "PC_LEFT\n"
           "[AR_PAUSE]\n"
           "PC_SPACE\n"
           "[AR_START]\n"
           "PC_HOME\n"
           "[AR_END]\n"
           "PC_END\n"
           "[AR_FFWD]\n"
           "PC_F\n"
           "[AR_REWIND]\n"
           "PC_R\n"
           "[AR_FRAME_ADVANCE]\n"
           "PC_PERIOD\n"
           "[AR_FRAME_RETREAT]\n"
           "PC_COMMA\n"
           "[AR_ZOOM_IN]\n"
           "PC_EQUALS\n"
           "PC_MOUSE_WHEEL_UP\n"
           "[AR_ZOOM_OUT]\n"
           "PC_MINUS\n"
           "PC_MOUSE_WHEEL_DOWN\n"
           "[SCHEM_PREV_SHOT]\n"
           "PC_LEFT\n"
           "[SCHEM_NEXT_SHOT]\n"
           "PC_RIGHT\n"
           "[SCHEMATIC_ZOOM_IN]\n"
           "PC_EQUALS\n"
           "[SCHEMATIC_ZOOM_OUT]\n"
           "PC_MINUS\n";
}

// Writes DATA/Controls under the directory.
inline void WriteGameControls(const std::string &dir)
{
    // mkdir makes only this one level, so the directory passed in must already exist; the result
    // is ignored, so a DATA folder that is already there does not stop the write.
    mkdir((dir + "/DATA").c_str(), 0755);
    // The file is named plain Controls, with no .TXT ending.
    WriteWholeFile(dir + "/DATA/Controls", GameControlsText());
}
