/*
 * Decides which function each function-pointer slot of the running program's global records holds,
 * and whether that function does any work, by reading the program's own ELF symbol table together
 * with the game's C++ sources. Tokenize turns each source into a flat token list, and
 * Reader::State::Index walks every list once, collecting function bodies, type definitions,
 * constants and variable declarations by name. LayoutMaker uses those declarations to work out
 * sizes, alignments and the byte offsets of function slots, with Evaluator computing array
 * dimensions and named constants. ReadRecords reads each global object's memory at those offsets,
 * matches each word to a function symbol and passes it to Judge or JudgeName, which apply
 * DoesNothing to the source body and follow its calls. A Reader must be fully built, with sources
 * indexed and symbols read, before LayoutOf, Judge or ReadRecords is called.
 */
#include "SeamReader.h"

#include <cxxabi.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unordered_map>

namespace seam
{
namespace
{
namespace fs = std::filesystem;
using Tokens = std::vector<std::string>;

// Letters and the underscore begin an identifier or keyword token. The cast to unsigned char keeps
// isalpha defined for bytes above 127, where a plain char may be negative.
bool IsWordStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

// Digits may continue a word, so "int32_t" or "PDReserved01" stays a single token.
bool IsWordChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Tokenize never starts a word token with a digit, so number tokens always fail this test, and so
// do punctuation and literals.
bool IsWord(const std::string &t)
{
    return !t.empty() && IsWordStart(t[0]);
}

// A number token starts with a digit, or is a dot with more after it, as ".5". A lone "." token,
// which is a member access, is not a number.
bool IsNumber(const std::string &t)
{
    return !t.empty() &&
           (std::isdigit(static_cast<unsigned char>(t[0])) || (t[0] == '.' && t.size() > 1));
}

// These words can stand before "(" or inside a declaration without naming a function or a
// variable. Index and DoesNothing use the set to skip "if (", "sizeof (" or "return x". The set is
// built once, on first use.
const std::set<std::string> &Keywords()
{
    static const std::set<std::string> words = {"alignas",
                                                "alignof",
                                                "asm",
                                                "auto",
                                                "bool",
                                                "break",
                                                "case",
                                                "catch",
                                                "char",
                                                "class",
                                                "const",
                                                "constexpr",
                                                "continue",
                                                "decltype",
                                                "default",
                                                "delete",
                                                "do",
                                                "double",
                                                "else",
                                                "enum",
                                                "explicit",
                                                "extern",
                                                "false",
                                                "final",
                                                "float",
                                                "for",
                                                "friend",
                                                "goto",
                                                "if",
                                                "inline",
                                                "int",
                                                "long",
                                                "mutable",
                                                "namespace",
                                                "new",
                                                "noexcept",
                                                "nullptr",
                                                "operator",
                                                "override",
                                                "private",
                                                "protected",
                                                "public",
                                                "return",
                                                "short",
                                                "signed",
                                                "sizeof",
                                                "static",
                                                "static_assert",
                                                "struct",
                                                "switch",
                                                "template",
                                                "this",
                                                "throw",
                                                "true",
                                                "try",
                                                "typedef",
                                                "typename",
                                                "union",
                                                "unsigned",
                                                "using",
                                                "virtual",
                                                "void",
                                                "volatile",
                                                "while",
                                                "static_cast",
                                                "const_cast",
                                                "reinterpret_cast",
                                                "dynamic_cast",
                                                "constinit",
                                                "consteval",
                                                "thread_local",
                                                "char8_t",
                                                "wchar_t",
                                                "co_return",
                                                "default"};
    return words;
}

// Used to tell a call or a declared name from syntax, so "while (" is never taken for a call.
bool IsKeyword(const std::string &t)
{
    return Keywords().count(t) != 0;
}

// The index past the bracket that closes the one at open (tokens), or end.
size_t Match(const Tokens &t, size_t open, size_t end)
{
    // The closing token is chosen from the opening one, and any other opener is treated as "<", so
    // template argument lists are matched by counting "<" and ">" alone. Example: for the tokens
    // "( a ( b ) )" with open 0, depth goes 1, 2, 1, 0 at index 5, and the result is 6.
    const std::string &o = t[open];
    const std::string c = o == "(" ? ")" : o == "[" ? "]" : o == "{" ? "}" : ">";
    // Only brackets of the same kind are counted. A bracket of another kind inside the range does
    // not change the depth.
    int depth = 0;
    for (size_t i = open; i < end; ++i)
    {
        if (t[i] == o)
            ++depth;
        else if (t[i] == c && --depth == 0)
            return i + 1;
    }
    // When no close is found before end, end is returned, so callers treat an unbalanced bracket
    // as running to the end of their range.
    return end;
}

// Tokens are joined with single spaces. This builds type names such as "unsigned int" for the
// Builtins lookup, and the texts of error messages. The loop stops at the list's end even when end
// is larger.
std::string Join(const Tokens &t, size_t begin, size_t end)
{
    std::string out;
    for (size_t i = begin; i < end && i < t.size(); ++i)
        out += (out.empty() ? "" : " ") + t[i];
    return out;
}

// Returns the load address of the main executable, which is added to each symbol's file value to
// get its address in this process. For a position-independent executable the value is nonzero.
// dl_iterate_phdr stops as soon as the callback returns nonzero, so only the first object listed
// is read.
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

// Reads size bytes at offset. A short or failed read gives an empty string, which ReadSymbols
// checks for, so a truncated file ends the reading instead of leaving garbage.
std::string ReadAt(std::ifstream &in, uint64_t offset, uint64_t size)
{
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size)))
        return std::string();
    return bytes;
}

// The number of parameters of a parameter list (the tokens between its brackets).
int ParameterCount(const Tokens &t, size_t open, size_t close)
{
    // close is exclusive: it points past the ")". So "( )" gives close == open + 2 and "( void )"
    // gives close == open + 3, and both count 0. Example: for "( int , float * )" with open 0 and
    // close 6, there is one comma at depth 0, which gives 2.
    if (close <= open + 2 || (close == open + 3 && t[open + 1] == "void"))
        return 0;
    // A non-empty list has one more parameter than it has top-level commas, so count starts at 1.
    // Commas inside nested brackets belong to templates or to function-pointer parameters and are
    // not counted.
    int count = 1, depth = 0;
    for (size_t i = open + 1; i + 1 < close; ++i)
    {
        if (t[i] == "(" || t[i] == "[" || t[i] == "{" || t[i] == "<")
            ++depth;
        else if (t[i] == ")" || t[i] == "]" || t[i] == "}" || t[i] == ">")
            --depth;
        else if (t[i] == "," && depth == 0)
            ++count;
    }
    return count;
}

// The parameters of a demangled signature "Name(int, float*)": 2.
int DemangledParameterCount(const std::string &signature)
{
    // Returns -1 when there is no "(", and JudgeName's filter lets -1 match a body of any
    // parameter count. Judge passes the text from the lambda's own "(" for a lambda, so the
    // parameter list read is the lambda's, not its enclosing function's.
    const size_t open = signature.find('(');
    if (open == std::string::npos)
        return -1;
    const Tokens t = Tokenize(signature.substr(open));
    return t.empty() ? -1 : ParameterCount(t, 0, Match(t, 0, t.size()));
}
} // namespace

// ---- Tokens ----

std::vector<std::string> Tokenize(const std::string &text)
{
    // Splits C++ text into tokens: words, numbers, string and character literals with their
    // quotes, "::", "->", and every other character on its own. Comments and whitespace are
    // dropped. Object-like #define constants survive as "#define NAME tokens... #end", which Index
    // reads as constants, and every other directive is dropped. A raw string becomes the single
    // token of two quotes, so its contents never look like code. Operators other than "::" and
    // "->" are split, so "<<" arrives as "<" "<".
    Tokens out;
    const size_t n = text.size();
    // Stays true until a line's first non-space character, so "#" counts as a directive only at
    // the start of a line, after any indentation.
    bool lineStart = true;
    for (size_t i = 0; i < n;)
    {
        const char c = text[i];
        if (c == '\n')
        {
            lineStart = true;
            ++i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c)))
        {
            ++i;
            continue;
        }
        // The newline is left in place for the next step, which sets lineStart again.
        if (text.compare(i, 2, "//") == 0)
        {
            i = text.find('\n', i);
            i = i == std::string::npos ? n : i;
            continue;
        }
        // A block comment with no end swallows the rest of the text.
        if (text.compare(i, 2, "/*") == 0)
        {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? n : end + 2;
            continue;
        }
        if (c == '#' && lineStart)
        {
            // A directive: its logical line. A constant ("#define NAME value") is kept as
            // "#define NAME value... #end"; the rest are left out.
            size_t end = i;
            std::string line;
            while (end < n && text[end] != '\n')
            {
                // A backslash right before a newline joins the next line, so a multi-line #define
                // is read as one line.
                if (text[end] == '\\' && end + 1 < n && text[end + 1] == '\n')
                {
                    line += ' ';
                    end += 2;
                    continue;
                }
                line += text[end++];
            }
            // substr(1) drops the "#", so "# define" with a space also matches. A function-like
            // macro is excluded because its name is followed directly by "(" in the raw line.
            // "#define X (4)" has a space there, so it is kept. Example: "#define COUNT 2" becomes
            // "#define" "COUNT" "2" "#end". A bare "#define GUARD" has fewer than three words and
            // is dropped.
            const Tokens words = Tokenize(line.substr(1));
            if (words.size() >= 3 && words[0] == "define" && IsWord(words[1]) &&
                line.find(words[1] + "(") == std::string::npos)
            {
                out.push_back("#define");
                out.insert(out.end(), words.begin() + 1, words.end());
                out.push_back("#end");
            }
            // i stops at the newline, so the next pass sets lineStart for the line that follows.
            i = end;
            continue;
        }
        lineStart = false;
        if (IsWordStart(c))
        {
            size_t end = i;
            while (end < n && IsWordChar(text[end]))
                ++end;
            std::string word = text.substr(i, end - i);
            // The prefixes R, u8R, LR, uR and UR directly before a quote start a raw string. Any
            // other prefix, such as u8, becomes a word token of its own, and the quote then starts
            // an ordinary literal.
            if (end < n && text[end] == '"' &&
                (word == "R" || word == "u8R" || word == "LR" || word == "uR" || word == "UR"))
            {
                // A raw string: R"delim( ... )delim".
                const size_t paren = text.find('(', end);
                // The closing sequence is ")" plus the delimiter plus a quote. Example: in
                // R"x(a)b)x", the delimiter is "x", so the ")b" inside does not end the string.
                const std::string close = ")" + text.substr(end + 1, paren - end - 1) + "\"";
                const size_t stop = paren == std::string::npos ? n : text.find(close, paren);
                i = stop == std::string::npos ? n : stop + close.size();
                out.push_back("\"\"");
                continue;
            }
            out.push_back(std::move(word));
            i = end;
            continue;
        }
        // A number takes in digits, letters (hex digits, suffixes, the exponent), dots and digit
        // separators. A sign joins only right after e or E, and never in a hex literal. Example:
        // "1.5e-3f" is one token, while "0x1e+2" is the three tokens "0x1e", "+" and "2".
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            size_t end = i;
            while (end < n && (IsWordChar(text[end]) || text[end] == '.' || text[end] == '\'' ||
                               ((text[end] == '+' || text[end] == '-') &&
                                (text[end - 1] == 'e' || text[end - 1] == 'E') &&
                                text.compare(i, 2, "0x") != 0)))
                ++end;
            out.push_back(text.substr(i, end - i));
            i = end;
            continue;
        }
        // A backslash skips the next character, so an escaped quote does not end the literal. An
        // unclosed literal runs to the end of the text and is kept, cut short.
        if (c == '"' || c == '\'')
        {
            size_t end = i + 1;
            while (end < n && text[end] != c)
                end += text[end] == '\\' ? 2 : 1;
            out.push_back(text.substr(i, std::min(end + 1, n) - i));
            i = end + 1;
            continue;
        }
        if (text.compare(i, 2, "::") == 0 || text.compare(i, 2, "->") == 0)
        {
            out.push_back(text.substr(i, 2));
            i += 2;
            continue;
        }
        // Every other character becomes its own token, including each half of "<<", ">=", "&&" or
        // "==".
        out.push_back(std::string(1, c));
        ++i;
    }
    return out;
}

