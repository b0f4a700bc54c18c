/*
 * Turns ini text into a linked list of sections, each owning a linked list of keys, then serves
 * lookups and edits on those lists and renders them back to text. Parse moves one shared cursor,
 * pos_, over text_; the skip and read helpers each start where the last one stopped, so their
 * order matters. The text is dropped once parsed. Edits mark the document dirty, and Flush uses
 * that mark to decide whether to write.
 */
#include "core/ini_file.h"

#include "core/load_save.h"
#include "core/load_save_file.h"
#include "core/memory_manager.h"

#include <cstdlib>
#include <cstring>

namespace {

bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Applied backwards from the equals sign, so comment marks right before it fall away too: "a ;=1"
// names the key "a".
bool IsKeyTrim(char c) { return IsBlank(c) || c == '#' || c == ';'; }

void DeleteKeys(IniKey* key)
{
    while (key) {
        // The link is read before the delete, since the node holding it is gone afterwards.
        IniKey* next = key->next;
        delete key;
        key = next;
    }
}

} // namespace

IniSection::~IniSection() { DeleteKeys(keys); }

IniFile::IniFile(const char* fileName)
    : fileName_(fileName ? fileName : ""), hasFile_(fileName != nullptr)
{
    Parse();
}

IniFile* IniFile::FromText(const char* text)
{
    auto* ini = new IniFile;
    ini->text_ = text ? text : "";
    ini->textLoaded_ = true;
    ini->Parse();
    return ini;
}

IniFile::~IniFile()
{
    while (sections_) {
        IniSection* next = sections_->next;
        delete sections_;
        sections_ = next;
    }
}

bool IniFile::LoadText()
{
    if (!hasFile_) return false;
    std::string path = LoadSave_SavePath(fileName_.c_str());
    if (!LoadSave_Exists(path.c_str())) path = LoadSave_ReadPath(fileName_.c_str());
    int32_t size = 0;
    uint8_t* data = LoadSave_ReadFile(path.c_str(), &size);
    if (data == nullptr) return false;
    text_.assign(reinterpret_cast<const char*>(data), size_t(size));
    MemoryManager::Free(data);
    textLoaded_ = true;
    return true;
}

bool IniFile::Parse()
{
    if (!textLoaded_ && !LoadText()) return false;
    pos_ = 0;
    line_ = 0;
    // The casts matter where plain char is signed: byte 0xEF would otherwise read as a negative
    // number and not match.
    if (text_.size() > 2 && uint8_t(text_[0]) == 0xEF && uint8_t(text_[1]) == 0xBB && uint8_t(text_[2]) == 0xBF)
        pos_ = 3;

    // Without a complete header the cursor lands at the end of the text, so the loop below does
    // not run.
    IniSection* current = ReadSectionHeader();
    if (current) {
        current->next = sections_;
        sections_ = current;
    }
    while (pos_ < text_.size()) {
        // A null key can mean a section header, the end of the text or a dropped key. For a
        // dropped key the cursor is already past its equals sign, so the loop still advances.
        if (IniKey* key = ReadKeyLine()) {
            if (current) {
                key->next = current->keys;
                current->keys = key;
            } else {
                delete key;
            }
        } else if (pos_ < text_.size() && text_[pos_] == '[') {
            IniSection* section = ReadSectionHeader();
            if (section == nullptr) break;
            section->next = sections_;
            sections_ = section;
            current = section;
        }
    }
    text_.clear();
    text_.shrink_to_fit();
    textLoaded_ = false;
    return true;
}

// Skips blanks and comments; true when a line feed was passed.
bool IniFile::SkipBlanks()
{
    bool passedLineFeed = false;
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        // The comment's own line feed is consumed and reported, so a comment directly after an
        // equals sign counts as the end of that line.
        if (c == '#' || c == ';') {
            while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
            if (pos_ < text_.size()) {
                ++pos_;
                ++line_;
                passedLineFeed = true;
            }
        } else if (IsBlank(c)) {
            if (c == '\n') {
                ++line_;
                passedLineFeed = true;
            }
            ++pos_;
        } else {
            break;
        }
    }
    return passedLineFeed;
}

void IniFile::SkipRestOfLine()
{
    while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
}

IniSection* IniFile::ReadSectionHeader()
{
    SkipBlanks();
    const size_t open = text_.find('[', pos_);
    if (open == std::string::npos) {
        pos_ = text_.size();
        return nullptr;
    }
    const size_t close = text_.find(']', open + 1);
    if (close == std::string::npos) {
        pos_ = text_.size();
        return nullptr;
    }
    auto* section = new IniSection;
    section->name = text_.substr(open + 1, close - open - 1);
    pos_ = close + 1;
    return section;
}

