// A second start as the single-instance tests run it: instance_client [--endpoint PATH] ARG...
// hands "varkon ARG..." from its current folder to the running instance (or to the given
// endpoint) and exits 0 when it was taken, else 1 with the reason on stderr.
#include "app/SingleInstance.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    int first = 1;
    std::string endpoint;
    if (argc > 2 && std::strcmp(argv[1], "--endpoint") == 0) {
        endpoint = argv[2];
        first = 3;
    }
    std::vector<std::string> arguments{"varkon"};
    for (int i = first; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    std::string error;
    const bool bTaken = endpoint.empty() ? app::gHandOverToRunningInstance(arguments, "", &error)
                                         : app::gHandOverCommandLine(endpoint, arguments, "", &error);
    if (!bTaken) std::fprintf(stderr, "instance_client: %s\n", error.c_str());
    return bTaken ? 0 : 1;
}
