// A registry store of the test's own in a temporary directory, for the life of the record; the
// store in use before comes back afterwards.
#pragma once

#include "pc/PcRegistry.h"

#include "support/TestSupport.h"

#include <cstdlib>
#include <string>

class ScopedRegistryStore
{
public:
    ScopedRegistryStore()
    {
        setenv("TOLVANE_REGISTRY_FILE", File().c_str(), 1);
        PDReg_Reload();
    }
    ~ScopedRegistryStore()
    {
        environment_.Restore();
        PDReg_Reload();
    }
    const std::string &Dir() const { return dir_.path(); }
    std::string File() const { return dir_.path() + "/registry.dat"; }

private:
    ScopedEnvironment environment_{"TOLVANE_REGISTRY_FILE"};
    ScopedTempDir dir_;
};
