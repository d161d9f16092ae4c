/*
 * Starts the response of the pending score request, or answers BZ_HTTP_NOT_SENT when there is
 * none.
 */
#include "game/ScoreRequest.h"

#include "net/Http.h"

bzHttpRequest *gScoreRequest;

int32_t Score_StartResponse(uint32_t timeoutMs)
{
    if (!gScoreRequest)
        return BZ_HTTP_NOT_SENT;
    return bz_Http_StartResponse(gScoreRequest, timeoutMs);
}
