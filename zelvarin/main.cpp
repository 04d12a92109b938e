// zelvarin: the grid input responder.
#include "entry_routine.hpp"
#include "platform.hpp"

int main(int, char **argv) { return zelvarin::entry_routine(zelvarin::system_platform(argv[0])); }
