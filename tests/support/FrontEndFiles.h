// The front end's start-up files and a script for each of its screens, for tests that run the
// program on a bare folder: the palette, the two grids and screens of one text element each.
#pragma once

#include "support/TestSupport.h"

#include <sys/stat.h>

#include <string>

// Writes DATA/COLOURS.TXT and DATA/FRONTEND/{XGRID,YGRID,<screen>}.TXT under the directory.
inline void WriteFrontEndFiles(const std::string &dir)
{
    mkdir((dir + "/DATA").c_str(), 0755);
    mkdir((dir + "/DATA/FRONTEND").c_str(), 0755);
    WriteWholeFile(dir + "/DATA/COLOURS.TXT", "255 255 255 255\n");
    WriteWholeFile(dir + "/DATA/FRONTEND/XGRID.TXT", "0\n0.5\n1\n");
    WriteWholeFile(dir + "/DATA/FRONTEND/YGRID.TXT", "0\n0.5\n1\n");
    for (const char *name :
         {"SPLASH_PUB", "SPLASH_DEV", "SPLASH_PROD", "MAINMENUFULL", "MAINMENUPAUSE", "OPTIONS",
          "SCORES", "SCHEMATIC", "FIRSTRUN", "FORENSIC_WARNING", "ANNOUNCE", "POLLING", "HELP"})
        WriteWholeFile(dir + "/DATA/FRONTEND/" + name + ".TXT",
                       std::string("[VERSION]\n1\n[MOUSEPOINTER]\n[ELEMENT]\n<TAGTEXT>\n") + name +
                           "\n");
}
