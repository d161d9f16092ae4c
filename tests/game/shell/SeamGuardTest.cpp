// The seams and hook tables as the running game has them: the program started as `tolvane`
// starts it (its developer options, the sample square, the real services, a scripted player who
// starts a run), and once the event plays every function pointer held in the game's global
// records is read back. An entry that still points at a function that does nothing (an empty
// body, or one that only returns or stores constants) is a step the game never takes: the test
// names it, unless it stands in the short list below with the reason it is left so.
//
// The functions are found by their addresses in the program's own symbol table, and their bodies
// are read from the sources, so a seam added later with a do-nothing filler fails here without
// being registered anywhere.
#include "game/common/GameState.h"
#include "game/script/ScriptActors.h"
#include "game/shell/DevOptions.h"
#include "game/shell/GameLoop.h"
#include "game/shell/Startup.h"
#include "game/view/GameSound.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Entries the game leaves without effect on purpose: the record, the function's name, and why.
struct LeftIdle
{
    const char *record;
    const char *function;
    const char *reason;
};
const LeftIdle kLeftIdle[] = {
    {"gShotWorld", "NoPart",
     "the limousine's part lumps: the sample's car model has none, so the analysis moves the car "
     "as one piece"},
    {"gGameInput", "NoResultView",
     "the result view's hook: the schematic view it would show is defined nowhere"},
    {"gGameServices", "Burst_Update",
     "the burst effect's updates: nothing in the program spawns a burst, so there is none to move"},
    {"gGameServices", "Burst_UpdateSpin", "the burst effect's spin: likewise"},
    {"gGameDev", "Burst_Update", "the developer options' copy of the services table"},
    {"gGameDev", "Burst_UpdateSpin", "the developer options' copy of the services table"},
    {"gGameServices", "Hud_ClearCounters",
     "the menu and the run's end clear the HUD's counters, and the HUD keeps none"},
    {"gGameDev", "Hud_ClearCounters", "the developer options' copy of the services table"},
    {"gGameRunCalls", "Hud_ClearCounters", "the run's end: likewise"},
    {"gGameRunCalls", "Never",
     "the script's hold that delays the end of a disturbed run: named there, defined nowhere, so "
     "never active"},
    {"gActiveItems", "Keep", "the swinging item's effect returns the state and does nothing else"},
};

// ---- The program's functions and records, from its own symbol table ----

struct Symbol
{
    uintptr_t address = 0; // where it lies in this process
    uint64_t size = 0;
    std::string name; // demangled
    std::string file; // the source file of a local symbol ("" for a global one)
};

struct SymbolTable
{
    std::vector<Symbol> functions; // sorted by address
    std::multimap<std::string, Symbol> objects;
};

uintptr_t ProgramBias()
{
    uintptr_t bias = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data)
        {
            *static_cast<uintptr_t *>(data) = info->dlpi_addr;
            return 1; // the program itself comes first
        },
        &bias);
    return bias;
}

// The symbol's name as the source writes it, without the anonymous namespaces.
std::string Demangle(const char *name)
{
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    static const std::string anonymous = "(anonymous namespace)::";
    for (size_t at = out.find(anonymous); at != std::string::npos; at = out.find(anonymous, at))
        out.erase(at, anonymous.size());
    return out;
}

// Bytes of the program file at offset, or an empty string past its end.
std::string ReadAt(std::ifstream &in, uint64_t offset, uint64_t size)
{
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        return std::string();
    return bytes;
}