// Each ".cpp" and ".h" file under the given folders of top is tokenized and stored under its path
// relative to top, such as "game/shell/Startup.cpp". ReadRecords and Find compare against these
// relative paths. A folder that does not exist is skipped, so a wrong top gives empty sources, and
// the Reader is then not Ready.
Sources ReadSources(const std::string &top, const std::vector<std::string> &folders)
{
    Sources sources;
    for (const std::string &folder : folders)
    {
        const fs::path root = fs::path(top) / folder;
        if (!fs::exists(root))
            continue;
        for (const auto &entry : fs::recursive_directory_iterator(root))
        {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            sources.files[fs::relative(entry.path(), top).string()] = Tokenize(text.str());
        }
    }
    return sources;
}

// ---- Symbols ----

std::string Demangle(const char *name)
{
    // __cxa_demangle returns a malloc'd string, which is freed here. A name that does not
    // demangle, such as a C name, gives a nonzero status and is kept as it is.
    int status = 0;
    char *plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    // Removing "(anonymous namespace)::" makes the names match the words in the sources and the
    // names the test expects, such as "PlantedFilmCameraView()". The search restarts at the same
    // position, because the erase shifts the rest of the text left.
    static const std::string anonymous = "(anonymous namespace)::";
    for (size_t at = out.find(anonymous); at != std::string::npos; at = out.find(anonymous, at))
        out.erase(at, anonymous.size());
    return out;
}

std::string BareName(const std::string &demangled)
{
    // The last name outside brackets: "ns::Name(int)" -> "Name", "F(int)::table" -> "table".
    std::string name;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < demangled.size(); ++i)
    {
        const char c = demangled[i];
        if (c == '(' || c == '<' || c == '{')
        {
            // The word just before the first bracket at depth zero is kept, so whatever follows a
            // name (parameters, template arguments, a lambda's braces) is dropped.
            if (depth == 0)
                name = demangled.substr(start, i - start);
            ++depth;
        }
        else if (c == ')' || c == '>' || c == '}')
            --depth;
        else if (depth == 0 && demangled.compare(i, 2, "::") == 0)
        {
            // A "::" at depth zero starts a new scope, so only the last part counts. A "::" inside
            // a parameter type is at depth one or more and is ignored.
            start = i + 2;
            ++i;
            name.clear();
        }
    }
    // A trailing part with no bracket is a variable's name. Example: for "F(int)::table", "F" is
    // kept at "(", the "::" after ")" clears it, and "table" is taken here.
    if (start < demangled.size() && demangled.find_first_of("(<{", start) == std::string::npos)
        name = demangled.substr(start);
    return name;
}

// A binary search over the functions, which ReadSymbols sorts by address. Only an exact start
// address counts, so a pointer into the middle of a function, or to data, finds nothing.
const Symbol *SymbolTable::FunctionAt(uintptr_t address) const
{
    auto it = std::lower_bound(functions.begin(), functions.end(), address,
                               [](const Symbol &s, uintptr_t a) { return s.address < a; });
    return it != functions.end() && it->address == address ? &*it : nullptr;
}

// Reads this program's own file through /proc/self/exe as a 64-bit ELF file, so it is Linux-only.
// It walks each SHT_SYMTAB section, the full table that a stripped binary lacks, with the string
// table named by its sh_link. It keeps defined functions and objects whose value is nonzero,
// shifted by the load bias to their addresses in memory. An empty result makes Ready false.
SymbolTable ReadSymbols()
{
    SymbolTable table;
    std::ifstream in("/proc/self/exe", std::ios::binary);
    Elf64_Ehdr header;
    const std::string head = ReadAt(in, 0, sizeof header);
    // A file too short to hold an ELF header gives an empty table.
    if (head.size() != sizeof header)
        return table;
    std::memcpy(&header, head.data(), sizeof header);
    const std::string sections =
        ReadAt(in, header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr));
    if (sections.empty())
        return table;
    // An index past the section count gives a zeroed header, so a bad sh_link reads as an empty
    // string table. Every symbol is then skipped by the name check.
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
        // An STT_FILE symbol comes before the local symbols of its source file in an ELF table, so
        // file holds the file name for the locals that follow it. Static functions or objects of
        // the same name in different files are told apart by this name.
        std::string file;
        // Integer division drops a trailing partial entry.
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
            // Skips undefined symbols and symbols at value zero. Only functions and data objects
            // are kept.
            if (sym.st_shndx == SHN_UNDEF || sym.st_value == 0 ||
                (type != STT_FUNC && type != STT_OBJECT))
                continue;
            Symbol s;
            s.address = bias + sym.st_value;
            s.size = sym.st_size;
            // A function's name is demangled when a slot is found to hold it (there are many).
            s.name = type == STT_FUNC ? raw : Demangle(raw);
            // A global symbol keeps an empty file, which the matching steps treat as "any file".
            if (ELF64_ST_BIND(sym.st_info) == STB_LOCAL)
                s.file = file;
            if (type == STT_FUNC)
                table.functions.push_back(s);
            else
                table.objects.push_back(s);
        }
    }
    // Only functions are sorted, for FunctionAt. Objects stay in table order and are only ever
    // walked.
    std::sort(table.functions.begin(), table.functions.end(),
              [](const Symbol &a, const Symbol &b) { return a.address < b.address; });
    return table;
}

// ---- The index of the sources ----

struct Reader::State
{
    // The Reader's sources and symbols, plus the indexes that Index builds from the sources and
    // the caches that layouts and judgements fill.
    Sources sources;
    SymbolTable symbols;
    // File numbers are positions in paths and tokens. The pointers refer to the entries of
    // sources, taken only after sources is in place, and sources is not changed afterwards.
    std::vector<const std::string *> paths; // by file number
    std::vector<const Tokens *> tokens;
    std::unordered_map<std::string, std::vector<int>> byBaseName; // file name -> file numbers

    // A function body's tokens in one file. parameters is the count of its declared parameters,
    // compared with a symbol's demangled count to choose among overloads.
    struct Range
    {
        int file = 0;
        size_t begin = 0; // the first token inside the brackets
        size_t end = 0;   // the closing bracket
        int parameters = -1;
    };
    // One name may have several bodies: overloads, statics in different files, or methods of
    // different records.
    std::unordered_map<std::string, std::vector<Range>> bodies; // function bodies by name

    enum class Kind
    {
        Struct,
        Union,
        Enum,
        Alias,    // tokens: the aliased type (with its stars and dimensions)
        Pointer,  // a function pointer type
        Function, // a function type
    };
    // One definition of a type name. A name can have several, in different files, or as a record
    // and a typedef with the same name, and LayoutMaker::Find chooses among them. enumSize is
    // taken from an enumeration's underlying type and is 4 when none is given.
    struct TypeDef
    {
        Kind kind = Kind::Struct;
        int file = 0;
        size_t begin = 0, end = 0; // the body, or the aliased tokens
        uint64_t align = 0;        // alignas, 0 when none
        std::string base;          // the base record's name ("" for none)
        uint64_t enumSize = 4;
    };
    std::unordered_map<std::string, std::vector<TypeDef>> types;

    // The tokens of a #define value, a const or constexpr initializer, or an enumerator's value.
    // An enumerator without a value is written as the one before it plus one. Evaluator reads
    // these only when a name is asked for.
    struct Constant
    {
        int file = 0;
        Tokens expression;
    };
    std::unordered_map<std::string, std::vector<Constant>> constants;

    // name is the token index of the declared name. From it, ReadRecords reads back the type
    // before the name and the dimensions after it, and Judge finds lambdas in its brace
    // initializer.
    struct Variable
    {
        int file = 0;
        size_t name = 0;    // the name's token
        bool local = false; // a static of a function
    };
    std::unordered_map<std::string, std::vector<Variable>> variables;

