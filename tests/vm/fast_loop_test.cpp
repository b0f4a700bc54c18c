// The fast run loop against the handlers: every program runs once in the
// fast loop (which takes the common cases itself) and once in the debugger
// loop (which dispatches every word to its handler), and both must end with
// the same result and the same error text.
#include <cmath>
#include <string>
#include <vector>

#include "exception_program.h"
#include "value/ref_array.h"
#include "vm/vm_branch.h"
#include "vm/vm_exec.h"
#include "vm_test_util.h"

namespace {

struct Outcome {
  std::string error;
  uint32_t kind = VALUE_UNSET;
  double number = 0;
  std::string text;
};

Outcome RunWith(TestProgram& p, const std::string& name, bool handlersOnly, ScriptObject* self) {
  g_DebuggerAttached = handlersOnly;
  RValue r;
  InitUnset(r);
  Outcome o;
  o.error = p.Run(name, &r, self);
  g_DebuggerAttached = false;
  o.kind = KindOf(r);
  if (o.kind == VALUE_STRING) o.text = GetStringOrEmpty(&r);
  else o.number = r.val;
  FreeRValue(&r);
  return o;
}

// Runs `name` both ways and expects equal outcomes; returns the fast one.
Outcome RunBoth(TestProgram& p, const std::string& name, ScriptObject* self = nullptr) {
  Outcome handlers = RunWith(p, name, true, self);
  Outcome fast = RunWith(p, name, false, self);
  EXPECT_EQ(fast.error, handlers.error) << name;
  EXPECT_EQ(fast.kind, handlers.kind) << name;
  EXPECT_EQ(fast.text, handlers.text) << name;
  if (!(std::isnan(fast.number) && std::isnan(handlers.number))) {
    EXPECT_EQ(fast.number, handlers.number) << name;
  }
  return fast;
}

// Pushes a value of a kind as a variable: d number, l int64, s string, b bool.
std::string PushVar(char kind, const std::string& v) {
  switch (kind) {
    case 'd': return "push.d " + v + "\nconv.d.v\n";
    case 'l': return "push.l " + v + "\nconv.l.v\n";
    case 'b': return "push.b " + v + "\nconv.b.v\n";
    default: return "push.s \"" + v + "\"\nconv.s.v\n";
  }
}

TEST(FastLoop, ArithmeticAgreesWithTheHandlers) {
  struct Case {
    const char* op;
    char lk;
    const char* l;
    char rk;
    const char* r;
  };
  const Case cases[] = {
      {"add", 'd', "7.5", 'd', "2"}, {"sub", 'd', "7.5", 'd', "2"}, {"mul", 'd', "7.5", 'd', "2"},
      {"div", 'd', "7.5", 'd', "2"}, {"div", 'd', "1", 'd', "0"},   {"add", 'l', "5", 'd', "2"},
      {"add", 'd', "5", 'l', "2"},   {"sub", 'l', "5", 'l', "9"},   {"add", 's', "ab", 's', "cd"},
      {"mul", 'd', "3", 's', "ab"},  {"sub", 's', "ab", 'd', "1"},  {"add", 'b', "1", 'd', "2"},
  };
  TestProgram p;
  std::vector<std::string> names;
  for (const Case& c : cases) {
    std::string name = std::string(c.op) + c.lk + c.rk + std::to_string(names.size());
    // Both operands as variables, then each layout with a plain double.
    p.Add(name + "vv", PushVar(c.lk, c.l) + PushVar(c.rk, c.r) + c.op + ".v.v\nret.v\n");
    if (c.rk == 'd') p.Add(name + "dv", PushVar(c.lk, c.l) + "push.d " + c.r + "\n" + c.op + ".d.v\nret.v\n");
    if (c.lk == 'd') p.Add(name + "vd", "push.d " + std::string(c.l) + "\n" + PushVar(c.rk, c.r) + c.op + ".v.d\nret.v\n");
    if (c.lk == 'd' && c.rk == 'd')
      p.Add(name + "dd", "push.d " + std::string(c.l) + "\npush.d " + c.r + "\n" + c.op + ".d.d\nconv.d.v\nret.v\n");
    names.push_back(name);
  }
  p.Link();
  for (const std::string& name : names)
    for (const char* layout : {"vv", "dv", "vd", "dd"})
      if (p.Code(name + layout)) RunBoth(p, name + layout);
  EXPECT_EQ(RunBoth(p, names[0] + "vv").number, 9.5);
  EXPECT_EQ(RunBoth(p, names[8] + "vv").text, "abcd");
}

TEST(FastLoop, ComparisonsAgreeWithTheHandlers) {
  const char* kinds[] = {"lt", "le", "eq", "ne", "ge", "gt"};
  const char* pairs[][2] = {{"1", "2"}, {"2", "1"}, {"1", "1"}, {"1", "1.000001"}, {"-0", "0"}};
  TestProgram p;
  std::vector<std::string> names;
  for (const char* k : kinds) {
    for (size_t i = 0; i < std::size(pairs); ++i) {
      const auto& pair = pairs[i];
      std::string name = std::string(k) + std::to_string(i);
      std::string body = PushVar('d', pair[0]) + PushVar('d', pair[1]) + "set.v.v " + k + "\nconv.b.v\nret.v\n";
      p.Add(name, body);
      p.Add(name + "dd", "push.d " + std::string(pair[0]) + "\npush.d " + pair[1] + "\nset.d.d " + k +
                             "\nconv.b.v\nret.v\n");
      names.push_back(name);
    }
    // NaN on either side, made as 0/0.
    std::string name = std::string(k) + "nan";
    p.Add(name, "push.d 0\npush.d 0\ndiv.d.d\npush.d 1\nset.d.d " + std::string(k) + "\nconv.b.v\nret.v\n");
    names.push_back(name);
    p.Add(std::string(k) + "str", PushVar('s', "10") + "push.d 9\nset.d.v " + k + "\nconv.b.v\nret.v\n");
    names.push_back(std::string(k) + "str");
  }
  p.Link();
  for (const std::string& name : names) {
    RunBoth(p, name);
    if (p.Code(name + "dd")) RunBoth(p, name + "dd");
  }
  EXPECT_EQ(RunBoth(p, "lt0").number, 1.0);
  EXPECT_EQ(RunBoth(p, "eq3").number, 1.0) << "equal within the compare epsilon";
}

TEST(FastLoop, ConversionsAgreeWithTheHandlers) {
  TestProgram p;
  p.Add("real", PushVar('d', "-3.7") + "conv.v.i\nconv.i.v\nret.v\n");
  p.Add("huge", PushVar('d', "1e300") + "conv.v.i\nconv.i.v\nret.v\n");
  p.Add("bool", PushVar('b', "1") + "conv.v.i\nconv.i.v\nret.v\n");
  p.Add("int64", PushVar('l', "12") + "conv.v.i\nconv.i.v\nret.v\n");
  p.Add("text", PushVar('s', "12") + "conv.v.i\nconv.i.v\nret.v\n");
  p.Add("undefined", "push.v local.nothing\nconv.v.i\nconv.i.v\nret.v\n");
  p.Link();
  EXPECT_EQ(RunBoth(p, "real").number, -3.0);
  EXPECT_EQ(RunBoth(p, "huge").number, double(INT32_MIN));
  EXPECT_EQ(RunBoth(p, "bool").number, 1.0);
  EXPECT_EQ(RunBoth(p, "int64").number, 12.0);
  RunBoth(p, "text");
  EXPECT_NE(RunBoth(p, "undefined").error, "");
}

TEST(FastLoop, LocalsAgreeWithTheHandlers) {
  TestProgram p;
  p.Add("strings", R"(
    push.s "ab"
    conv.s.v
    pop.v.v local.s
    push.l.v s
    push.v local.s
    add.v.v
    pop.v.v local.s
    push.l.v s
    ret.v
  )");
  p.Add("arrayLocal", R"(
    push.d 5
    conv.d.v
    push.i 0
    pop.v.v local.a[]
    push.v local.a
    pop.v.v local.b
    push.i 0
    push.v local.b[]
    ret.v
  )");
  p.Add("unsetLocal", "push.l.v never\nret.v\n");
  p.Add("unsetPlain", "push.v local.never\nret.v\n");
  // Each call has its own Locals object: the cached slots of the caller
  // must not serve the callee or survive the return.
  p.Add("sum", R"(
    push.v argument.arg0
    pop.v.v local.x
    push.v argument.arg0
    push.d 0
    set.d.v gt
    bf done
    push.v argument.arg0
    push.d 1
    sub.d.v
    call.i sum 1
    push.l.v x
    add.v.v
    pop.v.v local.x
done:
    push.l.v x
    ret.v
  )", 1);
  p.Add("callSum", "push.d 10\nconv.d.v\ncall.i sum 1\nret.v\n");
  p.Link();
  EXPECT_EQ(RunBoth(p, "strings").text, "abab");
  EXPECT_EQ(RunBoth(p, "arrayLocal").number, 5.0);
  EXPECT_NE(RunBoth(p, "unsetLocal").error, "");
  EXPECT_NE(RunBoth(p, "unsetPlain").error, "");
  EXPECT_EQ(RunBoth(p, "callSum").number, 55.0);
}

TEST(FastLoop, StructMembersAndArgumentsAgreeWithTheHandlers) {
  TestProgram p;
  p.Add("members", R"(
    push.d 2
    conv.d.v
    pop.v.v self.x
    push.v self.x
    push.d 3
    add.d.v
    pop.v.v self.x
    push.s "t"
    conv.s.v
    push.s "u"
    conv.s.v
    add.v.v
    pop.v.v self.name
    push.v self.name
    pop.v.v self.copy
    push.v self.x
    ret.v
  )");
  p.Add("missing", "push.v self.nothing\nret.v\n");
  p.Add("second", "push.v argument.arg1\nret.v\n", 2);
  p.Add("callSecond", PushVar('s', "b") + PushVar('d', "1") + "call.i second 2\nret.v\n");
  p.Link();
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  EXPECT_EQ(RunBoth(p, "members", self).number, 5.0);
  RValue* name = self->FindOwnProperty(p.VarId("name"));
  RValue* copy = self->FindOwnProperty(p.VarId("copy"));
  ASSERT_TRUE(name && copy);
  EXPECT_EQ(name->pRefString, copy->pRefString);
  EXPECT_EQ(name->pRefString->refCount.load(), 2) << "a copied string is counted once per holder";
  EXPECT_NE(RunBoth(p, "missing", self).error, "");
  EXPECT_EQ(RunBoth(p, "callSecond").text, "b");
  EXPECT_EQ(RunBoth(p, "members", nullptr).error, RunWith(p, "members", true, nullptr).error);
}

// A call whose arguments lie on a 4-byte item is given them moved down to
// an 8-byte boundary: every argument arrives whole and in its place, texts
// among them, and the item under them is there after the call.
TEST(FastLoop, ArgumentsOverAnOddItemArriveWhole) {
  TestProgram p;
  p.Add("digits", R"(
    push.v argument.arg0
    push.d 100
    mul.d.v
    push.v argument.arg1
    push.d 10
    mul.d.v
    add.v.v
    push.v argument.arg2
    add.v.v
    ret.v
  )", 3);
  p.Add("join", "push.v argument.arg0\npush.v argument.arg1\nadd.v.v\npush.v argument.arg2\nadd.v.v\nret.v\n", 3);
  p.Add("callDigits", "push.i.e 7\n" + PushVar('d', "3") + PushVar('d', "2") + PushVar('d', "1") +
                          "call.i digits 3\nadd.v.i\nret.v\n");
  p.Add("callJoin", "push.i.e 7\n" + PushVar('s', "z") + PushVar('s', "y") + PushVar('s', "x") +
                        "call.i join 3\npop.v.v local.r\npopz.i\npush.l.v r\nret.v\n");
  p.Link();
  EXPECT_EQ(RunBoth(p, "callDigits").number, 130.0);
  EXPECT_EQ(RunBoth(p, "callJoin").text, "xyz");
}

TEST(FastLoop, BranchesToTheBlockEndEndTheCode) {
  TestProgram p;
  p.Add("main", R"(
    push.d 5
    conv.d.v
    push.d 1
    push.d 2
    set.d.d lt
    bt done
    popz.v
    push.d 6
    conv.d.v
done:
  )");
  p.Link();
  EXPECT_EQ(RunBoth(p, "main").number, 5.0);
}

// Runs of instructions done as one: every run once with plain numbers and
// once with a value of another kind in each place, which must leave the run
// to the instructions one by one.
TEST(FastLoop, RunsAgreeWithTheHandlers) {
  TestProgram p;
  const char* values[] = {"d", "l", "s"};
  for (const char* k : values) {
    std::string v = PushVar(k[0], k[0] == 's' ? "3" : "3");
    std::string name = k;
    p.Add("lk" + name, v + "pop.v.v local.x\npush.l.v x\npush.d 2\nsub.d.v\npop.v.v local.y\npush.l.v y\nret.v\n");
    p.Add("ll" + name, v + "pop.v.v local.x\npush.d 4\nconv.d.v\npop.v.v local.y\n"
                       "push.v local.y\npush.l.v x\nmul.v.v\npop.v.v local.y\npush.l.v y\nret.v\n");
    p.Add("lr" + name, v + "pop.v.v local.x\npush.d 4\nconv.d.v\npop.v.v local.y\n"
                       "push.l.v y\npush.l.v x\ndiv.v.v\npop.v.v local.y\npush.l.v y\nret.v\n");
    p.Add("sk" + name, v + "pop.v.v self.m\npush.v self.m\npush.d 1.5\nadd.d.v\npop.v.v self.m\npush.v self.m\nret.v\n");
    p.Add("lb" + name, v + "pop.v.v local.x\npush.l.v x\npush.d 3\nset.d.v ge\nbf no\npush.d 1\nconv.d.v\nret.v\n"
                       "no:\npush.d 0\nconv.d.v\nret.v\n");
    p.Add("ak" + name, "push.v argument.arg0\npush.d 1\nsub.d.v\nret.v\n", 1);
    p.Add("ab" + name, "push.v argument.arg0\npush.d 3\nset.d.v eq\nbt yes\npush.d 0\nconv.d.v\nret.v\n"
                       "yes:\npush.d 1\nconv.d.v\nret.v\n", 1);
    p.Add("callAk" + name, v + "call.i ak" + name + " 1\nret.v\n");
    p.Add("callAb" + name, v + "call.i ab" + name + " 1\nret.v\n");
  }
  // The stored member is new: the general store creates it.
  p.Add("skNew", "push.d 1\nconv.d.v\npop.v.v self.m\npush.v self.m\npush.d 1\nadd.d.v\npop.v.v self.fresh\n"
                 "push.v self.fresh\nret.v\n");
  // NaN in a local compares by the handler.
  p.Add("lbNan", "push.d 0\npush.d 0\ndiv.d.d\nconv.d.v\npop.v.v local.x\npush.l.v x\npush.d 3\nset.d.v ne\n"
                 "bt yes\npush.d 0\nconv.d.v\nret.v\nyes:\npush.d 1\nconv.d.v\nret.v\n");
  p.Link();
  for (const char* k : values) {
    ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
    for (const char* run : {"lk", "ll", "lr", "sk", "lb", "callAk", "callAb"}) RunBoth(p, run + std::string(k), self);
  }
  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  EXPECT_EQ(RunBoth(p, "lkd").number, 1.0);
  EXPECT_EQ(RunBoth(p, "lld").number, 12.0);
  EXPECT_EQ(RunBoth(p, "skd", self).number, 4.5);
  EXPECT_EQ(RunBoth(p, "lbd").number, 1.0);
  EXPECT_EQ(RunBoth(p, "callAkd").number, 2.0);
  EXPECT_EQ(RunBoth(p, "callAbd").number, 1.0);
  EXPECT_EQ(RunBoth(p, "skNew", self).number, 2.0);
  EXPECT_EQ(RunBoth(p, "lbNan").number, 0.0) << "NaN is unequal to nothing by the compare difference";
}

TEST(FastLoop, ArrayElementsAgreeWithTheHandlers) {
  TestProgram p;
  // a[i] = i * 2 for i in 0..9, then the sum of a[0..9].
  p.Add("fill", R"(
    push.d 0
    conv.d.v
    pop.v.v local.i
fill:
    push.l.v i
    push.d 2
    mul.d.v
    push.l.v i
    conv.v.i
    pop.v.v local.a[]
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d 10
    set.d.v lt
    bt fill
    push.d 0
    conv.d.v
    pop.v.v local.s
    push.d 0
    conv.d.v
    pop.v.v local.i
sum:
    push.l.v s
    push.l.v i
    conv.v.i
    push.v local.a[]
    add.v.v
    pop.v.v local.s
    push.l.v i
    push.d 1
    add.d.v
    pop.v.v local.i
    push.l.v i
    push.d 10
    set.d.v lt
    bt sum
    push.l.v s
    ret.v
  )");
  // a[i] = v with v and i locals: v a number, a text and an int64; i a
  // number and a text.
  for (const char* v : {"d", "s", "l"}) {
    for (const char* i : {"d", "s"}) {
      p.Add(std::string("store") + v + i, PushVar(v[0], "4") + "pop.v.v local.v\n" + PushVar(i[0], "2") +
                                              "pop.v.v local.i\npush.d 0\nconv.d.v\npush.i 0\npop.v.v local.a[]\n"
                                              "push.l.v v\npush.l.v i\nconv.v.i\npop.v.v local.a[]\n"
                                              "push.l.v i\nconv.v.i\npush.v local.a[]\nret.v\n");
    }
  }
  p.Add("gap", "push.d 1\nconv.d.v\npush.i 0\npop.v.v local.a[]\npush.d 7\nconv.d.v\npush.i 5\npop.v.v local.a[]\n"
               "push.i 3\npush.v local.a[]\nret.v\n");
  p.Add("outOfRange", "push.d 1\nconv.d.v\npush.i 0\npop.v.v local.a[]\npush.i 4\npush.v local.a[]\nret.v\n");
  p.Add("strings", "push.s \"x\"\nconv.s.v\npush.i 0\npop.v.v local.a[]\npush.s \"y\"\nconv.s.v\npush.i 1\n"
                   "pop.v.v local.a[]\npush.i 1\npush.v local.a[]\nret.v\n");
  // b shares a's array: with copy-on-write the store into b leaves a alone.
  p.Add("shared", "push.d 1\nconv.d.v\npush.i 0\npop.v.v local.a[]\npush.v local.a\npop.v.v local.b\n"
                  "push.d 2\nconv.d.v\npush.i 0\npop.v.v local.b[]\npush.i 0\npush.v local.a[]\nret.v\n");
  p.Link();
  EXPECT_EQ(RunBoth(p, "fill").number, 90.0);
  for (const char* name : {"storedd", "storeds", "storesd", "storess", "storeld", "storels"}) RunBoth(p, name);
  EXPECT_EQ(RunBoth(p, "storedd").number, 4.0);
  EXPECT_EQ(RunBoth(p, "storesd").text, "4");
  EXPECT_EQ(RunBoth(p, "gap").number, 0.0) << "elements between are the number 0";
  EXPECT_NE(RunBoth(p, "outOfRange").error, "");
  EXPECT_EQ(RunBoth(p, "strings").text, "y");
  bool saved = ArrayCopyOnWrite;
  for (bool copyOnWrite : {false, true}) {
    ArrayCopyOnWrite = copyOnWrite;
    RunBoth(p, "shared");
  }
  ArrayCopyOnWrite = saved;
}

// A script that calls itself keeps its code and tables across the call and
// the return; an exception thrown at the bottom unwinds such frames to a
// try in a frame of the same script.
TEST(FastLoop, RecursionUnwindsToATryInTheSameScript) {
  EnsureExceptionEnvironment();
  TestProgram p;
  p.Add("rec", ResolveLabels(R"(
    push.v argument.arg0
    push.d 0
    set.d.v gt
    bt deeper
    push.d 7
    conv.d.v
    call.i @@throw@@ 1
    popz.v
    push.d 0
    conv.d.v
    ret.v
deeper:
    push.v argument.arg0
    push.d 2
    set.d.v eq
    bf plain
    push.i @handler
    conv.i.v
    push.i -1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.v argument.arg0
    push.d 1
    sub.d.v
    call.i rec 1
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    push.d 0
    conv.d.v
    ret.v
handler:
    call.i @@finish_catch@@ 0
    popz.v
    push.v argument.arg0
    add.v.v
    ret.v
plain:
    push.v argument.arg0
    push.d 1
    sub.d.v
    call.i rec 1
    ret.v
  )"), 1);
  p.Add("main", "push.d 4\nconv.d.v\ncall.i rec 1\nret.v\n");
  p.Link();
  EXPECT_EQ(RunBoth(p, "main").number, 9.0) << "the 7 thrown by rec(0) is caught by rec(2) and returned plus 2";
  EXPECT_FALSE(ScriptUnwindPending);
}

// A call site keeps what it found out about its callee between calls; a
// callee whose code object is replaced (the old one freed) is found anew,
// whether the site calls a script by index or a method of it.
TEST(FastLoop, CallSitesFollowAScriptWhoseCodeIsReplaced) {
  TestProgram p;
  p.Add("f", "push.v argument.arg0\npush.d 1\nadd.d.v\nret.v\n", 1);
  p.Add("g", "push.v argument.arg0\npush.d 10\nmul.d.v\nret.v\n", 1);
  p.Add("by_index", "push.d 4\nconv.d.v\ncall.i f 1\nret.v\n");
  p.Add("by_method", "push.d 4\nconv.d.v\npush.i -1\nconv.i.v\npush.i 100000\nconv.i.v\ncall.v 1\nret.v\n");
  p.Link();
  for (const char* site : {"by_index", "by_method"}) {
    EXPECT_EQ(RunBoth(p, site).number, 5.0) << site;
    EXPECT_EQ(RunBoth(p, site).number, 5.0) << site << " again, from what the site kept";
  }
  // The new code object may well take the freed one's address.
  CScript* f = g_ppScripts[0];
  delete f->code;
  f->code = new CCode(1);
  for (const char* site : {"by_index", "by_method"}) {
    EXPECT_EQ(RunBoth(p, site).number, 40.0) << site << " calls g's code now";
    EXPECT_EQ(RunBoth(p, site).number, 40.0) << site;
  }
}

// Two code entries sharing one block with different lengths share the
// decoded tables of the one run first; the other steps through the
// handlers and still ends at its own length.
TEST(FastLoop, ASharedBlockRunsToEachEntrysOwnLength) {
  TestProgram p;
  p.Add("full", "push.d 5\nconv.d.v\npop.v.v self.x\npush.v self.x\npush.d 1\nadd.d.v\npop.v.v self.y\n"
                "push.v self.y\nret.v\n");
  p.Link();
  CodeEntryInfo entries[2] = {};
  entries[0].name = "full";
  entries[0].words = p.Blocks()[0].data();
  entries[0].length = uint32_t(p.Blocks()[0].size());
  entries[1] = entries[0];
  entries[1].name = "short";
  entries[1].length = 24;  // push.d, conv.d.v, pop.v.v self.x
  CodeChunkInfo saved = g_CodeChunk;
  g_CodeChunk.entries = entries;
  g_CodeChunk.count = 2;
  CCode full(0), cut(1);
  g_CodeChunk = saved;

  ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
  for (bool handlersOnly : {false, true}) {
    g_DebuggerAttached = handlersOnly;
    RValue r;
    InitUnset(r);
    ExecuteCode(&full, self, self, &r, nullptr, 0, nullptr);
    EXPECT_EQ(r.val, 6.0);
    RValue* x = self->FindOwnProperty(p.VarId("x"));
    RValue* y = self->FindOwnProperty(p.VarId("y"));
    ASSERT_TRUE(x && y);
    x->val = 0;
    y->val = 0;
    ExecuteCode(&cut, self, self, &r, nullptr, 0, nullptr);
    EXPECT_EQ(x->val, 5.0) << "the shorter entry ran its store";
    EXPECT_EQ(y->val, 0.0) << "and ended at its length without running on";
  }
  g_DebuggerAttached = false;
  EXPECT_EQ(full.m_pVM->m_pConvertedBuffer, cut.m_pVM->m_pConvertedBuffer);
}

// A call whose arguments hold nothing to release, given by locals, returns
// without looking at them when its script cannot change them; a script that
// stores a text into its argument, in either form, gets it released as it
// returns all the same, and one that keeps its arguments works on them.
TEST(FastLoop, ArgumentsAScriptStoresIntoAreReleasedWhenItReturns) {
  struct Case {
    const char* label;
    std::string keep;  // keep(a): its body, which returns a number
    double result;
  };
  const Case cases[] = {
      {"argument form", "push.v self.g\npop.v.v argument.arg0\npush.d 0\nconv.d.v\nret.v\n", 0},
      {"built-in variable", "push.v self.g\npop.v.v builtin.argument0\npush.d 0\nconv.d.v\nret.v\n", 0},
      {"numbers only", "push.v argument.arg0\npush.d 2\nmul.d.v\npop.v.v local.x\npush.v local.x\nret.v\n", 2},
  };
  for (const Case& c : cases) {
    TestProgram p;
    p.Add("keep", c.keep, 1);
    // self.g = "ab" + "cd", a text only self holds; s = keep(a) three times over.
    std::string main =
        "push.s \"ab\"\nconv.s.v\npush.s \"cd\"\nconv.s.v\nadd.v.v\npop.v.v self.g\n"
        "push.d 1\nconv.d.v\npop.v.v local.a\npush.d 0\nconv.d.v\npop.v.v local.s\n";
    for (int i = 0; i < 3; ++i) main += "push.v local.s\npush.v local.a\ncall.i keep 1\nadd.v.v\npop.v.v local.s\n";
    p.Add("main", main + "push.v local.s\nret.v\n");
    p.Link();
    for (bool handlersOnly : {false, true}) {
      ScriptObject* self = AllocScriptObject(0, VALUE_UNSET, OBJECT_KIND_STRUCT);
      EXPECT_EQ(RunWith(p, "main", handlersOnly, self).number, 3 * c.result) << c.label;
      const RValue* g = self->FindOwnProperty(p.VarId("g"));
      ASSERT_TRUE(g && KindOf(*g) == VALUE_STRING) << c.label;
      EXPECT_EQ(g->pRefString->refCount.load(), 1)
          << c.label << (handlersOnly ? " (handlers)" : "") << ": the calls hold none of the text once they return";
    }
  }
}

}  // namespace
