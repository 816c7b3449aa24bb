#!/usr/bin/env bash
# The benchmarks: korvex against standard tools doing comparable work on the same generated
# files, in one run, each measurement repeated and alternated with its peers; medians and
# ratios, then one summary line per figure. Usage: bench/run.sh BUILD-DIRECTORY
set -eu
build=$(cd "${1:-build/default}" && pwd)
korvex=$build/korvex
generate=$build/bench/bench_generate
rounds=${BENCH_ROUNDS:-7}
data=$build/bench-data
export LC_ALL=C  # grep takes code page bytes for binary data in a UTF-8 locale
summary=()

mkdir -p "$data"/{build256,build1g,lookup,lookup10m,page,small,faulty,check1m,manual,html10k,html100k}
mkdir -p "$data"/{oneline,huge,hugepage,tabbed,linked}
made() { [ -f "$1" ] || { echo "generating $1"; shift; "$@" >/dev/null; }; }
made "$data/build256/KORVEX.HTD" "$generate" document 268435456 500000 "$data/build256/KORVEX.HTD"
made "$data/build1g/KORVEX.HTD" "$generate" document 1073741824 2000000 "$data/build1g/KORVEX.HTD"
made "$data/small/KORVEX.HTD" "$generate" document 33554432 62500 "$data/small/KORVEX.HTD"
made "$data/faulty/KORVEX.HTD" "$generate" faulty-document 33554432 62500 "$data/faulty/KORVEX.HTD"
made "$data/check1m/KORVEX.HTD" "$generate" document 1048576 2000 "$data/check1m/KORVEX.HTD"
made "$data/html10k/KORVEX.HTD" "$generate" document 10485760 10000 "$data/html10k/KORVEX.HTD"
made "$data/html100k/KORVEX.HTD" "$generate" document 104857600 100000 "$data/html100k/KORVEX.HTD"
made "$data/lookup/KORVEX.HTI" "$generate" index 1000000 "$data/lookup/KORVEX.HTI"
made "$data/lookup/KORVEX.HTD" "$generate" lookup-document "$data/lookup/KORVEX.HTD"
made "$data/page/KORVEX.HTD" "$generate" page "$data/page/KORVEX.HTD"
made "$data/lookup10m/KORVEX.HTI" "$generate" index 10000000 "$data/lookup10m/KORVEX.HTI"
made "$data/lookup10m/KORVEX.HTD" "$generate" lookup-document "$data/lookup10m/KORVEX.HTD"
# The shapes beside the generator's: many one-line topics, few huge topics of long lines (64
# topics of 4 MB to build; one such topic alone for its first page), long lines with tabs and
# code page names, and 12 links a topic.
made "$data/oneline/KORVEX.HTD" "$generate" one-line-topics 2000000 "$data/oneline/KORVEX.HTD"
made "$data/huge/KORVEX.HTD" "$generate" huge-topics 268435456 64 "$data/huge/KORVEX.HTD"
made "$data/hugepage/KORVEX.HTD" "$generate" huge-topics 4194304 1 "$data/hugepage/KORVEX.HTD"
made "$data/tabbed/KORVEX.HTD" "$generate" tabbed-document 268435456 500000 "$data/tabbed/KORVEX.HTD"
made "$data/linked/KORVEX.HTD" "$generate" linked-document 500000 "$data/linked/KORVEX.HTD"
(cd "$data/hugepage" && [ -f KORVEX.HTI ] || setsid -w "$korvex" -I </dev/null >/dev/null)
(cd "$data/page" && [ -f KORVEX.HTI ] || setsid -w "$korvex" -I </dev/null >/dev/null)

# Microseconds one command takes, its output going to a regular file. korvex runs without a
# controlling terminal (setsid), so it reads no keys and ends by itself; so do its peers.
elapsed() {
    local out=$1 dir=$2
    shift 2
    local start end
    start=$(date +%s%N)
    (cd "$dir" && setsid -w "$@" </dev/null >"$out" 2>/dev/null) || true
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t) ? "met" : "NOT met" }'; }
ms() { awk -v us="$1" 'BEGIN { printf "%.1f ms", us / 1000 }'; }
# Minimum, median and maximum of the values given, in milliseconds.
spread() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END {
        printf "%.1f/%.1f/%.1f ms", v[1] / 1000, v[int((NR + 1) / 2)] / 1000, v[NR] / 1000 }'
}
middle() { printf '%s\n' "$@" | median; }