    // Keyed by where the body is rather than by the record's name, because names repeat across
    // files. A record used by many others is laid out only once, error included.
    std::map<std::string, Layout> layouts; // "file:begin" of a body -> its layout
    // Keys have the form "file:name/parameters", as built by JudgeName. The same cache also ends
    // recursion through calls.
    std::map<std::string, Verdict> verdicts;

    // Fills bodies, types, constants and variables from one file's tokens. The constructor calls
    // it once for each file.
    void Index(int file);
};

namespace
{
// What a "{" opened, kept on a stack during indexing. An Initializer brace, such as the one in
// "const T gT = {", hides its contents from indexing.
enum class Scope
{
    Namespace,
    Type,
    Function,
    Initializer,
};
} // namespace

// A single pass over one file's tokens with a stack of scopes. statement marks the first token of
// the current statement and is reset at each ";", "{" and "}". A declaration is recognised by the
// words between statement and the token at hand.
void Reader::State::Index(int f)
{
    const Tokens &t = *tokens[f];
    std::vector<Scope> scopes;
    size_t statement = 0; // the first token of the statement at hand
    const auto scope = [&] { return scopes.empty() ? Scope::Namespace : scopes.back(); };
    // Looks back only to the start of the current statement, so "struct" in an earlier declaration
    // does not turn a later brace into a record body.
    const auto inStatement = [&](size_t at, const char *word)
    {
        for (size_t k = statement; k < at; ++k)
            if (t[k] == word)
                return true;
        return false;
    };
    for (size_t i = 0; i < t.size(); ++i)
    {
        const std::string &w = t[i];
        // The value's tokens up to "#end" are consumed here, so its words are never taken for
        // variables. Tokenize guarantees at least a name and one value token.
        if (w == "#define")
        {
            size_t end = i + 2;
            while (end < t.size() && t[end] != "#end")
                ++end;
            constants[t[i + 1]].push_back({f, Tokens(t.begin() + i + 2, t.begin() + end)});
            i = end;
            statement = i + 1;
            continue;
        }
        if (w == ";")
        {
            statement = i + 1;
            continue;
        }
        // A "}" closes the innermost scope. A surplus "}" with the stack already empty is ignored.
        if (w == "}")
        {
            if (!scopes.empty())
                scopes.pop_back();
            statement = i + 1;
            continue;
        }
        if (w == "{")
        {
            // Inside a function, every brace counts as function scope: blocks, lambdas and local
            // initializers. Otherwise a brace after ")", "const", "noexcept", "override" or
            // "mutable" opens a body. A brace after "namespace" or "extern" opens a namespace. A
            // brace after struct, class, union or enum with no "=" opens a type. Anything else
            // opens an initializer.
            const std::string prev = i > 0 ? t[i - 1] : "";
            Scope kind = Scope::Initializer;
            if (scope() == Scope::Function)
                kind = Scope::Function;
            else if (prev == ")" || prev == "const" || prev == "noexcept" || prev == "override" ||
                     prev == "mutable")
            {
                kind = Scope::Function;
                // A function's body at the top or in a record: its name stands before its
                // parameters.
                size_t close = i - 1;
                // close moves back over trailing qualifiers to the ")" that ends the parameters.
                // open then moves back to the matching "(", never past the start of the statement.
                while (t[close] != ")")
                    --close;
                int depth = 0;
                size_t open = close;
                for (; open > statement; --open)
                {
                    if (t[open] == ")")
                        ++depth;
                    else if (t[open] == "(" && --depth == 0)
                        break;
                }
                // The word before "(" must be a name that is not a keyword. Inside an initializer
                // no body is recorded, so a lambda there is found later through its variable.
                // Example: "int32_t Flags(int32_t k) { return k * 2 + gCount; }" adds a range
                // under "Flags" with 1 parameter.
                if (open > 0 && t[open] == "(" && IsWord(t[open - 1]) && !IsKeyword(t[open - 1]) &&
                    scope() != Scope::Initializer)
                {
                    Range r;
                    r.file = f;
                    r.begin = i + 1;
                    // r.end is the index of the closing "}", so [begin, end) is the body without
                    // its braces.
                    r.end = Match(t, i, t.size()) - 1;
                    r.parameters = ParameterCount(t, open, close + 1);
                    bodies[t[open - 1]].push_back(r);
                }
            }
            else if (inStatement(i, "namespace") || inStatement(i, "extern"))
                kind = Scope::Namespace;
            else if ((inStatement(i, "struct") || inStatement(i, "class") ||
                      inStatement(i, "union") || inStatement(i, "enum")) &&
                     !inStatement(i, "="))
                kind = Scope::Type;
            if (kind == Scope::Type)
            {
                // The type's name, its alignment and its base.
                size_t k = statement;
                // "typedef struct {...} Name;" puts its name after the body. isTypedef makes sure
                // the names there are recorded as well.
                const bool isTypedef = t[k] == "typedef";
                while (k < i && t[k] != "struct" && t[k] != "class" && t[k] != "union" &&
                       t[k] != "enum")
                    ++k;
                TypeDef def;
                def.file = f;
                def.kind = t[k] == "union"  ? Kind::Union
                           : t[k] == "enum" ? Kind::Enum
                                            : Kind::Struct;
                ++k;
                if (def.kind == Kind::Enum && k < i && (t[k] == "class" || t[k] == "struct"))
                    ++k;
                // The alignas argument is read as written by strtoull with base 0, so hex works. A
                // named constant reads as 0, which means no alignment.
                if (k < i && t[k] == "alignas")
                {
                    const size_t close = Match(t, k + 1, i);
                    def.align = std::strtoull(t[k + 2].c_str(), nullptr, 0);
                    k = close;
                }
                std::string name;
                if (k < i && IsWord(t[k]) && !IsKeyword(t[k]))
                    name = t[k++];
                // After ":", an enumeration's size comes from the last token before "{". Example:
                // "enum Small : uint8_t {" contains "8" and gives 1 byte. A record's base is that
                // same last word, so "struct B : public ns::A {" gives base "A".
                if (k < i && t[k] == ":")
                {
                    ++k;
                    if (def.kind == Kind::Enum)
                    {
                        const std::string u = t[i - 1];
                        def.enumSize = u.find("8") != std::string::npos    ? 1
                                       : u.find("16") != std::string::npos ? 2
                                       : u.find("64") != std::string::npos ? 8
                                       : u == "char"                       ? 1
                                                                           : 4;
                    }
                    else
                    {
                        while (k < i &&
                               (t[k] == "public" || t[k] == "private" || t[k] == "protected"))
                            ++k;
                        def.base = t[i - 1];
                    }
                }
                def.begin = i + 1;
                const size_t close = Match(t, i, t.size());
                def.end = close - 1;
                if (!name.empty())
                    types[name].push_back(def);
                // Every word after the closing brace that stands right before ";" or "," is also
                // recorded as a name of the same definition.
                if (isTypedef)
                    for (size_t d = close; d < t.size() && t[d] != ";"; ++d)
                        if (IsWord(t[d]) && (t[d + 1] == ";" || t[d + 1] == ","))
                            types[t[d]].push_back(def);
                if (def.kind == Kind::Enum)
                {
                    // Its names and values: each the one before it plus one, unless given.
                    std::string previous;
                    for (size_t e = i + 1; e + 1 < close;)
                    {
                        const std::string n = t[e];
                        size_t stop = e + 1;
                        int depth = 0;
                        // stop finds the comma that ends this enumerator, skipping commas inside
                        // parentheses.
                        while (stop + 1 < close && !(t[stop] == "," && depth == 0))
                        {
                            depth += t[stop] == "(" ? 1 : t[stop] == ")" ? -1 : 0;
                            ++stop;
                        }
                        Tokens value;
                        // Example: "enum { A, B = 4, C }" records A as "0", B as "4" and C as "( B
                        // ) + 1", which Evaluator reads as 5.
                        if (t[e + 1] == "=")
                            value.assign(t.begin() + e + 2, t.begin() + stop);
                        else if (previous.empty())
                            value = {"0"};
                        else
                            value = {"(", previous, ")", "+", "1"};
                        if (IsWord(n))
                            constants[n].push_back({f, value});
                        previous = n;
                        e = stop + 1;
                    }
                }
            }
            // Every "{" is pushed, whatever its kind, so the matching "}" always pops it.
            scopes.push_back(kind);
            statement = i + 1;
            continue;
        }
        // Nothing inside an initializer is indexed, because its words are values and not
        // declarations.
        if (scope() == Scope::Initializer)
            continue;
        // Type names and constants, at the top and in records.
        if (scope() != Scope::Function && (w == "typedef" || w == "using") && i == statement)
        {
            // Only a typedef or using that begins its statement and ends at ";" is read here. One
            // with a body, such as "typedef struct {", was already handled by the brace branch.
            size_t end = i;
            while (end < t.size() && t[end] != ";" && t[end] != "{")
                ++end;
            if (end >= t.size() || t[end] == "{")
                continue;
            TypeDef def;
            def.file = f;
            std::string name;
            // "using T = U;" becomes an alias of the tokens after "=". Among them, "(" followed by
            // "*" marks a function pointer type, and any other "(" marks a function type. "using
            // namespace x;" and "using ns::name;" have no "=" after the name and are skipped.
            if (w == "using")
            {
                if (i + 2 >= end || t[i + 2] != "=")
                    continue;
                name = t[i + 1];
                def.begin = i + 3;
                def.end = end;
                def.kind = Kind::Alias;
                for (size_t k = def.begin; k + 1 < end; ++k)
                    if (t[k] == "(")
                        def.kind = t[k + 1] == "*" ? Kind::Pointer : Kind::Function;
            }
            else
            {
                // "typedef void (*Hook)(int);" takes its name from the "( * Hook" pattern and
                // becomes a pointer type.
                def.begin = i + 1;
                def.kind = Kind::Alias;
                for (size_t k = i + 1; k + 2 < end; ++k)
                    if (t[k] == "(" && t[k + 1] == "*" && IsWord(t[k + 2]))
                    {
                        name = t[k + 2];
                        def.kind = Kind::Pointer;
                        break;
                    }
                if (name.empty())
                {
                    // Otherwise the name is near the end, before a final parameter list or before
                    // trailing dimensions. Example: for "typedef float bzM4[16];", k starts at "]"
                    // and moves back over "[ 16 ]" to "bzM4". The alias keeps "float bzM4 [ 16 ]",
                    // and OfType strips the name later.
                    size_t k = end - 1;
                    if (t[k] == ")")
                    {
                        // "typedef void Name(int);": a function type.
                        int depth = 0;
                        for (; k > i; --k)
                            if (t[k] == ")")
                                ++depth;
                            else if (t[k] == "(" && --depth == 0)
                                break;
                        name = t[k - 1];
                        def.kind = Kind::Function;
                    }
                    else
                    {
                        while (k > i && t[k] == "]")
                            while (k > i && t[k--] != "[")
                                ;
                        name = t[k];
                        def.end = end; // the name and its dimensions stay in the tokens
                    }
                }
                if (def.kind != Kind::Alias)
                    def.end = end;
            }
            if (IsWord(name))
                types[name].push_back(def);
            continue;
        }
        // Constants: "constexpr int32_t NAME = 4;", "const T NAME = ...;".
        if (w == "=" && i > 0 && IsWord(t[i - 1]) && scope() != Scope::Function &&
            (inStatement(i, "constexpr") || inStatement(i, "const")))
        {
            // The value runs to ";" or ",", so "constexpr int32_t A = 1, B = 2;" records both. A
            // value in braces, as in "const T x = {...}", is dropped.
            size_t end = i + 1;
            while (end < t.size() && t[end] != ";" && t[end] != "," && t[end] != "{")
                ++end;
            if (end < t.size() && t[end] != "{")
                constants[t[i - 1]].push_back({f, Tokens(t.begin() + i + 1, t.begin() + end)});
        }
        // Variables: a name after a type, then "=", "[", "{" or ";" (or a pointer to a
        // function, "(*name)(...)"), at the top or a function's static.
        if (IsWord(w) && !IsKeyword(w) && i > 0 && i + 1 < t.size() && scope() != Scope::Type)
        {
            const std::string &next = t[i + 1];
            const std::string &prev = t[i - 1];
            // "(*name)" followed by ")" or "[" declares a pointer to function, or an array of
            // them, whatever comes before it.
            const bool pointerToFunction =
                prev == "*" && i > 1 && t[i - 2] == "(" && (next == ")" || next == "[");
            // A name followed by "=", "[", "{" or ";" is a declaration when the token before it
            // can end a type: a non-keyword word, "*", ">" or a builtin keyword type.
            const bool named = (next == "=" || next == "[" || next == "{" || next == ";") &&
                               ((IsWord(prev) && !IsKeyword(prev)) || prev == "*" || prev == ">" ||
                                prev == "int" || prev == "float" || prev == "char" ||
                                prev == "bool" || prev == "double");
            // Leaves out externs, typedefs, return statements, using, and any statement with a "("
            // before the name, which is a call or a parameter list. The "(*name)" form is let
            // through. A local is indexed only when static, because only statics have a symbol of
            // their own. Example: "static GameDevOptions options;" in a function becomes a local
            // entry under "options".
            if ((named || pointerToFunction) && !inStatement(i, "extern") &&
                !inStatement(i, "typedef") && !inStatement(i, "return") &&
                !inStatement(i, "using") && (pointerToFunction || !inStatement(i, "(")))
            {
                const bool local = scope() == Scope::Function;
                if (!local || inStatement(i, "static"))
                    variables[w].push_back({f, i, local});
            }
        }
    }
}

