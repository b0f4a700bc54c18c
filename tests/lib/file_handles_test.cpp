// Numbered binary and text files: opening, reading, writing and closing
// through the built-ins, handle limits and bad handles, the save area
// shadowing the game's folder, and the shutdown step.
#include "file_test_support.h"

#include <filesystem>
#include <string>

namespace {

using BinaryFileTest = FileBuiltinsTest;
using TextFileTest = FileBuiltinsTest;

// Mode 0 reads, 1 writes a new file and 2 reads and writes an existing one. The result is the
// handle, or -1 when the open fails.
double Open(const char* name, double mode) { return Call(F_file_bin_open, {Str(name), Num(mode)}).Real(); }
void WriteByte(double h, double b) { Call(F_file_bin_write_byte, {Num(h), Num(b)}); }
double ReadByte(double h) { return Call(F_file_bin_read_byte, {Num(h)}).Real(); }
double Position(double h) { return Call(F_file_bin_position, {Num(h)}).Real(); }
double Size(double h) { return Call(F_file_bin_size, {Num(h)}).Real(); }
void Seek(double h, double p) { Call(F_file_bin_seek, {Num(h), Num(p)}); }
void CloseBin(double h) { Call(F_file_bin_close, {Num(h)}); }

// The routine is a parameter because opening for reading, writing, appending and from a string all
// take one text and return a handle.
double OpenText(TRoutine open, const char* name) { return Call(open, {Str(name)}).Real(); }
std::string ReadString(double h) { return Call(F_file_text_read_string, {Num(h)}).Text(); }
std::string ReadLine(double h) { return Call(F_file_text_readln, {Num(h)}).Text(); }
double ReadReal(double h) { return Call(F_file_text_read_real, {Num(h)}).Real(); }
double Eof(double h) { return Call(F_file_text_eof, {Num(h)}).Real(); }
double Eoln(double h) { return Call(F_file_text_eoln, {Num(h)}).Real(); }
void CloseText(double h) { Call(F_file_text_close, {Num(h)}); }

TEST_F(BinaryFileTest, WritesAtClosePositionsAndSizesAndReadsBack)
{
    const double h = Open("dir/data.bin", 1);
    ASSERT_EQ(h, 1);
    WriteByte(h, 65);
    // 0x142 & 0xFF is 0x42, the letter B.
    WriteByte(h, 0x142); // low 8 bits
    EXPECT_EQ(Position(h), 2);
    Seek(h, 5); // past the end: the gap fills with zeros
    WriteByte(h, 7);
    Seek(h, 1);
    // Bytes 0 and 1 were written, 2 to 4 are the gap and 5 holds the 7, which makes six.
    EXPECT_EQ(Size(h), 6);
    EXPECT_EQ(Position(h), 1) << "size leaves the position";
    EXPECT_FALSE(std::filesystem::exists(save + "dir/data.bin")) << "nothing reaches the disk before the close";
    CloseBin(h);
    // The length is given because the text contains zero bytes, at which a plain literal would
    // end.
    EXPECT_EQ(ReadText(save + "dir/data.bin"), std::string("A\x42\0\0\0\x07", 6));

    const double r = Open("dir/data.bin", 0);
    EXPECT_EQ(ReadByte(r), 65);
    EXPECT_EQ(ReadByte(r), 0x42);
    WriteByte(r, 9); // ignored in read mode, and no error
    // Offset 6 is the end of the file, so seeking there is accepted and the read after it fails.
    Seek(r, 6);
    EXPECT_EQ(CallError(F_file_bin_read_byte, {Num(r)}), "Error reading byte.");
    // With errors suppressed the built-in returns its fallback instead of throwing. Both flags are
    // shared state, so they are put back by hand before the test goes on.
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(ReadByte(r), 0) << "the result when errors are suppressed";
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    CloseBin(r);
    EXPECT_EQ(ReadText(save + "dir/data.bin"), std::string("A\x42\0\0\0\x07", 6)) << "read mode never writes";
}

TEST_F(BinaryFileTest, ReadWriteModeRewriteAndWriteOnlyReads)
{
    WriteText(save + "f.bin", "abc");
    const double h = Open("f.bin", 2);
    EXPECT_EQ(ReadByte(h), 'a');
    // Reading and writing share one position: after reading a, the X lands on offset 1 and
    // replaces b.
    WriteByte(h, 'X');
    CloseBin(h);
    EXPECT_EQ(ReadText(save + "f.bin"), "aXc");

    const double w = Open("f.bin", 2);
    // Rewrite empties the file and takes away read access, although mode 2 had granted it.
    Call(F_file_bin_rewrite, {Num(w)});
    EXPECT_EQ(Size(w), 0);
    WriteByte(w, 'z');
    EXPECT_EQ(CallError(F_file_bin_read_byte, {Num(w)}), "Error reading byte.") << "rewrite leaves the file write-only";
    CloseBin(w);
    EXPECT_EQ(ReadText(save + "f.bin"), "z");
}

TEST_F(BinaryFileTest, ShippedFileIsReadFromTheGameFolderAndWrittenToTheSaveArea)
{
    WriteText(game + "level.bin", "G");
    const double h = Open("level.bin", 2);
    // The whole shipped file is loaded, and reading G moves the position to 1, so S is added
    // behind it. The close then writes both bytes to the save area and leaves the shipped file
    // alone.
    EXPECT_EQ(ReadByte(h), 'G');
    WriteByte(h, 'S');
    CloseBin(h);
    EXPECT_EQ(ReadText(game + "level.bin"), "G");
    EXPECT_EQ(ReadText(save + "level.bin"), "GS");
    // The save-area copy now shadows the shipped one.
    const double r = Open("level.bin", 0);
    EXPECT_EQ(Size(r), 2);
    CloseBin(r);
}

TEST_F(BinaryFileTest, FailedOpensLogAndKeepTheSlotFree)
{
    EXPECT_EQ(Open("missing.bin", 0), -1);
    // Console() hands over the output gathered since its last call, which is why an exact match
    // works here.
    EXPECT_EQ(Console(), "Error opening binary file missing.bin\n");
    // An absolute path and one that climbs out of the folder are refused even for writing. The
    // check on root below covers the place where the second would have landed.
    for (const char* refused : {"/etc/hostname", "../outside.bin"}) {
        EXPECT_EQ(Open(refused, 1), -1) << refused;
        EXPECT_NE(Console().find("Error opening binary file " + std::string(refused) + "\n"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/outside.bin"));
    EXPECT_EQ(Open("new.bin", 1), 1) << "failed opens used no slot";
}

TEST_F(BinaryFileTest, ThirtyOneFilesOpenAtOnceInEachTable)
{
    // Handles run from 1 to 31 in each table. The same names are open in both tables at once, so
    // neither the handles nor the files get in each other's way.
    for (int i = 1; i <= 31; ++i) {
        const std::string name = "f" + std::to_string(i);
        ASSERT_EQ(Open(name.c_str(), 1), i);
        ASSERT_EQ(OpenText(F_file_text_open_write, name.c_str()), i) << "text handles count on their own";
    }
    EXPECT_EQ(CallError(F_file_bin_open, {Str("x"), Num(1)}), "Cannot open another file (maximum exceeded).");
    EXPECT_EQ(CallError(F_file_text_open_write, {Str("x")}), "Cannot open another file (maximum exceeded).");
    // Text opened from a string takes a slot in the text table too, so it meets the same limit.
    EXPECT_EQ(CallError(F_file_text_open_from_string, {Str("x")}), "Cannot open another file (maximum exceeded).");
    RuntimeErrorsSuppressed = true;
    EXPECT_EQ(Open("x", 1), -1);
    RuntimeErrorsSuppressed = false;
    RuntimeErrorRaised = false;
    // Handle 7 is freed from the middle of a full table, so the next open has just that slot to
    // take.
    CloseBin(7);
    EXPECT_EQ(Open("x", 1), 7) << "the lowest free handle";
}

TEST_F(BinaryFileTest, BadHandlesRaiseEachBuiltinsError)
{
    // One file stays open as handle 1, so that 2 is a handle in range with no file behind it. The
    // others lie below the range, just above it, or beyond what a 32-bit integer can hold.
    ASSERT_EQ(Open("open.bin", 1), 1);
    struct Case {
        TRoutine f;
        // Non-zero for built-ins that take a second argument, which is then passed as 0.
        int extra;
        const char* error;
    };
    const Case cases[] = {
        {F_file_bin_rewrite, 0, "Trying to rewrite unopened file."},
        {F_file_bin_close, 0, "Trying to close unopened file."},
        {F_file_bin_position, 0, "File is not opened."},
        {F_file_bin_size, 0, "File is not opened."},
        {F_file_bin_seek, 1, "File is not opened."},
        {F_file_bin_read_byte, 0, "File is not opened."},
        {F_file_bin_write_byte, 1, "File is not opened."},
    };
    for (const Case& c : cases) {
        for (double handle : {-1.0, 0.0, 2.0, 32.0, 1e12}) {
            const std::string error =
                c.extra ? CallError(c.f, {Num(handle), Num(0)}) : CallError(c.f, {Num(handle)});
            EXPECT_EQ(error, c.error) << handle;
        }
    }
}

TEST_F(BinaryFileTest, ShutdownWritesFilesStillOpen)
{
    const double h = Open("kept.bin", 1);
    WriteByte(h, 'k');
    const double r = OpenText(F_file_text_open_write, "text.txt");
    Call(F_file_text_write_string, {Num(r), Str("lost")});
    // Shutdown closes binary files as file_bin_close does, writing their contents and freeing the
    // handles. Text still held in an open text file is dropped.
    CloseAllBinaryFiles();
    EXPECT_EQ(ReadText(save + "kept.bin"), "k");
    EXPECT_FALSE(std::filesystem::exists(save + "text.txt")) << "text files are not written at shutdown";
    EXPECT_EQ(CallError(F_file_bin_size, {Num(h)}), "File is not opened.");
}

TEST_F(TextFileTest, LinesFieldsAndLineEnds)
{
    // The literal is split because \xBF followed directly by a would be read as one longer hex
    // escape. The three bytes are a UTF-8 byte order mark, which the first read must skip.
    WriteText(game + "lines.txt", "\xEF\xBB\xBF" "a\r\nb");
    const double h = OpenText(F_file_text_open_read, "lines.txt");
    ASSERT_EQ(h, 1);
    // read_string stops in front of the line end and leaves it in place. readln then takes the
    // rest of the line and returns it with its line end, here just \r\n.
    EXPECT_EQ(ReadString(h), "a");
    EXPECT_EQ(Eoln(h), 1);
    EXPECT_EQ(ReadLine(h), "\r\n");
    EXPECT_EQ(Eof(h), 0);
    EXPECT_EQ(ReadString(h), "b");
    EXPECT_EQ(Eof(h), 1);
    EXPECT_EQ(ReadString(h), "");
    EXPECT_EQ(ReadLine(h), "");
    EXPECT_EQ(Eoln(h), 1);
    CloseText(h);

    const double s = OpenText(F_file_text_open_from_string, "x\xFFy\nnext");
    EXPECT_EQ(ReadString(s), "xy") << "bytes 0xFF are dropped";
    EXPECT_EQ(ReadLine(s), "\n");
    // The last line has no line end, so readln returns it bare and reaches the end of the text.
    EXPECT_EQ(ReadLine(s), "next");
    EXPECT_EQ(Eof(s), 1);
}

TEST_F(TextFileTest, ReadRealSkipsWhiteSpaceAndStopsAfterTheNumber)
{
    struct Case {
        const char* text;
        double value;
        const char* rest; // what read_string gives afterwards
    };
    // Line ends count as white space to skip. An exponent mark without digits stays unread, so
    // 1.5e gives 1.5 and leaves e, and a second decimal point ends the number. Text that is no
    // number gives 0 and is not consumed.
    const Case cases[] = {
        {"  12.5,3", 12.5, ",3"},
        {"abc", 0, "abc"},
        {"\r\n\t-4e2 x", -400, " x"},
        {"7", 7, ""},
        {"  ", 0, ""},
        {"1.5e", 1.5, "e"},
        {".5.5", 0.5, ".5"},
    };
    for (const Case& c : cases) {
        const double h = OpenText(F_file_text_open_from_string, c.text);
        EXPECT_EQ(ReadReal(h), c.value) << c.text;
        EXPECT_EQ(ReadString(h), c.rest) << c.text;
        CloseText(h);
    }
}

TEST_F(TextFileTest, WritingTurnsLineFeedsIntoCrLfAndAppendContinuesAShippedFile)
{
    const double h = OpenText(F_file_text_open_write, "out/w.txt");
    Call(F_file_text_write_string, {Num(h), Str("x\ny")});
    Call(F_file_text_write_real, {Num(h), Num(0.1)});
    Call(F_file_text_write_real, {Num(h), Num(1234567)});
    Call(F_file_text_writeln, {Num(h)});
    CloseText(h);
    // write_real puts a space after the number and none before it, so 0.1 joins the y. Six
    // significant digits turn 1234567 into 1.23457e+06.
    EXPECT_EQ(ReadText(save + "out/w.txt"), "x\r\ny0.1 1.23457e+06 \r\n");

    WriteText(game + "log.txt", "old\r\n");
    // The shipped text is carried over into the save-area file, and the new text follows it
    // without a separator.
    const double a = OpenText(F_file_text_open_append, "log.txt");
    Call(F_file_text_write_string, {Num(a), Str("new")});
    CloseText(a);
    EXPECT_EQ(ReadText(save + "log.txt"), "old\r\nnew");
    EXPECT_EQ(ReadText(game + "log.txt"), "old\r\n");
}

TEST_F(TextFileTest, SaveAreaShadowsTheGameFolder)
{
    WriteText(game + "same.txt", "game");
    WriteText(save + "same.txt", "save");
    const double h = OpenText(F_file_text_open_read, "same.txt");
    EXPECT_EQ(ReadString(h), "save");
}

TEST_F(TextFileTest, FailedOpensAndWrongStates)
{
    EXPECT_EQ(OpenText(F_file_text_open_read, "none.txt"), -1);
    EXPECT_EQ(Console(), "ERROR!!! :: Failed to open file: none.txt\n");
    EXPECT_EQ(OpenText(F_file_text_open_write, "/etc/zk_refused.txt"), -1);
    EXPECT_NE(Console().find("ERROR!!! :: Failed to open file: "), std::string::npos);
    EXPECT_EQ(OpenText(F_file_text_open_append, "../zk_refused.txt"), -1);
    EXPECT_FALSE(std::filesystem::exists(root + "/zk_refused.txt"));
    // Drops the messages of the refused opens above, so that the exact comparison below sees one
    // message.
    Console();
    EXPECT_EQ(Call(F_file_text_open_from_string, {Num(5)}).Real(), -1);
    EXPECT_EQ(Console(), "ERROR!!! :: wrong type for filename\n");

    // A file opened from a string is read-only and one opened for writing is write-only. Each
    // serves as the wrong kind for the other group of built-ins, which raise the same error for a
    // handle out of range.
    const double r = OpenText(F_file_text_open_from_string, "text");
    const double w = OpenText(F_file_text_open_write, "w.txt");
    ASSERT_EQ(r, 1);
    ASSERT_EQ(w, 2);
    for (TRoutine read : {F_file_text_read_string, F_file_text_read_real, F_file_text_readln, F_file_text_eof,
                          F_file_text_eoln}) {
        EXPECT_EQ(CallError(read, {Num(w)}), "File is not opened for reading.");
        EXPECT_EQ(CallError(read, {Num(40)}), "File is not opened for reading.");
    }
    EXPECT_EQ(CallError(F_file_text_write_string, {Num(r), Str("x")}), "File not opened for writing.");
    EXPECT_EQ(CallError(F_file_text_write_real, {Num(r), Num(1)}), "File not opened for writing.");
    EXPECT_EQ(CallError(F_file_text_writeln, {Num(0)}), "File not opened for writing.");

    // Closing is stricter for binary files, where an unused handle in range raises an error as
    // well.
    for (double bad : {0.0, 32.0, -3.0})
        EXPECT_EQ(CallError(F_file_text_close, {Num(bad)}), "Trying to close text file that has not been opened.");
    EXPECT_EQ(CallError(F_file_text_close, {Num(9)}), "") << "a closed handle in range closes silently";
}

} // namespace
