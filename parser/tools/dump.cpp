// Prints every column of a parsed log as JSON. Usage: parser_dump FILE
#include <cstdio>
#include <vector>

#include "columns_json.hpp"
#include "lib/core.hpp"

// Exit codes: 2 for wrong usage, 1 when the file cannot be opened, 0 after the JSON is written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: parser_dump FILE\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (!f) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<char> buf;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) buf.insert(buf.end(), chunk, chunk + got);
    std::fclose(f);

    // After the parse, the log to print is taken from qp::core::current().
    qp::core::parse(buf.data(), buf.size());
    const std::string o = columns_json(*qp::core::current().value);
    std::fwrite(o.data(), 1, o.size(), stdout);
    return 0;
}
