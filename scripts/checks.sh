#!/bin/bash
# The checks that judge what a tool made or said, sourced by scripts/lib.sh
# and by their tests (tests/build/package_checks_test.sh). Each dies (the
# caller's die) on a fault.

# expect_version DEB VERSION RELEASE_NUMBER: the binary package DEB carries
# the release it was built for in its version (debian/rules), as
# VERSION+debN.
expect_version() {
  local got
  got=$(dpkg-deb -f "$1" Version) || die "cannot read the version of $1"
  [ "$got" = "$2+deb$3" ] || die "$(basename "$1") has the version $got, not $2+deb$3"
}

# expect_tests_ran LOG WHAT: the ctest run whose output LOG holds (a build's
# log, say) passed every test, and one at least ran: ctest counts a skipped
# test as passed. Prints how many ran and how many skipped.
expect_tests_ran() {
  local summary total skipped
  summary=$(grep -E '^100% tests passed, 0 tests failed out of [0-9]+$' "$1" | tail -n 1)
  total=${summary##* }
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$1")
  [ -n "$summary" ] && [ "$total" -gt "$skipped" ] ||
    die "$2 ran no tests (no ctest summary of every test passed, with one or more not skipped, in its log)"
  echo "$((total - skipped)) tests passed, $skipped skipped"
}

# broken_package DEB DIR FAULT: DIR/kav.deb, DEB with one fault that an
# autopkgtest must find: "report", echo's report says "stopped as" for
# "stopped at"; "heading", the manual page has lost its EXAMPLES heading;
# "directory", the manual names /usr/lib/kav for /usr/libexec/kav.
broken_package() {
  local root=$2/root page=$2/root/usr/share/man/man7/kav.7.gz
  dpkg-deb -R "$1" "$root" || die "cannot unpack $1"
  case $3 in
    report)
      cp "$root/usr/libexec/kav/echo" "$2/echo"
      sed -i 's/stopped at %i/stopped as %i/' "$root/usr/libexec/kav/echo"
      ! cmp -s "$2/echo" "$root/usr/libexec/kav/echo" || die "no report format to break in echo"
      ;;
    heading | directory)
      local edit='/^\.SH EXAMPLES$/d'
      [ "$3" = heading ] || edit='s|/usr/libexec/kav|/usr/lib/kav|g'
      zcat "$page" | sed "$edit" | gzip -9n >"$2/kav.7.gz"
      ! zcmp -s "$page" "$2/kav.7.gz" || die "nothing in the manual page for the fault $3"
      mv "$2/kav.7.gz" "$page"
      ;;
    *) die "no fault $3" ;;
  esac
  dpkg-deb --root-owner-group -b "$root" "$2/kav.deb" >/dev/null || die "cannot pack $2/kav.deb"
}

# expect_test_fails LOG STATUS TEST: autopkgtest, whose output is LOG and
# status STATUS, failed TEST: status 4 (a test failed), and TEST's verdict
# is FAIL.
expect_test_fails() {
  local verdicts
  verdicts=$(sed -n '/@@@@ summary/,$p' "$1" | sed 1d)
  [ "$2" -eq 4 ] && grep -qE "^$3 +FAIL" <<<"$verdicts" ||
    die "autopkgtest does not fail $3 (status $2): ${verdicts:-no summary}"
}
