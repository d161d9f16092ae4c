// Reads the running program's records of functions for the seam guard: every record the game
// and the engine define (found in the program's own symbol table), the slots of each that hold a
// function (laid out from the record's type as the sources declare it, and checked against the
// record's size in the program), and whether the function a slot holds does anything (its body
// read from the sources: the game's, the engine's and the platform layer's, headers and lambdas
// included).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace seam
{
// ---- Sources as tokens ----

// A source without its comments, as tokens: words, numbers, string literals and punctuation
// ("::" and "->" are one token each).
std::vector<std::string> Tokenize(const std::string &text);

// The source files read, by their path from the top of the tree, as tokens.
struct Sources
{
    std::map<std::string, std::vector<std::string>> files;
};
Sources ReadSources(const std::string &top, const std::vector<std::string> &folders);

// ---- The program's functions and records ----

struct Symbol
{
    uintptr_t address = 0; // where it lies in this process
    uint64_t size = 0;
    std::string name; // an object's demangled (without the anonymous namespaces); a function's
                      // as the program has it (Demangle makes it readable)
    std::string file; // the source file of a local symbol ("" for a global one)
};

struct SymbolTable
{
    std::vector<Symbol> functions; // sorted by address
    std::vector<Symbol> objects;
    const Symbol *FunctionAt(uintptr_t address) const;
};
SymbolTable ReadSymbols();
std::string Demangle(const char *name);
// The function's unqualified name: "ns::Name(int)" -> "Name".
std::string BareName(const std::string &demangled);

// ---- Judging a function ----

enum class Verdict
{
    Works,
    DoesNothing,
    Unread,  // a function of the sources whose definition was not found
    Outside, // no function of the sources (a library's): its work is its own
};

class Reader;

// A body (its tokens) that does nothing: it calls nothing but functions that do nothing, reads
// and writes no record of the game or the engine (no global, no member, nothing through a
// pointer) but what it throws away, keeps nothing of its own, and so answers from its arguments
// and constants alone. The reader (or null) resolves the functions it calls.
bool DoesNothing(const std::vector<std::string> &body, Reader *reader);

// ---- Records and their function slots ----

struct Slot
{
    uint64_t offset = 0;
    std::string name; // "member", "table[2].draw", "" for a record that is one function pointer
    // The row of the innermost table that holds the slot (rowSize 0: in no table); a row that
    // is all zeros is a free place of its table, not an entry.
    uint64_t rowStart = 0;
    uint64_t rowSize = 0;
};

// The layout of a type as its definition declares it.
struct Layout
{
    uint64_t size = 0;
    uint64_t align = 1;
    std::vector<Slot> slots; // its function-pointer slots
    std::string error;       // why it could not be laid out ("" when it was)
};

// What one slot of a record holds in the running program.
struct Entry
{
    std::string record; // the record's name as the program names it
    std::string slot;
    uintptr_t function = 0; // 0: null
    std::string functionName;
    Verdict verdict = Verdict::Outside;
};

// A record that could not be read: its name and why.
struct Unreadable
{
    std::string record;
    std::string why;
};

class Reader
{
public:
    // Reads the sources under top (its folders of code) and the program's symbol table.
    explicit Reader(const std::string &top);
    // Reads the sources given (and no program): for judging bodies alone.
    explicit Reader(Sources sources);
    ~Reader();
    bool Ready() const;

    // Every record of the sources under prefixes ("game/", "engine/") that holds a function
    // slot, each slot as it stands now. With hooksOnly, only the hook records: those named
    // "bzg..." (the engine's public globals) that are made of function slots alone (a table of
    // hooks, or one hook). A record whose layout is not read is named in unreadable: a
    // record of the game always, a hook record only when it holds a function.
    void ReadRecords(const std::vector<std::string> &prefixes, bool hooksOnly,
                     std::vector<Entry> *entries, std::vector<Unreadable> *unreadable);
    Verdict Judge(const Symbol &function);
    // The functions of that name (in the file of that name when one is given, of that many
    // parameters when parameters is not -1): DoesNothing when each of them does nothing.
    Verdict JudgeName(const std::string &bareName, const std::string &file, int parameters = -1);
    Layout LayoutOf(const std::string &type, const std::string &file);
    const SymbolTable &Symbols() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};
} // namespace seam
