// bench-baseline-scan: the least a scan has to do, in one process: list the
// tree like `find` (see baselines.h), read each listed file's leading bytes
// with open/read/close, and print one line per file without a report
// header, as a dry-run scan would.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "baselines.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench-baseline-scan SOURCE\n");
        return 2;
    }
    std::vector<std::string> paths;
    bench::ListLikeFind(argv[1], paths);
    std::printf("%zu report files found.\n", paths.size());
    static char buffer[bench::kHeaderReadBytes];
    for (const std::string& path : paths) {
        const ssize_t n = bench::ReadLeadingBytes(path, buffer, sizeof buffer);
        if (n < 12 || std::memcmp(buffer, "HEADER", 7) != 0)
            std::printf("%s is NOT a report file.\n", path.c_str());
    }
    return 0;
}