echo "== the fixed cost of starting a process ($rounds rounds)"
t=()
for ((r = 0; r < rounds * 3; r++)); do t+=("$(elapsed "$data/true.out" "$data" true)"); done
start_us=$(middle "${t[@]}")
echo "true $(spread "${t[@]}") (min/median/max): part of every figure below"

echo "== index building on every shape, beside wc -l and grep -b on the same file ($rounds rounds)"
for shape in build256 oneline huge tabbed linked; do
    k=() g=() w=()
    for ((r = 0; r < rounds; r++)); do
        k+=("$(elapsed "$data/korvex.out" "$data/$shape" "$korvex" -I)")
        g+=("$(elapsed "$data/grep.out" "$data/$shape" grep -b '^{' KORVEX.HTD)")
        w+=("$(elapsed "$data/wc.out" "$data/$shape" wc -l KORVEX.HTD)")
    done
    km=$(middle "${k[@]}") gm=$(middle "${g[@]}") wm=$(middle "${w[@]}")
    echo "$shape ($(du -m "$data/$shape/KORVEX.HTD" | cut -f1) MB): korvex -I $(spread "${k[@]}")   grep -b $(spread "${g[@]}")   wc -l $(spread "${w[@]}")"
    rw=$(ratio "$km" "$wm") rg=$(ratio "$km" "$gm")
    if [ "$shape" = oneline ]; then
        summary+=("build, $shape: ${rw} x wc -l (target 3: $(verdict "$rw" 3)), ${rg} x grep -b (target 0.5: $(verdict "$rg" 0.5))")
    elif [ "$shape" = build256 ]; then
        summary+=("build, $shape: ${rw} x wc -l (target 1.5: $(verdict "$rw" 1.5)), ${rg} x grep -b (target 1.0: $(verdict "$rg" 1.0))")
    else
        summary+=("build, $shape: ${rw} x wc -l (target 1.5: $(verdict "$rw" 1.5))")
    fi
    eval "build_$shape=$km"
done

echo "== korvex-check on every shape, one core, beside the build ($rounds rounds)"
for shape in build256 oneline huge tabbed linked; do
    c=() b=()
    for ((r = 0; r < rounds; r++)); do
        c+=("$(elapsed "$data/check.out" "$data/$shape" taskset -c 0 "$build/korvex-check" KORVEX.HTD)")
        b+=("$(elapsed "$data/korvex.out" "$data/$shape" taskset -c 0 "$korvex" -I)")
    done
    (cd "$data/$shape" && /usr/bin/time -f %M -o "$data/rss.check" taskset -c 0 \
        "$build/korvex-check" KORVEX.HTD >/dev/null 2>&1) || true
    kb=$(tail -n 1 "$data/rss.check")
    topics=$(grep -c '^{' "$data/$shape/KORVEX.HTD" || true)
    per=$(awk -v kb="$kb" -v n="$topics" 'BEGIN { v = (kb - 8192) * 1024 / n; printf "%.1f", v < 0 ? 0 : v }')
    cm=$(middle "${c[@]}") bm=$(middle "${b[@]}")
    echo "$shape: korvex-check $(spread "${c[@]}")   korvex -I $(spread "${b[@]}")   peak $kb KB, $topics topics"
    rc=$(ratio "$cm" "$bm")
    summary+=("korvex-check, $shape: ${rc} x the build (target 15: $(verdict "$rc" 15)), ${per} bytes a topic above 8 MB (target 64: $(verdict "$per" 64))")
done

echo "== lookup of the last entry, to the first page, beside wc -l of the index ($rounds rounds)"
for size in lookup lookup10m; do
    k=() w=() g=()
    for ((r = 0; r < rounds * 3; r++)); do
        k+=("$(elapsed "$data/korvex.out" "$data/$size" "$korvex")")
        w+=("$(elapsed "$data/wc.out" "$data/$size" wc -l KORVEX.HTI)")
        g+=("$(elapsed "$data/grep.out" "$data/$size" grep -m1 -i '^top ' KORVEX.HTI)")
    done
    rl=$(ratio "$(middle "${k[@]}")" "$(middle "${w[@]}")")
    rg=$(ratio "$(middle "${k[@]}")" "$(middle "${g[@]}")")
    echo "$size: korvex $(spread "${k[@]}")   wc -l $(spread "${w[@]}")   grep -m1 -i $(spread "${g[@]}")"
    summary+=("lookup, $size: ${rl} x wc -l of the index (target 1.3: $(verdict "$rl" 1.3)), ${rg} x grep -m1 -i (target 1.0: $(verdict "$rg" 1.0))")
