#!/usr/bin/env bash
# Runs the suite under sanitizers and the fuzz targets; CI runs all of it
# after tools/test.sh. Each part builds its own tree with clang:
#   address  build-asan: the test suite and a multi-stem render under
#            AddressSanitizer and UndefinedBehaviorSanitizer (no recovery)
#   thread   build-tsan: the test suite and a multi-stem render under
#            ThreadSanitizer
#   fuzz     build-asan: each libFuzzer target for QUENTA_FUZZ_SECONDS (60)
#            from its corpus in fuzz/corpus, which the repository keeps
#            minimised; a crash, leak, hang or non-finite sample fails. What a
#            run finds is merged against that corpus afterwards and counted;
#            QUENTA_FUZZ_GROW=1 merges it into fuzz/corpus itself (a longer
#            run's, to be committed: fuzz/README.md)
#   all      the three in that order (the default)
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD"
jobs=${QUENTA_JOBS:-$(nproc 2>/dev/null || echo 4)}
fuzz_seconds=${QUENTA_FUZZ_SECONDS:-60}

# Findings stop the program at once, with a stack.
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan-suppressions.txt:print_suppressions=0"
export LSAN_OPTIONS="suppressions=$PWD/tools/lsan-suppressions.txt:print_suppressions=0"

configure() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
          -DQUENTA_BUILD_BENCH=OFF "$@" >/dev/null
}

timed() {
    local what=$1; shift
    local start=$SECONDS
    "$@"
    echo "sanitize: $what took $((SECONDS - start)) s"
}

suite() {
    local dir=$1 skipped=$2
    # The window's screenshots need a display server and GL libraries that are
    # not built with the sanitizers; the plain build runs them. The windows the
    # plug-in window opens of its own draw no GL and run where they are built.
    (cd "$dir" && ctest --output-on-failure -j "$jobs" -E "$skipped")
    ./tools/check-render.sh "$dir/quenta-render"
}

# Each fuzz target and the corpus it starts from; the state blob's two
# harnesses share one.
fuzz_targets=(state:state state-quick:state settings:settings rulebook:rulebook reply:reply brain:brain manifest:manifest model:model
              speech-model:speech-model)

# A target the build does not define (the speech model's needs the speech
# library) is left out, and said so, rather than failing the build.
keep_defined_fuzz_targets() {
    local kept=()
    for entry in "${fuzz_targets[@]}"; do
        if ninja -C build-asan -t query "quenta-fuzz-${entry%%:*}" >/dev/null 2>&1; then
            kept+=("$entry")
        else
            echo "sanitize: quenta-fuzz-${entry%%:*} is not defined in this build; left out"
        fi
    done
    fuzz_targets=("${kept[@]}")
}

address() {
    configure build-asan -DQUENTA_SANITIZE=address -DQUENTA_BUILD_FUZZERS=ON
    keep_defined_fuzz_targets
    local fuzzers=()
    for entry in "${fuzz_targets[@]}"; do fuzzers+=("quenta-fuzz-${entry%%:*}"); done
    timed "address build" ninja -C build-asan -j "$jobs" quenta-tests quenta-tests-chain quenta-tests-rules quenta-fastmath-checked quenta-render \
        quenta-screenshots "${fuzzers[@]}"
    timed "address suite" suite build-asan '^((Editor|Room)Screenshots|RoomWithoutGLX)$'
}

thread() {
    configure build-tsan -DQUENTA_SANITIZE=thread
    timed "thread build" ninja -C build-tsan -j "$jobs" quenta-tests quenta-tests-chain quenta-tests-rules quenta-fastmath-checked quenta-render
    timed "thread suite" suite build-tsan '^(EditorScreenshots|EditorWindows|RoomScreenshots|RoomWithoutGLX)$'
}

fuzz_one() {
    local name=$1 corpus=$2 work=$3
    mkdir -p "$work/$name-new" "$work/$name-findings"
    # The corpus in the repository is read, never written; what the run adds
    # goes to $work/$name-new. -timeout catches inputs that hang a parser.
    if ! "build-asan/fuzz/quenta-fuzz-$name" "$work/$name-new" "fuzz/corpus/$corpus" -max_total_time="$fuzz_seconds" \
            -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$work/$name-findings/" \
            >"$work/$name.log" 2>&1; then
        tail -n 60 "$work/$name.log"
        echo "sanitize: fuzz target $name failed; the input is in $(ls "$work/$name-findings"/* 2>/dev/null | head -n 1)" >&2
        return 1
    fi
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$work/$name.log" | sed "s/^/sanitize: $name /"
}

# Merges a run's new inputs with the corpus they started from, keeping only
# those that reach code the corpus does not: into a copy (to count them), or
# into the repository's corpus when growing it.
fuzz_merge() {
    local name=$1 corpus=$2 work=$3 into
    if [ "${QUENTA_FUZZ_GROW:-0}" = 1 ]; then
        into="fuzz/corpus/$corpus"
    else
        into="$work/merged-$corpus"
        [ -d "$into" ] || cp -r "fuzz/corpus/$corpus" "$into"
    fi
    local before
    before=$(find "$into" -type f | wc -l)
    "build-asan/fuzz/quenta-fuzz-$name" -merge=1 -timeout=10 -rss_limit_mb=4096 "$into" "$work/$name-new" \
        >"$work/$name-merge.log" 2>&1 || { tail -n 30 "$work/$name-merge.log"; return 1; }
    echo "sanitize: $name found $(($(find "$into" -type f | wc -l) - before)) inputs that reach new code ($into)"
}

fuzz() {
    [ -x build-asan/fuzz/quenta-fuzz-state-quick ] || address
    keep_defined_fuzz_targets
    local work
    work=$(mktemp -d)
    # The targets' throw-away homes go to memory where there is a tmpfs: a
    # target that writes a file per input is otherwise bound by the disk.
    [ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
    local failed=0 running=0
    for entry in "${fuzz_targets[@]}"; do
        fuzz_one "${entry%%:*}" "${entry#*:}" "$work" &
        running=$((running + 1))
        if [ "$running" -ge "$jobs" ]; then
            wait -n || failed=1
            running=$((running - 1))
        fi
    done
    while [ "$running" -gt 0 ]; do
        wait -n || failed=1
        running=$((running - 1))
    done
    # Findings are kept for a failed run, so the input can be looked at.
    if [ "$failed" -ne 0 ]; then
        echo "sanitize: fuzz findings kept in $work" >&2
        return 1
    fi
    # One after another: two targets may share a corpus.
    for entry in "${fuzz_targets[@]}"; do
        fuzz_merge "${entry%%:*}" "${entry#*:}" "$work" || failed=1
    done
    if [ "$failed" -ne 0 ]; then
        echo "sanitize: merging the fuzz corpora failed; kept in $work" >&2
        return 1
    fi
    rm -rf "$work"
}

part=${1:-all}
case "$part" in
    address) timed address address ;;
    thread)  timed thread thread ;;
    fuzz)    timed fuzz fuzz ;;
    all)     timed address address; timed thread thread; timed fuzz fuzz ;;
    *) echo "usage: $0 [address|thread|fuzz|all]" >&2; exit 2 ;;
esac
