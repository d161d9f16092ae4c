// The working folder of a test or benchmark program. The engine writes into its working folder
// (its debug log MOTHER.TXT, traces, pictures), so a program started by hand in the source tree
// moves into a folder of its own under the build folder first: nothing it writes lands among
// the sources. CTest already starts every program in a folder under the build folder, and a
// program started there, in a build folder of the source tree (build/, build-*/) or outside the
// source tree stays where it is.
#pragma once

#include <filesystem>
#include <string>

// The folder a program started in `here` works in: empty to stay; else
// <buildDir>/testrun/by_hand/<program>.
inline std::filesystem::path RunFolder_For(const std::filesystem::path &here,
                                           const std::filesystem::path &sourceDir,
                                           const std::filesystem::path &buildDir,
                                           const std::string &program)
{
    namespace fs = std::filesystem;
    const auto inside = [](const fs::path &p, const fs::path &root, fs::path *rest)
    {
        const fs::path r = p.lexically_normal().lexically_relative(root.lexically_normal());
        if (r.empty() || *r.begin() == "..")
            return false;
        *rest = r;
        return true;
    };
    fs::path rest;
    if (!inside(here, sourceDir, &rest) || inside(here, buildDir, &rest))
        return {};
    const std::string top = rest.begin()->string();
    if (top == "build" || top.rfind("build-", 0) == 0)
        return {};
    return buildDir / "testrun" / "by_hand" / fs::path(program).filename();
}

// Moves the program out of the source tree when it was started there (see above), saying where
// on standard error; a folder that cannot be made or entered leaves it where it was.
void RunFolder_Enter(const char *program);
