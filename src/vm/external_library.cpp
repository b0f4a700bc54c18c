#include "vm/external_library.h"

void Extension_PreGraphicsInit(const char*, const char*)
{
}