done

echo "== the first page of a topic of 4 MB in lines of 4,000 characters, beside cat ($rounds rounds)"
k=() c=()
for ((r = 0; r < rounds; r++)); do
    k+=("$(elapsed "$data/korvex.out" "$data/hugepage" "$korvex")")
    c+=("$(elapsed "$data/cat.out" "$data/hugepage" cat KORVEX.HTD)")
done
rp=$(ratio "$(middle "${k[@]}")" "$(middle "${c[@]}")")
echo "korvex $(spread "${k[@]}")   cat $(spread "${c[@]}")"
summary+=("first page of the 4 MB topic: ${rp} x cat (target 3: $(verdict "$rp" 3))")

echo "== korvex-check on one core ($rounds rounds)"
# Time and peak memory: the bundled manual, 1 MB, and the 256 MB document beside the build of
# it; then 32 MB without findings beside 32 MB with one on every line.
check() {  # check DIRECTORY: median microseconds; peak KB in $data/rss.check
    local dir=$1 runs=()
    for ((r = 0; r < rounds; r++)); do
        runs+=("$(elapsed "$data/check.out" "$dir" taskset -c 0 "$build/korvex-check" KORVEX.HTD)")
    done
    (cd "$dir" && /usr/bin/time -f %M -o "$data/rss.check" taskset -c 0 "$build/korvex-check" \
        KORVEX.HTD >/dev/null 2>&1) || true
    printf '%s\n' "${runs[@]}" | median
}
cp "$(dirname "$0")/../examples/KORVEX.HTD" "$data/manual/KORVEX.HTD"
cman=$(check "$data/manual"); kbman=$(tail -n 1 "$data/rss.check")
c1=$(check "$data/check1m"); kb1=$(tail -n 1 "$data/rss.check")
c256=$(check "$data/build256"); kb256=$(tail -n 1 "$data/rss.check")
cclean=$(check "$data/small"); kbclean=$(tail -n 1 "$data/rss.check")
cfaulty=$(check "$data/faulty"); kbfaulty=$(tail -n 1 "$data/rss.check")
k=()
for ((r = 0; r < rounds; r++)); do
    k+=("$(elapsed "$data/korvex.out" "$data/build256" taskset -c 0 "$korvex" -I)")
done
km=$(printf '%s\n' "${k[@]}" | median)
echo "bundled manual $(ms "$cman") ${kbman} KB   1 MB $(ms "$c1") ${kb1} KB   256 MB $(ms "$c256") ${kb256} KB (korvex -I $(ms "$km"))"
echo "32 MB without findings $(ms "$cclean") ${kbclean} KB   with a finding on every line $(ms "$cfaulty") ${kbfaulty} KB"
rc=$(ratio "$c256" "$km")
rflat=$(ratio "$kbfaulty" "$kbclean")
above=$(awk -v u="$c1" -v t="$start_us" 'BEGIN { print (u - t) / 1000 }')
summary+=("korvex-check: 1 MB in $(ms "$c1"), $(ms "$((c1 - start_us))") above starting a process (target 10 ms: $(verdict "$above" 10))")
summary+=("korvex-check: 256 MB ${rc} x the build (target 15: $(verdict "$rc" 15)), memory ${kb256} KB (target under 128 MB: $(verdict "$kb256" 131071))")
summary+=("korvex-check memory with a finding on every line: ${rflat} x without (target 2: $(verdict "$rflat" 2))")

echo "== korvex-html ($rounds rounds)"
# The export of a 10,000-topic document beside cp -r of the site it made: the same files and
# bytes written; and of 100,000 topics beside it, for how the time grows with the topics.
h=() c=() m=() x=()
for ((r = 0; r < rounds; r++)); do
    rm -rf "$data/site10k" "$data/site-copy" "$data/site-manual"
    h+=("$(elapsed "$data/html.out" "$data/html10k" "$build/korvex-html" -o "$data/site10k" KORVEX.HTD)")
    c+=("$(elapsed "$data/cp.out" "$data" cp -r site10k site-copy)")
    m+=("$(elapsed "$data/html.out" "$data/manual" "$build/korvex-html" -o "$data/site-manual" KORVEX.HTD)")
