/*
 * Hands the process arguments to Runner_Main and returns its result as exit status.
 */
#include "game/entry.h"

int main(int argc, char** argv)
{
    return Runner_Main(argc, argv);
}
