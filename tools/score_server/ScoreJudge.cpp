/*
 * Parses a reference text into a JudgeReference and scores a run's record against it. Parser reads
 * the text line by line: it cuts each line at '#', treats a first word starting with '[' as a
 * section heading, and routes any other line to the handler of the current section. Each section's
 * completeness is checked when the next heading or the end of the text closes it. Judge_Score
 * clears the record's points fields, awards casualty points on matching states, scores each fired
 * shot against the reference shot of the same index, and subtracts a penalty per shot past
 * SCORE_SHOTS. Sums are kept in int64_t and clamped into int32_t only when stored.
 */
#include "ScoreJudge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <vector>

namespace
{
// The section the parser is in. It is None before the first heading and again after CloseShot, so
// a value line there is refused.
enum class Section
{
    None,
    Casualties,
    Shot,
    Penalty,
};

// Splits on whitespace by stream extraction, so no word is ever empty. An all-blank line gives an
// empty vector, which Run skips.
std::vector<std::string> Words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// Accepts only a whole decimal integer in [low, high], and writes *out only on success. "12x"
// leaves end on 'x' and fails, and "-1" with low 0 fails the range test. The empty check is needed
// because strtol on "" leaves end on the terminator and would otherwise pass.
bool ToInt(const std::string &s, int32_t low, int32_t high, int32_t *out)
{
    errno = 0;
    char *end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (errno || s.empty() || *end || v < low || v > high)
        return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Applies the same rules as ToInt and also rejects the infinities and NaN, so "inf" and "nan" fail
// even though strtof reads them.
bool ToFloat(const std::string &s, float *out)
{
    errno = 0;
    char *end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (errno || s.empty() || *end || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// Points that fall linearly from `whole` at distance `full` or less to 0 at `none` or more,
// rounded down; a distance that is not a number scores nothing.
int32_t Falling(int32_t whole, double distance, double full, double none)
{
    // The self-comparison is false only for NaN.
    if (!(distance == distance) || whole <= 0)
        return 0;
    if (distance <= full)
        return whole;
    if (distance >= none)
        return 0;
    // Reached only when full < distance < none, so the divisor is positive. For example, whole
    // 100, full 2, none 6 and distance 3 give floor(100 * 3 / 4) = 75.
    return static_cast<int32_t>(std::floor(whole * (none - distance) / (none - full)));
}

int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Holds the state carried from line to line. An instance serves one parse and writes straight into
// *out_.
class Parser
{
public:
    Parser(const std::string &name, JudgeReference *out, std::string *error)
        : name_(name), out_(out), error_(error)
    {
    }

    bool Run(const std::string &text)
    {
        *out_ = {};
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
        {
            // Counts every physical line, blank and comment-only lines included, so messages name
            // the file's own line numbers.
            ++lineNo_;
            // With no '#' on the line, find gives npos and substr keeps the whole line.
            line = line.substr(0, line.find('#'));
            std::vector<std::string> w = Words(line);
            if (w.empty())
                continue;
            if (!(w[0][0] == '[' ? Heading(w) : Value(w)))
                return false;
        }
        // Moves the count past the last line, so end-of-text errors name the line after it.
        ++lineNo_;
        // Closes the final section, so a last section that lacks its required line fails here.
        if (!CloseShot())
            return false;
        if (!seenCasualties_)
            return Fail("the section [CASUALTIES] is missing (end of the file)");
        if (out_->shotCount == 0)
            return Fail("no section [SHOT] (end of the file)");
        if (!seenPenalty_)
            return Fail("the section [PENALTY] is missing (end of the file)");
        return true;
    }

private:
    bool Fail(const std::string &what)
    {
        *error_ = name_ + ": line " + std::to_string(lineNo_) + ": " + what;
        return false;
    }

    bool Heading(const std::vector<std::string> &w)
    {
        // Each heading first closes the section before it, so that section's completeness checks
        // run even when a heading follows it directly.
        if (!CloseShot())
            return false;
        if (w.size() != 1)
            return Fail("a section heading stands alone on its line");
        if (w[0] == "[CASUALTIES]")
        {
            if (seenCasualties_)
                return Fail("a second section [CASUALTIES]");
            seenCasualties_ = true;
            section_ = Section::Casualties;
            sectionLine_ = lineNo_;
        }
        else if (w[0] == "[SHOT]")
        {
            if (out_->shotCount == SCORE_SHOTS)
                return Fail("more than 3 sections [SHOT]");
            // Claims the next shots element, which Run's reset left zeroed, so its pathCount
            // starts at 0.
            shot_ = &out_->shots[out_->shotCount++];
            shotTiming_ = false;
            section_ = Section::Shot;
            sectionLine_ = lineNo_;
        }
        else if (w[0] == "[PENALTY]")
        {
            if (seenPenalty_)
                return Fail("a second section [PENALTY]");
            seenPenalty_ = true;
            penaltyValue_ = false;
            section_ = Section::Penalty;
            sectionLine_ = lineNo_;
        }
        else
            return Fail("unknown section " + w[0]);
        return true;
    }

    // The checks a section can make only once it has ended.
    bool CloseShot()
    {
        // Closes whichever kind of section is open, not only [SHOT]. For casualties, every bit
        // 0..SCORE_SLOTS-1 of slotsSeen_ must be set.
        if (section_ == Section::Casualties)
            for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
                if (!(slotsSeen_ & (1 << slot)))
                    return Fail("the section [CASUALTIES] of line " + std::to_string(sectionLine_) +
                                " has no line for slot " + std::to_string(slot));
        if (section_ == Section::Shot && !shotTiming_)
            return Fail("the section [SHOT] of line " + std::to_string(sectionLine_) +
                        " has no timing line");
        if (section_ == Section::Penalty && !penaltyValue_)
            return Fail("the section [PENALTY] of line " + std::to_string(sectionLine_) +
                        " has no value");
        section_ = Section::None;
        return true;
    }

    bool Value(const std::vector<std::string> &w)
    {
        switch (section_)
        {
        case Section::Casualties: return Casualty(w);
        // A shot line whose first word is "timing" goes to Timing; any other line goes to Path,
        // which refuses words other than "path".
        case Section::Shot: return w[0] == "timing" ? Timing(w) : Path(w);
        case Section::Penalty:
            // A second value line is also refused, because penaltyValue_ is already set.
            if (penaltyValue_ || w.size() != 1 || !ToInt(w[0], 0, JUDGE_MAX_POINTS, &out_->penalty))
                return Fail("the penalty is one number of points, 0 to 1000000");
            penaltyValue_ = true;
            return true;
        case Section::None: break;
        }
        return Fail("a value outside any section");
    }

    bool Casualty(const std::vector<std::string> &w)
    {
        int32_t slot, state, points;
        if (w.size() != 3 || !ToInt(w[0], 0, SCORE_SLOTS - 1, &slot) ||
            !ToInt(w[1], 0, SCORE_CASUALTY_CAR_CRASH, &state) ||
            !ToInt(w[2], 0, JUDGE_MAX_POINTS, &points))
            return Fail("a casualty is \"slot state points\": slot 0-3, state 0-3, points "
                        "0-1000000");
        // slotsSeen_ is a bitmask with one bit per slot; lines for slots 0 and 2 leave 0b101.
        if (slotsSeen_ & (1 << slot))
            return Fail("a second line for slot " + w[0]);
        slotsSeen_ |= 1 << slot;
        out_->casualties[slot] = {static_cast<uint32_t>(state), points};
        return true;
    }

    bool Timing(const std::vector<std::string> &w)
    {
        if (shotTiming_)
            return Fail("a second timing line in one shot");
        // Values are written into the shot as they parse; a failure abandons the whole parse.
        // Keeping w0 <= w1 keeps Falling's range ordered, and when the two are equal its early
        // returns cover every distance, so no division by zero occurs.
        if (w.size() != 5 || !ToFloat(w[1], &shot_->clock) || !ToFloat(w[2], &shot_->w0) ||
            !ToFloat(w[3], &shot_->w1) || !ToInt(w[4], 0, JUDGE_MAX_POINTS, &shot_->points) ||
            shot_->w0 < 0.0f || shot_->w1 < shot_->w0)
            return Fail("the timing is \"timing clock w0 w1 points\" with 0 <= w0 <= w1");
        shotTiming_ = true;
        return true;
    }

    bool Path(const std::vector<std::string> &w)
    {
        if (w[0] != "path")
            return Fail("a shot holds \"timing\" and \"path\" lines, not \"" + w[0] + "\"");
        if (shot_->pathCount == JUDGE_MAX_PATHS)
            return Fail("more than 8 paths in one shot");
        JudgePath &p = shot_->paths[shot_->pathCount];
        // The bone name must be shorter than SCORE_BONE_NAME so that the terminator still fits.
        if (w.size() != 11 || !ToInt(w[1], SCORE_HIT_CHARACTER, SCORE_HIT_OTHER_VEHICLE, &p.kind) ||
            !ToInt(w[2], -1, 5, &p.slot) || w[3].size() >= SCORE_BONE_NAME ||
            !ToFloat(w[4], &p.hit.x) || !ToFloat(w[5], &p.hit.y) || !ToFloat(w[6], &p.hit.z) ||
            !ToInt(w[7], 0, JUDGE_MAX_POINTS, &p.points) ||
            !ToInt(w[8], 0, JUDGE_MAX_POINTS, &p.accuracy) || !ToFloat(w[9], &p.r0) ||
            !ToFloat(w[10], &p.r1) || p.r0 < 0.0f || p.r1 < p.r0)
            return Fail("a path is \"path kind slot bone x y z points accuracy r0 r1\" with kind "
                        "0-5, slot -1-5, a bone name of at most 19 characters and 0 <= r0 <= r1");
        // The size + 1 bytes include the terminator.
        std::memcpy(p.bone, w[3].c_str(), w[3].size() + 1);
        // The count rises only after the whole line has been validated.
        ++shot_->pathCount;
        return true;
    }

    std::string name_;
    JudgeReference *out_;
    std::string *error_;
    int32_t lineNo_ = 0;
    int32_t sectionLine_ = 0;
    Section section_ = Section::None;
    bool seenCasualties_ = false;
    bool seenPenalty_ = false;
    bool penaltyValue_ = false;
    bool shotTiming_ = false;
    int32_t slotsSeen_ = 0;
    // Points into out_->shots and is used only while section_ is Shot.
    JudgeShot *shot_ = nullptr;
};

// Zeroes every points field, including those of every shot and entry, so a shot that was not fired
// or an entry that was not judged reads zero.
void ClearPoints(ScoreResult *r)
{
    for (int32_t i = 0; i < SCORE_SLOTS; ++i)
        r->casualtyPoints[i] = r->casualtyPossible[i] = 0;
    r->casualtyScore = r->casualtyScorePossible = 0;
    r->penalty = r->rating = r->ratingPossible = 0;
    for (ScoreShot &s : r->shots)
    {
        s.timingPoints = s.timingPossible = s.shotPoints = s.shotPossible = 0;
        for (ScoreWoundEntry &e : s.entries)
            e.correctTarget = e.points = e.possible = e.accuracy = e.accuracyPossible = 0;
    }
}

// The most a shot can earn: its timing points plus each path's points and accuracy bonus, summed
// in int64_t.
int64_t ShotPossible(const JudgeShot &ref)
{
    int64_t possible = ref.points;
    for (int32_t j = 0; j < ref.pathCount; ++j)
        possible += static_cast<int64_t>(ref.paths[j].points) + ref.paths[j].accuracy;
    return possible;
}

// The possible values are always set. Points and accuracy are awarded only when kind and slot
// match and the first bone name matches ignoring case; otherwise they keep the zeros from
// ClearPoints. Accuracy falls off with the straight-line distance between the first hit point in
// the bone's frame and the reference point.
void JudgeEntry(const JudgePath &ref, ScoreWoundEntry *e)
{
    e->possible = ref.points;
    e->accuracyPossible = ref.accuracy;
    e->correctTarget = e->kind == ref.kind && e->slot == ref.slot ? 1 : 0;
    if (!e->correctTarget || e->boneCount < 1 || strcasecmp(e->boneNames[0], ref.bone) != 0)
        return;
    e->points = ref.points;
    const double dx = double(e->hitInBone[0].x) - ref.hit.x;
    const double dy = double(e->hitInBone[0].y) - ref.hit.y;
    const double dz = double(e->hitInBone[0].z) - ref.hit.z;
    e->accuracy = Falling(ref.accuracy, std::sqrt(dx * dx + dy * dy + dz * dz), ref.r0, ref.r1);
}

// Timing is scored on |fireClock - clock|. Entries pair with paths by index, up to whichever of
// used and pathCount is smaller. The unclamped sum is returned so that Judge_Score's total does
// not overflow.
int64_t JudgeShotBlock(const JudgeShot &ref, ScoreShot *s)
{
    s->timingPossible = ref.points;
    s->timingPoints =
        Falling(ref.points, std::fabs(double(s->fireClock) - ref.clock), ref.w0, ref.w1);
    int64_t points = s->timingPoints;
    for (int32_t j = 0; j < s->used && j < ref.pathCount; ++j)
    {
        JudgeEntry(ref.paths[j], &s->entries[j]);
        points += static_cast<int64_t>(s->entries[j].points) + s->entries[j].accuracy;
    }
    s->shotPoints = Saturate(points);
    s->shotPossible = Saturate(ShotPossible(ref));
    return points;
}
} // namespace

bool Judge_ParseReference(const std::string &text, const std::string &name, JudgeReference *out,
                          std::string *error)
{
    return Parser(name, out, error).Run(text);
}

bool Judge_LoadReference(const std::string &path, JudgeReference *out, std::string *error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return Judge_ParseReference(text.str(), path, out, error);
}

void Judge_Score(const JudgeReference &ref, ScoreResult *r)
{
    // Clears the record first, so fields of shots that are not judged read zero.
    ClearPoints(r);
    int64_t casualties = 0, casualtiesPossible = 0;
    for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
    {
        const JudgeCasualty &c = ref.casualties[slot];
        r->casualtyPossible[slot] = c.points;
        // Casualty points are all or nothing on an exact state match.
        r->casualtyPoints[slot] = r->casualtyState[slot] == c.state ? c.points : 0;
        casualties += r->casualtyPoints[slot];
        casualtiesPossible += c.points;
    }
    r->casualtyScore = Saturate(casualties);
    r->casualtyScorePossible = Saturate(casualtiesPossible);

    // Only the first shotCount reference shots are scored, and only those the run fired, with
    // shotsFired clamped into [0, SCORE_MAX_SHOTS_FIRED].
    const int32_t shots = std::clamp(r->shotsFired, 0, SCORE_MAX_SHOTS_FIRED);
    int64_t rating = casualties, possible = casualtiesPossible;
    for (int32_t i = 0; i < ref.shotCount; ++i)
    {
        // Every reference shot counts toward the possible total, whether it was fired or not.
        possible += ShotPossible(ref.shots[i]);
        if (i < shots)
            rating += JudgeShotBlock(ref.shots[i], &r->shots[i]);
    }
    // With a penalty of 50 and two shots beyond SCORE_SHOTS, the penalty is 100; a run that fired
    // no more than SCORE_SHOTS shots pays nothing.
    const int64_t penalty = static_cast<int64_t>(ref.penalty) * std::max(0, shots - SCORE_SHOTS);
    r->penalty = Saturate(penalty);
    // The rating never goes below zero.
    r->rating = Saturate(std::max<int64_t>(0, rating - penalty));
    r->ratingPossible = Saturate(possible);
}
