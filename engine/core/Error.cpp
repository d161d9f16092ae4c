/*
 * Turns engine result codes into message text, keeps the last-error word, and runs two reports: a
 * fatal one and a non-fatal refusal. bz_ReportError formats a message, appends and clears the
 * stored origin, then hands off to bz_FatalErrorExit. The fatal exit records the caption and text,
 * puts the desktop state back, shows a message box and ends the process, unless bzgNoFatalExit is
 * set. bz_ReportRefusal keeps its own record and echoes the text line by line to the developer
 * text stream. bz_Error_AttachPlatform gives the platform layer the last-error word, the report
 * path and the fatal flag through a hook record.
 */
#include "core/Error.h"

#include "core/Debug.h"

#include "pc/PcHooks.h"
#include "pc/PcSystem.h"
#include "pc/PcWindow.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Set by SetLastErrorWord and bz_ReportRefusal with no range check; bz_GetErrorText maps any
// out-of-range value to a fixed text.
bzErrorCode bzgLastError;
// The origin pair is stored by bz_SetErrorOrigin or BZ_SET_ORIGIN. The next bz_ReportError reads
// it and resets it to null and 0.
const char *bzgErrorFile;
int32_t bzgErrorLine;
int32_t bzgNoFatalExit;
int32_t bzgFatalErrorHappened;
int32_t bzgTextureStageSwitch;

