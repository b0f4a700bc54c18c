// Helpers for the exception, reserved-function and debugger tests: the
// reserved internal functions and a few test built-ins registered once,
// name tables present (errors are thrown as exception objects then), and
// "@label" operands resolved to the label's byte offset.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "gamebuild/assembler.h"
#include "value/builtin_function_table.h"
#include "value/property_model.h"
#include "value/runtime_error.h"
#include "value/script_object.h"
#include "value/value_conversions.h"
#include "value/variable_names.h"
#include "vm/reserved_functions.h"
#include "vm/runtime_error_text.h"
#include "vm/script.h"
#include "vm/vm_exception.h"
#include "vm/vm_exec.h"
#include "vm_program.h"

// Texts logged by the "test_log" built-in, in call order.
inline std::vector<std::string>& TestLog() {
  static std::vector<std::string> log;
  return log;
}

// Index of the script the "test_run_script" built-in runs through ExecuteCode.
inline int32_t& NestedScriptIndex() {
  static int32_t index = 0;
  return index;
}

// Whether the nested run came back with an exception pending.
inline bool& NestedReturnedPending() {
  static bool pending = false;
  return pending;
}

inline void TestLogBuiltin(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  ValueText text;
  TestLog().push_back(argc > 0 ? text.Append(&args[0]) : "");
  FreeRValue(&result);
  InitReal(result, 0);
}

inline void TestRunScriptBuiltin(RValue& result, CInstance* self, CInstance* other, int, RValue*) {
  ExecuteCode(g_ppScripts[NestedScriptIndex()]->code, AsObject(self), AsObject(other), &result, nullptr, 0, nullptr);
  NestedReturnedPending() = ScriptUnwindPending;
}

inline void EnsureExceptionEnvironment() {
  int32_t id = -1;
  if (!FindFunctionIndex("@@try_hook@@", &id)) {
    RegisterInternalFunctions();
    RegisterDebugCallstackFunction();
    AddBuiltinFunction("test_log", TestLogBuiltin, 1);
    AddBuiltinFunction("test_run_script", TestRunScriptBuiltin, 0);
  }
  if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
}

// Replaces every "@name" operand (an '@' after white space, followed by a
// letter) by the byte offset of label `name`.
inline std::string ResolveLabels(const std::string& source) {
  auto substitute = [&](const AssembledCode* code) {
    std::string out;
    for (size_t i = 0; i < source.size(); ++i) {
      const bool starts = source[i] == '@' && i > 0 && std::isspace(static_cast<unsigned char>(source[i - 1])) &&
                          i + 1 < source.size() && std::isalpha(static_cast<unsigned char>(source[i + 1]));
      if (!starts) {
        out += source[i];
        continue;
      }
      size_t end = i + 1;
      while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) ++end;
      const std::string name = source.substr(i + 1, end - i - 1);
      out += code ? std::to_string(code->labels.at(name)) : "0";
      i = end - 1;
    }
    return out;
  };
  AssemblerOptions opts;
  opts.addString = [](void*, const std::string&) -> uint32_t { return 0; };
  const AssembledCode first = Assemble(substitute(nullptr), opts);
  return substitute(&first);
}

// Runs a script and returns its result; the error text of an escaping exception lands in *error.
inline RValue RunScript(TestProgram& p, const std::string& name, std::string* error = nullptr,
                        ScriptObject* self = nullptr) {
  RValue result;
  InitUndefined(result);
  const std::string e = p.Run(name, &result, self);
  if (error) *error = e;
  else EXPECT_EQ(e, "");
  return result;
}

inline std::string TextOf(const RValue& v) {
  ValueText text;
  return text.Append(&v);
}

// A member of a struct by name, as a copy the caller releases.
inline RValue MemberOf(const RValue& object, const char* name) {
  RValue out;
  InitUnset(out);
  if (KindOf(object) == VALUE_OBJECT && object.pObj) JS_Get(object.pObj, &out, name);
  return out;
}
