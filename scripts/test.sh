#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. At its end it prints the build time, the
# test time and the number of tests run, so that a slow step shows in every run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh test

build=build/test
jobs=$(nproc)
# The build is made with Ninja; a build folder an older run made with Makefiles starts again.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
start=$(date +%s)
# Line tables are all a sanitizer report needs to name files and lines; full debug information
# only makes the objects larger and the build slower.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DTOLVANE_SANITIZE=ON -DTOLVANE_WERROR=ON
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# The sanitizers' own record of dynamic thread-local blocks is not kept: for a block that the
# C library hands out from the heap (a library loaded late in a run), the runtime cannot read
# this C library's layout and sometimes records a bogus range, and the leak check at the
# program's exit then crashes reading it ("Tracer caught signal 11"; seen in about one game run
# in seven that uploads its score). Such heap blocks are still reached through the thread's own
# block table.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
rm -rf "$build/gtest-results"
mkdir -p "$build/gtest-results"
# Every file a test writes belongs under build/: the files of the source tree (tracked, new or
# ignored, build/ and build-*/ left out) are listed before the tests and after them, and a
# file the run added or changed there fails it. Outside a git checkout there is nothing to list.
tree_files() {
    git status --porcelain --ignored --untracked-files=all -- ':(exclude)build' \
        ':(exclude,glob)build-*' 2> /dev/null | sort
}
checkout=0
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
    checkout=1
    before=$(tree_files)
fi
status=0
# The window tests need a display: without one, run the tests under a virtual X server.
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" \
        ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || status=$?
else
    ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 || status=$?
fi
tested=$(date +%s)
if [ "$checkout" = 1 ]; then
    stray=$(comm -13 <(printf '%s\n' "$before") <(tree_files))
    if [ -n "$stray" ]; then
        echo "test.sh: the tests left files in the source tree (they belong under build/):"
        printf '%s\n' "$stray"
        [ "$status" -ne 0 ] || status=1
    fi
fi

python3 - "$build/gtest-results" "$((built - start))" "$((tested - built))" <<'PY'
import glob, json, sys
tests = failures = runs = 0
for path in glob.glob(sys.argv[1] + "/*.json"):
    try:
        with open(path) as f:
            report = json.load(f)
    except (OSError, ValueError):
        continue
    runs += 1
    tests += report.get("tests", 0) - report.get("disabled", 0)
    failures += report.get("failures", 0)
print(f"test.sh: build {sys.argv[2]} s, tests {sys.argv[3]} s; "
      f"{tests} GoogleTest tests run in {runs} runs ({failures} failed), "
      "each program run whole in a shuffled order")
PY
exit $status