SymbolTable ReadSymbols()
{
    SymbolTable table;
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Elf64_Ehdr header;
    const std::string head = ReadAt(in, 0, sizeof header);
    if (head.size() != sizeof header)
        return table;
    std::memcpy(&header, head.data(), sizeof header);
    const std::string sections =
        ReadAt(in, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr));
    if (sections.empty())
        return table;
    const auto section = [&](uint64_t k)
    {
        Elf64_Shdr s{};
        if (k < header.e_shnum)
            std::memcpy(&s, sections.data() + k * sizeof s, sizeof s);
        return s;
    };
    const uintptr_t bias = ProgramBias();
    for (uint64_t i = 0; i < header.e_shnum; ++i)
    {
        const Elf64_Shdr symtab = section(i);
        if (symtab.sh_type != SHT_SYMTAB)
            continue;
        const Elf64_Shdr strtab = section(symtab.sh_link);
        const std::string symbols = ReadAt(in, symtab.sh_offset, symtab.sh_size);
        const std::string strings = ReadAt(in, strtab.sh_offset, strtab.sh_size);
        std::string file;
        for (uint64_t k = 0; k + 1 <= symbols.size() / sizeof(Elf64_Sym); ++k)
        {
            Elf64_Sym sym;
            std::memcpy(&sym, symbols.data() + k * sizeof sym, sizeof sym);
            if (sym.st_name >= strings.size())
                continue;
            const char *raw = strings.data() + sym.st_name;
            const int type = ELF64_ST_TYPE(sym.st_info);
            if (type == STT_FILE)
            {
                file = fs::path(raw).filename().string();
                continue;
            }
            if (sym.st_shndx == SHN_UNDEF || sym.st_value == 0 ||
                (type != STT_FUNC && type != STT_OBJECT))
                continue;
            Symbol s;
            s.address = bias + sym.st_value;
            s.size = sym.st_size;
            s.name = Demangle(raw);
            // The linker makes the program's own globals local, listed under their files.
            if (ELF64_ST_BIND(sym.st_info) == STB_LOCAL)
                s.file = file;
            if (type == STT_FUNC)
                table.functions.push_back(s);
            else
                table.objects.emplace(s.name, s);
        }
    }
    std::sort(table.functions.begin(), table.functions.end(),
              [](const Symbol &a, const Symbol &b) { return a.address < b.address; });
    return table;
}

const Symbol *FunctionAt(const SymbolTable &table, uintptr_t address)
{
    auto it = std::lower_bound(table.functions.begin(), table.functions.end(), address,
                               [](const Symbol &s, uintptr_t a) { return s.address < a; });
    return it != table.functions.end() && it->address == address ? &*it : nullptr;
}

// ---- The functions' bodies, from the sources ----

std::string ReadFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The text with its comments blanked out (string and character literals kept whole).
std::string WithoutComments(const std::string &text)
{
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == '"' || out[i] == '\'')
        {
            const char quote = out[i];
            for (++i; i < out.size() && out[i] != quote; ++i)
                if (out[i] == '\\')
                    ++i;
        }
        else if (out.compare(i, 2, "//") == 0)
            for (; i < out.size() && out[i] != '\n'; ++i)
                out[i] = ' ';
        else if (out.compare(i, 2, "/*") == 0)
        {
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; ++i)
                if (out[i] != '\n')
                    out[i] = ' ';
            --i;
        }
    }
    return out;
}

// The index past the bracket that closes the one at open, or npos.
size_t Closing(const std::string &text, size_t open, char opening, char closing)
{
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i)
    {
        if (text[i] == '"' || text[i] == '\'')
        {
            const char quote = text[i];
            for (++i; i < text.size() && text[i] != quote; ++i)
                if (text[i] == '\\')
                    ++i;
        }
        else if (text[i] == opening)
            ++depth;
        else if (text[i] == closing && --depth == 0)
            return i + 1;
    }
    return std::string::npos;
}

bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The bodies of the definitions of the function called name in the text: "name(...) {...}",
// with only qualifiers between the parameter list and the body, and a type before the name.
std::vector<std::string> Bodies(const std::string &text, const std::string &name)
{
    std::vector<std::string> bodies;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1))
    {
        if ((at > 0 && IsWordChar(text[at - 1])) ||
            (at + name.size() < text.size() && IsWordChar(text[at + name.size()])))
            continue;
        const size_t open = text.find_first_not_of(" \t\r\n", at + name.size());
        if (open == std::string::npos || text[open] != '(')
            continue;
        // A call ("= Name(x)", "{Name(x), ...}") is no definition: the name follows a type (a
        // word, '*', '&', '>') or a qualifier ("ns::Name").
        const size_t before =
            at == 0 ? std::string::npos : text.find_last_not_of(" \t\r\n", at - 1);
        if (before == std::string::npos ||
            !(IsWordChar(text[before]) || std::strchr("*&>:", text[before])))
            continue;
        const size_t after = Closing(text, open, '(', ')');
        size_t brace =
            after == std::string::npos ? after : text.find_first_not_of(" \t\r\n", after);
        for (const char *qualifier : {"const", "noexcept", "override"})
            if (brace != std::string::npos &&
                text.compare(brace, std::strlen(qualifier), qualifier) == 0)
                brace = text.find_first_not_of(" \t\r\n", brace + std::strlen(qualifier));
        if (brace == std::string::npos || text[brace] != '{')
            continue;
        const size_t end = Closing(text, brace, '{', '}');
        if (end != std::string::npos)
            bodies.push_back(text.substr(brace + 1, end - brace - 2));
    }
    return bodies;
}