// Reads the sources under top from the four folders listed and then the program's symbols. An
// empty or wrong top leaves the Reader without sources, and it is then not Ready.
Reader::Reader(const std::string &top)
    : Reader(ReadSources(top, {"game", "engine", "pc", "tests/game/shell"}))
{
    state_->symbols = ReadSymbols();
}

// Numbers the files in the order the sources iterate and indexes each one. A Reader built this way
// has no symbols, so Judge, JudgeName and LayoutOf work on the given sources, while ReadRecords
// finds no objects.
Reader::Reader(Sources sources) : state_(std::make_unique<State>())
{
    State &s = *state_;
    s.sources = std::move(sources);
    for (const auto &[path, tokens] : s.sources.files)
    {
        s.byBaseName[fs::path(path).filename().string()].push_back(
            static_cast<int>(s.paths.size()));
        s.paths.push_back(&path);
        s.tokens.push_back(&tokens);
    }
    for (int f = 0; f < static_cast<int>(s.paths.size()); ++f)
        s.Index(f);
}

Reader::~Reader() = default;

bool Reader::Ready() const
{
    return !state_->symbols.functions.empty() && !state_->sources.files.empty();
}

const SymbolTable &Reader::Symbols() const
{
    return state_->symbols;
}

// ---- Constants and layouts ----

namespace
{
// A recursive-descent reader of integer constant expressions over tokens. Expression handles
// shifts, Sum handles + and -, Product handles *, / and %, and Primary handles numbers, brackets,
// unary signs, casts and names. A name resolves through Constant, which evaluates that name's
// recorded tokens in turn. Errors set failed instead of throwing, and callers also check that at
// reached the end of the tokens.
struct Evaluator
{
    Reader::State &s;
    int file;
    const Tokens &t;
    size_t at = 0;
    bool failed = false;
    // The length of the current chain of named constants. Constant gives up past 32, so a constant
    // defined through itself fails instead of recursing forever.
    int depth;

    int64_t Primary()
    {
        if (at >= t.size())
        {
            failed = true;
            return 0;
        }
        const std::string w = t[at++];
        if (w == "(")
        {
            const int64_t v = Expression();
            if (at < t.size() && t[at] == ")")
                ++at;
            return v;
        }
        if (w == "-")
            return -Primary();
        if (w == "+")
            return Primary();
        if (w == "~")
            return ~Primary();
        // "static_cast<T>(x)" and a functional cast such as "int32_t(x)" both read the value in
        // brackets and ignore the type. The angle-bracketed part is skipped with Match.
        if (w == "static_cast" || w == "int32_t" || w == "uint32_t" || w == "size_t")
        {
            if (at < t.size() && t[at] == "<")
                at = Match(t, at, t.size());
            return Primary();
        }
        // The suffixes u, U, l and L are cut off, while hex digits are kept. strtoll with base 0
        // reads "0x10" as 16 and "010" as 8. Example: "64u" is read as 64. A floating value fails.
        if (IsNumber(w))
        {
            const std::string digits =
                w.substr(0, w.find_first_of("uUlL", w.compare(0, 2, "0x") == 0 ? 2 : 0));
            if (digits.find('.') != std::string::npos)
            {
                failed = true;
                return 0;
            }
            return static_cast<int64_t>(std::strtoll(digits.c_str(), nullptr, 0));
        }
        // "ns::NAME" or "Enum::VALUE" resolves by its last part.
        if (IsWord(w))
        {
            std::string name = w;
            while (at + 1 < t.size() && t[at] == "::")
            {
                name = t[at + 1];
                at += 2;
            }
            // A name followed by "(" is a call, such as sizeof(x), which this reader cannot
            // evaluate.
            if (at < t.size() && t[at] == "(")
            {
                failed = true;
                return 0;
            }
            int64_t v = 0;
            if (!Constant(s, file, name, depth + 1, &v))
                failed = true;
            return v;
        }
        failed = true;
        return 0;
    }
    int64_t Product()
    {
        int64_t v = Primary();
        while (at < t.size() && (t[at] == "*" || t[at] == "/" || t[at] == "%"))
        {
            const std::string op = t[at++];
            const int64_t r = Primary();
            // Division or modulo by zero sets failed instead of trapping.
            if (op == "*")
                v *= r;
            else if (r == 0)
                failed = true;
            else
                v = op == "/" ? v / r : v % r;
        }
        return v;
    }
    int64_t Sum()
    {
        int64_t v = Product();
        while (at < t.size() && (t[at] == "+" || t[at] == "-"))
        {
            const std::string op = t[at++];
            const int64_t r = Product();
            v = op == "+" ? v + r : v - r;
        }
        return v;
    }
    int64_t Expression()
    {
        int64_t v = Sum();
        // Tokenize splits "<<" into two "<" tokens, so two equal adjacent angle tokens are read as
        // a shift. Example: "1 << 4" reads Sum 1, then "< <", then Sum 4, and gives 16.
        while (at + 1 < t.size() && t[at] == t[at + 1] && (t[at] == "<" || t[at] == ">"))
        {
            const bool left = t[at] == "<";
            at += 2;
            const int64_t r = Sum();
            v = left ? v << r : v >> r;
        }
        return v;
    }

    // Tries the definitions of name from the same file first, then those of the other files, and
    // takes the first that evaluates completely. A name defined differently in two places
    // therefore prefers the local definition.
    static bool Constant(Reader::State &s, int file, const std::string &name, int depth,
                         int64_t *value)
    {
        const auto it = s.constants.find(name);
        if (it == s.constants.end() || depth > 32)
            return false;
        // The one of the same file first, then any that reads.
        std::vector<const Reader::State::Constant *> order;
        for (const auto &c : it->second)
            if (c.file == file)
                order.push_back(&c);
        for (const auto &c : it->second)
            if (c.file != file)
                order.push_back(&c);
        for (const auto *c : order)
        {
            Evaluator e{s, c->file, c->expression, 0, false, depth};
            const int64_t v = e.Expression();
            // Requiring at to reach the end rejects an expression with tokens left over, such as a
            // comparison. Without this check a partial value would be taken as the whole.
            if (!e.failed && e.at == c->expression.size())
            {
                *value = v;
                return true;
            }
        }
        return false;
    }
};

// Sizes of fundamental and library integer types on an LP64 target, where long, size_t and
// pointers take 8 bytes. A builtin's alignment is taken as equal to its size. DoesNothing also
// uses these names, so a cast like "int32_t(x)" does not count as a call. Keys are joined with
// spaces, as Join builds them.
const std::map<std::string, uint64_t> &Builtins()
{
    static const std::map<std::string, uint64_t> sizes = {
        {"char", 1},          {"bool", 1},           {"int8_t", 1},
        {"uint8_t", 1},       {"signed char", 1},    {"unsigned char", 1},
        {"char8_t", 1},       {"int16_t", 2},        {"uint16_t", 2},
        {"short", 2},         {"unsigned short", 2}, {"wchar_t", 4},
        {"int", 4},           {"unsigned", 4},       {"unsigned int", 4},
        {"int32_t", 4},       {"uint32_t", 4},       {"float", 4},
        {"char32_t", 4},      {"char16_t", 2},       {"int64_t", 8},
        {"uint64_t", 8},      {"double", 8},         {"long", 8},
        {"unsigned long", 8}, {"long long", 8},      {"unsigned long long", 8},
        {"size_t", 8},        {"ptrdiff_t", 8},      {"intptr_t", 8},
        {"uintptr_t", 8},     {"ssize_t", 8},        {"long double", 16},
        {"socklen_t", 4},     {"time_t", 8},         {"off_t", 8},
        {"pid_t", 4},
    };
    return sizes;
}
} // namespace

