// Sets loaded by name, from folders and from sound scripts, and the source tree.
#include "sound/SoundSource.h"

#include "core/Memory.h"
#include "core/Random.h"
#include "core/Strings.h"
#include "files/File.h"
#include "pc/PcSystem.h"
#include "sound/SoundState.h"
#include "sound/SoundVoice.h"
#include "sound/WaveFile.h"
#include "text/Text.h"

#include <cstdio>
#include <cstring>

namespace
{
// Any formatted path that would need 512 bytes or more is rejected, never cut short.
constexpr int32_t kPathSize = 512;
constexpr const char *kWaveExtension = ".WAV";
// Script tokens are split at commas, blanks and tabs.
constexpr const char *kSeparators = ", \t";

bzSoundState &S()
{
    return bzgSound;
}

bool SameText(const char *a, const char *b)
{
    // A null on either side never matches.
    return a && b && bz_StrCompareNoCase(a, b) == 0;
}

void CopyName(char *out, const char *name)
{
    const char *from = name ? name : "";
    size_t n = 0;
    // Copies at most BZ_SOUND_NAME_SIZE - 1 characters, so a terminating zero always fits; a null
    // name gives an empty one.
    for (; n + 1 < static_cast<size_t>(BZ_SOUND_NAME_SIZE) && from[n]; ++n)
        out[n] = from[n];
    // The rest of the field is zeroed, as the whole field is compared and stored.
    std::memset(out + n, 0, static_cast<size_t>(BZ_SOUND_NAME_SIZE) - n);
}

// The part after the last '\' (or '/').
const char *FileNameOf(const char *path)
{
    // A path with no separator is its own file name.
    const char *name = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

// Cuts the extension: the last '.' after the last '\'.
void CutExtension(char *path)
{
    // The search starts at the file name, so in "a.b\\c" the '.' in the folder name is kept.
    char *dot = std::strrchr(const_cast<char *>(FileNameOf(path)), '.');
    if (dot)
        *dot = 0;
}

void MarkVolumes()
{
    // Called after any change to the source tree, to a source's sets or to its volume, since these
    // change the volume of every instance.
    for (bzSoundInstance *i = S().instances; i; i = i->next)
        bzSound::MarkVoice(i, BZ_VOICE_VOLUME);
}

// Takes the set out of its source's list.
void UnlinkFromSource(bzSoundSet *set)
{
    bzSoundSource *source = set->source;
    if (!source)
        return;
    // Walking the links themselves removes a set at the head the same way as one further down.
    for (bzSoundSet **link = &source->firstSet; *link; link = &(*link)->nextInSource)
    {
        if (*link == set)
        {
            *link = set->nextInSource;
            --source->setCount;
            break;
        }
    }
    set->source = nullptr;
    set->nextInSource = nullptr;
}

bzSoundSet *LoadFile(const char *file)
{
    // A file already loaded by this path gains a reference and is not read again.
    if (bzSoundSet *set = bz_SoundSet_FindByPath(file))
    {
        ++set->references;
        return set;
    }
    bzSoundSet *set = bz_SoundSet_LoadWave(file);
    if (set)
    {
        // The path is stored so FindByPath can find the set; if it cannot be copied, the new
        // record is freed and null is returned.
        set->path = bz_StrDup(file);
        if (!set->path)
        {
            bz_SoundSet_FreeRecord(set);
            return nullptr;
        }
        // The device's copy of the data, which the voices given the set duplicate.
        PDSoundSetCreateBuffer(set);
    }
    return set;
}

// Reads one script line into the source: a wave path, or a name and a path.
void ReadScriptLine(bzSoundSource *source, char *line, const char *scriptFolder)
{
    char *tokens[3] = {};
    int32_t count = 0;
    for (char *t = std::strtok(line, kSeparators); t; t = std::strtok(nullptr, kSeparators))
    {
        // A fourth token ends the line at once.
        if (count == 3)
            return;
        tokens[count++] = t;
    }
    if (count == 3)
        return; // a name, a path and more: not a line of sets
    if (count == 0)
        return;
    // Two tokens are a name and a path; one token is a path, and the set is then named by its file
    // name.
    const char *name = count == 2 ? tokens[0] : nullptr;
    const char *given = tokens[count - 1];
    char path[kPathSize];
    // A path containing '\' is used as given; any other path is prefixed with the script's folder.
    const int n = std::strchr(given, '\\')
                      ? std::snprintf(path, sizeof path, "%s", given)
                      : std::snprintf(path, sizeof path, "%s%s", scriptFolder, given);
    if (n < 0 || n >= kPathSize)
        return;
    // A path written with its ".WAV" is the same file.
    const size_t length = std::strlen(path);
    // bz_SoundSet_Load appends ".WAV" itself, so "boom.wav" becomes "boom" and is loaded as
    // "boom.WAV".
    if (length >= 4 && bz_StrCompareNoCase(path + length - 4, kWaveExtension) == 0)
        path[length - 4] = 0;
    bzSoundSet *set = bz_SoundSet_Load(path, name);
    if (!set)
        return;
    bz_SoundSource_AddSet(source, set);
    // AddSet has taken its own reference, so dropping the load's reference leaves the set held by
    // the source.
    bz_SoundSet_Release(set);
}

// The next line of the reader with its tabs, which separate tokens (other control bytes are
// dropped); a longer line is cut to the buffer.
void ReadLineWithTabs(bzTextReader *reader, char *buffer, int32_t size)
{
    int32_t k = 0;
    while (reader->position < reader->size)
    {
        const uint8_t c = bz_Text_GetChar(reader, 0);
        ++reader->position;
        if (c == '\n')
            break;
        // Control bytes other than tab, '\r' among them, are dropped; characters past size - 1 are
        // read and discarded, so the next call starts on the next line.
        if ((c == '\t' || c >= 0x20) && k < size - 1)
            buffer[k++] = static_cast<char>(c);
    }
    buffer[k] = 0;
}

// A "<name>" key line: the name, or false.
bool KeyName(const char *line, char *out)
{
    const char *close = std::strchr(line, '>');
    // "<>" and a line without '>' are rejected; any text after '>' is ignored.
    if (line[0] != '<' || !close || close == line + 1)
        return false;
    CopyName(out, "");
    const size_t length = static_cast<size_t>(close - line - 1);
    // The name is cut to BZ_SOUND_NAME_SIZE - 1 characters; the zeroed field ends it.
    std::memcpy(out, line + 1, length < BZ_SOUND_NAME_SIZE - 1 ? length : BZ_SOUND_NAME_SIZE - 1);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Sets

void bzSound::FreeSet(bzSoundSet *set)
{
    bzSoundState &s = S();
    // The set leaves the global list first, then its source's list.
    for (bzSoundSet **link = &s.sets; *link; link = &(*link)->next)
    {
        if (*link == set)
        {
            *link = set->next;
            --s.setCount;
            break;
        }
    }
    UnlinkFromSource(set);
    // Its instances are released and freed by the update after next; nothing reads the set
    // through them again.
    for (bzSoundInstance *i = s.instances; i; i = i->next)
    {
        if (i->set != set)
            continue;
        // Instances lose their set here, so nothing reads the freed record through them.
        i->set = nullptr;
        i->state = BZ_SOUND_RELEASED;
        if (i->voice)
            i->voice->update = 0;
    }
    // The device buffer is released before the record that describes it is freed.
    PDSoundSetReleaseBuffer(set);
    bz_SoundSet_FreeRecord(set);
}

bzSoundSet *bz_SoundSet_Load(const char *path, const char *name)
{
    bzSoundState &s = S();
    // Nothing loads before the layer is initialised, or from a null or empty path.
    if (!s.initialised || !path || !path[0])
        return nullptr;
    char file[kPathSize];
    int n = std::snprintf(file, sizeof file, "%s%s", path, kWaveExtension);
    if (n < 0 || n >= kPathSize)
        return nullptr;
    bzSoundSet *set = LoadFile(file);
    // As a fallback, the sound folder is combined with the file name only: path "fx\\boom" with
    // folder "data\\" tries "data\\boom.WAV".
    if (!set && s.folder[0])
    {
        n = std::snprintf(file, sizeof file, "%s%s%s", s.folder, FileNameOf(path), kWaveExtension);
        if (n < 0 || n >= kPathSize)
            return nullptr;
        set = LoadFile(file);
    }
    // A set with an id was listed by an earlier load, so it keeps its first name even when a
    // different name is given now.
    if (!set || set->id)
        return set; // none, or one loaded before
    CopyName(set->name, name ? name : FileNameOf(path));
    set->id = bzSound::NextId();
    // New sets are pushed at the head of the global list.
    set->next = s.sets;
    s.sets = set;
    ++s.setCount;
    return set;
}

bzSoundSet *bz_SoundSet_FindByName(const char *name)
{
    for (bzSoundSet *set = S().sets; set; set = set->next)
        if (SameText(set->name, name))
            return set;
    return nullptr;
}

bzSoundSet *bz_SoundSet_FindByPath(const char *path)
{
    for (bzSoundSet *set = S().sets; set; set = set->next)
        if (SameText(set->path, path))
            return set;
    return nullptr;
}

void bz_SoundSet_AddRef(bzSoundSet *set)
{
    if (set)
        ++set->references;
}

void bz_SoundSet_Release(bzSoundSet *set)
{
    if (set && --set->references < 1)
        bzSound::FreeSet(set);
}

int32_t bz_SoundSet_GetCount()
{
    return S().setCount;
}

// ---------------------------------------------------------------------------------------
// Sources

bzSoundSource *bz_SoundSource_Create(const char *name)
{
    bzSoundState &s = S();
    if (!s.initialised)
        return nullptr;
    // The pool memory is cleared, so a new source has no parent, children or sets.
    auto *source = static_cast<bzSoundSource *>(bz_Pool_Alloc(s.sourcePool, BZ_MEM_CLEAR));
    if (!source)
        return nullptr;
    CopyName(source->name, name);
    source->volume = 1.0f;
    return source;
}

bzSoundSource *bz_SoundSource_LoadFolder(const char *name, const char *folder)
{
    bzSoundSource *source = bz_SoundSource_Create(name);
    if (!source || !folder)
        return source;
    // A folder with no wave files gives an empty source.
    if (!PDFindFirstFile(folder, "*.WAV"))
        return source;
    const size_t length = std::strlen(folder);
    // A separator is added unless the folder already ends with '\' or '/': "sfx" and "boom.wav"
    // give "sfx\\boom.wav".
    const char *separator =
        length && (folder[length - 1] == '\\' || folder[length - 1] == '/') ? "" : "\\";
    while (const char *file = bz_FindNextFile())
    {
        char path[kPathSize];
        const int n = std::snprintf(path, sizeof path, "%s%s%s", folder, separator, file);
        if (n < 0 || n >= kPathSize)
            continue;
        // The extension is cut because bz_SoundSet_Load appends ".WAV".
        CutExtension(path);
        if (bzSoundSet *set = bz_SoundSet_Load(path, nullptr))
        {
            bz_SoundSource_AddSet(source, set);
            bz_SoundSet_Release(set);
        }
    }
    PDFindClose(folder);
    return source;
}

bzSoundSource *bz_SoundSource_LoadScript(const char *file, const char *name, const char *section)
{
    if (!S().initialised || !file)
        return nullptr;
    bzTextReader *reader = bz_Script_Load(file);
    if (!reader)
        return nullptr;
    // The section name is used, else the source's name; if both are null, the result is null.
    const char *heading = section ? section : name;
    bzSoundSource *root = nullptr;
    if (heading && bz_Text_FindSection(reader, heading, 0))
        root = bz_SoundSource_Create(name);
    if (!root)
    {
        bz_Text_Close(reader);
        return nullptr;
    }
    // The script's folder, its last '\' included.
    char folder[kPathSize];
    std::snprintf(folder, sizeof folder, "%s", file);
    // The path is cut after its last separator: "data\\fx.txt" leaves "data\\", and a bare file
    // name leaves an empty folder.
    folder[FileNameOf(folder) - folder] = 0;
    // Set lines before the first key line go into the root.
    bzSoundSource *current = root;
    char line[BZ_TEXT_LINE_SIZE];
    while (reader->position < reader->size)
    {
        ReadLineWithTabs(reader, line, sizeof line);
        const char *text = line;
        while (*text == ' ' || *text == '\t')
            ++text;
        // Blank lines and lines beginning with "//" are skipped.
        if (!*text || (text[0] == '/' && text[1] == '/'))
            continue;
        // The next section heading ends this source.
        if (text[0] == '[')
            break;
        if (text[0] == '<')
        {
            char key[BZ_SOUND_NAME_SIZE];
            // A malformed key line or a failed allocation ends reading; the root keeps what was
            // read so far.
            if (!KeyName(text, key))
                break;
            bzSoundSource *child = bz_SoundSource_Create(key);
            if (!child)
                break;
            // Children always attach to the root, so key lines never nest, and the last key read
            // ends up first among the children.
            bz_SoundSource_Attach(root, child);
            current = child;
            continue;
        }
        // The untrimmed line is passed because strtok skips leading separators anyway.
        ReadScriptLine(current, line, folder);
    }
    bz_Text_Close(reader);
    return root;
}

void bz_SoundSource_AddSet(bzSoundSource *source, bzSoundSet *set)
{
    if (!source || !set)
        return;
    // The reference is taken before removal from a previous source, so the set cannot be freed in
    // between: a set held only by source A, with 1 reference, goes to 2 and then back to 1.
    ++set->references;
    bz_SoundSource_RemoveSet(set); // from a source it was in before
    set->nextInSource = source->firstSet;
    source->firstSet = set;
    set->source = source;
    ++source->setCount;
    MarkVolumes();
}

void bz_SoundSource_RemoveSet(bzSoundSet *set)
{
    if (!set || !set->source)
        return;
    UnlinkFromSource(set);
    MarkVolumes();
    // Dropping the last reference frees the set.
    bz_SoundSet_Release(set);
}

void bz_SoundSource_Release(bzSoundSource *source)
{
    if (!source)
        return;
    // Each child's release detaches it from this source, so firstChild advances until none is
    // left.
    while (source->firstChild)
        bz_SoundSource_Release(source->firstChild);
    while (source->firstSet)
        bz_SoundSource_RemoveSet(source->firstSet);
    bz_SoundSource_Detach(source);
    bz_Pool_FreeElement(S().sourcePool, source);
}

void bz_SoundSource_Attach(bzSoundSource *parent, bzSoundSource *child)
{
    if (!parent || !child)
        return;
    // A source never becomes its own ancestor.
    for (bzSoundSource *p = parent; p; p = p->parent)
        if (p == child)
            return;
    bz_SoundSource_Detach(child);
    child->parent = parent;
    // Children are pushed at the head of the list.
    child->nextSibling = parent->firstChild;
    parent->firstChild = child;
    MarkVolumes();
}

void bz_SoundSource_Detach(bzSoundSource *child)
{
    bzSoundSource *parent = child ? child->parent : nullptr;
    if (!parent)
        return;
    for (bzSoundSource **link = &parent->firstChild; *link; link = &(*link)->nextSibling)
    {
        if (*link == child)
        {
            *link = child->nextSibling;
            break;
        }
    }
    child->parent = nullptr;
    child->nextSibling = nullptr;
    MarkVolumes();
}

bzSoundSet *bz_SoundSource_FindSet(bzSoundSource *source, const char *name)
{
    if (!source || !name)
        return nullptr;
    for (bzSoundSet *set = source->firstSet; set; set = set->nextInSource)
        if (SameText(set->name, name))
            return set;
    for (bzSoundSource *child = source->firstChild; child; child = child->nextSibling)
        if (bzSoundSet *set = bz_SoundSource_FindSet(child, name))
            return set;
    return nullptr;
}

bzSoundSource *bz_SoundSource_Find(bzSoundSource *source, const char *name)
{
    if (!source || !name)
        return nullptr;
    // Only direct children are checked by name before any deeper level; the given source's own
    // name is never compared.
    for (bzSoundSource *child = source->firstChild; child; child = child->nextSibling)
        if (SameText(child->name, name))
            return child;
    for (bzSoundSource *child = source->firstChild; child; child = child->nextSibling)
        if (bzSoundSource *found = bz_SoundSource_Find(child, name))
            return found;
    return nullptr;
}

bzSoundSet *bz_SoundSource_GetSet(bzSoundSource *source, int32_t n)
{
    if (!source || n < 0)
        return nullptr;
    bzSoundSet *set = source->firstSet;
    // An n past the end runs off the list and returns null.
    for (; set && n > 0; --n)
        set = set->nextInSource;
    return set;
}

bzSoundSet *bz_SoundSource_RandomSet(bzSoundSource *source)
{
    if (!source || source->setCount < 1)
        return nullptr;
    // The index is drawn from 0 to setCount - 1.
    return bz_SoundSource_GetSet(source, bz_RandomInt(0, source->setCount - 1));
}

void bz_SoundSource_SetVolume(bzSoundSource *source, float volume)
{
    if (!source)
        return;
    source->volume = volume;
    MarkVolumes();
}

void bz_SoundSource_Mute(int32_t mute, bzSoundSource *source)
{
    if (!source)
        return;
    // The sign of the volume holds the mute state: 0.8 becomes -0.8 when muted and 0.8 again when
    // unmuted; muting twice changes nothing, and a volume of 0 stays 0.
    if ((mute && source->volume > 0.0f) || (!mute && source->volume < 0.0f))
        source->volume = -source->volume;
    MarkVolumes();
}
