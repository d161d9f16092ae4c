// The score server's request as the upload state sees it: the request that the score upload
// posts, kept here until its answer has been read, and the start of waiting for that answer.
#pragma once

#include <cstdint>

struct bzHttpRequest;

// The posted score request, or null while none is posted.
extern bzHttpRequest *gScoreRequest;
// Starts waiting up to timeoutMs for the answer of the posted request: the HTTP client's code,
// or BZ_HTTP_NOT_SENT while no request is posted.
int32_t Score_StartResponse(uint32_t timeoutMs);