namespace
{
// Rounds value up to a multiple of align. An align of 0 leaves the value unchanged. Examples:
// AlignUp(4, 8) is 8, and AlignUp(24, 8) is 24.
uint64_t AlignUp(uint64_t value, uint64_t align)
{
    return align ? (value + align - 1) / align * align : value;
}

// Computes Layouts (a size, an alignment, and the offsets and names of function-pointer slots)
// through typedefs, records, arrays and std::array. An error anywhere names the first construct
// that could not be read, and it spreads outwards to the enclosing layouts. Slots inside repeated
// rows carry rowStart and rowSize, so ReadRecords can skip table rows that are all zero.
struct LayoutMaker
{
    Reader::State &s;
    // Counts OfType calls that are still open. Each return path decrements it, and 40 levels end a
    // chain of types that contain one another.
    int depth = 0;

    // The definition of a type's name: a record's, an enumeration's or a function type's before
    // an alias of the same name ("typedef struct X X;"); of the same file first, then a
    // header's, then any.
    const Reader::State::TypeDef *Find(const std::string &name, int file)
    {
        const auto it = s.types.find(name);
        if (it == s.types.end())
            return nullptr;
        // Non-alias definitions are tried first, so "typedef struct X X;" resolves to the record
        // and not back to itself.
        for (const bool alias : {false, true})
        {
            for (const auto &d : it->second)
                if ((d.kind == Reader::State::Kind::Alias) == alias && d.file == file)
                    return &d;
            for (const auto &d : it->second)
                if ((d.kind == Reader::State::Kind::Alias) == alias &&
                    s.paths[d.file]->ends_with(".h"))
                    return &d;
            for (const auto &d : it->second)
                if ((d.kind == Reader::State::Kind::Alias) == alias)
                    return &d;
        }
        return nullptr;
    }

    // The dimensions' product of "[A][B]" tokens from at; at is left past them.
    bool Dimensions(const Tokens &t, size_t &at, size_t end, int file, uint64_t *count)
    {
        *count = 1;
        while (at < end && t[at] == "[")
        {
            const size_t close = Match(t, at, end);
            Tokens expression(t.begin() + at + 1, t.begin() + close - 1);
            // "[]" with no size, or a size that is not a positive number, fails, and the caller
            // names the member in its error. Examples: "[COUNT]" after "#define COUNT 2" gives 2,
            // and "[2][3]" gives 6.
            if (expression.empty())
                return false;
            Evaluator e{s, file, expression, 0, false, 0};
            const int64_t v = e.Expression();
            if (e.failed || v <= 0)
                return false;
            *count *= static_cast<uint64_t>(v);
            at = close;
        }
        return true;
    }

    // The layout of a type named by tokens (no declarator).
    Layout OfType(Tokens type, int file)
    {
        Layout out;
        // Guards against types that refer to each other by value without end.
        if (++depth > 40)
        {
            --depth;
            out.error = "types nested too deep";
            return out;
        }
        // Qualifiers and elaborating keywords carry no size. Dropping them lets "const struct X"
        // look up X and lets "unsigned int" match Builtins.
        Tokens words;
        for (const std::string &w : type)
            if (w != "const" && w != "volatile" && w != "struct" && w != "union" && w != "class" &&
                w != "enum" && w != "typename" && w != "mutable" && w != "inline" &&
                w != "static" && w != "constexpr" && w != "constinit" && w != "thread_local")
                words.push_back(w);
        // std::atomic<T> and std::array<T, N>.
        if (words.size() > 3 && words[0] == "std" && words[1] == "::")
        {
            const std::string name = words[2];
            if ((name == "atomic" || name == "array") && words[3] == "<")
            {
                // comma stops at the first top-level "," or closing ">". Example:
                // "std::array<int32_t, 4>" gives the inner type "int32_t" and the length tokens
                // "4". std::atomic<T> takes T's layout as it is, and any other library type is an
                // error.
                size_t comma = 4;
                int angle = 0;
                while (comma < words.size() && !(words[comma] == "," && angle == 0) &&
                       !(words[comma] == ">" && angle == 0))
                {
                    angle += words[comma] == "<" ? 1 : words[comma] == ">" ? -1 : 0;
                    ++comma;
                }
                Layout inner = OfType(Tokens(words.begin() + 4, words.begin() + comma), file);
                if (name == "array" && inner.error.empty())
                {
                    Tokens n(words.begin() + comma + 1, words.end() - 1);
                    Evaluator e{s, file, n, 0, false, 0};
                    const int64_t count = e.Expression();
                    if (e.failed || count < 0)
                        inner.error = "the array's length " + Join(n, 0, n.size());
                    else
                        out = Repeat(inner, static_cast<uint64_t>(count), "");
                    --depth;
                    return inner.error.empty() ? out : inner;
                }
                --depth;
                return inner;
            }
            out.error = "the library's type " + Join(words, 0, words.size());
            --depth;
            return out;
        }
        // A pointer: star after the type.
        if (!words.empty() && words.back() == "*")
        {
            // A data pointer is 8 bytes with no slot. Its target is never laid out, so data behind
            // a pointer is not searched.
            out.size = out.align = 8;
            --depth;
            return out;
        }
        std::string name = Join(words, 0, words.size());
        if (const auto it = Builtins().find(name); it != Builtins().end())
        {
            out.size = out.align = it->second;
            --depth;
            return out;
        }
        // A qualified name: its last word.
        if (words.size() > 2 && words[words.size() - 2] == "::")
            name = words.back();
        const Reader::State::TypeDef *def = Find(name, file);
        if (!def)
        {
            out.error = "the type " + name + " is defined nowhere read";
            --depth;
            return out;
        }
        const Tokens &t = *s.tokens[def->file];
        switch (def->kind)
        {
        case Reader::State::Kind::Enum: out.size = out.align = def->enumSize; break;
        // A named function-pointer type is a single slot at offset 0, and the member that holds it
        // gives it its name.
        case Reader::State::Kind::Pointer:
            out.size = out.align = 8;
            out.slots.push_back({0, ""});
            break;
        // A function type is valid only behind a star, which Declarators handles. Held by value it
        // is an error.
        case Reader::State::Kind::Function:
            out.error = "a function type " + name + " held by value";
            break;
        case Reader::State::Kind::Alias:
        {
            // "typedef float bzM4[16];" or "using T = U;" or "typedef U *P;".
            Tokens aliased(t.begin() + def->begin, t.begin() + def->end);
            if (!aliased.empty() && aliased.back() == ";")
                aliased.pop_back();
            size_t at = 0;
            Tokens base;
            while (at < aliased.size() && aliased[at] != "[")
                base.push_back(aliased[at++]);
            // A typedef names itself last: "typedef float bzM4[16]" -> base "float bzM4".
            if (!base.empty() && base.back() == name)
                base.pop_back();
            uint64_t count = 1;
            if (!Dimensions(aliased, at, aliased.size(), def->file, &count))
            {
                out.error = "the dimensions of " + name;
                break;
            }
            // For "typedef X X;" where X is not a record, the base left after dropping the final
            // name is X again. Laying it out would loop, so this is an error.
            if (base.size() == 1 && base[0] == name)
            {
                out.error = "the type " + name + " names itself";
                break;
            }
            // The base is laid out in the alias's own file and repeated for its dimensions.
            // Example: "typedef float bzM4[16]" gives 16 floats, 64 bytes, with alignment 4.
            out = Repeat(OfType(base, def->file), count, "");
            break;
        }
        case Reader::State::Kind::Struct:
        case Reader::State::Kind::Union: out = OfRecord(*def); break;
        }
        --depth;
        return out;
    }

    // "a" and "b" of a slot's name: "a.b", "a[2]" + "b" -> "a[2].b", "" + "[1]" -> "[1]".
    static std::string Compose(const std::string &a, const std::string &b)
    {
        if (a.empty() || b.empty())
            return a + b;
        return b[0] == '[' ? a + b : a + "." + b;
    }

    // count copies of a layout one after the other, named prefix (prefix[k] when more than one).
    static Layout Repeat(const Layout &one, uint64_t count, const std::string &prefix)
    {
        // The result keeps the element's alignment, and its size is the element's size times
        // count. Placing it at an aligned offset is left to the caller.
        Layout out = one;
        out.slots.clear();
        out.size = one.size * count;
        for (uint64_t k = 0; k < count; ++k)
            for (const Slot &slot : one.slots)
            {
                Slot copy = slot;
                copy.offset += k * one.size;
                copy.name = Compose(count == 1 ? prefix : prefix + "[" + std::to_string(k) + "]",
                                    slot.name);
                // A slot already in a row keeps that row, shifted with its copy. Otherwise, with
                // more than one copy, each copy becomes a row of one element's size. Example:
                // Inner { uint8_t flag; void (*draw)(); } is 16 bytes, and two copies give
                // "inner[0].draw" at 8 in row 0 to 16 and "inner[1].draw" at 24 in row 16 to 32.
                if (slot.rowSize)
                    copy.rowStart += k * one.size;
                else if (count > 1)
                {
                    copy.rowStart = k * one.size;
                    copy.rowSize = one.size;
                }
                out.slots.push_back(copy);
            }
        return out;
    }

