#!/bin/sh
# What a user installs, tested as installed: a fresh build of the programs alone
# (BUILD_TESTING=OFF), installed under a staging root with DESTDIR, run from there, its
# manual pages linted, and the Debian package made from it judged by lintian.
# Usage: installed_test.sh SOURCE-DIRECTORY CXX-COMPILER
set -eu
source=$1
compiler=$2
work=$(mktemp -d)
# A packager's own name, which the package's fields and its changelog then carry.
maintainer="Ann Packager <ann@packager.invalid>"
trap 'rm -rf "$work"' EXIT

cmake -S "$source" -B "$work/build" -G Ninja -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$compiler" -DKORVEX_WERROR=ON \
    -DKORVEX_PACKAGE_MAINTAINER="$maintainer" >"$work/configure.log" ||
    { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" || { cat "$work/build.log"; exit 1; }
DESTDIR="$work/stage" cmake --install "$work/build" --prefix /usr >/dev/null
prefix=$work/stage/usr

pages="korvex.1 korvex-check.1 korvex-html.1"
for file in bin/korvex bin/korvex-check bin/korvex-html share/man/man1/korvex.1.gz \
    share/man/man1/korvex-check.1.gz share/man/man1/korvex-html.1.gz \
    share/doc/korvex/examples/KORVEX.HTD share/doc/korvex/README.md \
    share/doc/korvex/copyright share/doc/korvex/changelog.gz; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done

version=$("$prefix/bin/korvex-check" --version | head -n 1)
case $version in
"korvex-check (KORVEX) "*) version=${version#"korvex-check (KORVEX) "} ;;
*) echo "korvex-check --version: $version"; exit 1 ;;
esac

# What the tools print for --help and --version fits an 80-column terminal without wrapping.
for tool in korvex-check korvex-html; do
    for option in --help --version; do
        "$prefix/bin/$tool" $option >"$work/said"
        [ -s "$work/said" ] || { echo "$tool $option says nothing"; exit 1; }
        if awk 'length > 79 { found = 1; print length ": " $0 } END { exit !found }' \
            "$work/said"; then
            echo "$tool $option has lines wider than 79 columns"
            exit 1
        fi
    done
done

# The pages name the program and its version where man shows its footer, and fit the screen.
mkdir "$work/pages"
for page in $pages; do
    gzip -dc "$prefix/share/man/man1/$page.gz" >"$work/pages/$page"
    grep -qx ".Os KORVEX $version" "$work/pages/$page" ||
        { echo "$page: no .Os line for KORVEX $version"; exit 1; }
    # As man shows it on an 80-column terminal, bold and underline taken out.
    mandoc -Tascii "$work/pages/$page" | sed 's/.\x08//g' >"$work/pages/$page.txt"
    case $(tail -n 1 "$work/pages/$page.txt") in
    "KORVEX $version "*) ;;
    *) echo "$page footer: $(tail -n 1 "$work/pages/$page.txt")"; exit 1 ;;
    esac
    if awk 'length > 79 { found = 1; print length ": " $0 } END { exit !found }' \
        "$work/pages/$page.txt"; then
        echo "$page shows lines wider than 79 columns"
        exit 1
    fi
done
gzip -dc "$prefix/share/doc/korvex/changelog.gz" | head -n 1 | grep -q "^korvex ($version) " ||
    { echo "the changelog's last entry is not version $version"; exit 1; }
gzip -dc "$prefix/share/doc/korvex/changelog.gz" | grep -q "^ -- $maintainer  " ||
    { echo "the changelog's trailer does not name $maintainer"; exit 1; }
# The copyright file holds the licence word for word, as the format indents it.
sed -n '/^License: /,$p' "$prefix/share/doc/korvex/copyright" | tail -n +2 |
    sed 's/^ //; s/^\.$//' >"$work/licence"
sed -n '/^Copyright /,$p' "$source/LICENSE" | tail -n +3 | cmp -s - "$work/licence" ||
    { echo "the copyright file does not hold the licence"; exit 1; }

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
# are not among them. One page a run: mandoc decompresses only the first of several.
for page in $pages; do
    mandoc -Tlint -W warning "$work/pages/$page"
done

# The package holds what the install put in place, and lintian finds no error, no warning and
# no missing hardening in it.
(cd "$work/build" && cpack -G DEB >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; exit 1; }
package=$(ls "$work/build"/korvex_"$version"_*.deb)
(cd "$work/stage" && find . -type f | sort) >"$work/staged"
dpkg-deb -c "$package" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/packaged"
diff "$work/staged" "$work/packaged" || { echo "the package holds other files"; exit 1; }
dpkg-deb -f "$package" Maintainer | grep -qx "$maintainer" ||
    { echo "the package's maintainer is not $maintainer"; exit 1; }
lintian --display-info --tag-display-limit 0 "$package" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; echo "lintian failed"; exit 1; }
# clang, with the flag set, turns none of these programs' calls into checked ones, where g++
# turns several; lintian then reports fortification missing. That tag alone is clang's to pass.
unfortified=none
"$compiler" --version | grep -q clang && unfortified=hardening-no-fortify-functions
if grep -E '^[EW]: |hardening-' "$work/lintian.log" | grep -v " $unfortified "; then
    echo "lintian on $(basename "$package"):"
    cat "$work/lintian.log"
    exit 1
fi
echo "installed and run from $prefix; $(basename "$package") passes lintian"
