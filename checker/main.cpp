// korvex-check [FILE]: the help document's findings, FILE defaulting to KORVEX.HTD here.
#include <cstdio>

#include "checker/document_check.hpp"
#include "console/cp437.hpp"

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "KORVEX.HTD";
    return checker::checkDocument(path, stdout, stderr, console::localeWritesUtf8());
}