    // One member of type layout, count copies, named name, placed into record.
    static void Place(Layout *record, const Layout &member, const std::string &name, uint64_t count,
                      bool isUnion, uint64_t align)
    {
        const Layout all = Repeat(member, count, name);
        // The member's alignment is the larger of its type's alignment and any alignas. In a union
        // every member starts at 0, and the size becomes the largest member's. Example from the
        // tests: after "int32_t count" the size is 4, so "Hook hooks[2]" aligns to 8 and takes 8
        // and 16, leaving the size at 24.
        const uint64_t a = std::max(member.align, align);
        const uint64_t offset = isUnion ? 0 : AlignUp(record->size, a);
        for (Slot slot : all.slots)
        {
            slot.offset += offset;
            // Row starts move with the member, so they stay in the record's own byte offsets.
            slot.rowStart += slot.rowSize ? offset : 0;
            record->slots.push_back(slot);
        }
        record->size = isUnion ? std::max(record->size, all.size) : offset + all.size;
        record->align = std::max(record->align, a);
    }

    // Lays out a struct or union from its body: first any base, at the aligned start, then the
    // members. The total is padded to the record's alignment and is at least 1 byte, as C++ gives
    // an empty record. The result, error included, is cached under the body's place.
    Layout OfRecord(const Reader::State::TypeDef &def)
    {
        const std::string key = *s.paths[def.file] + ":" + std::to_string(def.begin);
        if (const auto it = s.layouts.find(key); it != s.layouts.end())
            return it->second;
        Layout out;
        if (!def.base.empty())
        {
            const Layout base = OfType({def.base}, def.file);
            if (!base.error.empty())
                return base;
            Place(&out, base, "", 1, false, 0);
        }
        Members(*s.tokens[def.file], def.begin, def.end, def.file,
                def.kind == Reader::State::Kind::Union, &out);
        if (out.error.empty())
        {
            out.align = std::max(out.align, def.align);
            // Example from the tests: Record's last pointer sits at 80 and ends at 88, which is
            // already a multiple of 8, so the size is 88.
            out.size = std::max<uint64_t>(AlignUp(out.size, out.align), 1);
        }
        s.layouts[key] = out;
        return out;
    }

    // The members of a record's body [begin, end), placed into out.
    void Members(const Tokens &t, size_t begin, size_t end, int file, bool isUnion, Layout *out)
    {
        for (size_t i = begin; i < end && out->error.empty();)
        {
            const std::string &w = t[i];
            // An access label takes two tokens and is skipped.
            if ((w == "public" || w == "private" || w == "protected") && t[i + 1] == ":")
            {
                i += 2;
                continue;
            }
            if (w == ";")
            {
                ++i;
                continue;
            }
            // Virtual functions add a hidden pointer that these offsets do not account for, so the
            // record is not laid out at all.
            if (w == "virtual")
            {
                out->error = "a record with virtual functions";
                return;
            }
            // The statement's end: its ";", or the close of a function's body.
            size_t stop = i;
            bool function = false;
            {
                int depth = 0;
                for (; stop < end; ++stop)
                {
                    const std::string &x = t[stop];
                    if (x == "(" || x == "[")
                        ++depth;
                    else if (x == ")" || x == "]")
                        --depth;
                    else if (x == "{" && depth == 0)
                    {
                        // A brace at depth zero after ")" or a qualifier closes a member
                        // function's body, which ends the statement without a ";". Any other
                        // brace, such as an initializer "int x{0}" or a record defined in place,
                        // is skipped over, and the statement runs on to its ";".
                        const std::string &p = t[stop - 1];
                        const size_t close = Match(t, stop, end);
                        if (p == ")" || p == "const" || p == "noexcept" || p == "override")
                        {
                            function = true;
                            stop = close;
                            break;
                        }
                        stop = close - 1;
                    }
                    else if (x == ";" && depth == 0)
                        break;
                }
            }
            const size_t next = stop < end && t[stop] == ";" ? stop + 1 : stop;
            // Skips member functions and static or constexpr members, which take no room in an
            // instance, along with type declarations, friends, templates and constants.
            if (function || w == "static_assert" || w == "using" || w == "typedef" ||
                w == "friend" || w == "template" || w == "static" || w == "constexpr" ||
                w == "#define")
            {
                i = next;
                continue;
            }
            Member(t, i, stop, file, isUnion, out);
            i = next;
        }
    }

    // One member declaration [i, stop) (no ";").
    void Member(const Tokens &t, size_t i, size_t stop, int file, bool isUnion, Layout *out)
    {
        uint64_t align = 0;
        Tokens d;
        // alignas(N) or alignas(T) is taken out of the declaration, as a number or else as the
        // named type's alignment. Attributes in "[[...]]" are dropped.
        for (size_t k = i; k < stop; ++k)
        {
            if (t[k] == "alignas")
            {
                const size_t close = Match(t, k + 1, stop);
                Tokens a(t.begin() + k + 2, t.begin() + close - 1);
                Evaluator e{s, file, a, 0, false, 0};
                const int64_t v = e.Expression();
                if (!e.failed)
                    align = static_cast<uint64_t>(v);
                else if (const Layout l = OfType(a, file); l.error.empty())
                    align = l.align;
                k = close - 1;
                continue;
            }
            if (t[k] == "[" && k + 1 < stop && t[k + 1] == "[")
            {
                k = Match(t, k, stop) - 1;
                continue;
            }
            d.push_back(t[k]);
        }
        if (d.empty())
            return;
        // A record or an enumeration defined in place: "struct { ... } name;", "union {...};".
        if ((d[0] == "struct" || d[0] == "union" || d[0] == "enum") &&
            std::find(d.begin(), d.end(), "{") != d.end())
        {
            // The inner record is laid out from its own tokens and padded to its alignment. An
            // enumeration defined in place is taken as 4 bytes.
            const size_t open = std::find(d.begin(), d.end(), "{") - d.begin();
            const size_t close = Match(d, open, d.size());
            Layout inner;
            if (d[0] == "enum")
                inner.size = inner.align = 4;
            else
            {
                Members(d, open + 1, close - 1, file, d[0] == "union", &inner);
                if (!inner.error.empty())
                {
                    out->error = inner.error;
                    return;
                }
                inner.size = std::max<uint64_t>(AlignUp(inner.size, inner.align), 1);
            }
            // Nothing after the closing brace means an anonymous member, whose slots keep their
            // own names with no prefix.
            if (close >= d.size())
            {
                // An anonymous member: its members are the record's.
                Place(out, inner, "", 1, isUnion, align);
                return;
            }
            // "struct {...} name, *p;" passes the inner layout as given, so each declarator uses
            // it without looking up a name.
            Declarators(d, close, d.size(), {}, file, isUnion, align, out, &inner);
            return;
        }
        if (d[0] == "enum")
            d.erase(d.begin());
        // A ":" token is a bit field, whose bits these layouts cannot place. The record is left
        // unread, and ReadRecords reports it.
        if (std::find(d.begin(), d.end(), ":") != d.end() &&
            std::find(d.begin(), d.end(), "::") == d.end())
        {
            out->error = "a bit field (" + Join(d, 0, d.size()) + ")";
            return;
        }
        // The type: the words before the first declarator.
        size_t first = 0;
        int angle = 0;
        size_t lastWord = d.size();
        // The scan stops at the first declarator sign outside angle brackets. Meanwhile lastWord
        // remembers the last word that can be a name, as opposed to a type modifier.
        for (size_t k = 0; k < d.size(); ++k)
        {
            const std::string &x = d[k];
            if (x == "<")
                ++angle;
            else if (x == ">")
                --angle;
            if (angle > 0)
                continue;
            if (x == "(" || x == "*" || x == "&" || x == "," || x == "[" || x == "=" || x == "{")
            {
                first = k;
                break;
            }
            if (IsWord(x) && x != "const" && x != "volatile" && x != "unsigned" && x != "signed" &&
                x != "long" && x != "short" && x != "mutable")
                lastWord = k;
            first = k + 1;
        }
        // "int32_t count" -> the type ends before the last word when no star came first.
        size_t typeEnd = first;
        // When the scan stopped at "*", "&" or "(", the type ends there. Otherwise the last word
        // is the first declarator's name. Example: "float x , y" stops at "," with lastWord at
        // "x", so the type is "float". "Fn * answer" stops at "*", so the type is "Fn".
        if (typeEnd == d.size() || (d[typeEnd] != "(" && d[typeEnd] != "*" && d[typeEnd] != "&"))
            typeEnd = lastWord;
        // typeEnd 0 means no type word at all, as with a lone name.
        if (typeEnd == 0 || typeEnd > d.size())
        {
            out->error = "a member read as no declaration (" + Join(d, 0, d.size()) + ")";
            return;
        }
        const Tokens type(d.begin(), d.begin() + typeEnd);
        Declarators(d, typeEnd, d.size(), type, file, isUnion, align, out);
    }

    // Whether a type's name names a function type ("typedef int32_t Fn(float);").
    bool IsFunctionType(const Tokens &type, int file)
    {
        Tokens words;
        for (const std::string &w : type)
            if (w != "const" && w != "volatile" && w != "struct")
                words.push_back(w);
        if (words.empty())
            return false;
        const Reader::State::TypeDef *def = Find(words.back(), file);
        // Only a single word naming a function type qualifies. So "Fn *answer" makes a slot, while
        // "int32_t *p" does not.
        return words.size() == 1 && def && def->kind == Reader::State::Kind::Function;
    }

