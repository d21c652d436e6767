#!/bin/bash
# scripts/process-room (the script at $1) for 15 jobs under a limit that
# leaves 40 more processes: status 2 and the one line that says why, with
# the room that is left. Root is not held to the limit, so root runs the
# script, from a copy, as a user of its own: a uid that no account names and
# no process has, so that whatever else runs on the machine (nobody's
# builds, a sandbox) changes neither what the limit counts nor what the
# script sees. An ordinary user's own processes come and go with the other
# tests, so the test skips there (status 77).
script=$1
if [ "$(id -u)" -ne 0 ]; then
  echo "process-room: Skipped"
  echo "it runs the check as a user of its own, which needs root"
  exit 77
fi
# Root of a user namespace (sbuild's unshare mode, say) is the real root of
# nothing: the uids it may take are few, and the limit counts their
# processes where this test cannot see them.
if [ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ]; then
  echo "process-room: Skipped"
  echo "it runs the check as a user of its own, which needs the machine's own root, not that of a user namespace"
  exit 77
fi
# The script, its library, its checks and its reaper, where that user can
# read them: under /tmp, not under the caller's TMPDIR, which may be root's
# alone (mode 0700).
copy=$(mktemp -d /tmp/kav-process-room.XXXXXX) || exit 1
trap 'rm -rf "$copy"' EXIT
cp "$script" "$(dirname "$script")/lib.sh" "$(dirname "$script")/checks.sh" "$(dirname "$script")/reap" "$copy/"
chmod -R a+rX "$copy"
# The user: the first uid from a random start, high above the ones that
# Debian gives, that has no account and no process.
user=""
for ((try = 0; try < 100; try++)); do
  uid=$((3000000000 + RANDOM * 32768 + RANDOM))
  getent passwd "$uid" >/dev/null && continue
  [ -z "$(find /proc/[0-9]*/task -mindepth 1 -maxdepth 1 -uid "$uid" -print -quit 2>/dev/null)" ] || continue
  user=$uid
  break
done
[ -n "$user" ] || { echo "no unused uid found"; exit 1; }
limit=40
said=$( (ulimit -u "$limit" && setpriv --reuid="$user" --regid="$user" --clear-groups bash "$copy/process-room" 15) 2>&1)
status=$?
echo "$said"
[ "$status" -eq 2 ] || { echo "status $status, not 2"; exit 1; }
[ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] || { echo "not one line"; exit 1; }
room=$(printf '%s\n' "$said" | sed -En "s/^kav: ulimit -u $limit leaves room for ([0-9]+) more processes of this user, and 15 jobs need 152; raise it, or set JOBS lower$/\\1/p")
[ -n "$room" ] || { echo "not the line that names the limit and the need"; exit 1; }
[ "$room" -lt 40 ] && [ "$room" -ge 32 ] || { echo "room for $room: the limit left 40, of which the script itself takes at least one"; exit 1; }
