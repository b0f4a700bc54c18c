// Feeds arbitrary text to the readers of the text files a game opens: the
// ini reader (the document is then looked up by every name it holds,
// rendered and the rendering read again) and the comma-separated reader
// behind load_csv. Each must take the text or refuse it, never crash or read
// outside it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/csv_parse.h"
#include "core/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<IniFile> ini(IniFile::FromText(text.c_str()));
    for (const IniSection* section = ini->Sections(); section != nullptr; section = section->next) {
        for (const IniKey* key = section->keys; key != nullptr; key = key->next) {
            ini->ReadReal(section->name.c_str(), key->name.c_str(), 0);
            ini->ReadInt(section->name.c_str(), key->name.c_str(), 0);
        }
    }
    ini->WriteString("fuzz", "key", text.c_str());
    std::unique_ptr<IniFile> again(IniFile::FromText(ini->Flush().c_str()));
    CsvTable table;
    Csv_Parse(text.data(), text.size(), table);
    return 0;
}
