// The network session layer's stacks: the process's own and those made for tests.
#include "netsession/NetState.h"
#include "netsession/DataDist.h"

#include "core/Memory.h"

namespace
{
bzNmStack gOwnStack;
} // namespace

bzNmStack *bzgNmStack = &gOwnStack;

bzNmStack *bzNm_NewStack()
{
    auto *stack = static_cast<bzNmStack *>(bz_MemAlloc(sizeof(bzNmStack), 1));
    return stack;
}

void bzNm_SelectStack(bzNmStack *stack)
{
    bzgNmStack = stack ? stack : &gOwnStack;
}

void bzNm_FreeStack(bzNmStack *stack)
{
    if (!stack || stack == &gOwnStack)
        return;
    bzNmStack *was = bzgNmStack;
    bzgNmStack = stack;
    bzNmDd_Shutdown();
    bzgNmStack = was == stack ? &gOwnStack : was;
    bz_MemFree(stack);
}
