/*
 * Holds the fixed 16-byte archive key, hands it out and installs it.
 */
#include "game/common/ArchiveKey.h"

#include "files/Wad.h"

namespace
{
constexpr uint8_t kKey[16] = {'T', 'o', 'l', 'v', 'a', 'n', 'e', ':',
                              'a', 'r', 'c', 'h', 'i', 'v', 'e', 's'};
} // namespace

const uint8_t *Game_ArchiveKey(uint32_t *length)
{
    // The length pointer is optional.
    if (length)
        *length = sizeof kKey;
    return kKey;
}

int32_t Game_InstallArchiveKey()
{
    return bz_WAD_SetKey(kKey, sizeof kKey);
}