namespace
{
// Re-entry guard for bz_ReportError: a report raised while another is being formatted or shown is
// dropped.
int32_t gReportInProgress;
bzShutdownFunction gShutdown;
// Releases the input devices' keys; installed by the input devices.
void (*gReleaseInput)();
// The last fatal report, written even in keep-alive mode so a caller can see what would have been
// shown; longer text is cut to the buffer.
char gLastCaption[256];
char gLastText[1024];
uint32_t gReportCount;
// The last refusal, kept apart so that refusals never overwrite the fatal report's record.
char gRefusalCaption[256];
char gRefusalText[1024];
uint32_t gRefusalCount;

// Indexed by code + 1.
const char *const kErrorText[] = {
    /*   -1 */ "No indirect errors",
    /*    0 */ "No error reported",
    /*    1 */ "Invalid error code",
    /*    2 */ "Could not start DirectDraw",
    /*    3 */ "No DirectDraw interface",
    /*    4 */ "Could not set EXCLUSIVE screen access",
    /*    5 */ "No D3D interface",
    /*    6 */ "Problem with sound buffer",
    /*    7 */ "Could not start Windows Interface",
    /*    8 */ "Video mode greater than those listed",
    /*    9 */ "Unsupported Video mode",
    /*   10 */ "Sorry - unknown error",
    /*   11 */ "Could not create texture",
    /*   12 */ "Could not get pixel-address of BZ_IMGMAP",
    /*   13 */ "bz_IMGMAP * is already locked",
    /*   14 */ "Out of memory for operation",
    /*   15 */ "bz_IMGMAP incorrect pixel format",
    /*   16 */ "Could not perform blit operation",
    /*   17 */ "No Clipper interface",
    /*   18 */ "Unable to start Timer system",
    /*   19 */ "file not found",
    /*   20 */ "Parameter out of range",
    /*   21 */ "bz_IMGMAPS must be different",
    /*   22 */ "bz_IMGMAP cannot be clipped",
    /*   23 */ "bz_IMGMAP is void",
    /*   24 */ "No DINPUT Interface",
    /*   25 */ "No DINPUT2 Interface",
    /*   26 */ "Invalid control character",
    /*   27 */ "Cannot be used for windowed mode",
    /*   28 */ "Cannot initialise 3D mode",
    /*   29 */ "Invalid parameter/object",
    /*   30 */ "Could not create Z-Buffer",
    /*   31 */ "Incompatible WAVE format",
    /*   32 */ "Sound not initialised",
    /*   33 */ "Invalid handle",
    /*   34 */ "Invalid material",
    /*   35 */ "Problem with scene",
    /*   36 */ "Not enough room for Object",
    /*   37 */ "Only allowed to call that once",
    /*   38 */ "Image must be a sprite",
    /*   39 */ "Image must be a texture",
    /*   40 */ "Wrong size",
    /*   41 */ "Not a model",
    /*   42 */ "Not a light",
    /*   43 */ "Not a camera",
    /*   44 */ "Not a material",
    /*   45 */ "Only works in Windowed mode",
    /*   46 */ "Previous search still operating",
    /*   47 */ "Not currently doing a search",
    /*   48 */ "Unsupported picture format",
    /*   49 */ "Bad memory alignment",
    /*   50 */ "No parent",
    /*   51 */ "Invalid viewport",
    /*   52 */ "Too many models",
    /*   53 */ "Not a lump",
    /*   54 */ "model is already split",
    /*   55 */ "Physics system inactive",
    /*   56 */ "Requested object not found",
    /*   57 */ "Localisation not initialised",
    /*   58 */ "Outdated version",
    /*   59 */ "Bad data format",
    /*   60 */ "Bad Pool-Memory",
    /*   61 */ "Network: Generic failure",
    /*   62 */ "Network: Not initialised",
    /*   63 */ "Network: No active service provider",
    /*   64 */ "Network: Invalid message size",
    /*   65 */ "SoundEvents: Invalid event specified",
    /*   66 */ "No model-hull for shadow",
    /*   67 */ "DirectInput error",
    /*   68 */ "Function is unsupported on this platform",
    /*   69 */ "De-compression of a texture failed",
    /*   70 */ "Compression of a texture failed",
    /*   71 */ "No model.",
    /*   72 */ "Object is already a texture.",
    /*   73 */ "Palette not found",
    /*   74 */ "Passed model has no model hull",
    /*   75 */ "Invalid error code",
    /*   76 */ "Invalid error code",
    /*   77 */ "Invalid error code",
    /*   78 */ "Invalid error code",
    /*   79 */ "Invalid error code",
    /*   80 */ "Invalid error code",
    /*   81 */ "Invalid error code",
    /*   82 */ "Invalid error code",
    /*   83 */ "Invalid error code",
    /*   84 */ "Invalid error code",
    /*   85 */ "Invalid error code",
    /*   86 */ "Invalid error code",
    /*   87 */ "Invalid error code",
    /*   88 */ "Invalid error code",
    /*   89 */ "Invalid error code",
    /*   90 */ "Invalid error code",
    /*   91 */ "Invalid error code",
    /*   92 */ "Invalid error code",
    /*   93 */ "Invalid error code",
    /*   94 */ "Invalid error code",
    /*   95 */ "Invalid error code",
    /*   96 */ "Invalid error code",
    /*   97 */ "Invalid error code",
    /*   98 */ "Invalid error code",
    /*   99 */ "Invalid error code",
    /*  100 */ "Invalid error code",
    /*  101 */ "Invalid error code",
    /*  102 */ "Memory: Pad pointer",
    /*  103 */ "Bone contains corrupt data",
    /*  104 */ "Contact list is corrupt",
    /*  105 */ "No animation",
    /*  106 */ "Skeleton data does not match",
    /*  107 */ "Attempting to go backwards in time",
    /*  108 */ "Animation queue is corrupt",
    /*  109 */ "No more objects of this type may be allocated",
    /*  110 */ "Character has not been initialised: call SetState()",
    /*  111 */ "Animation blend data is corrupt",
    /*  112 */ "Invalid error code",
    /*  113 */ "Reflections not allowed",
    /*  114 */ "model has been optimised",
    /*  115 */ "Quark has no emitter data",
    /*  116 */ "Quark has an invalid emission data",
    /*  117 */ "Invalid error code",
    /*  118 */ "Bad control ID or similar",
    /*  119 */ "NAL: Generic error",
    /*  120 */ "Invalid error code",
    /*  121 */ "Invalid error code",
    /*  122 */ "NAL: Invalid service",
    /*  123 */ "NAL: Invalid state",
    /*  124 */ "NAL: Invalid address",
    /*  125 */ "NAL: Out of clusters",
    /*  126 */ "DD: Generic failure",
    /*  127 */ "DD: Invalid run-level",
    /*  128 */ "DD: Invalid message class",
    /*  129 */ "DD: Invalid session descriptor",
    /*  130 */ "DD: Session is full",
    /*  131 */ "DD: Session is closed",
    /*  132 */ "DD: Out of bundles",
    /*  133 */ "DD: Invalid player",
    /*  134 */ "DD: Invalid member",
    /*  135 */ "dynamics: Form not in list",
    /*  136 */ "dynamics: Attempt to resize rolling cache",
    /*  137 */ "dynamics: Copy faces too big",
    /*  138 */ "dynamics: Copy vertices too big",
    /*  139 */ "dynamics: No models in lump hierarchy",
    /*  140 */ "dynamics: Face list full",
    /*  141 */ "Invalid error code",
    /*  142 */ "dynamics: Invalid convex hull",
    /*  143 */ "dynamics: Object has no cache",
    /*  144 */ "dynamics: Unknown spring or damper",
    /*  145 */ "dynamics: Bad read/write data",
};

// Codes -1 through 145 give 147 entries, which the static_assert ties to BZ_ERROR_LAST, so adding
// a code without its text fails to compile.
constexpr int32_t kErrorCount = sizeof kErrorText / sizeof kErrorText[0];
static_assert(kErrorCount == BZ_ERROR_LAST + 2);
} // namespace

