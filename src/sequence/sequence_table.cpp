#include "sequence/sequence_table.h"

bool Sequence_Prepare()
{
    return true;
}
