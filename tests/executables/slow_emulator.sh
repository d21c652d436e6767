#!/bin/sh
# An emulator slow to start, for the calls test: it waits 2 s, then runs the
# emulator that its arguments name, with the rest of them. The calls test
# must wait until the emulator listens for its debugger before gdb connects.
#   slow_emulator.sh EMULATOR ARGUMENTS...
sleep 2
exec "$@"
