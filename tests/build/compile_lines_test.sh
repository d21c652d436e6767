#!/bin/bash
# Every compile line of the runtime and the programs in COMMANDS (a tree's
# compile_commands.json) carries each FLAG, whatever the user's flags drew;
# says how many lines it read.
#   compile_lines_test.sh COMMANDS FLAG...
commands=$1
shift
lines=$(grep -E '"command": .* -c [^ ]*/(runtime|programs)/[^ /]*\.cpp"' "$commands") || true
[ -n "$lines" ] || { echo "$commands has no compile line of the runtime or the programs"; exit 1; }
for flag in "$@"; do
  lacking=$(grep -cvF -- " $flag " <<<"$lines") || true
  [ "$lacking" -eq 0 ] || { echo "$lacking of $(wc -l <<<"$lines") compile lines lack $flag: $(grep -vF -- " $flag " <<<"$lines" | head -n 1)"; exit 1; }
done
echo "$(wc -l <<<"$lines") compile lines of the runtime and the programs, each with $*"