const char *bz_GetErrorText(bzErrorCode code)
{
    // A code outside -1..BZ_ERROR_LAST returns the fixed text without indexing the table; inside
    // the range, code 19 reads entry 20, "file not found".
    if (code < -1 || code > BZ_ERROR_LAST)
        return "Invalid error code";
    return kErrorText[code + 1];
}

bzErrorCode bz_GetLastError()
{
    return bzgLastError;
}

const char *bz_GetLastErrorText()
{
    return bz_GetErrorText(bzgLastError);
}

// Only the file and line are stored, and the result is always 0.
int32_t bz_SetErrorOrigin(const char *file, int32_t, int32_t line)
{
    bzgErrorFile = file;
    bzgErrorLine = line;
    return 0;
}

void bz_ClearTextureStageSwitch()
{
    bzgTextureStageSwitch = 0;
}

void bz_SetTextureStageSwitch()
{
    bzgTextureStageSwitch = 1;
}

void bz_SetShutdownFunction(bzShutdownFunction fn)
{
    gShutdown = fn;
}

void bz_ReportError(const char *caption, const char *format, ...)
{
    // The origin belongs to this report alone: it is taken and cleared here, so that a later
    // report whose caller stores none shows its text alone rather than naming this caller's
    // file and line.
    const char *const originFile = bzgErrorFile;
    const int32_t originLine = bzgErrorLine;
    bzgErrorFile = nullptr;
    bzgErrorLine = 0;
    // The origin is already cleared when a nested report is dropped, so it cannot carry over to a
    // later report.
    if (gReportInProgress)
        return;
    gReportInProgress = 1;

    char text[1024];
    va_list ap;
    va_start(ap, format);
    // A null format is formatted as empty text, and output beyond 1023 characters is cut.
    std::vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    if (originFile)
    {
        size_t used = std::strlen(text);
        std::snprintf(text + used, sizeof text - used, "\n%s %d", originFile,
                      static_cast<int>(originLine));
    }
    bz_FatalErrorExit(caption, text);
    // This is reached only when bz_FatalErrorExit returns, that is in keep-alive mode, so the next
    // report is accepted again.
    gReportInProgress = 0;
}

