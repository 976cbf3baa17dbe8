// bench-list DIR: the recursive search alone, as a small process of its own,
// for the whole-process pair against `find`. Prints the number of files
// listed.
#include <cstdio>

#include "fsutil/find_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-list DIR\n");
        return 2;
    }
    TStringList list;
    FindFiles(&list, argv[1], "*.rpt", 1, 0);
    std::printf("%d\n", list.Count());
    return 0;
}
