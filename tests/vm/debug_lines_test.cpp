// Source lines from line tables and source texts, "#line" directives, and the
// script call stack as text, as the debug_get_callstack array and as the
// crash handler writes it.
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/memory_manager.h"
#include "debug_test_util.h"
#include "exception_program.h"
#include "value/ref_array.h"
#include "vm/code.h"
#include "vm/debug_lines.h"

namespace {

struct LineCase {
  const char* source;
  uint32_t position;
  int32_t line;
  const char* text;
  const char* file;
};

TEST(DebugLines, LinesTextsAndDirectives) {
  const LineCase cases[] = {
      {"first\nsecond\nthird", 0, 1, "first", nullptr},
      {"first\nsecond\nthird", 8, 2, "second", nullptr},
      {"first\nsecond\nthird", 17, 3, "third", nullptr},
      {"a\r\nb\r\nc", 3, 2, "b\r", nullptr},        // lines end at "\n" only
      {"\xC3\xA9t\xC3\xA9\nl\xC3\xA0", 4, 2, "l\xC3\xA0", nullptr},  // positions count code points
      {"x\n#line main.txt 10\ny\nz", 20, 11, "y", "main.txt"},
      {"x\n#line main.txt 10\ny\nz", 22, 12, "z", "main.txt"},
      {"x\n#line main.txt 10\ny\nz", 0, 1, "x", nullptr},
  };
  for (const LineCase& c : cases) {
    LineEntry entry{0, c.position};
    char* file = nullptr;
    EXPECT_EQ(LookupSourceLine(&entry, c.source, &file), c.line) << c.source << " @" << c.position;
    EXPECT_STREQ(GetSourceLineText(&entry, c.source), c.text) << c.source << " @" << c.position;
    if (c.file) {
      ASSERT_NE(file, nullptr);
      EXPECT_STREQ(file, c.file);
    } else {
      EXPECT_EQ(file, nullptr);
    }
    MemoryManager::Free(file);
  }
  EXPECT_EQ(LookupSourceLine(nullptr, "abc", nullptr), -1);
  EXPECT_STREQ(GetSourceLineText(nullptr, "abc"), "<unknown source line>");

  std::string longLine(400, 'q');
  LineEntry entry{0, 0};
  EXPECT_EQ(std::string(GetSourceLineText(&entry, longLine.c_str())).size(), 255u);
}

// Line indexes are kept by the address of their text: a text freed and
// another of the same length put at that address read their own lines once
// the owner has said the texts went.
TEST(DebugLines, ATextAtAReusedAddressGetsItsOwnLinesOnceTheSourcesAreForgotten) {
  char source[] = "a\nb\nc";
  LineEntry entry{0, 4};
  EXPECT_EQ(LookupSourceLine(&entry, source, nullptr), 3);
  std::memcpy(source, "abc\nd", sizeof source);
  DebugLines_ForgetSources();
  EXPECT_EQ(LookupSourceLine(&entry, source, nullptr), 2);
  EXPECT_STREQ(GetSourceLineText(&entry, source), "d");
}

TEST(DebugLines, LineEntryIsTheLastPairAtOrBelowThePc) {
  std::vector<uint32_t> words = {8, 10, 20, 30};
  VMBuffer table;
  table.m_size = int32_t(words.size() * 4);
  table.m_pBuffer = reinterpret_cast<uint8_t*>(words.data());
  LineEntry e{};
  EXPECT_FALSE(FindLineEntry(&table, 4, &e)) << "a pc before the first pair has no entry";
  ASSERT_TRUE(FindLineEntry(&table, 12, &e));
  EXPECT_EQ(e.position, 10u);
  ASSERT_TRUE(FindLineEntry(&table, 200, &e));
  EXPECT_EQ(e.position, 30u);
  table.m_pBuffer = nullptr;
}

std::string g_CapturedText;
std::vector<std::string> g_CapturedShort;
std::vector<std::string> g_CapturedFull;
std::string g_CapturedNames;

// What the crash handler's call stack writer puts on a descriptor.
std::string WrittenCallstackNames() {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  WriteCallstackNames(fds[1]);
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, size_t(n));
  close(fds[0]);
  return out;
}

std::vector<std::string> ArrayTexts(const RValue& v) {
  std::vector<std::string> out;
  if (KindOf(v) != VALUE_ARRAY) return out;
  for (int32_t i = 0; i < v.pRefArray->length; ++i) out.push_back(TextOf(v.pRefArray->items[i]));
  return out;
}

void CaptureStack(RValue& result, CInstance*, CInstance*, int, RValue*) {
  char* text = GetCallstackText();
  g_CapturedText = text;
  MemoryManager::Free(text);
  RValue one;
  InitReal(one, 1);
  RValue r;
  InitUndefined(r);
  F_debug_get_callstack(r, nullptr, nullptr, 1, &one);
  g_CapturedShort = ArrayTexts(r);
  FreeRValue(&r);
  InitUndefined(r);
  F_debug_get_callstack(r, nullptr, nullptr, 0, nullptr);
  g_CapturedFull = ArrayTexts(r);
  FreeRValue(&r);
  g_CapturedNames = WrittenCallstackNames();
  InitReal(result, 0);
}

TEST(DebugLines, CallstackOfRunningScripts) {
  EnsureExceptionEnvironment();
  int32_t id = -1;
  if (!FindFunctionIndex("test_capture_stack", &id)) AddBuiltinFunction("test_capture_stack", CaptureStack, 0);

  char* outside = GetCallstackText();
  EXPECT_STREQ(outside, "allocated_outside_vm:-1");
  MemoryManager::Free(outside);

  TestProgram p;
  p.Add("inner", "call.i test_capture_stack 0\nret.v\n");
  p.Add("main", "push.d 1\nconv.d.v\ncall.i inner 0\npopz.v\npush.d 0\nconv.d.v\nret.v\n");
  p.Link();
  // main: "push.d" at pc 0 on line 1, "conv" and the call (pc 12..20) on line 2, the rest on line 3.
  std::vector<uint32_t> lines = {0, 0, 12, 6, 24, 13};
  AttachLines(p.Code("main"), "first\nsecond\nthird", lines);
  RunScript(p, "main");

  EXPECT_EQ(g_CapturedText, "inner:-1\nmain:3\n") << "the caller shows the line of its return position";
  EXPECT_EQ(g_CapturedShort, (std::vector<std::string>{"inner", "0"}));
  EXPECT_EQ(g_CapturedFull, (std::vector<std::string>{"inner", "main:3", "0"}));
  EXPECT_EQ(g_CapturedNames, "inner\nmain\nFailing function is\ninner\n");
  EXPECT_EQ(WrittenCallstackNames(), "") << "nothing runs outside the interpreter";
}

}  // namespace