void bz_FatalErrorExit(const char *caption, const char *text)
{
    // The record and the count are written before the keep-alive test, so a keep-alive caller
    // still sees them; the count wraps at 32 bits.
    bzgFatalErrorHappened = 1;
    std::snprintf(gLastCaption, sizeof gLastCaption, "%s", caption ? caption : "");
    std::snprintf(gLastText, sizeof gLastText, "%s", text ? text : "");
    ++gReportCount;
    if (bzgNoFatalExit)
        return;

    // The cursor, mouse capture and program directory are put back before anything is shown.
    PDRestoreArrowCursor();
    PDReleaseMouseCapture();
    PDRestoreProgramDirectory();
    // No key may stay held while the program goes down.
    if (gReleaseInput)
        gReleaseInput();
    // The window, when there is one, is taken down before the message box is shown.
    if (PDWindowExists())
    {
        PDDestroyWindow();
        PDPumpUntilQuit();
    }
    PDShowCursor();
    PDMessageBox(caption, text);
    // The game's shutdown runs after the message box call and before exit code 1 ends the process.
    if (gShutdown)
        gShutdown();
    // The run failed: the process must not end with a success code.
    PDExitProcess(1);
}

void bz_Error_SetReleaseInput(void (*release)())
{
    gReleaseInput = release;
}

namespace
{
// These are the adaptors that bz_Error_AttachPlatform hands to the platform layer.
void SetLastErrorWord(int32_t code)
{
    bzgLastError = code;
}

void ReportForPlatform(const char *caption, const char *text)
{
    // The text is passed as the argument of "%s", so any percent signs in it are printed and not
    // read as format directives.
    bz_ReportError(caption, "%s", text);
}

int32_t FatalExitUnderWay()
{
    return bzgFatalErrorHappened;
}
} // namespace

void bz_Error_AttachPlatform(uint32_t (*microseconds)())
{
    // Zero-initialised, so every hook field not set below is null.
    PDEngineHooks hooks = {};
    hooks.setLastError = SetLastErrorWord;
    hooks.reportError = ReportForPlatform;
    hooks.fatalExitUnderWay = FatalExitUnderWay;
    hooks.microseconds = microseconds;
    PDSetEngineHooks(&hooks);
}

const char *bz_Error_LastReportCaption()
{
    return gLastCaption;
}

const char *bz_Error_LastReportText()
{
    return gLastText;
}

uint32_t bz_Error_ReportCount()
{
    return gReportCount;
}

void bz_ReportRefusal(bzErrorCode code, const char *caption, const char *format, ...)
{
    // Unlike the fatal path, this report sets the last-error word.
    bzgLastError = code;
    va_list ap;
    va_start(ap, format);
    // A null format or caption becomes empty text, and each is cut to its buffer; the fatal record
    // and gReportInProgress are not touched.
    std::vsnprintf(gRefusalText, sizeof gRefusalText, format ? format : "", ap);
    va_end(ap);
    std::snprintf(gRefusalCaption, sizeof gRefusalCaption, "%s", caption ? caption : "");
    ++gRefusalCount;
    // One developer line a line of the text, the first headed by the caption.
    char line[sizeof gRefusalCaption + sizeof gRefusalText];
    const char *from = gRefusalText;
    bool first = true;
    // Splits the text at each newline and writes each piece through bz_Debug_Text, with the
    // caption before the first piece. For example, caption "Net" and text "bad\nsize 9" give "Net:
    // bad" then "size 9". Text that ends in a newline gives a final empty line.
    for (;;)
    {
        const char *end = std::strchr(from, '\n');
        // With no newline left, the rest of the string up to its terminator is the last piece.
        const int n = static_cast<int>(end ? end - from : static_cast<long>(std::strlen(from)));
        if (first)
            std::snprintf(line, sizeof line, "%s: %.*s", gRefusalCaption, n, from);
        else
            std::snprintf(line, sizeof line, "%.*s", n, from);
        bz_Debug_Text(line);
        first = false;
        if (!end)
            break;
        from = end + 1;
    }
}

const char *bz_Error_LastRefusalCaption()
{
    return gRefusalCaption;
}

const char *bz_Error_LastRefusalText()
{
    return gRefusalText;
}

uint32_t bz_Error_RefusalCount()
{
    return gRefusalCount;
}
