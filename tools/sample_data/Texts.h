// The sample's text table: the words of every text key that the game's code, its screens and
// the sample's content ask for, written as the player reads them. Nothing is made up from a
// key: a key without words here stops the generator with the key named.
#pragma once

#include <string>
#include <vector>

namespace sample
{
// The keys the game's own tables ask for: the HUD's texts, the replay's view targets and tape
// buttons, the loading steps, the briefing, and the upload's and the mail's status lines.
std::vector<std::string> CodeTextKeys();
// The keys a content file asks for, read from its text: a screen script's "<TAGTEXT>" and
// "[LOAD_STRING]" keys, a character type's body parts ("<BOX>", "<SPHERE>") and an accessory
// description's "[NAME]".
std::vector<std::string> ContentTextKeys(const std::string &text);
// True when the text is nothing but its key (of more than one word) spelled out: the key
// itself, or its words with blanks for its "_", the first letter a capital and the others small
// ("Verb hit" for VERB_HIT). A writer's own words may match a key's ("the scenery").
bool IsSpelledOutKey(const std::string &key, const std::string &text);
// Writes DATA\Text.TXT with an entry for every key asked (each once), then the entries that
// differ by platform. The front-end screens' scripts are given as they are written; the
// character types and accessory descriptions are read back from the folder.
void WriteTextTable(const std::vector<std::string> &screenScripts);
} // namespace sample
