// Build tool: writes the link table "setup.auf" from its readable list.
//
//   pageloom-make-links LIST OUTPUT
//
// Exit status 0 on success; 1 with a message naming the line when the list
// is bad, so a broken list stops the build instead of shipping a table the
// program refuses at start-up.
#include <cstdio>
#include <string>

#include "app/file_io.h"
#include "app/url_info.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LIST OUTPUT\n", argv[0]);
        return 1;
    }
    std::string list;
    if (!XH_ReadFile(argv[1], list)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::vector<XHSTRU_URL_ITEM> items;
    std::string error;
    if (!XH_ParseUrlList(list, items, error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!XH_WriteFileAtomically(argv[2], XH_BuildUrlInfo(items))) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
