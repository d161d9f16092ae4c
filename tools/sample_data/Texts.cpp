// The sample's text table. Every text reads right where the game puts it: a wound line is put
// together as verb, name, link, part and ending ("Hit VESSAR in the head and killed him",
// "Exited VESSAR's left upper arm"), so the links carry the article ("in the") or the
// possessive ("'s", joined to the name without a blank) and the body parts and accessories are
// bare nouns; the replay's caption is "Watching <target> from <target>", so the targets are
// places and things a person would name; the score sheet's texts are short enough for their
// columns.
#include "Texts.h"

#include "Characters.h"
#include "SampleKit.h"

#include "game/shell/FrontEndChoices.h"
#include "game/view/Hud.h"
#include "game/shell/Level.h"
#include "game/replay/ReplayControl.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace sample
{
namespace
{
// The words of every key, by key.
const std::map<std::string, std::string> kTexts = {
    // The HUD's texts: the replay, the casualties' states and the score sheet.
    {"AR_TITLE", "Action replay"},
    {"AR_CONTROL", "Use the tape buttons to watch the event again"},
    {"GAME_OVER", "The event is over"},
    {"DEAD", "Killed"},
    {"KILLED_IN_CAR_CRASH", "Killed in the crash"},
    {"INJURED", "Wounded"},
    {"UNINJURED", "Unhurt"},
    {"NPC", "a bystander"},
    {"NPC_POSSESSIVE", "a bystander's"},
    {"OTHER_DEAD", "Bystanders killed"},
    {"OTHER_INJURIES", "Bystanders wounded"},
    {"CLICK_TO_CONTINUE", "Click to go on"},
    {"WATCHING", "Watching"},
    {"FROM", "from"},
    {"AR_CONTROL_CUSTOM", "Your own view"},
    {"SCHEM_SHOT_NO", "Shot"},
    {"CASUALITY_HEADING", "Casualties"},
    {"POINTS_AVAILABLE", "Points"},
    {"SHOT_NUMBER_HEADING", "Shot"},
    {"SUB_TOTAL", "Subtotal"},
    {"YOUR_SCORE", "Total score"},
    {"TIME_BONUS", "Timing bonus"},
    {"NO_SHOT_FIRED", "Not fired"},
    {"ACCURACY_BONUS", "bonus"},
    {"SHOT_PENALTY", "Penalty for extra shots"},
    {"SCENERY_RICOCHET", "Glanced off the scenery"},
    {"SCENERY_LODGE", "Lodged in the scenery"},
    {"LIMO_RICOCHET", "Glanced off the State Limo"},
    {"LIMO_LODGE", "Lodged in the State Limo"},
    {"HIT_ELSEWHERE", "Struck somewhere else"},
    {"SCORE_INJURED", "Wounded"},
    {"SCORE_KILLED", "Killed"},
    {"SCORE_HIT_DEAD_BODY", "Struck a body already down"},
    {"SCORE_EXIT", "Exit wound"},
    // The pieces of a wound line.
    {"HEART", "heart"},
    {"DEAD_HEART", "heart, already still"},
    {"BRAIN", "brain"},
    {"INTO_THE_AIR", "Flew on into the air"},
    {"THE_SCENERY", "the scenery"},
    {"VERB_HIT", "Hit"},
    {"VERB_SMASH", "Smashed a window of"},
    {"VERB_NICKED", "Nicked"},
    {"VERB_EXITED", "Exited"},
    {"RICOCHET", "and glanced off"},
    {"LODGED", "and lodged there"},
    {"VEHICLE", "a car of the motorcade"},
    {"VESSAR_LIMO", "the State Limo"},
    {"IN_THE_THE", "in the"},
    {"IN_THE_FEMALE", "in her"},
    {"IN_THE_MALE", "in his"},
    {"KILLED_HIM", "and killed him"},
    {"KILLED_HER", "and killed her"},
    {"POSSESSIVE", "'s"},
    {"KNOCKED", "Knocked"},
    {"OFF", "off"},
    {"SHOT", "Shot"},
    {"AWAY", "away"},
    {"PRACTICE_RUN", "A practice run"},
    {"FORENSIC_RUN", "Scored forensic run"},
    {"ANNOUNCE_1", "The square, at noon"},
    {"ANNOUNCE_2", "The motorcade comes up the south road"},
    {"ANNOUNCE_3", "You stand at the high window"},
    {"ANNOUNCE_4", "Three shots, no more"},
    {"ANNOUNCE_5", "Click or press Return to begin"},
    {"BUTTON_EMAIL_SELF", "Mail the report to yourself"},
    {"BUTTON_EMAIL_PROGRESS", "Sending the mail...."},
    {"BUTTON_EMAIL_DONE", "The mail was sent"},
    {"BUTTON_EMAIL_CANT_CONNECT", "Cannot reach the server"},
    {"BUTTON_EMAIL_NETWORK_PROBLEM", "A network problem stopped the mail"},
    {"BUTTON_EMAIL_CONNECTION_TIMEOUT", "The mail timed out"},
    {"BULLET_CAM", "Riding with the bullet"},

    // The loading steps.
    {"LOADING_LEVEL_SCRIPT", "Reading the event's script"},
    {"LOADING_ENVIRONMENT", "Building the square"},
    {"LOADING_ACTORS", "Placing the people and the cars"},
    {"LOADING_SKYBOX", "Painting the sky"},
    {"LOADING_LIGHTS", "Lighting the square"},
    {"LOADING_PREPARE", "Getting the motorcade ready"},

    // The briefing and the score upload.
    {"BRIEFING_1", "The square, at noon"},
    {"BRIEFING_2", "The motorcade comes up the south road"},
    {"BRIEFING_3", "You stand at the high window"},
    {"BRIEFING_4", "Three shots, no more"},
    {"BRIEFING_5", "Click or press Return to begin"},
    {"UPLOAD_STATUS_1", "Sending your run"},
    {"UPLOAD_STATUS_2", "The run could not be sent"},
    {"UPLOAD_STATUS_4", "The server did not answer in time"},
    {"UPLOAD_STATUS_8", "The server's answer was not understood"},

    // The replay's view targets, as "Watching <one> from <another>" names them.
    {"POS_LIMO", "the State Limo"},
    {"POS_ROOF_CAM", "the roof across the square"},
    {"POS_ESCORT_CAR", "the follow-up car"},
    {"POS_HARRAND", "the high window"},
    {"POS_AMBREL", "the film-maker's stand"},
    {"POS_EMBANKMENT", "the grass bank"},
    {"POS_FENNICK", "the east kerb"},
    {"POS_BROLLY", "the man with the umbrella"},
    {"POS_QUARRIE", "the west kerb, further up"},
    {"POS_FENNICK_2", "the east kerb, further up"},
    {"POS_ROOFTOP", "the rooftop opposite"},

    // The tape buttons' captions, with the key that does the same.
    {"TT_BACK_TO_START", "Back to the start (Home)"},
    {"TT_REWIND", "Rewind (R)"},
    {"TT_REVERSE", "Play backwards (Left arrow)"},
    {"TT_FRAME_RETREAT", "Back one frame (comma)"},
    {"TT_PAUSE", "Pause (Space)"},
    {"TT_FRAME_ADVANCE", "Forward one frame (full stop)"},
    {"TT_PLAY", "Play (Right arrow)"},
    {"TT_FFWD", "Fast forward (F)"},
    {"TT_GO_TO_END", "Go to the end (End)"},
    {"TT_ZOOM_OUT", "Zoom out (minus)"},
    {"TT_ZOOM_IN", "Zoom in (equals)"},
    {"TT_PREV", "Previous view"},
    {"TT_SEQUENCE", "Choose the camera"},
    {"TT_OK", "On to the analysis (I)"},

    // The front end's screens.
    {"TITLE_NAME", "TOLVANE"},
    {"TITLE_SUBTITLE", "A forensic reconstruction"},
    {"MENU_TITLE", "Main menu"},
    {"MENU_PRACTICE", "Practice run"},
    {"MENU_SCORED", "Forensic run"},
    {"MENU_HOME_PAGE", "Home page"},
    {"MENU_OPTIONS", "Options"},
    {"MENU_QUIT", "Quit"},
    {"MENU_HELP", "Help"},
    {"MENU_PAUSED", "Paused"},
    {"MENU_RESUME", "Resume"},
    {"MENU_RESTART", "Restart"},
    {"RUN_RECORDED", "Your run was recorded"},
    {"OPTION_TITLE", "Options"},
    {"OPTION_DETAIL", "Detail"},
    {"OPTION_DETAIL_0", "Low"},
    {"OPTION_DETAIL_1", "Medium"},
    {"OPTION_DETAIL_2", "High"},
    {"OPTION_DETAIL_3", "Highest"},
    {"OPTION_BLOOD", "Blood"},
    {"OPTION_MUSIC", "Music"},
    {"OPTION_AMBIENT", "Ambient sound"},
    {"OPTION_INVERT_MOUSE", "Invert mouse"},
    {"OPTION_ON", "On"},
    {"OPTION_OFF", "Off"},
    {"OPTION_DONE", "Done"},
    {"OPTION_REACTION", "Crowd reaction"},
    {"OPTION_REACTION_0", "Calm"},
    {"OPTION_REACTION_1", "Normal"},
    {"OPTION_REACTION_2", "Panic"},
    {"OPTION_EXTRA", "More options"},
    {"SCORES_MAIL", "Mail the report"},
    {"SCORES_AGAIN", "Run again"},
    // The mail's status line: the game puts the status text in place of "^" and the letter
    // after it.
    {"MAIL_STATUS", "^s"},
    {"SCHEM_TITLE", "Analysis"},
    {"SCHEM_HINT", "Arrows: the shots   I: the scores   Esc: the replay"},
    {"FIRSTRUN_TEXT", "Welcome to Tolvane"},
    {"FIRSTRUN_CONTINUE", "Continue"},
    {"WARNING_TEXT", "Leave the forensic run?"},
    {"WARNING_YES", "Yes"},
    {"WARNING_NO", "No"},
    {"POLL_RETRY", "Try again"},
    {"POLL_SKIP", "Skip"},
    {"HELP_TITLE", "Help"},
    {"HELP_LINE_1", "Move the mouse to aim"},
    {"HELP_LINE_2", "Left button or Ctrl: fire"},
    {"HELP_LINE_3", "Right button: the scope"},
    {"HELP_LINE_4", "P: the menu"},
    {"HELP_BACK", "Back"},

    // The bones of the figure, named where no body part holds the hit.
    {"Bip01 Pelvis", "hips"},
    {"Bip01 Spine", "lower back"},
    {"Bip01 Spine1", "stomach"},
    {"Bip01 Spine2", "chest"},
    {"Bip01 Neck", "neck"},
    {"Bip01 Head", "head"},
    {"Bip01 L Thigh", "left thigh"},
    {"Bip01 L Calf", "left calf"},
    {"Bip01 L Foot", "left foot"},
    {"Bip01 L Toe0", "left toes"},
    {"Bip01 R Thigh", "right thigh"},
    {"Bip01 R Calf", "right calf"},
    {"Bip01 R Foot", "right foot"},
    {"Bip01 R Toe0", "right toes"},
    {"Bip01 L UpperArm", "left upper arm"},
    {"Bip01 L Forearm", "left forearm"},
    {"Bip01 R UpperArm", "right upper arm"},
    {"Bip01 R Forearm", "right forearm"},
    // The body parts of the character types and what the people wear.
    {"BODY_PART_HEAD", "head"},
    {"BODY_PART_CHEST", "chest"},
    {"BODY_PART_NECK", "neck"},
    {"ACCESSORY_HAT", "hat"},
    {"ACCESSORY_HANDGUN", "handgun"},
    {"ACCESSORY_RIFLE", "rifle"},
    {"ACCESSORY_WOUND", "head wound"},
};

// Entries that differ by platform: the "[PC_" form serves this one, the others are dropped.
const char *const kPlatformEntries = "[PC_CLICK_TO_CONTINUE]\nClick the mouse to continue\n"
                                     "[PS2_CLICK_TO_CONTINUE]\nPress X to continue\n"
                                     "[PC_AR_CONTROL]\nUse the mouse on the tape buttons\n"
                                     "[PS2_AR_CONTROL]\nUse the pad on the tape buttons\n";

void AddOnce(std::vector<std::string> &keys, const std::string &key)
{
    if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
}

std::string Trimmed(const std::string &line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    const size_t last = line.find_last_not_of(" \t\r");
    return line.substr(first, last - first + 1);
}

std::string Upper(const std::string &text)
{
    std::string out = text;
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The files of the folder (not below it) whose names end in the extension, sorted.
std::vector<fs::path> FilesOf(const fs::path &folder, const std::string &extension)
{
    std::vector<fs::path> files;
    if (fs::is_directory(folder))
        for (const fs::directory_entry &e : fs::directory_iterator(folder))
            if (e.is_regular_file() && Upper(e.path().extension().string()) == Upper(extension))
                files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

std::vector<std::string> CodeTextKeys()
{
    std::vector<std::string> keys;
    for (const char *key : gHudTextKeys)
        if (key)
            AddOnce(keys, key);
    // The replay's tables as the module sets them up, before any caption is looked up.
    Replay_ResetModule();
    for (const ReplayTarget &t : gReplayViews.targets)
        if (t.captionKey)
            AddOnce(keys, t.captionKey);
    for (const TapeButton &b : gTapeTransport.buttons)
        if (b.caption)
            AddOnce(keys, b.caption);
    for (const char *key : gLoadingTextKeys)
        AddOnce(keys, key);
    for (const char *key : gBriefingTextKeys)
        AddOnce(keys, key);
    for (const char *key : gUploadStatusTextKeys)
        if (key)
            AddOnce(keys, key);
    for (const char *key : gMailStatusTextKeys)
        AddOnce(keys, key);
    return keys;
}

std::vector<std::string> ContentTextKeys(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
    {
        line = Trimmed(line);
        if (!line.empty() && line.compare(0, 2, "//") != 0)
            lines.push_back(line);
    }
    std::vector<std::string> keys;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
    {
        const std::string word = Upper(lines[i]);
        if (word == "<TAGTEXT>" || word == "<BOX>" || word == "<SPHERE>" || word == "[NAME]")
            AddOnce(keys, lines[i + 1]);
        else if (word == "[LOAD_STRING]" && i + 2 < lines.size())
            AddOnce(keys, lines[i + 2]);
    }
    return keys;
}

bool IsSpelledOutKey(const std::string &key, const std::string &text)
{
    if (key.find('_') == std::string::npos)
        return false;
    std::string words;
    for (size_t i = 0; i < key.size(); ++i)
        words += key[i] == '_'
                     ? ' '
                     : static_cast<char>(i == 0 ? std::toupper(key[i]) : std::tolower(key[i]));
    return Trimmed(text) == words || Trimmed(text) == key;
}

void WriteTextTable(const std::vector<std::string> &screenScripts)
{
    std::vector<std::string> keys = CodeTextKeys();
    for (const std::string &script : screenScripts)
        for (const std::string &key : ContentTextKeys(script))
            AddOnce(keys, key);
    for (const fs::path &file : FilesOf(HostPath("DATA\\CHARACTERS\\TYPES"), ".TXT"))
        for (const std::string &key : ContentTextKeys(ReadFile(file)))
            AddOnce(keys, key);
    const fs::path common = HostPath("DATA\\CHARACTERS\\COMMON");
    if (fs::is_directory(common))
    {
        std::vector<fs::path> folders;
        for (const fs::directory_entry &e : fs::directory_iterator(common))
            if (e.is_directory())
                folders.push_back(e.path());
        std::sort(folders.begin(), folders.end());
        for (const fs::path &folder : folders)
            for (const fs::path &file : FilesOf(folder, ".TXT"))
                for (const std::string &key : ContentTextKeys(ReadFile(file)))
                    AddOnce(keys, key);
    }
    for (const std::string &bone : SkeletonBoneNames())
        AddOnce(keys, bone);

    std::string table = "// The game's texts by key; a [PC_ heading serves this platform.\n";
    for (const std::string &key : keys)
    {
        const auto found = kTexts.find(key);
        if (found == kTexts.end())
            Fail("the text table has no text for the key " + key);
        if (IsSpelledOutKey(key, found->second))
            Fail("the text of the key " + key + " is the key spelled out");
        table += "[" + key + "]\n" + found->second + "\n";
    }
    // Words nobody asks for are a sign of a key the game no longer uses.
    for (const auto &[key, text] : kTexts)
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            Fail("the text table's key " + key + " is asked for by nothing");
    WriteText("DATA\\Text.TXT", table + kPlatformEntries);
}
} // namespace sample
