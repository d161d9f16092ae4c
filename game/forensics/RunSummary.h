// The run summary: when a run ends, the run's score record is filled from its shot records: the
// states of the four judged casualties, the shot count, the game's words and settings summary
// and, for each of the first three shots, the rifle and the target car, the clocks, the frame
// time, the aim point, the first path's segment and one wound entry per bullet path. No word of
// the record refers to memory: an entry names its path by its number in the shot plus 1, and
// the report reads the description from the shot record. Main thread only.
#pragma once

#include <cstdint>

struct ForensicRecord;
struct GameContext;
struct ScoreResult;

// Entry flags of a wound entry.
enum : uint32_t
{
    SCORE_ENTRY_REACTION = 0x1,   // the path sent a wound reaction
    SCORE_ENTRY_LAST = 0x2,       // the last entry of its shot
    SCORE_ENTRY_OPEN_END = 0x4,   // the shot ended in an open end after it
    SCORE_ENTRY_SECOND_BOX = 0x8, // with the reaction: the second wound box
    SCORE_ENTRY_FOLDED = 0x10,    // a path counted with a neighbour came before it
};

// The words of the game that the summary carries besides the shots.
struct RunSummaryWords
{
    uint32_t contextWords[2];
    uint32_t shellWord;
    uint32_t settingsFlags; // the settings flag word
    int32_t bit8;           // two further settings, as bits 8 and 9
    int32_t bit9;
    int32_t textureSize; // the largest texture edge
};

struct RunSummary
{
    // The game's words; Forensic_ScoreRun reads them from the settings unless a test set them.
    RunSummaryWords (*words)();
    // Hands the filled record to the score upload (Game_UploadScore without waiting for the
    // answer by default).
    void (*upload)(ScoreResult *score);
};
extern RunSummary gRunSummary;
extern const RunSummary gRunSummaryDefault;

// The settings summary: the flag word, bits 8 and 9, plus 65,536 x floor(log2(textureSize)).
uint32_t Forensic_SettingsSummary(const RunSummaryWords &words);
// Fills the score record from the forensic record with shotsFired shots (clamped to 0-40): the
// run code is kept, everything else written anew. A record whose upload status is negative is
// left as it is.
void Forensic_FillScore(const ForensicRecord *record, int32_t shotsFired, ScoreResult *score,
                        uint32_t contextWord, const RunSummaryWords &words);
// The game's summary of the run: Forensic_FillScore with the run's record, shot count and
// words, then the upload.
void Forensic_ScoreCasualties(GameContext *context, const ForensicRecord *record,
                              ScoreResult *score, uint32_t contextWord);
// Keeps the key characters' end states, fills the score record and hands it to the upload; a
// non-zero step places the car and selects a shot for the analysis. 1 when shots were fired.
int32_t Forensic_ScoreRun(GameContext *context, int32_t pausedMs, int32_t shotStep);