IniKey* IniFile::ReadKeyLine()
{
    SkipBlanks();
    if (pos_ >= text_.size() || text_[pos_] == '[') return nullptr;
    const size_t equals = text_.find('=', pos_);
    if (equals == std::string::npos) {
        pos_ = text_.size();
        return nullptr;
    }
    // Trimming stops at the cursor, so "=5" yields a key with an empty name.
    size_t keyEnd = equals;
    while (keyEnd > pos_ && IsKeyTrim(text_[keyEnd - 1])) --keyEnd;
    std::string name = text_.substr(pos_, keyEnd - pos_);
    for (size_t i = pos_; i < equals; ++i) {
        if (text_[i] == '\n') ++line_;
    }
    pos_ = equals + 1;
    // A line feed passed here means the value is not on the key's line. Without this test, "a="
    // followed by a line "b=1" would give a the value "b=1".
    if (SkipBlanks()) return nullptr;

    std::string value;
    if (pos_ < text_.size() && (text_[pos_] == '"' || text_[pos_] == '\'')) {
        const char quote = text_[pos_++];
        // The value ends at the same kind of quote or at a line break, so an unclosed quote keeps
        // the rest of its line. Text after the closing quote is skipped.
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != quote && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
        value = text_.substr(start, pos_ - start);
        SkipRestOfLine();
    } else {
        const size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n' && text_[pos_] != '#' &&
               text_[pos_] != ';')
            ++pos_;
        // Blanks before a comment or line break are cut: "a=1 ; x" stores "1".
        size_t end = pos_;
        while (end > start && (text_[end - 1] == ' ' || text_[end - 1] == '\t')) --end;
        value = text_.substr(start, end - start);
        SkipRestOfLine();
    }
    auto* key = new IniKey;
    key->name = std::move(name);
    key->value = std::move(value);
    return key;
}

IniSection* IniFile::FindSection(const char* name) const
{
    if (name == nullptr) return nullptr;
    // Parsed sections go in front, so of two with the same name in a file the later one is found.
    // Keys within a section behave alike.
    for (IniSection* s = sections_; s; s = s->next) {
        if (s->name == name) return s;
    }
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const
{
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->keys; k; k = k->next) {
        if (k->name == key) return k;
    }
    return nullptr;
}

int32_t IniFile::ReadInt(const char* section, const char* key, int32_t defaultValue) const
{
    const IniKey* k = FindKey(section, key);
    // The default stands in for a missing key only. Conversion stops at the first character that
    // does not fit a number: "12px" gives 12 and "px" gives 0.
    return k ? int32_t(std::strtol(k->value.c_str(), nullptr, 10)) : defaultValue;
}

double IniFile::ReadReal(const char* section, const char* key, double defaultValue) const
{
    const IniKey* k = FindKey(section, key);
    return k ? std::strtod(k->value.c_str(), nullptr) : defaultValue;
}

const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) const
{
    const IniKey* k = FindKey(section, key);
    // The pointer leads into the key's own text, so it holds only until that value is rewritten or
    // the key is deleted.
    return k ? k->value.c_str() : defaultValue;
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    dirty_ = true;
    if (section && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        if (key && value && std::strcmp(key, "INI_FILE_FLUSH") == 0 && std::strcmp(value, "NOW") == 0) Flush();
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    IniKey* k = FindKey(section, key);
    if (k == nullptr) {
        IniSection* s = FindSection(section);
        if (s == nullptr) {
            s = new IniSection;
            s->name = section;
            s->next = sections_;
            sections_ = s;
        }
        k = new IniKey;
        k->name = key;
        k->next = s->keys;
        s->keys = k;
    }
    k->value = value ? value : "";
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    // Walking the links rather than the nodes lets the first key be removed like any other. One
    // match goes per call, so a duplicate further down then becomes visible.
    for (IniKey** link = &s->keys; *link; link = &(*link)->next) {
        if ((*link)->name == key) {
            IniKey* k = *link;
            *link = k->next;
            delete k;
            dirty_ = true;
            return true;
        }
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (section == nullptr) return false;
    for (IniSection** link = &sections_; *link; link = &(*link)->next) {
        if ((*link)->name == section) {
            IniSection* s = *link;
            *link = s->next;
            delete s;
            dirty_ = true;
            return true;
        }
    }
    return false;
}

std::string IniFile::Flush()
{
    size_t size = 0;
    for (const IniSection* s = sections_; s; s = s->next) {
        // Four extra bytes cover the brackets and CR LF; each key adds five for the equals sign,
        // quotes and CR LF. Section "a" with b set to "1" needs 5 + 7 = 12.
        size += s->name.size() + 4;
        for (const IniKey* k = s->keys; k; k = k->next) size += k->name.size() + k->value.size() + 5;
    }
    std::string out;
    out.reserve(size);
    for (const IniSection* s = sections_; s; s = s->next) {
        out += '[';
        out += s->name;
        out += "]\r\n";
        for (const IniKey* k = s->keys; k; k = k->next) {
            out += k->name;
            out += "=\"";
            out += k->value;
            out += "\"\r\n";
        }
    }
    // The tests run left to right, so a write is attempted only for a changed document with a
    // file.
    if (dirty_ && hasFile_ && LoadSave_WriteFile(fileName_.c_str(), out.data(), int32_t(out.size())))
        dirty_ = false;
    return out;
}
