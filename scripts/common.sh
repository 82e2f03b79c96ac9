# common.sh -- shared by scripts/run and scripts/test: packages, configure, build
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 4)"

# Installs whatever scripts/packages lists that is not installed yet.
ensure_packages() {
    local missing=()
    while read -r pkg; do
        case "$pkg" in ''|'#'*) continue ;; esac
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/packages"
    if [ "${#missing[@]}" -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        echo "installing: ${missing[*]}"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
    fi
}

# configure_and_build DIR [extra cmake args...]
configure_and_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$JOBS"
}

# build_game DIR: configures and builds only the game and its data (no tests, no benchmarks).
build_game() {
    local dir="$1"
    cmake -S "$ROOT" -B "$dir" -G Ninja
    cmake --build "$dir" -j "$JOBS" --target velloran gamedata
}

# ---- scripts/test: the tools, the ctest runs, the whole programs and the closing summary ----

STAGE_NAMES=()   # one entry per stage of the run, in order
STAGE_RESULTS=() # its exit status: 0 passed
STAGE_TEXTS=()   # its summary lines

# record_stage NAME STATUS TEXT: keeps a stage's result for print_summary.
record_stage() {
    STAGE_NAMES+=("$1")
    STAGE_RESULTS+=("$2")
    STAGE_TEXTS+=("$3")
}

# The outside references the tests compare against (scripts/packages installs them). A missing
# one stops the run before any test could pass without the check it stands for.
require_tools() {
    local missing=() tool
    for tool in openssl pngcheck convert identify sox povray xdotool Xvfb xvfb-run pnmtopng \
        pngtopnm gzip; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    if command -v convert >/dev/null 2>&1 && ! convert -version 2>/dev/null | grep -q ImageMagick
    then
        missing+=("ImageMagick's convert (another program has its name)")
    fi
    if command -v openssl >/dev/null 2>&1 &&
        ! openssl dgst -ripemd160 </dev/null >/dev/null 2>&1 &&
        ! openssl dgst -ripemd160 -provider legacy -provider default </dev/null >/dev/null 2>&1
    then
        missing+=("openssl's RIPEMD-160 digest")
    fi
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "missing what the tests compare against: ${missing[*]}" >&2
        echo "(scripts/packages lists the packages; install them and run again)" >&2
        exit 1
    fi
}

# skips_not_allowed < NAMES: the skipped test names (one a line) that tests/skips.allowed does
# not name. Each line there is a test name (a * matches anything) and, beside it, the reason.
skips_not_allowed() {
    local patterns=() pattern name allowed
    while read -r pattern _; do
        case "$pattern" in '' | '#'*) continue ;; esac
        patterns+=("$pattern")
    done <"$ROOT/tests/skips.allowed"
    while read -r name; do
        [ -n "$name" ] || continue
        allowed=0
        for pattern in "${patterns[@]}"; do
            # shellcheck disable=SC2053 # the pattern is a glob on purpose
            [[ "$name" == $pattern ]] && allowed=1 && break
        done
        [ "$allowed" -eq 1 ] || echo "$name"
    done
}

# xvfb-run for the test stages. It starts its search for a free display at a random number:
# two xvfb-run -a starting together from the same number may pick the same display, and the
# one whose server lost then runs its tests on the other's server until that one ends.
xvfb() {
    xvfb-run -a -n "$((100 + RANDOM % 9000))" -s "-screen 0 1280x1024x24" "$@"
}

