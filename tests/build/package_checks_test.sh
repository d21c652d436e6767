#!/bin/bash
# The checks with which scripts/check-package judges what the tools made or
# said (scripts/checks.sh), each fed what it must refuse as well as
# what it must take: small packages made here, and ctest's own output,
# kept as ctest 3.25 printed it (no test runs ctest itself).
#   package_checks_test.sh CHECKS CASE
# CASE is one of: version, tests, broken, verdicts.
checks=$1
case=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/kav-package-checks.XXXXXX") || exit 1
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "$*"
  exit 1
}
# shellcheck source=../../scripts/checks.sh
. "$checks" || fail "cannot read $checks"
# check EXPECTED CALL...: runs the check in a subshell, where die ends only
# it, and fails unless it passes (EXPECTED pass) or dies (EXPECTED die).
check() {
  local expected=$1 out status=0
  shift
  out=$(
    die() {
      echo "kav: $*"
      exit 1
    }
    "$@" 2>&1
  ) || status=$?
  case $expected/$status in
    pass/0) echo "passes: $* ${out:+($out)}" ;;
    die/1) echo "refuses: $* ($out)" ;;
    *) fail "$*: expected to $expected, status $status: $out" ;;
  esac
}

# package DIR VERSION: DIR/kav.deb, a package of VERSION with an echo that
# holds the report's format and the manual page, which has its EXAMPLES
# heading and names the programs' directory.
package() {
  local root=$1/root
  mkdir -p "$root/DEBIAN" "$root/usr/libexec/kav" "$root/usr/share/man/man7" || fail "cannot make $root"
  printf 'Package: kav\nVersion: %s\nArchitecture: all\nMaintainer: kav <kav@example.org>\nDescription: test\n' "$2" \
    >"$root/DEBIAN/control"
  printf '\177ELF...echo stopped at %%i ticks\n' >"$root/usr/libexec/kav/echo"
  printf '.TH KAV 7\n.SH EXAMPLES\n.B /usr/libexec/kav/echo\n' | gzip -9n >"$root/usr/share/man/man7/kav.7.gz"
  dpkg-deb --root-owner-group -b "$root" "$1/kav.deb" >/dev/null || fail "cannot build $1/kav.deb"
}

case $case in
  version)
    for version in 0.1.0+deb12 0.1.0 0.1.0+deb13 0.1.0+deb12~ 0.1.1+deb12; do
      mkdir "$tmp/$version" && package "$tmp/$version" "$version"
      expected=die
      [ "$version" != 0.1.0+deb12 ] || expected=pass
      check "$expected" expect_version "$tmp/$version/kav.deb" 0.1.0 12
    done
    ;;
  tests)
    # ctest's own output (3.25, tests/build/ctest-output): a suite that
    # passed, with a test skipped or none; one that ran nothing, or only a
    # test that skipped; and one with a test failed.
    logs=$(dirname "$0")/ctest-output
    check pass expect_tests_ran "$logs/passes.log" "the suite"
    check pass expect_tests_ran "$logs/passes-skips.log" "the suite"
    check die expect_tests_ran "$logs/none.log" "the suite"
    check die expect_tests_ran "$logs/skips.log" "the suite"
    check die expect_tests_ran "$logs/failed.log" "the suite"
    ;;
  broken)
    mkdir "$tmp/good" && package "$tmp/good" 0.1.0+deb12
    dpkg-deb -x "$tmp/good/kav.deb" "$tmp/good/files" || fail "cannot unpack the package"
    for fault in report heading directory; do
      mkdir "$tmp/$fault"
      check pass broken_package "$tmp/good/kav.deb" "$tmp/$fault" "$fault"
      dpkg-deb -x "$tmp/$fault/kav.deb" "$tmp/$fault/files" || fail "cannot unpack the broken package"
      # What differs from the good package: the one file of the fault, and
      # in it the one thing.
      changed=$(diff -rq "$tmp/good/files" "$tmp/$fault/files" | wc -l)
      [ "$changed" -eq 1 ] || fail "$fault: $changed files differ, not 1"
      page=$(zcat "$tmp/$fault/files/usr/share/man/man7/kav.7.gz")
      case $fault in
        report) grep -q 'stopped as %i' "$tmp/$fault/files/usr/libexec/kav/echo" || fail "report: echo's format is not broken" ;;
        heading) ! grep -qx '.SH EXAMPLES' <<<"$page" && grep -q /usr/libexec/kav <<<"$page" || fail "heading: $page" ;;
        directory) grep -qx '.SH EXAMPLES' <<<"$page" && ! grep -q /usr/libexec/kav <<<"$page" || fail "directory: $page" ;;
      esac
      [ "$(dpkg-deb -f "$tmp/$fault/kav.deb" Version)" = 0.1.0+deb12 ] || fail "$fault: the version changed"
    done
    mkdir "$tmp/other"
    check die broken_package "$tmp/good/kav.deb" "$tmp/other" other
    ;;
  verdicts)
    # autopkgtest's summary, as it prints it, and its status.
    summary() {
      printf 'autopkgtest [00:00:00]: @@@@@@@@@@@@@@@@@@@@ summary\n'
      printf '%s\n' "$@"
    }
    summary 'manual               FAIL non-zero exit status 1' >"$tmp/fail.log"
    summary 'manual               PASS' >"$tmp/pass.log"
    summary 'installed-programs   FAIL non-zero exit status 1' 'manual               PASS' >"$tmp/other.log"
    printf 'autopkgtest: error: no such test\n' >"$tmp/none.log"
    check pass expect_test_fails "$tmp/fail.log" 4 manual
    check die expect_test_fails "$tmp/fail.log" 0 manual
    check die expect_test_fails "$tmp/pass.log" 4 manual
    check die expect_test_fails "$tmp/other.log" 4 manual
    check die expect_test_fails "$tmp/none.log" 4 manual
    check die expect_test_fails "$tmp/fail.log" 4 installed-programs
    ;;
  *) fail "no case $case" ;;
esac
