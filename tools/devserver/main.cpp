// kv-devserver: the reference verification service and its tools (see README.md).

#include "tools/devserver/lib/Commands.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return kestrovan::devserver::runDevServerCommand(arguments, std::cout, std::cerr);
}
