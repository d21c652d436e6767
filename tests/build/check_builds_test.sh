#!/bin/bash
# scripts/check-builds' loop over the builds, with stand-ins for cmake and
# ctest: two builds of the gate ("one", "two") and one that is not.
#   check_builds_test.sh SCRIPT CASE
# CASE is one of:
#   all         every build runs, and the gate passes naming both;
#   named       `check-builds two` runs that build alone;
#   unknown     a name that is no build of the gate is refused;
#   failing     two's tests fail: the gate fails, naming it;
#   skipped     two's tests all skip: the gate fails, naming it;
#   unlabelled  two's preset selects no tests: the gate fails, naming it.
script=$1
case=$2
here=$(dirname "$0")
# shellcheck source=stand_ins.sh
. "$here/stand_ins.sh"
use_stand_ins
mkdir "$tmp/bin" "$tmp/project" || fail "cannot set up $tmp"
# cmake: the presets, a configure that records the build's name in its tree,
# the tree's settings, and a build that does nothing.
cat >"$tmp/bin/cmake" <<'STUB' || fail "cannot write the stand-in cmake"
#!/bin/bash
case $1 in
  --list-presets)
    printf 'Available configure presets:\n\n'
    printf '  "default" - g++ (not in the gate: make test builds it)\n  "one"     - the first\n  "two"     - the second\n'
    ;;
  --preset) mkdir -p "$4" && echo "$2" >"$4/name" ;;
  -N)
    [ "$(cat "$3/name")" = two ] && [ "$STANDIN_CASE" = unlabelled ] || echo 'KAV_GATE_LABELS:STRING=x'
    echo 'KAV_GATE_TARGETS:STRING=a;b'
    ;;
  --build) [ -f "$2/name" ] ;;
  *) exit 2 ;;
esac
STUB
# ctest, in the tree: as ctest says a passing run, a failing one, and one
# whose every test skipped.
cat >"$tmp/bin/ctest" <<'STUB' || fail "cannot write the stand-in ctest"
#!/bin/bash
echo "ran $(cat name)" >>../ran
if [ "$(cat name)" = two ] && [ "$STANDIN_CASE" = failing ]; then
  printf '1/1 Test #1: x ...***Failed\n\n0%% tests passed, 1 tests failed out of 1\n'
  exit 8
fi
if [ "$(cat name)" = two ] && [ "$STANDIN_CASE" = skipped ]; then
  printf '1/1 Test #1: x ...***Skipped\n\n100%% tests passed, 0 tests failed out of 1\n\nThe following tests did not run:\n\t  1 - x (Skipped)\n'
  exit 0
fi
printf '1/1 Test #1: x ...   Passed\n\n100%% tests passed, 0 tests failed out of 1\n'
STUB
chmod +x "$tmp/bin/cmake" "$tmp/bin/ctest" || fail "cannot make the stand-ins executable"

names=()
[ "$case" = named ] && names=(two)
[ "$case" = unknown ] && names=(three)
out=$(cd "$tmp/project" && PATH="$tmp/bin:$PATH" BUILD_DIR=build STANDIN_CASE=$case TMPDIR="$tmp" \
  bash "$script" "${names[@]}" 2>&1)
status=$?
ran=""
[ ! -f "$tmp/project/ran" ] || ran=$(tr "\n" " " <"$tmp/project/ran")
case $case in
  all) expected="0:ran one ran two :== 2 builds passed: one two" ;;
  named) expected="0:ran two :== 1 builds passed: two" ;;
  unknown) expected="1::three is no build of the gate" ;;
  failing) expected="1:ran one ran two :tests failed in build-two" ;;
  skipped) expected="1:ran one ran two :build-two ran no tests" ;;
  unlabelled) expected="1:ran one :two: its preset sets no KAV_GATE_LABELS" ;;
  *) fail "no case $case" ;;
esac
IFS=: read -r want_status want_ran want_words <<<"$expected"
[ "$status" -eq "$want_status" ] || fail "status $status, not $want_status: $out"
[ "$ran" = "$want_ran" ] || fail "the tests ran as \"$ran\", not \"$want_ran\": $out"
grep -qF -- "$want_words" <<<"$out" || fail "no \"$want_words\" in: $out"
[ "$status" -eq 0 ] || ! grep -q 'builds passed' <<<"$out" || fail "a failed gate says builds passed: $out"
echo "$case: status $status, $want_words"
