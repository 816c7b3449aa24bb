#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "checker/document_check.hpp"
#include "tests/support/temp_dir.hpp"

// korvex-check run in-process, its findings and its messages taken as text.
namespace testsupport {

// Two memory streams for the findings and the messages.
struct CheckOutput {
    std::FILE* out;
    std::FILE* errors;
    char* outText = nullptr;
    char* errorText = nullptr;
    std::size_t outSize = 0, errorSize = 0;
    CheckOutput()
        : out(open_memstream(&outText, &outSize)), errors(open_memstream(&errorText, &errorSize)) {}
    ~CheckOutput() {
        std::free(outText);
        std::free(errorText);
    }
    CheckOutput(const CheckOutput&) = delete;
    CheckOutput& operator=(const CheckOutput&) = delete;
    // Closes the streams; what was written to each.
    std::pair<std::string, std::string> taken() {
        std::fclose(out);
        std::fclose(errors);
        return {outText, errorText};
    }
};

struct CheckResult {
    int status;
    std::string out;
    std::string errors;
};

// checkDocument on `file` in `dir`.
inline CheckResult check(const TempDir& dir, const char* file = "KORVEX.HTD", bool utf8 = true) {
    InDirectory here(dir.path());
    CheckOutput o;
    int status = checker::checkDocument(file, o.out, o.errors, utf8);
    auto [out, errors] = o.taken();
    return {status, out, errors};
}

}  // namespace testsupport
