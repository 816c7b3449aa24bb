// Writes random help documents of the tests' one generator for the browser's differential
// test: random_documents SEED COUNT FOLDER gives FOLDER/0.HTD to FOLDER/COUNT-1.HTD.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "tests/support/random_document.hpp"

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    std::mt19937 random(static_cast<std::mt19937::result_type>(std::strtoul(argv[1], nullptr, 10)));
    long count = std::strtol(argv[2], nullptr, 10);
    for (long i = 0; i < count; ++i) {
        std::string document = testsupport::randomDocument(random);
        std::string name = std::string(argv[3]) + "/" + std::to_string(i) + ".HTD";
        std::FILE* f = std::fopen(name.c_str(), "wb");
        if (f == nullptr ||
            std::fwrite(document.data(), 1, document.size(), f) != document.size() ||
            std::fclose(f) != 0) {
            return 2;
        }
    }
    return 0;
}
