// The forensic report: one composer that writes the run's report in two forms, an HTML 4.01
// Transitional page (mailed) and plain text, from the run's score record (the server's points)
// and the shot records (fire times and path descriptions). The title is the mail's subject.
// Every count read from the score record is clamped before it indexes anything; every text
// taken into the page is escaped, and the page's tags close in reverse order.
#pragma once

#include <cstdint>

struct ForensicRecord;
struct ScoreResult;

constexpr int32_t REPORT_LINE_SIZE = 256; // characters a line holds at most
constexpr int32_t REPORT_LABEL_WIDTH = 20;

// What the report reads besides the two records; Report_GatherInput fills it from the game.
struct ReportInput
{
    const ScoreResult *score;
    const ForensicRecord *record; // null: no fire times, no descriptions
    int32_t html;
    int32_t competition; // 1 for the scored run
    float sequenceStart; // the event's reset time
    int32_t day;         // one local-time reading: day 1-31, month 0-11, full year,
    int32_t month;       // hour 0-23 and minute
    int32_t year;
    int32_t hour;
    int32_t minute;
    const char *names[4]; // casualty slots 0-3
    int32_t female[4];
    uint32_t targetFlags;      // the target's actor state flags
    const char *stateTexts[4]; // the words for casualty states 0-3
    const char *noShotText;    // the time of a shot not fired (the score sheet's words too)
};

// Fills the input from the game: the scored-run switch, the reset time, the local clock, the
// key actors and the HUD texts.
void Report_GatherInput(ReportInput *in, const ForensicRecord *record, const ScoreResult *score,
                        int32_t html);
// Composes the report; the title and the text are new blocks for bz_MemFree. The game's entry,
// Forensic_WriteReport, gathers the input and composes.
void Report_Compose(const ReportInput *in, char **title, char **text);
// Composes the forensic report of the run from its record and score (html 1: the HTML page,
// 0: the plain text): the title and the text, new blocks for bz_MemFree (both null without a
// score record).
void Forensic_WriteReport(char **title, char **text, void *forensicRecord, const ScoreResult *score,
                          int32_t html);
