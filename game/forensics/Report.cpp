#include "game/forensics/Report.h"

#include "core/Memory.h"
#include "game/forensics/Casualties.h"
#include "game/common/GameState.h"
#include "game/common/GameContext.h"
#include "game/view/Hud.h"
#include "game/common/ScoreRecord.h"
#include "game/common/ShotRecord.h"
#include "pc/PcTime.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const char *const kMonths[12] = {"January",   "February", "March",    "April",
                                 "May",       "June",     "July",     "August",
                                 "September", "October",  "November", "December"};
// The HUD texts of casualty states 0-3.
const char *const kStateKeys[4] = {"UNINJURED", "INJURED", "DEAD", "KILLED_IN_CAR_CRASH"};

// The HUD's text of that key, or the key when the HUD has none.
const char *HudTextOf(const char *key)
{
    for (int32_t k = 0; k < HUD_TEXT_COUNT; ++k)
        if (gHudTextKeys[k] && std::strcmp(gHudTextKeys[k], key) == 0 && gHud.texts[k])
            return gHud.texts[k];
    return key;
}

// One composition: the text so far and whether the next line opens a paragraph.
struct Composer
{
    std::string out;
    bool html;
    bool paragraphStart;
};

// Removes every colour code: from each "@C(" up to and including the next ")" (to the end when
// none follows).
void StripColourCodes(char *text)
{
    char *at;
    while ((at = std::strstr(text, "@C(")) != nullptr)
    {
        char *close = std::strchr(at + 3, ')');
        if (!close)
        {
            *at = '\0';
            return;
        }
        std::memmove(at, close + 1, std::strlen(close + 1) + 1);
    }
}

void AppendEscaped(std::string *out, const char *text)
{
    for (const char *c = text; *c; ++c)
    {
        switch (*c)
        {
        case '&': *out += "&amp;"; break;
        case '<': *out += "&lt;"; break;
        case '>': *out += "&gt;"; break;
        case '"': *out += "&quot;"; break;
        default: *out += *c; break;
        }
    }
}

void PutLine(Composer *w, bool endParagraph, bool bold, bool italic, bool underline, bool large,
             char *text)
{
    StripColourCodes(text);
    if (!w->html)
    {
        w->out += text;
        w->out += '\n';
        if (underline)
        {
            w->out.append(std::strlen(text), '=');
            w->out += '\n';
        }
        if (endParagraph)
            w->out += '\n';
        return;
    }
    if (w->paragraphStart)
        w->out += "<p>";
    if (bold)
        w->out += "<b>";
    if (italic)
        w->out += "<i>";
    if (underline)
        w->out += "<u>";
    // The size span is closed and the style tags close in reverse order, so that each line's
    // tags nest inside its paragraph and the page stays well formed.
    w->out += large ? "<span style='font-size:31.0pt'>" : "<span style='font-size:12.0pt'>";
    if (*text)
        AppendEscaped(&w->out, text);
    else
        w->out += "&nbsp;"; // an empty line keeps its height
    w->out += "</span>";
    if (underline)
        w->out += "</u>";
    if (italic)
        w->out += "</i>";
    if (bold)
        w->out += "</b>";
    w->out += endParagraph ? "</p>\n" : "<br>\n";
    w->paragraphStart = endParagraph;
}

