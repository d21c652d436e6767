# Logs the calls that a program makes of its global functions, under gdb:
#   gdb -nx -batch -x trace_calls.py -ex "python trace(FUNCTIONS, TICKS, 'LOG', PATIENCE)" PROGRAM
# or, for a program of another architecture that qemu-user runs and holds
# at its first instruction for a debugger on the unix socket SOCKET
# (qemu-ARCH -L SYSROOT -g SOCKET PROGRAM):
#   gdb-multiarch ... -ex "python trace(FUNCTIONS, TICKS, 'LOG', PATIENCE, 'SOCKET', 'SYSROOT')" PROGRAM
# FUNCTIONS is a list of (name, codes): the functions to trace and their
# argument codes, as the calls test has them from the table of the programs.
# A breakpoint on each function's first instruction reads its arguments as the
# target's calling convention passes them: x86-64's (registers first) or
# 32-bit x86's (all on the stack, above the return address), so neither debug
# information nor a symbol table beyond the dynamic one is needed. On other
# architectures the log has each call's name alone, as "name(...)": their
# calling conventions are not read here. The argument codes:
#   i  a 32-bit int                  f  a float
#   p  a pointer, shown as the name of the global it points to
#   v  a record of two ints (a variant, an int pair): {a, b}
#   n  a nested variant, an int and a variant: {tag, {tag, payload}}
#   c  a closure record, passed in memory: {tag, source, scale}
#   R  the hidden pointer to a record that the function returns in memory
#   r  a record returned by value, in registers on x86-64; 32-bit x86 returns
#      every record in memory, through a hidden pointer that comes first
# Besides the calls, the log has "start-up line" when the program calls puts,
# "tick" at the first processor-clock reading of each tick, and "exit N".
# After TICKS ticks the script sets kav_stop, as the SIGINT handler would. A
# program still running after PATIENCE seconds is killed, so that a run that
# never reaches its ticks ends, with "exit killed" in the log; the calls test
# gives a PATIENCE shorter than its own, so that gdb ends its program before
# the test ends gdb.

import os
import re
import signal
import struct
import subprocess
import threading

import gdb

INT_REGISTERS = ["rdi", "rsi", "rdx", "rcx", "r8", "r9"]
log_lines = []


def write_log(path):
    with open(path, "w") as log:
        log.write("".join(line + "\n" for line in log_lines))


def symbol_at(address):
    text = gdb.execute("info symbol %d" % address, to_string=True)
    if text.startswith("No symbol"):
        return hex(address)
    return text.split()[0]


def low_int(value):
    return struct.unpack("<i", struct.pack("<I", value & 0xFFFFFFFF))[0]


def high_int(value):
    return low_int(value >> 32)


class Arguments:
    """The arguments of the call stopped at a function's first instruction,
    as x86-64 passes them."""

    def __init__(self, frame):
        self.frame = frame
        self.next_int = 0
        self.next_float = 0

    def register(self):
        name = INT_REGISTERS[self.next_int]
        self.next_int += 1
        return int(self.frame.read_register(name)) & 0xFFFFFFFFFFFFFFFF

    def int(self):
        return low_int(self.register())

    def float(self):
        name = "xmm%d" % self.next_float
        self.next_float += 1
        return float(self.frame.read_register(name)["v4_float"][0])

    def pointer(self):
        return self.register()

    def pair(self):
        pair = self.register()
        return low_int(pair), high_int(pair)

    def nested(self):
        outer = self.register()
        payload = self.register()
        return low_int(outer), high_int(outer), low_int(payload)

    def closure(self):
        # Above the return address: the tag (and its padding), source, scale.
        stack = int(self.frame.read_register("rsp"))
        memory = gdb.selected_inferior().read_memory(stack + 8, 24)
        tag, _, source, scale = struct.unpack("<iiQQ", bytes(memory))
        return tag, source, scale

    def record_returned_by_value(self):
        pass


class StackArguments:
    """The arguments of the call stopped at a function's first instruction,
    as 32-bit x86 passes them: each on the stack, in four-byte slots, above
    the return address."""

    def __init__(self, frame):
        self.next = int(frame.read_register("esp")) + 4

    def take(self, layout):
        size = struct.calcsize(layout)
        memory = gdb.selected_inferior().read_memory(self.next, size)
        self.next += (size + 3) // 4 * 4
        return struct.unpack(layout, bytes(memory))

    def int(self):
        return self.take("<i")[0]

    def float(self):
        return self.take("<f")[0]

    def pointer(self):
        return self.take("<I")[0]

    def pair(self):
        return self.take("<ii")

    def nested(self):
        return self.take("<iii")

    def closure(self):
        return self.take("<iII")

    def record_returned_by_value(self):
        self.pointer()


def arguments_of(frame):
    """The reader of the call's arguments, or None on an architecture whose
    calling convention is not read here."""
    architecture = frame.architecture().name()
    if architecture == "i386":
        return StackArguments(frame)
    if architecture == "i386:x86-64":
        return Arguments(frame)
    return None