// A body that does nothing: it calls nothing, reads and writes no record of the game or the
// engine (no global, no member), keeps nothing of its own, and so answers from its arguments
// and constants alone (an empty body, "return 0;", "*info = {0, 0, "", -1};").
bool DoesNothing(const std::string &body)
{
    std::string s = body;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '"' || s[i] == '\'')
        {
            const char quote = s[i];
            for (++i; i < s.size() && s[i] != quote; ++i)
            {
                if (s[i] == '\\' && i + 1 < s.size())
                    s[i++] = ' ';
                s[i] = ' ';
            }
        }
    // Globals, members, elements and what a pointer points at are the world's: reading them is
    // work.
    static const std::regex state("\\b(g[A-Z]\\w*|bzg\\w*|static|new|delete|asm)\\b|->|\\[|"
                                  "[A-Za-z_)\\]]\\s*\\.\\s*[A-Za-z_]|(=|return|\\(|,)\\s*\\*");
    if (std::regex_search(s, state))
        return false;
    static const std::regex call("\\b(\\w+)\\s*\\(");
    for (auto it = std::sregex_iterator(s.begin(), s.end(), call); it != std::sregex_iterator();
         ++it)
    {
        const std::string word = (*it)[1];
        if (word != "return" && word != "sizeof" && word != "if" && word != "while" &&
            word != "for" && word != "switch")
            return false;
    }
    return true;
}

struct SourceIndex
{
    std::map<std::string, std::string> files; // path (from the top) -> text without comments
};

SourceIndex ReadSources()
{
    SourceIndex index;
    const char *top = std::getenv("TOLVANE_SOURCE_DIR");
    if (!top)
        return index;
    for (const char *folder : {"game", "tests/game", "tests/support"})
    {
        const fs::path root = fs::path(top) / folder;
        if (!fs::exists(root))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(root))
            if (entry.is_regular_file() && entry.path().extension() == ".cpp")
                index.files[fs::relative(entry.path(), top).string()] =
                    WithoutComments(ReadFile(entry.path()));
    }
    return index;
}

// The function's unqualified name: "ns::Name(int)" -> "Name".
std::string BareName(const std::string &demangled)
{
    std::string name = demangled.substr(0, demangled.find('('));
    const size_t colon = name.rfind("::");
    return colon == std::string::npos ? name : name.substr(colon + 2);
}

enum class Verdict
{
    Works,
    DoesNothing,
    Unread, // no definition found in the game's sources (an engine function, a lambda)
};

Verdict Judge(const SourceIndex &sources, const Symbol &function)
{
    const std::string name = BareName(function.name);
    if (name.empty() || name.find('{') != std::string::npos || name.find('<') != std::string::npos)
        return Verdict::Unread;
    bool found = false;
    for (const auto &[path, text] : sources.files)
    {
        if (!function.file.empty() && fs::path(path).filename() != function.file)
            continue;
        for (const std::string &body : Bodies(text, name))
        {
            found = true;
            if (!DoesNothing(body))
                return Verdict::Works;
        }
    }
    return found ? Verdict::DoesNothing : Verdict::Unread;
}

