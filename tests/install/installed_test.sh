#!/bin/sh
# What a user installs, tested as installed: a fresh build of the programs alone
# (BUILD_TESTING=OFF), installed under a staging root with DESTDIR, run from there, and its
# manual pages linted. Usage: installed_test.sh SOURCE-DIRECTORY CXX-COMPILER
set -eu
source=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$compiler" -DKORVEX_WERROR=ON >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j 2 >"$work/build.log" || { cat "$work/build.log"; exit 1; }
DESTDIR="$work/stage" cmake --install "$work/build" --prefix /usr >/dev/null
prefix=$work/stage/usr

for file in bin/korvex bin/korvex-check bin/korvex-html share/man/man1/korvex.1 \
    share/man/man1/korvex-check.1 share/man/man1/korvex-html.1 \
    share/doc/korvex/examples/KORVEX.HTD share/doc/korvex/README.md share/doc/korvex/LICENSE; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

version=$("$prefix/bin/korvex-check" --version)
case $version in
"korvex-check (KORVEX) "*) ;;
*) echo "korvex-check --version: $version"; exit 1 ;;
esac

"$prefix/bin/korvex-check" --help | grep -q '^Usage: korvex-check \[FILE\]$' ||
    { echo "korvex-check --help"; exit 1; }
status=0
"$prefix/bin/korvex-check" --bogus 2>/dev/null || status=$?
[ "$status" -eq 2 ] || { echo "korvex-check --bogus ended with $status"; exit 1; }

# The installed example, in a folder of its own: indexed and shown without a terminal.
mkdir "$work/manual"
cp "$prefix/share/doc/korvex/examples/KORVEX.HTD" "$work/manual/"
(cd "$work/manual" && setsid -w "$prefix/bin/korvex" -I </dev/null >shown) ||
    { echo "korvex -I ended with status $?"; exit 1; }
grep -q "Index Creation Complete." "$work/manual/shown" || { echo "no index built"; exit 1; }
[ -s "$work/manual/KORVEX.HTI" ] || { echo "no KORVEX.HTI"; exit 1; }
"$prefix/bin/korvex-check" "$work/manual/KORVEX.HTD" || { echo "the manual has findings"; exit 1; }
"$prefix/bin/korvex-html" -o "$work/site" "$work/manual/KORVEX.HTD" || { echo "no site"; exit 1; }
[ -s "$work/site/index.html" ] || { echo "no index.html in the site"; exit 1; }
"$prefix/bin/korvex-html" --version | grep -q '^korvex-html (KORVEX) ' || { echo "korvex-html --version"; exit 1; }

# Warnings and errors; style remarks on cross-references outside the system's own manual tree
# are not among them.
mandoc -Tlint -W warning "$prefix/share/man/man1/korvex.1" "$prefix/share/man/man1/korvex-check.1" \
    "$prefix/share/man/man1/korvex-html.1"
echo "installed and run from $prefix"
