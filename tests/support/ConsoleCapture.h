// Catches what the console prints through its print hook, for tests of console commands that
// run without the console's text buffer.
#pragma once

#include "console/Console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string gConsoleCaptured;

inline void CaptureConsolePrint(const char *format, va_list args)
{
    char buffer[BZ_CONSOLE_FORMAT_SIZE];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    gConsoleCaptured += buffer;
}

// Runs one console line and gives what it printed (the hook must be installed).
inline std::string RunConsoleLine(const char *line)
{
    gConsoleCaptured.clear();
    bz_Console_ExecLine(line);
    return gConsoleCaptured;
}
