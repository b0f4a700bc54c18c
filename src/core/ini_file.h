// One ini document in memory: a list of named sections, each a list of
// key/value texts.
//
// Both lists put each new record at the front, so a document read from a
// file keeps its sections and keys in the reverse of the file's order, and
// writing it back reverses them. Names compare byte for byte. Text is 8-bit;
// UTF-8 passes through unchanged.
//
// Parsing: a UTF-8 byte order mark is skipped; "#" and ";" start comments;
// everything before the first "[" is ignored; a key whose value starts on a
// later line is dropped; a value in single or double quotes is kept exactly.
// Rendering writes "[name]" and name="value" lines, each ending in CR LF.
// The document reaches its file only through Flush, and only when changed; a
// write that fails leaves the document marked as changed.
#pragma once

#include <cstdint>
#include <string>

struct IniKey {
    IniKey* next = nullptr;
    std::string name;
    std::string value;
};

struct IniSection {
    IniSection* next = nullptr;
    IniKey* keys = nullptr;
    std::string name;

    ~IniSection();
};

class IniFile {
public:
    // Reads the file: the copy in the save area when one exists there, else
    // the one found by the read rules; a missing file gives an empty document.
    explicit IniFile(const char* fileName);
    // A document parsed from a text, without a file.
    static IniFile* FromText(const char* text);
    ~IniFile();

    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses the loaded text (reading the file first when none is loaded);
    // false when the file could not be read.
    bool Parse();

    IniSection* FindSection(const char* name) const;
    // The key of the first section of that name, or null.
    IniKey* FindKey(const char* section, const char* key) const;
    int32_t ReadInt(const char* section, const char* key, int32_t defaultValue) const;
    double ReadReal(const char* section, const char* key, double defaultValue) const;
    const char* ReadString(const char* section, const char* key, const char* defaultValue) const;

    // Stores a value (an empty text for null). Section "SYSTEM_COMMAND" with
    // key "INI_FILE_FLUSH" and value "NOW" flushes the document instead.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // Renders the document; when it has changed and has a file, writes it
    // there and marks it unchanged once the write succeeded.
    std::string Flush();

    bool IsDirty() const { return dirty_; }
    const IniSection* Sections() const { return sections_; }
    const std::string& FileName() const { return fileName_; }

private:
    IniFile() = default;
    bool LoadText();
    bool SkipBlanks();
    IniSection* ReadSectionHeader();
    IniKey* ReadKeyLine();
    void SkipRestOfLine();

    std::string fileName_;
    bool hasFile_ = false;
    IniSection* sections_ = nullptr;
    std::string text_;
    bool textLoaded_ = false;
    size_t pos_ = 0;
    int32_t line_ = 0;
    bool dirty_ = false;
};
