// RegisterAllVariables: fills the interpreter's built-in variable table with
// every subsystem's variables, in the order that gives their ids (run at
// early start-up and on every restart).
#pragma once

void RegisterAllVariables();
