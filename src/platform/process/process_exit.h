// Ending the process once the engine has shut its own state down (files
// closed, audio stopped, stdio flushed): no destructors or exit handlers
// run, and the parent learns the exit code without waiting for the system
// to take the address space apart (the driver's libraries and tables make
// that take milliseconds).
#pragma once

// Ends the process with `code`. Outside sanitizer builds a helper process
// that shares the address space but holds no open file takes it over; it
// leaves as soon as the process has ended, and the address space goes with
// it. Where no helper can be started the process simply ends.
[[noreturn]] void Process_Exit(int code);