// The game's global records: every record defined at the top level of a game source file,
// "[const] Type gName[ = ...];" at the start of a line; its name and its file's name.
std::vector<std::pair<std::string, std::string>> GameRecords(const SourceIndex &sources)
{
    std::vector<std::pair<std::string, std::string>> names;
    for (const auto &[path, text] : sources.files)
    {
        if (path.rfind("game/", 0) != 0)
            continue;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
        {
            std::istringstream words(line);
            std::string type, name;
            words >> type;
            if (type == "const")
                words >> type;
            words >> name;
            const size_t end = name.find_first_of("=;");
            name = name.substr(0, end);
            if (type.empty() || !std::isupper(static_cast<unsigned char>(type[0])) ||
                name.size() < 2 || name[0] != 'g' ||
                !std::isupper(static_cast<unsigned char>(name[1])) ||
                !std::all_of(name.begin(), name.end(), IsWordChar))
                continue;
            std::string rest;
            std::getline(words, rest);
            if (end != std::string::npos || rest.find_first_of("=;") != std::string::npos ||
                rest.empty())
                names.emplace_back(name, fs::path(path).filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Every function held in the game's records that does nothing, as "record: function", less the
// entries left so on purpose; unread entries of the game's own sources are named too.
std::vector<std::string> IdleEntries()
{
    const SymbolTable symbols = ReadSymbols();
    const SourceIndex sources = ReadSources();
    std::vector<std::string> found;
    if (symbols.functions.empty() || sources.files.empty())
    {
        found.push_back("no symbol table or no sources to read");
        return found;
    }
    for (const auto &[record, file] : GameRecords(sources))
    {
        // A default is what a live copy starts from; the copy is what the game runs.
        if (record.ends_with("Default"))
            continue;
        const Symbol *recordSymbol = nullptr;
        for (auto [it, end] = symbols.objects.equal_range(record); it != end; ++it)
            if (it->second.file == file)
                recordSymbol = &it->second;
        if (!recordSymbol)
        {
            found.push_back(record + " (" + file + "): not in the program's symbol table");
            continue;
        }
        const Symbol &r = *recordSymbol;
        for (uint64_t at = 0; at + sizeof(uintptr_t) <= r.size; at += sizeof(uintptr_t))
        {
            uintptr_t word = 0;
            std::memcpy(&word, reinterpret_cast<const void *>(r.address + at), sizeof word);
            const Symbol *function = word ? FunctionAt(symbols, word) : nullptr;
            if (!function || Judge(sources, *function) != Verdict::DoesNothing)
                continue;
            const std::string name = BareName(function->name);
            const bool left = std::any_of(std::begin(kLeftIdle), std::end(kLeftIdle),
                                          [&](const LeftIdle &l)
                                          { return record == l.record && name == l.function; });
            if (!left)
                found.push_back(record + ": " + function->name);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// ---- The program, started as tolvane starts it ----

// The scored run's opening: the menu's "Forensic run", then Return on the briefing; the event
// plays from pass 122.
constexpr const char *kStartARun = "70 move -2000 -2000\n"
                                   "71 move 512 320\n"
                                   "75 button 0 down\n"
                                   "77 button 0 up\n"
                                   "120 key PC_RETURN down\n"
                                   "122 key PC_RETURN up\n";
constexpr int32_t kCheckPass = 160;

void (*gDevPass)(GameContext *) = nullptr;

// A film camera view that answers "no" whatever the replay shows: a filler that does nothing.
int32_t PlantedFilmCameraView()
{
    return 0;
}

std::string Joined(const std::vector<std::string> &entries)
{
    std::string out;
    for (const std::string &entry : entries)
        out += (out.empty() ? "" : "; ") + entry;
    return out;
}

// Once the event plays: the records as the game runs them, then with two entries put back to
// functions that do nothing (one written here, one the module's own default).
void CheckWhilePlaying(GameContext *context)
{
    gDevPass(context);
    if (gGameLoop.passes < kCheckPass)
        return;
    if (*gGameShell.state != GAME_STATE_PLAY)
    {
        std::fprintf(stderr, "seam guard: the run did not start (state %d at pass %d)\n",
                     *gGameShell.state, gGameLoop.passes);
        std::_Exit(2);
    }
    const std::vector<std::string> live = IdleEntries();
    for (const std::string &entry : live)
        std::fprintf(stderr, "seam guard: does nothing: %s\n", entry.c_str());
    std::fprintf(stderr, "seam guard: live records: %zu idle entries\n", live.size());
    gGameSoundWorld.filmCameraView = PlantedFilmCameraView;
    gScriptPersonCalls.keyTest = gScriptPersonCallsDefault.keyTest;
    std::fprintf(stderr, "seam guard: planted: %s\n", Joined(IdleEntries()).c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

[[noreturn]] void PlayAndCheck()
{
    const std::string dir = fs::temp_directory_path() / ("seam_guard_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << kStartARun;
    fs::copy_file(std::string(TOLVANE_SAMPLE_DATA) + "/registry.dat", dir + "/registry.dat",
                  fs::copy_options::overwrite_existing);
    setenv("TOLVANE_REGISTRY_FILE", (dir + "/registry.dat").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string frames = std::to_string(kCheckPass + 10);
    const char *argv[] = {"--root",
                          TOLVANE_SAMPLE_DATA,
                          "-openGL",
                          "--frame-ms",
                          "33",
                          "--random-start",
                          "7",
                          "--input-script",
                          script.c_str(),
                          "--max-frames",
                          frames.c_str(),
                          "--score-server",
                          "http://127.0.0.1:9/"};
    static GameDevOptions options;
    if (Game_ParseDevOptions(static_cast<int32_t>(std::size(argv)), argv, &options) != 0 ||
        Game_ApplyDevOptions(&options) != 0)
    {
        std::fprintf(stderr, "seam guard: the options were refused\n");
        std::_Exit(2);
    }
    gDevPass = gGameLoop.passHook;
    gGameLoop.passHook = CheckWhilePlaying;
    Game_Main(options.commandLine);
    std::fprintf(stderr, "seam guard: the program ended before pass %d\n", kCheckPass);
    std::_Exit(2);
}

class SeamGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TOLVANE_SKIP_WITHOUT_X_DISPLAY();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// One run of the program (it starts afresh in a child) for both halves: no entry of the running
// game does nothing but those left so on purpose, and an entry put back to a function that does
// nothing is named.
TEST_F(SeamGuardTest, EveryEntryOfTheRunningGameDoesItsStepAndAPlantedDoNothingIsNamed)
{
    EXPECT_EXIT(PlayAndCheck(), ::testing::ExitedWithCode(0),
                "live records: 0 idle entries\n"
                "seam guard: planted: gGameSoundWorld: PlantedFilmCameraView\\(\\); "
                "gScriptPersonCalls: KeyTestWithoutCharacters\\(int, float\\)\n");
}

// The body reader itself, on a few shapes of definition.
TEST(SeamGuardBodies, EmptyAndConstantBodiesDoNothingAndAnyCallOrComputationWorks)
{
    const struct
    {
        const char *body;
        bool idle;
    } cases[] = {
        {"", true},
        {" return 0; ", true},
        {"return nullptr;", true},
        {"return -1.0f;", true},
        {"*info = {0, 0, \"\", -1};", true},
        {"(void)actor;", true},
        {"return test == 1 || test == 2 ? 0 : 1;", true}, // from its arguments alone
        {"return Scripting_Find(actor);", false},
        {"gShots.count = 0;", false},
        {"*out = actor->flags;", false},
        {"return *gGameShell.state;", false},
        {"static int32_t n = 0; return ++n;", false},
        {"return camera.lump;", false},
        {"return \"a.b()\";", true}, // the words of a string are no calls
        {"*out = static_cast<const Contact *>(records)[i];", false},
        {"return *value;", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DoesNothing(c.body), c.idle) << "\"" << c.body << "\"";
    const std::string text =
        WithoutComments("int32_t NoFlags(int32_t) // none\n{\n    return 0;\n}\n"
                        "const T gT = {NoFlags(1), Other};\n"
                        "int32_t Flags(int32_t k) { return k * 2; }\n");
    EXPECT_EQ(Bodies(text, "NoFlags").size(), 1u);
    EXPECT_EQ(Bodies(text, "Flags").size(), 1u);
}
} // namespace
