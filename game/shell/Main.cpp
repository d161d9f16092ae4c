// The Tolvane program: the developer options are taken out, the rest is the game's command
// line.
#include "game/shell/DevOptions.h"
#include "game/shell/Startup.h"

#include <cstdio>

// A Linux process starts at main: it has no instance handle and no previous instance to pass
// on, and the window is shown by the platform layer, not by a show code from the caller; the
// game's options are joined back from argv into the one command-line text the game reads.
int main(int argc, char **argv)
{
    GameDevOptions options;
    if (Game_ParseDevOptions(argc - 1, argv + 1, &options) != 0)
        return 2;
    if (options.help)
    {
        std::fputs(Game_DevOptionsHelp(), stdout);
        return 0;
    }
    if (Game_ApplyDevOptions(&options) != 0)
        return 2;
    Game_Main(options.commandLine);
}
