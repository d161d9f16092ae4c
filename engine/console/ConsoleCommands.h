// The console's built-in commands. Each takes the argument count and the argument strings
// (the words after the command's name) and prints through the console.
#pragma once

#include <cstdint>

int32_t ConsoleCmd_Close(int32_t argc, char **argv);
int32_t ConsoleCmd_Help(int32_t argc, char **argv);
int32_t ConsoleCmd_Debug(int32_t argc, char **argv);
int32_t ConsoleCmd_Pipe(int32_t argc, char **argv);
// Opens the PIPE capture file for an argument: the name is cut at its first ".", given ".CFG"
// and turned to upper case (kept as the console's capture name); the file is opened for
// writing in text mode. Returns the open file, or null when it cannot be created.
struct bzFileHandle;
bzFileHandle *ConsoleCmd_OpenPipe(const char *argument);
// The order of HELP's list: the two names compared byte by byte without regard to case
// (negative, 0 or positive).
int32_t ConsoleCmd_CompareNames(const char *a, const char *b);
// Closes the PIPE capture file, if one is open, and forgets it; prints nothing.
void ConsoleCmd_ClosePipe();
int32_t ConsoleCmd_List(int32_t argc, char **argv);
int32_t ConsoleCmd_Exec(int32_t argc, char **argv);
int32_t ConsoleCmd_Version(int32_t argc, char **argv);
// Lists the names of a directory walk between separator lines: every name of the current
// directory, the names an argument matches (a file name or a wildcard), or, for an argument
// that names no file, the contents of that directory.
int32_t ConsoleCmd_Dir(int32_t argc, char **argv);
// Without an argument shows whether the program deactivates in the background; with one, 0
// keeps it running there and any other number lets it deactivate.
int32_t ConsoleCmd_DeactivateWindow(int32_t argc, char **argv);

// Prints the build stamp (files/DevTools.h).
int32_t ConsoleCmd_Build(int32_t argc, char **argv);
// Runs the 8.3 renamer over the folder "DATA" with preset 1, its summary log and change lists.
int32_t ConsoleCmd_MungeFiles(int32_t argc, char **argv);

// The action replay's timing diagnostics panel as its two commands reach it: filled by the
// renderer, which owns the panel. show makes the panel unless it exists (0, or the reason it
// could not be made); hide lets it go. Without them the commands say they are not available.
struct bzConsoleReplayPanel
{
    int32_t (*show)();
    void (*hide)();
};
extern bzConsoleReplayPanel bzgConsoleReplayPanel;

// Turn the action replay and timing diagnostics on and off.
int32_t ConsoleCmd_ShowAR(int32_t argc, char **argv);
int32_t ConsoleCmd_HideAR(int32_t argc, char **argv);
