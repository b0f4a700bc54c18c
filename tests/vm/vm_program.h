// A program builder for interpreter tests and benchmarks: assembles scripts
// with the game-data builder's assembler, links their variables, functions
// and strings, makes them the script table and runs them.
#pragma once

#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/variable_registrar.h"
#include "gamebuild/assembler.h"
#include "value/builtin_function_table.h"
#include "value/runtime_error.h"
#include "value/variable_names.h"
#include "vm/builtin_variables.h"
#include "vm/bytecode.h"
#include "vm/code.h"
#include "vm/script.h"
#include "vm/vm_exec.h"
#include "vm/vm_services.h"

// Builds programs from assembly text, one script per source, and runs them.
class TestProgram {
 public:
  struct ScriptSpec {
    std::string name;
    std::string source;
    uint16_t args = 0;
    uint16_t flags = 0;  // code flags (bits 13-15 of the arguments field)
    uint16_t locals = 4;
  };

  ~TestProgram() { Reset(); }

  void Add(const std::string& name, const std::string& source, uint16_t args = 0, uint16_t flags = 0) {
    specs_.push_back({name, source, args, flags, 4});
  }

  // Slot id of a variable name: "argN" is argument N of the argument-scope
  // form, "argument"/"argumentN" the built-in argument variables, any other
  // name the id the name tables give it, as the loader links a game's
  // variables (a name the tables do not know yet becomes a new user
  // variable). The ids and the names the runtime reports for them so agree
  // whatever names earlier programs or errors registered.
  int32_t VarId(const std::string& name) {
    if (name.rfind("arg", 0) == 0 && name.size() > 3 && std::isdigit(static_cast<unsigned char>(name[3])))
      return std::stoi(name.substr(3));
    if (name == "argument") return BuiltinFirstGlobalId() + 1;
    if (name.rfind("argument", 0) == 0) return BuiltinFirstGlobalId() + 2 + std::stoi(name.substr(8));
    MakeNameTables();
    return Variable_GetSlotId(name.c_str());
  }

  void Link() {
    MakeNameTables();
    for (const ScriptSpec& s : specs_) {
      AssemblerOptions opts;
      opts.addString = [](void* c, const std::string& text) -> uint32_t {
        auto* self = static_cast<TestProgram*>(c);
        self->strings_.push_back(text);
        return uint32_t(self->strings_.size() - 1);
      };
      opts.context = this;
      AssembledCode code = Assemble(s.source, opts);
      blocks_.push_back(code.bytes);
      codes_.push_back(code);
    }
    for (size_t i = 0; i < specs_.size(); ++i) {
      std::vector<uint8_t>& bytes = blocks_[i];
      for (const auto& use : codes_[i].variables) {
        uint32_t w = Bytecode_Word(bytes.data(), use.offset + 4);
        Bytecode_SetWord(bytes.data(), use.offset + 4, (w & VARREF_KEEP_MASK) | uint32_t(VarId(use.name)));
      }
      for (const auto& use : codes_[i].functions) {
        int32_t id = -1;
        for (size_t j = 0; j < specs_.size(); ++j)
          if (specs_[j].name == use.name) id = FUNCTION_SCRIPT_BASE + int32_t(j);
        if (id < 0) FindFunctionIndex(use.name.c_str(), &id);
        if (id < 0) throw std::runtime_error("unknown function " + use.name);
        Bytecode_SetWord(bytes.data(), use.offset + 4, uint32_t(id));
      }
    }
    entries_.resize(specs_.size());
    for (size_t i = 0; i < specs_.size(); ++i) {
      CodeEntryInfo& e = entries_[i];
      e.name = specs_[i].name.c_str();
      e.words = blocks_[i].data();
      e.length = uint32_t(blocks_[i].size());
      e.locals = specs_[i].locals;
      e.arguments = uint16_t(specs_[i].args | (specs_[i].flags << 13));
      e.entryOffset = 0;
    }
    g_CodeChunk.present = true;
    g_CodeChunk.count = uint32_t(entries_.size());
    g_CodeChunk.entries = entries_.data();
    g_CodeChunk.bytecodeVersion = 17;

    Script_Main_number = int32_t(specs_.size());
    g_ppScripts = new CScript*[specs_.size()];
    for (size_t i = 0; i < specs_.size(); ++i) {
      g_ppScripts[i] = new CScript;
      g_ppScripts[i]->name = specs_[i].name.c_str();
      g_ppScripts[i]->code = new CCode(int32_t(i));
    }
    current_ = this;
    VMServices services;
    services.gameString = [](uint32_t index) -> const char* {
      return index < current_->strings_.size() ? current_->strings_[index].c_str() : nullptr;
    };
    VM_SetServices(services);
  }

  CCode* Code(const std::string& name) {
    for (size_t i = 0; i < specs_.size(); ++i)
      if (specs_[i].name == name) return g_ppScripts[i]->code;
    return nullptr;
  }

  // Runs a script; returns "" or the error text raised.
  std::string Run(const std::string& name, RValue* result, ScriptObject* self = nullptr, int argc = 0,
                  RValue* args = nullptr) {
    try {
      ExecuteCode(Code(name), self, self, result, nullptr, argc, args);
    } catch (const HVQESException& e) {
      return e.message;
    }
    return "";
  }

  void Reset() {
    if (g_ppScripts) {
      for (int32_t i = 0; i < Script_Main_number; ++i) delete g_ppScripts[i];
      delete[] g_ppScripts;
    }
    g_ppScripts = nullptr;
    Script_Main_number = 0;
    g_CodeChunk = CodeChunkInfo{};
    VM_SetServices(VMServices{});
    current_ = nullptr;
  }

  std::vector<std::vector<uint8_t>>& Blocks() { return blocks_; }

 private:
  // Runtime errors are thrown as script exceptions once the variable names exist.
  static void MakeNameTables() {
    if (!Variable_UserMapExists()) Variable_InitNameTables(0, 64);
    if (BuiltinVariableCount() == 0) RegisterAllVariables();
  }

  static inline TestProgram* current_ = nullptr;
  std::vector<ScriptSpec> specs_;
  std::vector<AssembledCode> codes_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<CodeEntryInfo> entries_;
  std::vector<std::string> strings_;
};