def shown(arguments, codes):
    shown = []
    for code in codes:
        if code == "i":
            shown.append(str(arguments.int()))
        elif code == "f":
            shown.append("%g" % arguments.float())
        elif code == "p":
            shown.append(symbol_at(arguments.pointer()))
        elif code == "v":
            shown.append("{%d, %d}" % arguments.pair())
        elif code == "n":
            shown.append("{%d, {%d, %d}}" % arguments.nested())
        elif code == "c":
            tag, source, scale = arguments.closure()
            shown.append("{%d, %s, %s}" % (tag, symbol_at(source), symbol_at(scale)))
        elif code == "R":
            arguments.pointer()
        elif code == "r":
            arguments.record_returned_by_value()
        else:
            raise gdb.GdbError("unknown argument code " + code)
    return ", ".join(shown)


def local_entries(program):
    """The functions of `program` that have a local entry point past their
    first instruction, with its offset. ppc64's ELFv2 gives one to each
    function that sets up its TOC pointer, and a call from within the program
    enters there, past a breakpoint on the first instruction (readelf shows
    it; the symbol's st_other holds it)."""
    symbols = subprocess.run(["readelf", "-sW", program], capture_output=True, text=True, check=True).stdout
    entries = {}
    for line in symbols.splitlines():
        found = re.search(r"\[<localentry>: (\d+)\]\s+\S+\s+(\S+)$", line)
        if found:
            entries[found.group(2)] = int(found.group(1))
    return entries


class CallLogger(gdb.Breakpoint):
    def __init__(self, name, codes, local_entry):
        where = "*" + name if local_entry == 0 else "*((char *) &%s + %d)" % (name, local_entry)
        super().__init__(where, internal=True)
        self.name = name
        self.codes = codes

    def stop(self):
        arguments = arguments_of(gdb.newest_frame())
        log_lines.append("%s(%s)" % (self.name, "..." if arguments is None else shown(arguments, self.codes)))
        return False


class StartupLine(gdb.Breakpoint):
    """The program's one call of puts. A sanitizer's wrapper of puts is a
    second location of the breakpoint, so it ends at the first stop."""

    def __init__(self):
        super().__init__("puts", internal=True)

    def stop(self):
        log_lines.append("start-up line")
        self.enabled = False
        return False


class TickCounter(gdb.Breakpoint):
    def __init__(self, ticks):
        super().__init__("clock", internal=True)
        self.ticks = ticks
        self.readings = 0

    def stop(self):
        self.readings += 1
        if self.readings % 2 == 1:
            log_lines.append("tick")
        elif self.readings == 2 * self.ticks:
            # An int in the target's own byte order (s390x is big-endian).
            gdb.execute("set var *(int *) &kav_stop = 1")
        return False


def start_without_signals(thread):
    """Starts a thread with every signal blocked, as gdb's own threads have
    them. gdb learns of the program's stops from SIGCHLD: a thread that took
    it in gdb's place would leave gdb asleep, with the program stopped."""
    everything = signal.valid_signals()
    kept = signal.pthread_sigmask(signal.SIG_BLOCK, everything)
    try:
        thread.start()
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, kept)
    with open("/proc/self/task/%d/status" % thread.native_id) as status:
        blocked = next(int(line.split()[1], 16) for line in status if line.startswith("SigBlk:"))
    if not blocked & (1 << (signal.SIGCHLD - 1)):
        raise gdb.GdbError("the watch thread can take SIGCHLD")


def trace(functions, ticks, log_path, patience, socket=None, sysroot=None):
    gdb.execute("set pagination off")
    gdb.execute("set confirm off")
    if socket is not None:
        # The program's libraries are the target's, under the sysroot.
        gdb.execute("set sysroot " + sysroot)
        gdb.execute("target remote " + socket)
    # The program is started directly, whatever the user's shell and its
    # start-up files are.
    gdb.execute("set startup-with-shell off")
    # LeakSanitizer cannot run under a tracer and would fail the exit.
    gdb.execute("set environment ASAN_OPTIONS=detect_leaks=0")
    entries = local_entries(gdb.current_progspace().filename)
    for name, codes in functions:
        CallLogger(name, codes, entries.get(name, 0))
    # Pending until the C library is loaded; then they land on its functions.
    gdb.execute("set breakpoint pending on")
    StartupLine()
    TickCounter(int(ticks))

    def exited(event):
        code = event.exit_code if hasattr(event, "exit_code") else "killed"
        log_lines.append("exit %s" % code)
        write_log(log_path)

    def give_up():
        # The program is gdb's child; this thread may not call into gdb.
        for task in os.listdir("/proc/self/task"):
            with open("/proc/self/task/%s/children" % task) as children:
                for pid in children.read().split():
                    os.kill(int(pid), signal.SIGKILL)

    watch = threading.Timer(patience, give_up)
    watch.daemon = True
    start_without_signals(watch)
    gdb.events.exited.connect(exited)
    gdb.execute("run" if socket is None else "continue")
