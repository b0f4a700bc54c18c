/*
 * Follows ini text from parsing through lookup and editing to rendering, first in memory and then
 * with files in a game and a save directory. Parsing builds a linked list of sections, each with
 * its own list of keys, and puts new records at the head. Lookups therefore meet the latest
 * duplicate first, and Flush renders in reverse file order. An edit marks the document changed; a
 * successful write to the save directory clears that mark, so an unwritten change can be flushed
 * again.
 */
#include "core/ini_file.h"
#include "core/load_save.h"
#include "files_test_env.h"

#include <memory>
#include <string>

namespace {

// FromText hands over a raw pointer; the unique_ptr owns the document and deletes it when the test
// ends.
std::unique_ptr<IniFile> Parse(const std::string& text) { return std::unique_ptr<IniFile>(IniFile::FromText(text.c_str())); }

std::string Value(const IniFile& ini, const char* section, const char* key)
{
    // The marker default separates a key that reads as missing from one that holds an empty
    // string.
    return ini.ReadString(section, key, "<absent>");
}

TEST(IniParse, LinesKeysValuesAndComments)
{
    // Line ends are mixed on purpose, the first key stands before any section, and the last line
    // ends with the text itself.
    auto ini = Parse("ignored=1\r\n"
                     "; heading comment\n"
                     "[main]\n"
                     "k = v   ; trailing comment\n"
                     "quoted = \"  spaced  \" after the quote\n"
                     "single='it''s'\n"
                     "empty_quotes = \"\"\n"
                     "nothing =\n"
                     "only_comment = # just a comment\n"
                     "tabbed\t=\tvalue\twith tab\t\t\r\n"
                     "utf8 = d\xC3\xA9j\xC3\xA0 vu\n"
                     "multi\nline = x\n"
                     "hash#in;key = y\n"
                     "open = \"unterminated\n"
                     "last=end");
    EXPECT_EQ(Value(*ini, "main", "k"), "v");
    EXPECT_EQ(Value(*ini, "main", "quoted"), "  spaced  ");
    // A quoted value stops at the next matching quote. A doubled quote is no escape, so 'it''s'
    // yields "it" and the rest of the line is dropped.
    EXPECT_EQ(Value(*ini, "main", "single"), "it");
    EXPECT_EQ(Value(*ini, "main", "empty_quotes"), "");
    // A bare "=" reads as absent, unlike the quoted empty value above; quotes are needed to store
    // an empty string.
    EXPECT_EQ(Value(*ini, "main", "nothing"), "<absent>");
    EXPECT_EQ(Value(*ini, "main", "only_comment"), "<absent>");
    // Tabs within the value stay, while tabs and the carriage return at its end are trimmed.
    EXPECT_EQ(Value(*ini, "main", "tabbed"), "value\twith tab");
    EXPECT_EQ(Value(*ini, "main", "utf8"), "d\xC3\xA9j\xC3\xA0 vu");
    // A key runs up to its "=", even across a line end, and "#" or ";" inside it starts no
    // comment.
    EXPECT_EQ(Value(*ini, "main", "multi\nline"), "x");
    EXPECT_EQ(Value(*ini, "main", "hash#in;key"), "y");
    // A missing closing quote costs one line at most: the value ends with its line and the next
    // key is still read.
    EXPECT_EQ(Value(*ini, "main", "open"), "unterminated");
    EXPECT_EQ(Value(*ini, "main", "last"), "end");
    EXPECT_EQ(Value(*ini, "main", "ignored"), "<absent>");
    EXPECT_EQ(ini->FindSection("ignored"), nullptr);
    EXPECT_FALSE(ini->IsDirty());
}

TEST(IniParse, ByteOrderMarkAndItsLookalike)
{
    auto bom = Parse("\xEF\xBB\xBF[s]\nk=1\n");
    EXPECT_EQ(Value(*bom, "s", "k"), "1");
    // EF BB followed by another byte is text: the section header is still found after it.
    auto near = Parse("\xEF\xBBX[s]\nk=2\n");
    EXPECT_EQ(Value(*near, "s", "k"), "2");
    ASSERT_NE(near->Sections(), nullptr);
    // One section in the list shows that the stray leading bytes did not become a section of their
    // own.
    EXPECT_EQ(near->Sections()->next, nullptr);
}

TEST(IniParse, DuplicateSectionsAndKeysAndBrokenHeaders)
{
    auto ini = Parse("[a]\nx=first\nx=second\n[b]\ny=2\n[a]\nx=later\nz=3\n[]\ne=empty\n[broken\nq=1\n");
    // The record nearer the end of the file comes first in each list.
    EXPECT_EQ(Value(*ini, "a", "x"), "later");
    EXPECT_EQ(Value(*ini, "a", "z"), "3");
    EXPECT_EQ(Value(*ini, "b", "y"), "2");
    EXPECT_EQ(Value(*ini, "", "e"), "empty");
    std::string order;
    for (const IniSection* s = ini->Sections(); s; s = s->next) order += "[" + s->name + "]";
    // Repeated names are not merged: each header adds a record at the head, so the file order a,
    // b, a, empty name reads back reversed.
    EXPECT_EQ(order, "[][a][b][a]");
    // Three steps from the head pass the empty name, the later [a] and [b], and reach the [a] that
    // was read first.
    const IniSection* firstA = ini->Sections()->next->next->next;
    ASSERT_NE(firstA, nullptr);
    ASSERT_NE(firstA->keys, nullptr);
    EXPECT_EQ(firstA->keys->value, "second");
    EXPECT_EQ(firstA->keys->next->value, "first");
    // "[broken" has no "]": the parse ends there and "q" belongs to no section.
    EXPECT_EQ(Value(*ini, "", "q"), "<absent>");
}

TEST(IniParse, NumbersAndDefaults)
{
    auto ini = Parse("[n]\ni=42\nneg=-7x\nr=2.5\nbad=abc\n");
    EXPECT_EQ(ini->ReadInt("n", "i", 0), 42);
    // Reading stops at the first character that is no part of the number. Text without digits
    // gives 0 rather than the default, which is kept for missing keys.
    EXPECT_EQ(ini->ReadInt("n", "neg", 0), -7);
    EXPECT_EQ(ini->ReadInt("n", "bad", 5), 0);
    EXPECT_EQ(ini->ReadInt("n", "missing", 5), 5);
    EXPECT_DOUBLE_EQ(ini->ReadReal("n", "r", 0), 2.5);
    EXPECT_DOUBLE_EQ(ini->ReadReal("x", "r", 1.5), 1.5);
    EXPECT_EQ(Value(*ini, nullptr, "i"), "<absent>");
    EXPECT_EQ(Value(*ini, "n", nullptr), "<absent>");
}

TEST(IniEdit, WritesDeletesAndRendering)
{
    auto ini = Parse("[a]\nx=1\n[b]\ny=2\n");
    // Flush returns the text even for an unchanged document, with values quoted and lines ended by
    // CR LF.
    EXPECT_EQ(ini->Flush(), "[b]\r\ny=\"2\"\r\n[a]\r\nx=\"1\"\r\n");

    EXPECT_TRUE(ini->WriteString("a", "x", "one"));
    EXPECT_TRUE(ini->IsDirty());
    // A null value is stored as an empty string and the missing section is created, but a null
    // section or key name is refused.
    EXPECT_TRUE(ini->WriteString("c", "k", nullptr));
    EXPECT_TRUE(ini->WriteString("a", "w", " pad "));
    EXPECT_FALSE(ini->WriteString(nullptr, "k", "v"));
    EXPECT_FALSE(ini->WriteString("a", nullptr, "v"));
    const std::string text = ini->Flush();
    // A header costs its name plus 4 characters and a key line its name and value plus 5, giving
    // 5+6+5+7+5+11+9 = 48. Rewriting x kept its place; the new w went in front.
    EXPECT_EQ(text, "[c]\r\nk=\"\"\r\n[b]\r\ny=\"2\"\r\n[a]\r\nw=\" pad \"\r\nx=\"one\"\r\n");
    // The rendered size follows the record sizes exactly.
    EXPECT_EQ(text.size(), (1 + 4) + (1 + 0 + 5) + (1 + 4) + (1 + 1 + 5) + (1 + 4) + (1 + 5 + 5) + (1 + 3 + 5));

    // A document without a file stays changed: there is nowhere to write it.
    EXPECT_TRUE(ini->IsDirty());

    EXPECT_TRUE(ini->DeleteKey("a", "x"));
    // The result tells whether something was removed, so deleting the same key twice fails the
    // second time.
    EXPECT_FALSE(ini->DeleteKey("a", "x"));
    EXPECT_FALSE(ini->DeleteKey("zz", "x"));
    EXPECT_TRUE(ini->DeleteSection("b"));
    EXPECT_FALSE(ini->DeleteSection("b"));
    EXPECT_EQ(ini->Flush(), "[c]\r\nk=\"\"\r\n[a]\r\nw=\" pad \"\r\n");

    // A rendered document parses back to the same values, spaces included.
    auto again = Parse(ini->Flush());
    // The quotes written by Flush preserve the outer spaces, which parsing would trim from a bare
    // value.
    EXPECT_EQ(Value(*again, "a", "w"), " pad ");
    EXPECT_EQ(Value(*again, "c", "k"), "");
}

using IniFileTest = FileAreaTest;

TEST_F(IniFileTest, ReadsTheSaveAreaCopyFirstAndFlushesThere)
{
    WriteText(game + "cfg.ini", "[s]\nfrom=game\n");
    {
        IniFile ini("cfg.ini");
        EXPECT_EQ(Value(ini, "s", "from"), "game");
        // Unchanged documents are not written.
        ini.Flush();
        EXPECT_FALSE(std::filesystem::exists(save + "cfg.ini"));
        // The edit marks the document changed, so the next Flush creates the save copy; the game
        // copy must keep its old bytes.
        ini.WriteString("s", "from", "save");
        ini.Flush();
        EXPECT_FALSE(ini.IsDirty());
    }
    EXPECT_EQ(ReadText(save + "cfg.ini"), "[s]\r\nfrom=\"save\"\r\n");
    EXPECT_EQ(ReadText(game + "cfg.ini"), "[s]\nfrom=game\n");

    IniFile reread("cfg.ini");
    EXPECT_EQ(Value(reread, "s", "from"), "save");

    // With no such file in either directory the document is still usable but empty, and Parse
    // reports false.
    IniFile missing("none/new.ini");
    EXPECT_EQ(missing.Sections(), nullptr);
    EXPECT_FALSE(missing.Parse());
}

TEST_F(IniFileTest, SystemCommandFlushesAtOnce)
{
    IniFile ini("cmd.ini");
    ini.WriteString("s", "k", "v");
    // This section and key form a command, not data. Its value is compared with case: "now" is
    // accepted but writes nothing, "NOW" flushes. Neither leaves a record behind.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "now"));
    EXPECT_FALSE(std::filesystem::exists(save + "cmd.ini"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(ReadText(save + "cmd.ini"), "[s]\r\nk=\"v\"\r\n");
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST_F(IniFileTest, FailedFlushKeepsTheDocumentChanged)
{
    // A directory bearing the file's name makes the write fail. Flush still returns the text, and
    // the changed mark stays so that the later call writes it.
    std::filesystem::create_directories(save + "blocked.ini");
    IniFile ini("blocked.ini");
    ini.WriteString("s", "k", "v");
    EXPECT_EQ(ini.Flush(), "[s]\r\nk=\"v\"\r\n");
    EXPECT_TRUE(ini.IsDirty());
    std::filesystem::remove(save + "blocked.ini");
    ini.Flush();
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_EQ(ReadText(save + "blocked.ini"), "[s]\r\nk=\"v\"\r\n");
}

} // namespace
