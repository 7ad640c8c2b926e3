// pageloom-batch: converts web pages and local files into images from the
// command line, with the engine and the settings of the desktop program.
#include <string>
#include <vector>

#include "cli/batch_run.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return XH_RunBatch(argc > 0 ? argv[0] : "pageloom-batch", args);
}
