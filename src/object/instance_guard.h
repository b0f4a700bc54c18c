// The one check between script code and the instance fields: built-ins reach
// the instance they act on (self or other) through these, and the instance
// iterator yields nothing else, so that a struct, the global struct or code
// run without an instance is never read as an instance.
#pragma once

class CInstance;

// `who` when it is a running instance (object kind 1), else null.
CInstance* Instance_Of(CInstance* who);
// Instance_Of, raising the script error `message` when there is none; null
// comes back only while script errors are suppressed.
CInstance* Instance_OrRaise(CInstance* who, const char* message);
// Instance_OrRaise with the text "<builtin> :: self is not an instance".
CInstance* Instance_SelfOf(CInstance* self, const char* builtin);
