// Inputs found by fuzzing the readers, kept byte for byte in tests/scene/repro/ as regression
// cases. The first byte of each chose the fuzzing driver; the input proper follows it.
#pragma once

#include "TestSupport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// The input of the kept case named, its driver byte left off, read from the source tree that
// TOLVANE_SOURCE_DIR names (the working folder without it); empty when it cannot be read.
inline std::vector<uint8_t> FuzzInput(const char *name)
{
    const char *source = std::getenv("TOLVANE_SOURCE_DIR");
    const std::string bytes =
        ReadWholeFile(std::string(source ? source : ".") + "/tests/scene/repro/" + name);
    if (bytes.empty())
        return {};
    return std::vector<uint8_t>(bytes.begin() + 1, bytes.end());
}
