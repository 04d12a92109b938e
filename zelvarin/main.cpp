// zelvarin: the grid input responder.
#include "platform.hpp"
#include "zelvarin.hpp"

int main(int, char **argv) { return zelvarin::entry_routine(zelvarin::system_platform(argv[0])); }
