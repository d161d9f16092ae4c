/*
 * Moves a program started by hand out of the source tree: RunFolder_For picks the folder from the
 * canonical current, source and build folders, and the program creates and enters it, noting the
 * move on standard error.
 */
#include "RunFolder.h"

#include <cstdio>
#include <system_error>

void RunFolder_Enter(const char *program)
{
    namespace fs = std::filesystem;
    std::error_code e;
    const fs::path here = fs::current_path(e);
    if (e || !program)
        return;
    const fs::path to =
        RunFolder_For(fs::weakly_canonical(here, e), fs::weakly_canonical(TOLVANE_SOURCE_ROOT, e),
                      fs::weakly_canonical(TOLVANE_BUILD_ROOT, e), program);
    if (to.empty())
        return;
    fs::create_directories(to, e);
    fs::current_path(to, e);
    // The message needs the change of folder itself to succeed; a failed change leaves the program
    // where it was, silently.
    if (!e)
        std::fprintf(stderr, "%s: started in the source tree, working in %s\n", program,
                     to.string().c_str());
}
