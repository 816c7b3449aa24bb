#!/usr/bin/env bash
# Installs what a fresh machine lacks for the groups asked for, and does nothing when all is
# there: build (the programs), test (the tests, the browser test, the manual-page lint, the
# Debian package and its lintian verdict, the accessibility engine from the npm registry), fuzz (clang and its fuzzer runtime), bench (the
# benchmarks). Installs with apt-get when run as root; otherwise names the packages.
# Usage: scripts/install-deps.sh GROUP...
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)

missing=()
npm_folders=()
need() {  # need PACKAGE TEST-COMMAND...
    local package=$1
    shift
    "$@" >/dev/null 2>&1 || missing+=("$package")
}
header() { [ -f "/usr/include/$1" ]; }
# The npm packages of FOLDER are there at the versions its lock file pins.
npm_installed() {
    node -e '
        const folder = process.argv[1];
        const lock = require(folder + "/package-lock.json").packages;
        for (const [path, entry] of Object.entries(lock)) {
            if (!path) continue;
            let version;
            try { version = require(folder + "/" + path + "/package.json").version; } catch (e) {}
            if (version !== entry.version) process.exit(1);
        }' "$1"
}
links_fuzz_target() {
    local dir
    dir=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
        >"$dir/t.cpp"
    clang++ -fsanitize=fuzzer "$dir/t.cpp" -o "$dir/t"
    local status=$?
    rm -rf "$dir"
    return $status
}

[ $# -gt 0 ] || set -- build
for group in "$@"; do
    case $group in
    build)
        need cmake command -v cmake
        need ninja-build command -v ninja
        need g++ command -v g++
        need libncurses-dev header term.h
        ;;
    test)
        need pkg-config command -v pkg-config
        need libgtest-dev header gtest/gtest.h
        need libvterm-dev header vterm.h
        need mandoc command -v mandoc
        # The package: cpack's dependency list (dpkg-shlibdeps, file), then its judge.
        need dpkg-dev command -v dpkg-shlibdeps
        need file command -v file
        need lintian command -v lintian
        # The browser test: Debian's Chromium, its driver, and Selenium for /usr/bin/python3.
        need chromium command -v chromium
        need chromium-driver command -v chromedriver
        need python3-selenium /usr/bin/python3 -c "import selenium"
        # Its accessibility check: axe-core from the npm registry, pinned by a lock file.
        need nodejs command -v node
        need npm command -v npm
        npm_folders+=("$root/tests/html")
        ;;
    fuzz)
        need clang command -v clang++
        # The fuzzer runtime of the installed clang's own major version, for this machine:
        # present when clang can link a fuzz target.
        if command -v clang++ >/dev/null 2>&1; then
            major=$(clang++ -dumpversion | cut -d. -f1)
            need "libclang-rt-$major-dev" links_fuzz_target
        fi
        ;;
    bench)
        need strace command -v strace
        need valgrind command -v valgrind
        need time test -x /usr/bin/time
        ;;
    *)
        echo "unknown group: $group (build, test, fuzz, bench)" >&2
        exit 2
        ;;
    esac
done

if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
        echo "installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null 2>&1 ||
            { apt-get update >/dev/null 2>&1 && apt-get install -y --no-install-recommends "${missing[@]}"; }
    else
        echo "missing packages: ${missing[*]}" >&2
        echo "install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
fi

# npm packages go into the folder of their lock file, exactly as it pins them.
for folder in ${npm_folders[@]+"${npm_folders[@]}"}; do
    npm_installed "$folder" 2>/dev/null && continue
    echo "installing: the npm packages of ${folder#"$root"/}"
    npm ci --prefix "$folder" --no-audit --no-fund --loglevel=error >/dev/null ||
        { echo "npm could not install the packages of $folder" >&2; exit 1; }
done
