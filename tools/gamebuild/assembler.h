#pragma once
// Assembler of the instruction listing syntax: one instruction per line,
// written as the listing prints it (mnemonic with its type suffixes, then the
// operand), plus labels for branches and symbolic variables, functions and
// strings that the game-data builder links into the file's tables.
//
//   start:                      a label (a line of its own or before an instruction)
//   push.i 5                    operands as the listing prints them
//   push.s "hello\n"            string literal (C escapes)
//   push.i handler              a label as an int32 operand: its byte offset in
//                               the block (the catch and finally targets of a try)
//   push.v self.score           variable: [instance.]name[[]]; `$name$` means self;
//                               a number in place of the name is a slot id as it is
//                               (argument.257: argument 1 of the scope one level up)
//   pop.v.i global.lives        instances: self other all noone global builtin local
//                               static argument stacktop, or a number; `stack.` pops
//                               the instance type; a trailing `[]` pops an array index
//   push.v local.a[grown]       the index popped too, the element taken by reference
//                               (reference bit 28): `[made]` makes the variable an
//                               array, `[grown]` also grows it to hold the index
//   call.i show_debug_message 1 function by name, then the argument count; a
//                               number in place of the name is the function index as
//                               it is, linked to no function
//   set.i.i lt                  comparison kinds lt le eq ne ge gt
//   bf done                     branch to a label
//   pushenv struct done         the struct form of pushenv (the block's self is
//                               the struct value on top of the stack)
//   popenv exit                 the exit form of popenv (leaves a with-block early)
//   popz.v                      an instruction without operand may take an optional
//                               number for its 16-bit immediate (instance type,
//                               argument count, dup count, swap count)
//
// Comments start with ';' or '#'. Errors name the line.

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

struct AssemblyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct AssembledCode {
    struct Use {
        std::string name;
        uint32_t offset;       // byte offset of the instruction in the block
        int32_t instanceType;  // variables only
    };
    std::vector<uint8_t> bytes;
    std::map<std::string, uint32_t> labels;
    std::vector<Use> variables;   // in block order
    std::vector<Use> functions;   // in block order
};

struct AssemblerOptions {
    // Emits the older opcode numbering (bytecode versions below 15).
    bool oldOpcodes = false;
    // Index of a string literal in the game's string table (adding it).
    uint32_t (*addString)(void* context, const std::string& text) = nullptr;
    void* context = nullptr;
};

AssembledCode Assemble(const std::string& source, const AssemblerOptions& options);

// Current opcode byte to the older numbering; false when the older
// numbering has no such instruction.
bool Assembler_ToOldOpcode(uint32_t word, uint32_t& oldWord);
