// A generator of random well-formed game programs, drawn from a string of
// bytes: scripts and a create event written in the instruction listing
// syntax with the shapes compiled code has (every instruction family with
// its typed forms, bool and float constants among them, variables of self,
// other, global, locals, arguments, object indices, instance ids and
// stack-top targets, variables of self and locals named through the
// built-in instance type and the one that looks in the locals first, the
// argument scope, the code's static variables set once behind isstaticok
// and setstatic, the built-in score, array elements and struct members,
// keyed reads and deletes, elements of arrays of arrays written through
// pushac and popaf with the current array kept aside by savearef and
// restorearef, elements of arrays of arrays updated in place (read
// through pushaf, written through pushac and popaf), keyed stores and
// keyed elements and members updated in place, structs in an array and
// their members, indices computed from doubles (NaN and numbers outside
// the 32-bit range among them), the array owner set by setowner, elements
// and members updated in place through dup's count and swap forms and
// pop's swap form, variables left unset, locals deleted, runs of locals,
// arguments and operations in a row (stored into a local, at times one not
// set before), locals and arguments with constants, ifs that branch on a
// comparison itself, counted loops stepped up, down, doubled or halved
// with their limits at times in locals, loops over a local array's
// elements at the counter, struct literals of locals, variables of self,
// other and built-in x updated from themselves, scripts returning an
// argument or a variable of self, returns and exits from inside with-blocks
// (in the event as well) and, in scripts, from inside try, catch and
// finally code, script and method calls (the event
// ending with a call of each script, whose bodies take the last third of
// the bytes),
// try/catch/finally, with-blocks left at their end or early, loops left by
// break, texts joined from texts made at run time, with-blocks over every
// instance or over object 1 whose code throws, caught around or inside
// them). Where the program keeps to what the generator can work out itself
// (numbers, strings, arrays, structs, locals, statics, script calls,
// exceptions), it also gives the lines the program prints.
//
// The game the program runs in: object 0 "tester" (one instance, id
// 100003, placed last, whose create event is the program), object 1
// "thing" (two instances, ids 100001 and 100002) and object 2 "ghost" (no
// instance); some games copy arrays written in another scope (the game's
// copy-on-write option).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GeneratedScript {
    std::string name;  // the script's name; its code is "qes_Script_<name>"
    std::string body;  // listing text
    uint16_t locals = 0;
    uint16_t arguments = 0;
    bool noLocals = false;  // the code runs without a Locals object (code flag 4)
};

struct GeneratedProgram {
    // The first script, "nothing", gives undefined; a script calls only
    // scripts before it.
    std::vector<GeneratedScript> scripts;
    std::string create;                    // the tester's create event
    bool copyOnWrite = false;              // the game's option: arrays written in another scope are copied
    bool predicted = false;                // the generator worked out what it prints
    std::string expected;                  // the printed lines, when predicted
    bool uncaught = false;                 // when predicted: the lines end in an exception no script catches
};

GeneratedProgram Program_Generate(const uint8_t* data, size_t size);

// The program as one text: each script's header line and listing, then the
// create event's (for reports of a disagreement).
std::string Program_Listing(const GeneratedProgram& program);
