// Build tool: writes the manual page and the bash completion of
// pageloom-batch from its option table.
//
//   pageloom-batch-docs VERSION DATE MANUAL_PAGE COMPLETION
//
// Exit status 0 on success; 1 with a message when a file cannot be written
// or the table holds a word the shell cannot take, so the build stops.
#include <cstdio>
#include <string>

#include "app/file_io.h"
#include "cli/batch_manual.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s VERSION DATE MANUAL_PAGE COMPLETION\n", argv[0]);
        return 1;
    }
    std::string error;
    const std::string completion = XH_BatchCompletion(error);
    if (completion.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    const std::string page = XH_BatchManualPage(argv[1], argv[2]);
    for (int i : {3, 4}) {
        if (!XH_WriteFileAtomically(argv[i], i == 3 ? page : completion)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[i]);
            return 1;
        }
    }
    return 0;
}