    // The declarators [at, end) of a member of the type named by type (or laid out as given):
    // the type is laid out only for a declarator that holds it, not for a pointer to it, so
    // that a record may point at its own kind.
    void Declarators(const Tokens &d, size_t at, size_t end, const Tokens &type, int file,
                     bool isUnion, uint64_t align, Layout *out, const Layout *given = nullptr)
    {
        Layout base;
        bool laidOut = false;
        // The type is laid out at its first use and reused for later declarators of the same
        // statement. A declarator that only points at the type never lays it out.
        const auto baseLayout = [&]() -> const Layout &
        {
            if (given)
                return *given;
            if (!laidOut)
                base = OfType(type, file);
            laidOut = true;
            return base;
        };
        while (at < end && out->error.empty())
        {
            // One declarator to its comma.
            size_t stop = at;
            int depth = 0;
            for (; stop < end; ++stop)
            {
                const std::string &x = d[stop];
                if (x == "(" || x == "[" || x == "{" || x == "<")
                    ++depth;
                else if (x == ")" || x == "]" || x == "}" || x == ">")
                    --depth;
                else if (x == "," && depth == 0)
                    break;
            }
            size_t k = at;
            // Leading stars, references and const are read over, but only stars make the member a
            // pointer.
            int stars = 0;
            while (k < stop && (d[k] == "*" || d[k] == "&" || d[k] == "const"))
                stars += d[k++] == "*" ? 1 : 0;
            if (k < stop && d[k] == "(" && k + 1 < stop && d[k + 1] == "*")
            {
                // A pointer to a function: "(*name)(...)" or "(*name[N])(...)".
                // "(*const *name)(...)" points at a function pointer: a pointer to data.
                size_t n = k + 2;
                bool indirect = false;
                // Any extra star sets indirect, so "(*const *name)" has no slot. A plain "(*name)"
                // or "(*const name)" holds a function. Example: "void (*draw)();" gives an 8-byte
                // slot named "draw".
                while (n < stop && (d[n] == "const" || d[n] == "*"))
                    indirect = d[n++] == "*" || indirect;
                const std::string name = n < stop ? d[n] : "";
                size_t dims = n + 1;
                uint64_t count = 1;
                // "(*name[N])" gives N pointers, named name[k], each one a row of 8 bytes.
                if (!Dimensions(d, dims, stop, file, &count))
                {
                    out->error = "the dimensions of " + name;
                    return;
                }
                Layout pointer;
                pointer.size = pointer.align = 8;
                if (!indirect)
                    pointer.slots.push_back({0, ""});
                Place(out, pointer, name, count, isUnion, align);
            }
            else if (k < stop && IsWord(d[k]))
            {
                const std::string name = d[k];
                size_t dims = k + 1;
                uint64_t count = 1;
                if (!Dimensions(d, dims, stop, file, &count))
                {
                    out->error = "the dimensions of " + name;
                    return;
                }
                // A data pointer is 8 bytes with no slot. A single star on a named function type
                // makes a slot, but never when the layout was given by an inner record.
                if (stars > 0)
                {
                    // A pointer: to a function when its type is a function type.
                    Layout pointer;
                    pointer.size = pointer.align = 8;
                    if (stars == 1 && !given && IsFunctionType(type, file))
                        pointer.slots.push_back({0, ""});
                    Place(out, pointer, name, count, isUnion, align);
                }
                else if (!baseLayout().error.empty())
                {
                    out->error = baseLayout().error;
                    return;
                }
                else
                    Place(out, baseLayout(), name, count, isUnion, align);
            }
            else
            {
                // A declarator that starts with neither a name nor "(*", such as an operator,
                // stops the layout.
                out->error = "a declarator read as no name (" + Join(d, at, stop) + ")";
                return;
            }
            at = stop + 1;
        }
    }
};
} // namespace

// Finds the file by its exact relative path. The last match wins, and there is -1 when none
// matches, which only changes which definition Find prefers. The type text is then tokenized and
// laid out. The tests call it with "Record" and "game/a/R.h".
Layout Reader::LayoutOf(const std::string &type, const std::string &file)
{
    int f = -1;
    for (size_t k = 0; k < state_->paths.size(); ++k)
        if (*state_->paths[k] == file)
            f = static_cast<int>(k);
    LayoutMaker maker{*state_};
    return maker.OfType(Tokenize(type), f);
}

// ---- Judging ----

namespace
{
// A name of the form g followed by a capital letter, or one starting with bzg, is taken as a
// global of the game or the engine. DoesNothing counts any use of one as work, because it reaches
// shared state.
bool IsGlobalName(const std::string &w)
{
    return (w.size() > 1 && w[0] == 'g' && std::isupper(static_cast<unsigned char>(w[1]))) ||
           w.rfind("bzg", 0) == 0;
}
} // namespace

// Judges a body from its tokens alone. A body does something if it touches static or global
// storage, memory through a pointer, a member or an element, the standard library, new, delete,
// throw or this, or if it calls a function that works. Reading arguments and returning constants
// is no work. Without a reader every call counts as work. Examples: "return test == 1 || test == 2
// ? 0 : 1;" does nothing, while "return Scripting_Find(actor);" works.
bool DoesNothing(const std::vector<std::string> &body, Reader *reader)
{
    // Statements that throw their value away ("(void)context->flags;", "static_cast<void>(x);")
    // do nothing whatever they read.
    Tokens s;
    for (size_t i = 0; i < body.size(); ++i)
    {
        const bool voidCast =
            body[i] == "(" && i + 2 < body.size() && body[i + 1] == "void" && body[i + 2] == ")";
        const bool voidStatic =
            body[i] == "static_cast" && i + 3 < body.size() && body[i + 2] == "void";
        const bool statementStart =
            i == 0 || body[i - 1] == ";" || body[i - 1] == "{" || body[i - 1] == "}";
        // The whole thrown-away statement up to its ";" at depth zero is skipped, so none of its
        // tokens reach the second pass. Example: in "(void)context; context->flags = 1;" only the
        // second statement is kept, and its "->" is work. Only a cast at the start of a statement
        // is dropped this way.
        if ((voidCast || voidStatic) && statementStart)
        {
            int depth = 0;
            while (i < body.size() && !(body[i] == ";" && depth == 0))
            {
                depth += body[i] == "(" ? 1 : body[i] == ")" ? -1 : 0;
                ++i;
            }
            continue;
        }
        s.push_back(body[i]);
    }
    for (size_t i = 0; i < s.size(); ++i)
    {
        const std::string &w = s[i];
        const std::string prev = i > 0 ? s[i - 1] : ";";
        const std::string next = i + 1 < s.size() ? s[i + 1] : "";
        if (w == "static" || w == "new" || w == "delete" || w == "asm" || w == "throw" ||
            w == "thread_local" || w == "this" || IsGlobalName(w))
            return false;
        // Members, elements and what a pointer points at are the world's.
        if (w == "->" || (w == "[" && next != "[" && prev != "["))
            return false;
        // Tokenize keeps "1.5" whole, so a "." token before a word can only be a member access.
        if (w == "." && IsWord(next))
            return false;
        // A star after "=", "return", "(" or "," is a dereference, as in "return *value;". After a
        // word or a number it stays a product.
        if (w == "*" && (prev == "=" || prev == "return" || prev == "(" || prev == ","))
            return false;
        if (w == "::" && prev == "std")
            return false; // the library's work
        // A call works unless each function of that name does nothing.
        if (IsWord(w) && next == "(" && !IsKeyword(w) && prev != "::" && Builtins().count(w) == 0)
        {
            // Builtin type names are excluded, so "int32_t(x)" is not a call. With a reader, a
            // call is no work only when every body the reader has under that name does nothing.
            if (!reader || reader->JudgeName(w, "") != Verdict::DoesNothing)
                return false;
        }
    }
    return true;
}

// Outside means no body of that name was read, such as a library or platform function. Unread
// means bodies exist but none fits the file and parameter count. DoesNothing means every fitting
// body does nothing, and Works covers the rest. A non-empty file keeps bodies from files of that
// name, and -1 on either side matches any parameter count.
Verdict Reader::JudgeName(const std::string &name, const std::string &file, int parameters)
{
    State &s = *state_;
    // The key holds all three inputs, so one name judged for different files or overloads is
    // cached separately. Example: "A.cpp:Flags/1".
    const std::string key = file + ":" + name + "/" + std::to_string(parameters);
    if (const auto it = s.verdicts.find(key); it != s.verdicts.end())
        return it->second;
    const auto found = s.bodies.find(name);
    if (found == s.bodies.end())
        return s.verdicts[key] = Verdict::Outside;
    s.verdicts[key] = Verdict::Works; // a function that calls itself works
    std::vector<const State::Range *> ranges;
    const auto fits = [&](const State::Range &r)
    { return parameters < 0 || r.parameters < 0 || r.parameters == parameters; };
    for (const State::Range &r : found->second)
        if (fits(r) && (file.empty() || fs::path(*s.paths[r.file]).filename() == file))
            ranges.push_back(&r);
    // A local function of a file may be a header's, included there.
    if (ranges.empty() && !file.empty())
        for (const State::Range &r : found->second)
            if (fits(r) && s.paths[r.file]->ends_with(".h"))
                ranges.push_back(&r);
    // When several bodies fit, such as overloads with the same count or statics of different files
    // when no file is given, any one that works makes the name work. Examples from the tests:
    // OnlyNoFlags calls NoFlags, which only returns 0, so it does nothing. ThroughFlags calls
    // Flags, which reads gCount, so it works.
    Verdict verdict = ranges.empty() ? Verdict::Unread : Verdict::DoesNothing;
    for (const State::Range *r : ranges)
    {
        const Tokens &t = *s.tokens[r->file];
        if (!DoesNothing(Tokens(t.begin() + r->begin, t.begin() + r->end), this))
            verdict = Verdict::Works;
    }
    return s.verdicts[key] = verdict;
}