# run_ctest DIR LOG NAME [ctest args...]: ctest in DIR under Xvfb, its output also in LOG. The
# stage fails on ctest's own failure status and on any skip that is not allowed.
run_ctest() {
    local dir="$1" log="$2" name="$3" rc=0
    shift 3
    echo "== $name ($dir)"
    (cd "$dir" && xvfb ctest --output-on-failure --no-tests=error -j "$JOBS" "$@") 2>&1 |
        tee "$log" || rc=$?
    local text bad
    text="$(grep -E '^[0-9]+% tests passed|^Total Test time|^[[:space:]]+[0-9]+ - .* \((Failed|Timeout|Not Run|SEGFAULT|Subprocess aborted|Exception|Child aborted|ILLEGAL|BUS error|OTHER_FAULT|Skipped)\)' "$log" || true)"
    bad="$(sed -n -E 's/^[[:space:]]+[0-9]+ - (.*) \(Skipped\)$/\1/p' "$log" |
        sed -E 's/  *# GetParam\(\).*$//' | skips_not_allowed)"
    if [ -n "$bad" ]; then
        rc=1
        text+=$'\n'"skipped, and not in tests/skips.allowed:"$'\n'"$(sed 's/^/    /' <<<"$bad")"
    fi
    [ "$rc" -eq 0 ] || text+=$'\n'"failed (ctest status $rc); the whole output is in $log"
    record_stage "$name" "$rc" "$text"
}

# run_whole_programs DIR LOGS SEED: every test program of DIR once as a whole, all its tests in
# one process in an order shuffled by SEED, several programs at a time, so a test that needs
# another's leftovers (or is hurt by them) fails. A program that hangs is ended after 15 min.
run_whole_programs() {
    local dir="$1" logs="$2" seed="$3" rc=0
    rm -rf "$logs"
    mkdir -p "$logs"
    find "$dir/tests" -maxdepth 1 -type f -name 'test_*' -perm -u+x -printf '%f\n' | sort \
        >"$logs/programs.txt"
    echo "== whole test programs, shuffled with seed $seed (VL_TEST_SEED=$seed repeats the order)"
    (cd "$dir/tests" && xvfb xargs -a "$logs/programs.txt" -P "$JOBS" -I{} sh -c \
        'timeout 900 ./"$1" --gtest_shuffle --gtest_random_seed="$2" >"$3/$1.log" 2>&1
         echo $? >"$3/$1.rc"' sh {} "$seed" "$logs") || true
    local text="seed $seed" program status failed skipped bad
    while read -r program; do
        status="$(cat "$logs/$program.rc" 2>/dev/null || echo "no status")"
        failed="$(sed -n -E 's/^\[  FAILED  \] ([^ ]+)(, where .*)?$/\1/p' "$logs/$program.log" |
            sort -u)"
        skipped="$(sed -n -E 's/^\[  SKIPPED \] ([^ ]+)(, where .*)? \([0-9]+ ms\)$/\1/p' \
            "$logs/$program.log" | sort -u)"
        bad="$(skips_not_allowed <<<"$skipped")"
        if [ "$status" != 0 ] || [ -n "$bad" ]; then
            rc=1
            text+=$'\n'"$program failed (status $status), its output is in $logs/$program.log"
            [ -z "$failed" ] || text+=$'\n'"$(sed 's/^/    failed: /' <<<"$failed")"
            [ -z "$bad" ] || text+=$'\n'"$(sed 's/^/    skipped, not allowed: /' <<<"$bad")"
        else
            text+=$'\n'"$program passed"
        fi
    done <"$logs/programs.txt"
    echo "$text"
    record_stage "whole test programs" "$rc" "$text"
}

# Prints every stage's result and leaves with 1 when one failed.
print_summary() {
    local i failed=0
    echo
    echo "==== summary"
    for i in "${!STAGE_NAMES[@]}"; do
        if [ "${STAGE_RESULTS[$i]}" -eq 0 ]; then
            echo "-- ${STAGE_NAMES[$i]}: passed"
        else
            echo "-- ${STAGE_NAMES[$i]}: FAILED"
            failed=1
        fi
        [ -z "${STAGE_TEXTS[$i]}" ] || echo "${STAGE_TEXTS[$i]}"
    done
    [ "$failed" -eq 0 ] && echo "==== every stage passed" || echo "==== the run FAILED"
    return "$failed"
}
