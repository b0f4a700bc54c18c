/*
 * Explains in one sentence why a library file cannot be loaded on this machine, going by its first
 * header bytes. DLL_Diagnose rules out paths that are missing, directories, unreadable or too
 * short, then reads the four-byte signature and passes ELF files to DiagnoseElf and Windows ones
 * to DiagnoseWindowsLibrary. Both read through FileBytes, whose calls report a failed seek or
 * short read, so a header field is used only after it was read in full. An empty result means the
 * ELF header matches this build.
 */
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vm/external_function.h"

namespace {

struct MachineName {
    uint32_t machine;
    const char* name;
};

// Machine types of Windows PE/COFF images.
constexpr MachineName kPEMachines[] = {
    {0x0001, "TARGET_HOST"}, {0x014c, "x86/I386"}, {0x0162, "R3000"},      {0x0166, "R4000"},
    {0x0168, "R10000"},      {0x0169, "WCEMIPSV2"}, {0x0184, "ALPHA"},      {0x01a2, "SH3"},
    {0x01a3, "SH3DSP"},      {0x01a4, "SH3E"},      {0x01a6, "SH4"},        {0x01a8, "SH5"},
    {0x01c0, "ARM"},         {0x01c2, "THUMB"},     {0x01c4, "ARMNT"},      {0x01d3, "AM33"},
    {0x01f0, "POWERPC"},     {0x01f1, "POWERPCFP"}, {0x0200, "IA64"},       {0x0266, "MIPS16"},
    {0x0284, "ALPHA64"},     {0x0366, "MIPSFPU"},   {0x0466, "MIPSFPU16"},  {0x0520, "TRICORE"},
    {0x0cef, "CEF"},         {0x0ebc, "EBC"},       {0x8664, "x64/AMD64"},  {0x9041, "M32R"},
    {0xaa64, "ARM64"},       {0xc0ee, "CEE"},
};

// ELF machine types (e_machine) a library might have been built for.
constexpr MachineName kElfMachines[] = {
    {3, "x86/I386"}, {8, "MIPS"}, {20, "POWERPC"}, {21, "PPC64"}, {40, "ARM"},
    {62, "x64/AMD64"}, {183, "ARM64"}, {243, "RISC-V"},
};

#if defined(__x86_64__)
constexpr uint16_t kOwnElfMachine = 62;
#elif defined(__aarch64__)
constexpr uint16_t kOwnElfMachine = 183;
#elif defined(__i386__)
constexpr uint16_t kOwnElfMachine = 3;
#else
// No row of kElfMachines has the number 0, so OwnMachineText gives "0 (Unknown)" on such a build.
constexpr uint16_t kOwnElfMachine = 0;
#endif
// Same coding as byte 4 of an ELF header: 2 for 64-bit, 1 for 32-bit.
constexpr uint8_t kOwnElfClass = sizeof(void*) == 8 ? 2 : 1;

template <size_t N>
const char* NameOf(const MachineName (&table)[N], uint32_t machine)
{
    for (const MachineName& entry : table)
        if (entry.machine == machine) return entry.name;
    return "Unknown";
}

// Owns the open file and closes it on every return path of DLL_Diagnose. Copying is deleted
// because two copies would close the same handle twice.
class FileBytes {
public:
    explicit FileBytes(const char* path) : file_(std::fopen(path, "rb")) {}
    ~FileBytes()
    {
        if (file_) std::fclose(file_);
    }
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    bool IsOpen() const { return file_ != nullptr; }
    // Seeks from the start each time, so reads may come in any order. A short read counts as
    // failure, though `out` may then be partly filled.
    bool Read(long offset, void* out, size_t size)
    {
        return std::fseek(file_, offset, SEEK_SET) == 0 && std::fread(out, 1, size, file_) == size;
    }
    // Puts the low byte first whatever the host's byte order: the bytes 4d 5a give 0x5a4d. On
    // failure `*out` keeps its old value.
    bool U16(long offset, uint16_t* out)
    {
        uint8_t b[2];
        if (!Read(offset, b, 2)) return false;
        *out = static_cast<uint16_t>(b[0] | (b[1] << 8));
        return true;
    }
    // Each byte is widened before the shift, since a top byte of 0x80 or more would not fit a
    // signed int. The bytes 7f 45 4c 46 give 0x464c457f.
    bool U32(long offset, uint32_t* out)
    {
        uint8_t b[4];
        if (!Read(offset, b, 4)) return false;
        *out = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return true;
    }

private:
    FILE* file_;
};

std::string Hex(const char* format, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

std::string OwnMachineText()
{
    return std::to_string(kOwnElfMachine) + " (" + NameOf(kElfMachines, kOwnElfMachine) + ")";
}

// A Windows library: name its machine when the PE header can be read.
std::string DiagnoseWindowsLibrary(FileBytes& file, uint64_t size)
{
    // The offset is widened to 64 bits before 18 is added, so a huge value such as 0xffffffff
    // cannot wrap round and pass the size test. The machine word follows the four signature bytes;
    // 0x8664 is shown as "34404 (x64/AMD64)".
    uint32_t peOffset = 0, signature = 0;
    uint16_t machine = 0;
    if (file.U32(0x3c, &peOffset) && uint64_t(peOffset) + 18 < size && file.U32(long(peOffset), &signature) &&
        signature == 0x00004550 && file.U16(long(peOffset) + 4, &machine))
        return "The file is a Windows DLL of machine type " + std::to_string(machine) + " (" +
               PEMachineName(machine) + "), not a shared library for this system (machine type " + OwnMachineText() +
               ").";
    return "The file is a Windows program (0x5a4d signature), not a shared library for this system.";
}

std::string DiagnoseElf(FileBytes& file)
{
    uint8_t ident[6];
    uint16_t type = 0, machine = 0;
    // Type and machine sit at offsets 16 and 18 in both 32-bit and 64-bit ELF files, so they can
    // be read before the class is known.
    if (!file.Read(0, ident, sizeof(ident)) || !file.U16(16, &type) || !file.U16(18, &machine))
        return "Couldn't check the ELF header of the file.";
    if (ident[4] != kOwnElfClass)
        return std::string("Class mismatch - library is ") + (ident[4] == 1 ? "32-bit" : "of unknown class") +
               ", game is " + (kOwnElfClass == 2 ? "64-bit." : "32-bit.");
    // U16 assumes the low byte comes first, so this test has to precede any use of `machine` or
    // `type`.
    if (ident[5] != 1) return "The file is not a little-endian ELF object.";
    if (machine != kOwnElfMachine)
        return "Machine type mismatch - library is type " + std::to_string(machine) + " (" +
               NameOf(kElfMachines, machine) + "), game is type " + OwnMachineText() + ".";
    // Type 3 is a shared object; position-independent executables carry it too.
    if (type != 3) return "The file is not a shared library (ELF type " + std::to_string(type) + ").";
    return {};
}

} // namespace

const char* PEMachineName(uint32_t machine) { return NameOf(kPEMachines, machine); }

std::string DLL_Diagnose(const char* path)
{
    struct stat info {};
    if (path == nullptr || ::stat(path, &info) != 0) return "File doesn't exist.";
    // Needs its own test because fopen can succeed on a directory when reading.
    if (S_ISDIR(info.st_mode)) return "Path points to a directory, not a file.";
    FileBytes file(path);
    if (!file.IsOpen()) return "Couldn't open the file for inspection.";
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size == 0) return "The file is empty.";
    // More than 64 bytes guarantees that the PE offset field at 60 to 63 lies inside the file.
    if (size <= 64) return "The file is too small to be a valid shared library.";
    uint32_t magic = 0;
    if (!file.U32(0, &magic)) return "Couldn't check the signature of the file.";
    if (magic == 0x464c457f) return DiagnoseElf(file);
    // The Windows signature is only two bytes long, so the upper half is masked off.
    if ((magic & 0xffff) == 0x5a4d) return DiagnoseWindowsLibrary(file, size);
    std::string text = "The file is not a valid shared library (expected an ELF signature 0x464c457f, got " +
                       Hex("0x%08x", magic) + ").";
    if (magic == 0xfeedface || magic == 0xfeedfacf || magic == 0xbebafeca) text += " Looks like a Mac binary (DyLib).";
    return text;
}