// One printf-style line of at most REPORT_LINE_SIZE characters.
[[gnu::format(printf, 7, 8)]] void Report_WriteLine(Composer *w, bool endParagraph, bool bold,
                                                    bool italic, bool underline, bool large,
                                                    const char *format, ...)
{
    char text[REPORT_LINE_SIZE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PutLine(w, endParagraph, bold, italic, underline, large, text);
}

// The label, spaces up to REPORT_LABEL_WIDTH characters (at least one) and
// the value, as one line. Its style tags are the line's own, written once: a second set around
// the line would open before its paragraph and close after it, which breaks the page's nesting.
[[gnu::format(printf, 8, 9)]] void Report_WriteLabelled(Composer *w, const char *label,
                                                        bool endParagraph, bool bold, bool italic,
                                                        bool underline, bool large,
                                                        const char *format, ...)
{
    char value[REPORT_LINE_SIZE + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(value, sizeof value, format, args);
    va_end(args);
    const int32_t labelLength = static_cast<int32_t>(std::strlen(label));
    const int32_t pad = std::max(1, REPORT_LABEL_WIDTH - labelLength);
    char text[REPORT_LINE_SIZE + 1];
    size_t n = std::min<size_t>(static_cast<size_t>(labelLength), REPORT_LINE_SIZE);
    std::memcpy(text, label, n);
    for (int32_t i = 0; i < pad && n < REPORT_LINE_SIZE; ++i)
        text[n++] = ' ';
    const size_t valueLength = std::min(std::strlen(value), REPORT_LINE_SIZE - n);
    std::memcpy(text + n, value, valueLength);
    text[n + valueLength] = '\0';
    PutLine(w, endParagraph, bold, italic, underline, large, text);
}

void Report_WriteHead(Composer *w)
{
    w->out += "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"\n"
              "\"http://www.w3.org/TR/html4/loose.dtd\">\n"
              "<HTML>\n"
              "<head>\n"
              "<title>TOLVANE</title>\n"
              "</head>\n"
              "<body style='font-family:times new roman'>\n";
}

// The page is composed in a std::string and handed out in an engine block. The engine's own
// out-of-memory error stands for a failed block: the memory manager reports it, and where the
// program is kept alive the text is null (the mail is then not made). A string that cannot grow
// ends the program as that report does.
char *CopyOut(const std::string &text)
{
    char *block = static_cast<char *>(bz_MemAlloc(static_cast<uint32_t>(text.size() + 1), 0));
    if (!block)
        return nullptr;
    std::memcpy(block, text.c_str(), text.size() + 1);
    return block;
}

// p / m as a fraction, safe for a possible of 0 or below.
double Fraction(int32_t p, int32_t m)
{
    if (m == 0)
        return p > 0 ? 2.0 : -1.0;
    return static_cast<double>(p) / static_cast<double>(m);
}

const char *TimingGrade(int32_t p, int32_t m)
{
    if (p == 0)
        return "Your shot timing was well before or after that required";
    if (p == m)
        return "Your shot timing was PERFECT!";
    const double f = Fraction(p, m);
    if (f > 0.8)
        return "Your shot timing was VERY accurate indeed!";
    if (f > 0.5)
        return "Your shot timing was excellent, but could be improved";
    return "Your shot timing was quite close to that required, but not close enough";
}

const char *AccuracyGrade(int32_t b, int32_t bm)
{
    if (b == 0)
        return "Although in roughly the correct area, this part of your failed to match the "
               "autopsy results";
    if (b == bm)
        return "This part of your shot EXACTLY matched the autopsy results!";
    const double f = Fraction(b, bm);
    if (f > 0.8)
        return "This part of your shot matched the autopsy results VERY closely indeed!";
    if (f > 0.5)
        return "This part of your shot was an excellent match to the autopsy results, but could "
               "be improved";
    return "This part of your shot was a reasonable match to the autopsy results, but wasn't "
           "close enough";
}

// The description of the entry's path, from the shot record (the entry's word holds the path's
// number in its shot plus 1); "" when there is none.
const char *Description(const ReportInput *in, int32_t shot, const ScoreWoundEntry &entry,
                        char *buffer)
{
    buffer[0] = '\0';
    if (!in->record || entry.description < 1 || entry.description > SHOT_PATHS)
        return buffer;
    const BulletPath &path = in->record->shots[shot].paths[entry.description - 1];
    const size_t n = strnlen(path.description, SHOT_DESCRIPTION_SIZE);
    std::memcpy(buffer, path.description, n);
    buffer[n] = '\0';
    return buffer;
}

void WriteEntry(Composer *w, const ReportInput *in, int32_t shot, int32_t j)
{
    const ScoreWoundEntry &e = in->score->shots[shot].entries[j];
    Report_WriteLine(w, false, false, false, true, false,
                     "TRAJECTORY ANALYSIS, SHOT #%d, BULLET PATH #%d", shot + 1, j + 1);
    char description[SHOT_DESCRIPTION_SIZE + 1];
    Report_WriteLine(w, false, false, false, false, false, "%s",
                     Description(in, shot, e, description));
    if (e.correctTarget == 0)
    {
        Report_WriteLine(w, false, false, true, false, false,
                         "This part of the bullet's path failed to hit the correct person/object");
        Report_WriteLabelled(w, "Score:", false, false, false, false, false,
                             "0 points out of a possible %d", e.possible);
    }
    else if (e.points == 0)
    {
        Report_WriteLine(
            w, false, false, true, false, false,
            "This part of the bullet's path hit the correct person/object, but in the wrong "
            "place");
        Report_WriteLabelled(w, "Score:", false, false, false, false, false,
                             "0 points out of a possible %d", e.possible);
    }
    else
    {
        Report_WriteLine(w, false, false, true, false, false, "This was correct");
        Report_WriteLabelled(w, "Score:", false, false, false, false, false,
                             "%d points out of a possible %d", e.points, e.possible);
        Report_WriteLine(w, false, false, true, false, false, "%s",
                         AccuracyGrade(e.accuracy, e.accuracyPossible));
        Report_WriteLabelled(w, "Accuracy bonus:", false, false, false, false, false,
                             "%d out of a possible %d", e.accuracy, e.accuracyPossible);
    }
}

void WriteShot(Composer *w, const ReportInput *in, int32_t i, int32_t shots)
{
    const ScoreResult &r = *in->score;
    Report_WriteLine(w, true, true, false, true, false, "SHOT #%d", i + 1);
    Report_WriteLine(w, false, false, false, true, false, "TIMING ANALYSIS");
    const float fireTime = in->record ? in->record->shots[i].fireTime : in->sequenceStart;
    if (i < std::clamp(r.shotsFired, 0, SHOT_MAX_SHOTS))
        Report_WriteLabelled(w, "Time:", false, false, false, false, false,
                             "%.3f seconds after sequence start",
                             static_cast<double>(fireTime - in->sequenceStart));
    else // a shot not fired has no fire time: its time reads as the score sheet's words
        Report_WriteLabelled(w, "Time:", false, false, false, false, false, "%s",
                             in->noShotText ? in->noShotText : "");
    if (i < SCORE_SHOTS)
    {
        const ScoreShot &s = r.shots[i];
        Report_WriteLine(w, false, false, true, false, false, "%s",
                         TimingGrade(s.timingPoints, s.timingPossible));
        Report_WriteLabelled(w, "Time bonus:", true, false, false, false, false,
                             "%d out of a possible %d", s.timingPoints, s.timingPossible);
        const int32_t used = std::clamp(s.used, 0, SCORE_ENTRIES);
        for (int32_t j = 0; j < used; ++j)
            WriteEntry(w, in, i, j);
        Report_WriteLine(w, false, false, false, true, false, "SCORE SUMMARY FOR SHOT #%d", i + 1);
        Report_WriteLabelled(w, "SCORE:", true, false, false, false, false,
                             "%d POINTS OUT OF A POSSIBLE %d", s.shotPoints, s.shotPossible);
    }
    else
    {
        Report_WriteLine(w, false, false, true, false, false,
                         "You have taken more shots than was historically accurate");
        const int64_t each = static_cast<int64_t>(r.penalty) / (shots - SCORE_SHOTS);
        Report_WriteLabelled(w, "Penalty:", true, false, false, false, false, "%lld",
                             static_cast<long long>(-each));
    }
    Report_WriteLine(w, false, false, false, false, false, "%s", "");
}
} // namespace

void Report_GatherInput(ReportInput *in, const ForensicRecord *record, const ScoreResult *score,
                        int32_t html)
{
    *in = ReportInput{};
    in->score = score;
    in->record = record;
    in->html = html;
    in->competition = *gGameShell.scoredRun ? 1 : 0;
    in->sequenceStart = *gGameShell.scriptResetTime;
    // One reading of the local clock for both the date and the time of day: a date taken from
    // universal time would be a day off the local time of day near midnight.
    PDLocalTime now{};
    if (PDGetLocalTime(&now))
    {
        in->day = now.day;
        in->month = now.month;
        in->year = now.year;
        in->hour = now.hour;
        in->minute = now.minute;
    }
    for (int32_t slot = 0; slot < 4; ++slot)
    {
        in->names[slot] = Forensic_CasualtyName(slot);
        in->female[slot] = Forensic_CasualtyFemale(slot);
    }
    ScriptActor *target = gCasualtyWorld.keyActor ? gCasualtyWorld.keyActor(0) : nullptr;
    in->targetFlags = target ? gCasualtyWorld.actorFlags(target) : 0u;
    for (int32_t s = 0; s < 4; ++s)
        in->stateTexts[s] = HudTextOf(kStateKeys[s]);
    in->noShotText = HudTextOf("NO_SHOT_FIRED");
}

void Report_Compose(const ReportInput *in, char **title, char **text)
{
    const ScoreResult &r = *in->score;
    *title = CopyOut((in->targetFlags & CASUALTY_FLAG_DOWN) ? "YOU KILLED VESSAR!"
                                                            : "YOU TRIED TO KILL VESSAR!");
    Composer w{std::string(), in->html != 0, true};
    w.out.reserve(16384);
    if (w.html)
        Report_WriteHead(&w);
    Report_WriteLine(&w, false, true, false, true, true, "TOLVANE");
    Report_WriteLine(&w, true, true, false, true, false, "FORENSIC ANALYSIS");

    const int32_t month = std::clamp(in->month, 0, 11);
    Report_WriteLabelled(&w, "Date:", false, false, false, false, false, "%d %s, %d", in->day,
                         kMonths[month], in->year);
    const int32_t hour = ((in->hour % 12) + 12) % 12;
    Report_WriteLabelled(&w, "Time:", false, false, false, false, false, "%d:%02d%s",
                         hour == 0 ? 12 : hour, in->minute, in->hour >= 12 ? "PM" : "AM");

    Report_WriteLine(&w, true, true, false, false, false, "%s",
                     in->competition ? "Full results of your competition run:"
                                     : "Full results of your practice run:");
    Report_WriteLine(&w, false, false, false, false, false, "%s", "");

    Report_WriteLine(&w, true, true, false, true, false, "SUMMARY OF CASUALITIES");
    for (int32_t slot = 0; slot < 4; ++slot)
    {
        const uint32_t state = std::min(r.casualtyState[slot], 3u);
        char label[REPORT_LINE_SIZE + 1];
        std::snprintf(label, sizeof label, "%s:", in->names[slot] ? in->names[slot] : "");
        Report_WriteLabelled(&w, label, false, false, false, false, false, "%s",
                             in->stateTexts[state] ? in->stateTexts[state] : "");
        if (r.casualtyPoints[slot] != 0)
            Report_WriteLine(&w, false, false, true, false, false, "This was correct");
        else
            Report_WriteLine(&w, false, false, true, false, false,
                             "This was not correct - %s should not have been left in this state",
                             in->female[slot] ? "she" : "he");
        Report_WriteLabelled(&w, "Score:", true, false, false, false, false,
                             "%d points out of a possible %d", r.casualtyPoints[slot],
                             r.casualtyPossible[slot]);
    }

    Report_WriteLine(&w, false, false, false, true, false, "CASUALTY SCORE SUMMARY");
    Report_WriteLabelled(&w, "SCORE:", true, false, false, false, false,
                         "%d POINTS OUT OF A POSSIBLE %d", r.casualtyScore,
                         r.casualtyScorePossible);
    Report_WriteLine(&w, false, false, false, false, false, "%s", "");
    Report_WriteLine(&w, false, false, false, false, false, "%s", "");

    // The shots fired, as many as the run's record can hold, and at least the three the event
    // had: a shot not fired still shows the points it could have earned.
    const int32_t shots = std::clamp(r.shotsFired, 0, SHOT_MAX_SHOTS);
    for (int32_t i = 0; i < std::max(SCORE_SHOTS, shots); ++i)
        WriteShot(&w, in, i, shots);

    Report_WriteLine(&w, false, true, false, true, false, "FINAL RATING");
    Report_WriteLabelled(&w, "SCORE:", true, true, false, false, false,
                         "%d POINTS OUT OF A POSSIBLE %d", r.rating, r.ratingPossible);
    Report_WriteLine(&w, false, false, false, false, false, "%s", "");

    if (w.html)
    {
        // The last paragraph is still open: it is closed before the body ends, so that the page
        // is well-formed HTML for the mail's reader.
        if (!w.paragraphStart)
            w.out += "</p>\n";
        w.out += "</body>\n</HTML>\n";
        for (char &c : w.out)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
                c = ' ';
    }
    *text = CopyOut(w.out);
}

void Forensic_WriteReport(char **title, char **text, void *forensicRecord, const ScoreResult *score,
                          int32_t html)
{
    *title = nullptr;
    *text = nullptr;
    if (!score)
        return;
    ReportInput in;
    Report_GatherInput(&in, static_cast<const ForensicRecord *>(forensicRecord), score, html);
    Report_Compose(&in, title, text);
}
