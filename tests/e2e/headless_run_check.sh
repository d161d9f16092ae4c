#!/usr/bin/env bash
# The run command's headless path, as a newcomer without a display meets it: a short scripted
# run played by scripts/play_scored_run.sh on this build must print the judged score, the
# casualties, the report's and the pictures' places, and leave the report and the pictures it
# names where it says.
# Usage: headless_run_check.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1 build=$2
out="$build/headless_run"
fail=0
check() { # what, then a command that must succeed
    local what=$1
    shift
    if ! "$@"; then
        echo "FAILED: $what"
        fail=1
    fi
}

cd "$build"
printed=$(bash "$src/scripts/play_scored_run.sh" "$build" "$out" "$src/tests/e2e/short_run.txt" 800 \
    30:title 195:scope 204:shot 700:score_sheet 2>&1)
status=$?
echo "$printed"
check "the run command ends well (exit $status)" test "$status" -eq 0

# One shot, judged by the server: so many points out of a possible that is not 0.
check "one shot fired" grep -q "^Tolvane played .*: 1 shot fired\.$" <<<"$printed"
check "a judged score" grep -Eq "^Score judged by the score server: [0-9]+ of [1-9][0-9]* points \(a practice run\)\.$" <<<"$printed"
check "the four judged casualties" grep -Eq "^Casualties: the Target [a-z ]+, the Consort [a-z ]+, the Minister [a-z ]+, the Minister's Wife [a-z ]+\.$" <<<"$printed"
check "the report's place" grep -q "^Forensic report: .*headless_run/report.html" <<<"$printed"
check "the pictures named" grep -q "^Pictures of the screens in .*: title.png scope.png shot.png score_sheet.png$" <<<"$printed"
check "how to play on a display" grep -q "^To play it yourself on a display: " <<<"$printed"

# The report the server was mailed is a page of its own, with nothing left raw in it.
check "the report is written" test -s "$out/report.html"
check "the report is a page" grep -qi "</html>" "$out/report.html"
check "no text left unfound in the report" bash -c "! grep -q 'NOT FOUND' '$out/report.html' '$out/report.txt'"
# Each picture is a PNG of the 1024 x 768 screen, and no two are the same.
for p in title scope shot score_sheet; do
    check "$p.png is a 1024 x 768 PNG" bash -c "head -c 24 '$out/$p.png' | od -An -tx1 | tr -d ' \n' | grep -q '^89504e470d0a1a0a0000000d494844520000040000000300'"
done
check "the pictures differ" test "$(md5sum "$out"/*.png | cut -c1-32 | sort -u | wc -l)" -eq 4
exit $fail