// A plain function goes to JudgeName with its bare name, its file (set only for a local symbol)
// and its demangled parameter count. A lambda has no name in the sources, so it is found by its
// position in the body or initializer of its context.
Verdict Reader::Judge(const Symbol &function)
{
    State &s = *state_;
    const std::string &name = function.name;
    const size_t lambda = name.find("{lambda(");
    if (lambda == std::string::npos)
    {
        const std::string bare = BareName(name);
        if (bare.empty() || bare.find('{') != std::string::npos)
            return Verdict::Unread;
        return JudgeName(bare, function.file, DemangledParameterCount(name));
    }
    // A lambda, "Context(args)::{lambda(T)#n}::_FUN(T)": the n-th lambda in its context's body
    // (a function's, or a record's initializer), of as many parameters.
    const std::string context = name.substr(0, lambda >= 2 ? lambda - 2 : 0);
    // The ordinal after "#" counts from 1. A lambda name without one is the first lambda.
    const size_t hash = name.find("#", lambda);
    const int ordinal = hash == std::string::npos ? 1 : std::atoi(name.c_str() + hash + 1);
    // lambda + 7 lands on the "(" right after "{lambda", so it is the lambda's own parameters that
    // are counted.
    const int parameters = DemangledParameterCount(name.substr(lambda + 7));
    // Example: "CheckWhilePlaying(GameContext*)" gives "CheckWhilePlaying". For a lambda in a
    // global's initializer, this is the variable's name.
    const std::string where = BareName(context);
    std::vector<std::pair<int, std::pair<size_t, size_t>>> places; // file, range
    // The candidates are the function bodies with that name and the brace initializers of
    // variables with that name.
    if (const auto it = s.bodies.find(where); it != s.bodies.end())
        for (const State::Range &r : it->second)
            places.push_back({r.file, {r.begin, r.end}});
    if (const auto it = s.variables.find(where); it != s.variables.end())
        for (const State::Variable &v : it->second)
        {
            const Tokens &t = *s.tokens[v.file];
            size_t k = v.name;
            while (k < t.size() && t[k] != "{" && t[k] != ";")
                ++k;
            if (k < t.size() && t[k] == "{")
                places.push_back({v.file, {k + 1, Match(t, k, t.size()) - 1}});
        }
    for (const auto &[f, range] : places)
    {
        // A lambda whose symbol is local to one file is searched only in files of that name.
        if (!function.file.empty() && fs::path(*s.paths[f]).filename() != function.file)
            continue;
        const Tokens &t = *s.tokens[f];
        int seen = 0;
        for (size_t k = range.first; k < range.second; ++k)
        {
            if (t[k] != "[" || k == 0)
                continue;
            // A lambda's "[" stands where an expression can start, so an index such as "a[i]" is
            // not counted. It also needs "(" after its capture list and "{" before any ";" or ",".
            const std::string &p = t[k - 1];
            if (!(p == "=" || p == "(" || p == "," || p == "{" || p == "return" || p == ";" ||
                  p == "?" || p == ":"))
                continue;
            const size_t close = Match(t, k, range.second);
            if (close >= range.second || t[close] != "(")
                continue;
            const size_t after = Match(t, close, range.second);
            size_t brace = after;
            while (brace < range.second && t[brace] != "{" && t[brace] != ";" && t[brace] != ",")
                ++brace;
            if (brace >= range.second || t[brace] != "{")
                continue;
            // The lambdas of a context are numbered in order, whatever their parameters.
            if (++seen != ordinal || ParameterCount(t, close, after) != parameters)
                continue;
            // Example from the tests: in Both(), "{lambda(int)#2}" passes over a and matches b,
            // whose body "gCount = k;" works. "auto a = [](int32_t) {};" has an empty body and
            // does nothing.
            const size_t end = Match(t, brace, range.second) - 1;
            return DoesNothing(Tokens(t.begin() + brace + 1, t.begin() + end), this)
                       ? Verdict::DoesNothing
                       : Verdict::Works;
        }
    }
    // No candidate place held a matching lambda, or the context was never read.
    return Verdict::Unread;
}

// ---- Records ----

void Reader::ReadRecords(const std::vector<std::string> &prefixes, bool hooksOnly,
                         std::vector<Entry> *entries, std::vector<Unreadable> *unreadable)
{
    // For each data object in the symbol table, finds its declaration under one of the prefixes
    // and lays out its declared type. If that size matches the object's, every function slot is
    // reported with the pointer the program holds in it right now, that function's demangled name
    // and its verdict. An object whose layout cannot be read or does not match goes to unreadable
    // instead. With hooksOnly, only bzg objects made wholly of function slots are reported.
    State &s = *state_;
    const auto under = [&](int f)
    {
        for (const std::string &p : prefixes)
            if (s.paths[f]->rfind(p, 0) == 0)
                return true;
        return false;
    };
    for (const Symbol &object : s.symbols.objects)
    {
        // Skips empty objects, names the demangler spells with spaces (such as "vtable for X"),
        // names starting with "." and reserved "__" names.
        if (object.size == 0 || object.name.find(' ') != std::string::npos ||
            object.name[0] == '.' || object.name.rfind("__", 0) == 0)
            continue;
        if (hooksOnly && object.name.rfind("bzg", 0) != 0)
            continue;
        const std::string bare = BareName(object.name);
        const auto it = s.variables.find(bare);
        if (it == s.variables.end())
            continue;
        // A name containing ")::" is a function's static, and only a variable indexed as local
        // matches it. A file-local object must also come from a file of the same name.
        const bool local = object.name.find(")::") != std::string::npos;
        const State::Variable *found = nullptr;
        for (const State::Variable &v : it->second)
        {
            if (!under(v.file) || v.local != local)
                continue;
            if (!object.file.empty() && fs::path(*s.paths[v.file]).filename() != object.file)
                continue;
            found = &v;
            break;
        }
        if (!found)
            continue;
        // Its type: the words before its name (less the qualifiers and stars).
        const Tokens &t = *s.tokens[found->file];
        size_t k = found->name;
        LayoutMaker maker{s};
        Layout element;
        size_t dims = k + 1;
        // "(*name)" declares a pointer to a function, which is a single slot of 8 bytes.
        if (t[k - 1] == "*" && t[k - 2] == "(")
        {
            element.size = element.align = 8;
            element.slots.push_back({0, ""});
            dims = k + 1;
        }
        else
        {
            // Otherwise the type is the run of tokens from the statement's start up to the name,
            // with storage words removed. The start is found by stepping back to ";", a brace,
            // "#end" or ")".
            size_t begin = k;
            while (begin > 0 && t[begin - 1] != ";" && t[begin - 1] != "{" && t[begin - 1] != "}" &&
                   t[begin - 1] != "#end" && t[begin - 1] != ")")
                --begin;
            Tokens type;
            for (size_t w = begin; w < k; ++w)
                if (t[w] != "static" && t[w] != "const" && t[w] != "constexpr" &&
                    t[w] != "inline" && t[w] != "thread_local" && t[w] != "constinit")
                    type.push_back(t[w]);
            element = maker.OfType(type, found->file);
        }
        uint64_t count = 1;
        // "T name[] = {...}" gives no size in the source, so the count comes from the object's
        // size below. Example: a 48-byte object of 16-byte elements gives 3.
        const bool unsized = dims + 1 < t.size() && t[dims] == "[" && t[dims + 1] == "]";
        if (!unsized && !maker.Dimensions(t, dims, t.size(), found->file, &count))
            element.error = "its dimensions";
        // The words of the record that hold a function now.
        std::vector<uint64_t> functions;
        // Every aligned 8-byte word equal to a function's start address is noted, whatever the
        // layout says, so a function stored where the type has no slot is still caught.
        for (uint64_t at = 0; at + 8 <= object.size; at += 8)
        {
            uintptr_t word = 0;
            // object.address lies in this process, so the record is read live, as the game holds
            // it at the moment of the call.
            std::memcpy(&word, reinterpret_cast<const void *>(object.address + at), sizeof word);
            if (word && s.symbols.FunctionAt(word))
                functions.push_back(at);
        }
        // A record of the game whose layout is not read is named whatever it holds now (a null
        // slot would hide in it); an engine record only when it holds a function.
        if (!element.error.empty())
        {
            if (!functions.empty() || !hooksOnly)
                unreadable->push_back({object.name, "its layout was not read: " + element.error});
            continue;
        }
        if (unsized && element.size)
            count = object.size / element.size;
        const Layout all = LayoutMaker::Repeat(element, count, "");
        // An engine object with any word that is not a function slot is not a hook record, so it
        // is skipped.
        if (hooksOnly && element.error.empty() && all.slots.size() * 8 != all.size)
            continue;
        // A size that differs from the program's means the declaration read is not the one
        // compiled, so its offsets cannot be trusted. It is reported only when the object holds a
        // function or its type has a slot.
        if (all.size != object.size)
        {
            if (!functions.empty() || !all.slots.empty())
                unreadable->push_back(
                    {object.name, "its layout as read is " + std::to_string(all.size) +
                                      " bytes, the program's " + std::to_string(object.size)});
            continue;
        }
        // A function found where the layout has no slot is reported, because the declaration read
        // does not account for it.
        for (uint64_t at : functions)
            if (std::none_of(all.slots.begin(), all.slots.end(),
                             [&](const Slot &slot) { return slot.offset == at; }))
                unreadable->push_back({object.name, "a function at byte " + std::to_string(at) +
                                                        " where its type has no function slot"});
        for (const Slot &slot : all.slots)
        {
            const auto *row =
                reinterpret_cast<const unsigned char *>(object.address + slot.rowStart);
            // A slot in a table row whose bytes are all zero belongs to an unused row and is not
            // reported.
            if (slot.rowSize &&
                std::all_of(row, row + slot.rowSize, [](unsigned char b) { return b == 0; }))
                continue;
            Entry e;
            e.record = object.name;
            e.slot = slot.name;
            std::memcpy(&e.function, reinterpret_cast<const void *>(object.address + slot.offset),
                        sizeof e.function);
            // A null slot gives an entry with function 0 and the default verdict, which Findings
            // reports as null.
            if (e.function)
            {
                // A value that is not a function's start address is named "(no function)" and
                // keeps the default verdict.
                if (const Symbol *found = s.symbols.FunctionAt(e.function))
                {
                    Symbol function = *found;
                    function.name = Demangle(found->name.c_str());
                    e.functionName = function.name;
                    e.verdict = Judge(function);
                }
                else
                    e.functionName = "(no function)";
            }
            entries->push_back(e);
        }
    }
}
} // namespace seam
