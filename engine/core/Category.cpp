#include "core/Category.h"

namespace
{
uint32_t gCategoryCounts[256];
} // namespace

void InlineSetCategory(uint8_t *categoryByte, uint8_t category)
{
    if (!categoryByte)
        return;
    // An object's byte may hold a category it was never counted in (a new object's byte is
    // 0): its old count is lowered only while above 0, so that it cannot wrap round to 2^32 - 1.
    if (gCategoryCounts[*categoryByte] > 0)
        --gCategoryCounts[*categoryByte];
    ++gCategoryCounts[category];
    *categoryByte = category;
}

uint32_t bz_GetCategoryCount(uint8_t category)
{
    return gCategoryCounts[category];
}