done
for ((r = 0; r < (rounds + 1) / 2; r++)); do
    rm -rf "$data/site100k"
    x+=("$(elapsed "$data/html.out" "$data/html100k" "$build/korvex-html" -o "$data/site100k" KORVEX.HTD)")
done
hm=$(printf '%s\n' "${h[@]}" | median)
cm=$(printf '%s\n' "${c[@]}" | median)
mm=$(printf '%s\n' "${m[@]}" | median)
xm=$(printf '%s\n' "${x[@]}" | median)
echo "korvex-html 10,000 topics $(ms "$hm") ($(ls "$data/site10k" | wc -l) files, $(du -sk "$data/site10k" | cut -f1) KB)   cp -r $(ms "$cm")   bundled manual $(ms "$mm")"
echo "korvex-html 100,000 topics $(ms "$xm") ($(ls "$data/site100k" | wc -l) files, $(du -sk "$data/site100k" | cut -f1) KB)"
rh=$(ratio "$hm" "$cm")
rx=$(ratio "$xm" "$hm")
summary+=("korvex-html: 10,000 topics ${rh} x cp -r of its site (target 2: $(verdict "$rh" 2))")
summary+=("korvex-html: 100,000 topics ${rx} x 10,000 (target 12: $(verdict "$rx" 12))")
rm -rf "$data/site100k"

echo "== peak memory of the build"
for size in build256 build1g; do
    (cd "$data/$size" && setsid -w /usr/bin/time -f %M -o "$data/rss.$size" "$korvex" -I \
        </dev/null >/dev/null 2>&1) || true
    kb=$(tail -n 1 "$data/rss.$size")
    echo "$size: $kb KB"
    eval "rss_$size=$kb"
done
mb=$(awk -v a="$rss_build256" -v b="$rss_build1g" 'BEGIN { printf "%.1f", (a > b ? a : b) / 1024 }')
summary+=("peak memory: $rss_build256 KB (256 MB), $rss_build1g KB (1 GB) (target under 8 MB, same for both: $(verdict "$mb" 7.99))")

echo "== the first page of the bundled manual without a terminal ($rounds rounds)"
# The whole run, start to end of input, beside cat of the document: what the start costs.
(cd "$data/manual" && [ -f KORVEX.HTI ] || setsid -w "$korvex" -I </dev/null >/dev/null)
k=() c=()
for ((r = 0; r < rounds * 5; r++)); do
    k+=("$(elapsed "$data/korvex.out" "$data/manual" "$korvex")")
    c+=("$(elapsed "$data/cat.out" "$data/manual" cat KORVEX.HTD)")
done
km=$(printf '%s\n' "${k[@]}" | median)
cm=$(printf '%s\n' "${c[@]}" | median)
echo "korvex $(ms "$km")   cat $(ms "$cm")"
rs=$(ratio "$km" "$cm")
summary+=("start: ${rs} x cat of the bundled manual (target 1.15: $(verdict "$rs" 1.15))")

echo "== bytes to the terminal"
trace=""
command -v strace >/dev/null && trace="$data/trace.txt"
terminal=$("$build/bench/bench_terminal" "$korvex" "$data/page" $trace)
echo "$terminal"
rp=$(echo "$terminal" | awk '/first page/ { print $NF }')
rt=$(echo "$terminal" | awk '/one Tab/ { print $NF }')
summary+=("first page: ${rp} x the least (target 1.3: $(verdict "$rp" 1.3))")
summary+=("one Tab: ${rt} x the least (target 1.5: $(verdict "$rt" 1.5))")
wk=$(echo "$terminal" | awk '/write calls/ { print $NF }')
[ -n "$wk" ] && summary+=("write(2) calls per key press: $wk (target 1: $(verdict "$wk" 1))")

echo "== instruction counts (callgrind)"
if command -v valgrind >/dev/null; then
    instructions() {
        (cd "$2" && setsid -w valgrind --tool=callgrind --callgrind-out-file=/dev/null "$korvex" $1 \
            </dev/null 2>&1 >/dev/null) | awk '/Collected/ { print $NF }'
    }
    ib=$(instructions -I "$data/small")
    il=$(instructions "" "$data/lookup")
    echo "build of 32 MB, 62,500 topics: $ib instructions"
    echo "lookup of the last of 1,000,000 entries: $il instructions"
    summary+=("instructions: build of 32 MB $ib, lookup $il")
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
