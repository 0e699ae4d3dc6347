#!/usr/bin/env bash
# Runs every fuzz target for the given number of seconds, all at once, and
# prints what each did: executions, executions per second, coverage, corpus
# size and findings. Exits non-zero when any target found anything.
#
#   scripts/fuzz.sh SECONDS [PROCESSES] [TARGET=PROCESSES ...]
#
# PROCESSES (1 by default) is the number of processes of each target;
# TARGET=PROCESSES sets it for one target (camera-dng=2). A target of 0
# processes is left out (0 camera-dng=4 runs only that one).
# Before fuzzing, each target replays fuzz/regressions/<target>/, the inputs of
# earlier findings. The corpus grows in build-fuzz/corpus-run/<target>/ (kept
# between runs, started from the seeds the build made); findings land in
# build-fuzz/findings/<target>/. With more than one process per target the
# target runs in libFuzzer's fork mode.
set -euo pipefail

seconds="${1:?usage: scripts/fuzz.sh SECONDS [PROCESSES] [TARGET=PROCESSES ...]}"
shift
processes=1
declare -A processesOf=()
for arg in "$@"; do
    case "$arg" in
        *=*) processesOf["${arg%%=*}"]="${arg#*=}" ;;
        *) processes="$arg" ;;
    esac
done
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${AMBERTIDE_FUZZ_BUILD:-$root/build-fuzz}"
cd "$root"

bash scripts/install-deps.sh >/dev/null
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DAMBERTIDE_FUZZ=ON -DAMBERTIDE_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j"$(nproc)" --target fuzz-all >/dev/null

targets=()
for exe in "$build"/fuzz/fuzz-*; do
    [ -x "$exe" ] && [ -f "$exe" ] && targets+=("$(basename "$exe" | sed 's/^fuzz-//')")
done
[ "${#targets[@]}" -gt 0 ] || { echo "No fuzz targets were built." >&2; exit 1; }
chosen=()
for t in "${targets[@]}"; do
    [ "${processesOf[$t]:-$processes}" -gt 0 ] && chosen+=("$t")
done
targets=("${chosen[@]}")
[ "${#targets[@]}" -gt 0 ] || { echo "No fuzz target chosen." >&2; exit 1; }

# The allocation stacks that AddressSanitizer records for its reports cost a
# third of the time of the DNG target; a finding is replayed with them
# (ASAN_OPTIONS= build-fuzz/fuzz/fuzz-TARGET FILE) to see where its memory came from.
export ASAN_OPTIONS="${ASAN_OPTIONS:-malloc_context_size=0}"

logs="$build/logs"
mkdir -p "$logs"
failed=0

# Earlier findings first: each must now run through without a report.
for t in "${targets[@]}"; do
    regressions="fuzz/regressions/$t"
    if compgen -G "$regressions/*" >/dev/null; then
        if ! "$build/fuzz/fuzz-$t" -runs=1 -timeout=10 "$regressions"/* >"$logs/$t.regressions.log" 2>&1; then
            echo "fuzz-$t: a regression input fails again, see $logs/$t.regressions.log"
            failed=1
        fi
    fi
done

pids=()
for t in "${targets[@]}"; do
    corpus="$build/corpus-run/$t"
    findings="$build/findings/$t"
    mkdir -p "$corpus" "$findings"
    cp -n "$build/fuzz/corpus/$t/"* "$corpus/" 2>/dev/null || true
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$findings/")
    [ -f "fuzz/$t.dict" ] && options+=(-dict="fuzz/$t.dict")
    n="${processesOf[$t]:-$processes}"
    [ "$n" -gt 1 ] && options+=(-fork="$n")
    extra=()
    [ -d "fuzz/regressions/$t" ] && extra+=("fuzz/regressions/$t")
    "$build/fuzz/fuzz-$t" "${options[@]}" "$corpus" "${extra[@]}" >"$logs/$t.log" 2>&1 &
    pids+=($!)
done

status=()
for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then status[$i]=0; else status[$i]=$?; fi
done

printf '%-12s %14s %10s %8s %8s %8s  %s\n' target executions exec/s cov ft corpus findings
total=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    log="$logs/$t.log"
    runs="$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1 || true)"
    if [ -z "$runs" ]; then  # fork mode prints no final stats: take the last status line
        runs="$(grep -Eo '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)"
    fi
    runs="${runs:-0}"
    rate="$(grep -Eo 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -Eo '[0-9]+$' | tail -1 || true)"
    [ -n "$rate" ] || rate=$(( runs / (seconds > 0 ? seconds : 1) ))
    last="$(grep -E '^#[0-9]+' "$log" | tail -1)"
    cov="$(sed -nE 's/.* cov: ([0-9]+).*/\1/p' <<<"$last")"
    ft="$(sed -nE 's/.* ft: ([0-9]+).*/\1/p' <<<"$last")"
    corp="$(find "$build/corpus-run/$t" -type f | wc -l)"
    found="$(find "$build/findings/$t" -type f | wc -l)"
    result="$found"
    if [ "${status[$i]}" -ne 0 ] || [ "$found" -gt 0 ]; then
        result="$found (exit ${status[$i]}, see $log)"
        failed=1
    fi
    printf '%-12s %14s %10s %8s %8s %8s  %s\n' "$t" "$runs" "$rate" "${cov:--}" "${ft:--}" "$corp" "$result"
    total=$(( total + runs ))
done
printf '%-12s %14s\n' total "$total"
exit "$failed"
