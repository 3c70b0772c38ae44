"""Responsiveness of the program's window: how long its GUI thread leaves the window without an
answer while it signs in, makes a cold and a warm check run against the stand-in and shows the
detail screen of the service with the most orders, scrolled.

Usage: window_responsiveness.py APP STANDIN [--orders N] [--today DATE] [--port P] [--runs N]
                                [--backends default,software] [--shots DIR]
prints one JSON object: for each backend, its first start and the N starts after it.

The window is sent the window manager's ping (a `_NET_WM_PING` client message) every 10 ms, one
at a time; Qt answers it from the GUI thread, by sending it back to the root window, so the time
from sending to the answer is how long the GUI thread was busy when the ping came. Every phase
gives the longest wait and the 99th percentile. The program is driven from the keyboard through
the XTEST extension, from this process, so that the pings go on while it types.

The program talks to the address its build was given (127.0.0.1:8787 by default) and keeps its
own clock. The script therefore runs in a network namespace of its own (`unshare -rn`), where
that port is free whatever else runs on the machine, and starts there its own Xvfb, and for
every start of the program a fresh home, session bus, keyring and stand-in on that port. Where
no namespace can be made, it runs as it is when the port is free.
"""

import argparse
import ctypes
import datetime
import fcntl
import http.client
import json
import math
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse

from program_home import home_environment

PING_INTERVAL = 0.010
# A phase that waits for the program ends once the program and the stand-in have used at most
# this much processor time over the window after it (the ping answers cost far less).
QUIET_SECONDS = 0.5
QUIET_TICKS = 1
CPU_SAMPLE_SECONDS = 0.1
PHASE_LIMIT_SECONDS = 180
ANSWER_LIMIT_SECONDS = 20
STOP_SECONDS = 0.200
WINDOW_TITLE = "^Tallyvane$"
# The direct demo account signs in without a one-time code.
PHONE = "0912345678"
PIN = "654321"
# The keyboard's way through the signed-in screen: the month, the cap, the three service ticks,
# then "Check". Back from "Check", each service row has its tick and its "Chi tiết".
TABS_TO_CHECK = 6
ROWS = "TPF"

# Xlib constants.
CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
REVERT_TO_PARENT = 2
CURRENT_TIME = 0


def progress(text):
    print("window: " + text, file=sys.stderr, flush=True)


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


def _library(name, functions):
    library = ctypes.CDLL(name)
    for function, restype, argtypes in functions:
        getattr(library, function).restype = restype
        getattr(library, function).argtypes = argtypes
    return library


class Display:
    """One connection to the X server: pings to the window, answers read at the root window, and
    keys and the wheel sent through XTEST."""

    def __init__(self, name):
        d, ul, i, ui = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint
        self._x = _library("libX11.so.6", [
            ("XOpenDisplay", d, [ctypes.c_char_p]),
            ("XDefaultRootWindow", ul, [d]),
            ("XInternAtom", ul, [d, ctypes.c_char_p, i]),
            ("XSelectInput", i, [d, ul, ctypes.c_long]),
            ("XSendEvent", i, [d, ul, i, ctypes.c_long, ctypes.POINTER(XEvent)]),
            ("XFlush", i, [d]),
            ("XPending", i, [d]),
            ("XNextEvent", i, [d, ctypes.POINTER(XEvent)]),
            ("XConnectionNumber", i, [d]),
            ("XStringToKeysym", ul, [ctypes.c_char_p]),
            ("XKeysymToKeycode", ctypes.c_ubyte, [d, ul]),
            ("XSetInputFocus", i, [d, ul, i, ul]),
            ("XCloseDisplay", i, [d]),
        ])
        self._xtest = _library("libXtst.so.6", [
            ("XTestFakeKeyEvent", i, [d, ui, i, ul]),
            ("XTestFakeButtonEvent", i, [d, ui, i, ul]),
            ("XTestFakeMotionEvent", i, [d, i, i, i, ul]),
        ])
        self._display = self._x.XOpenDisplay(name.encode())
        if not self._display:
            raise RuntimeError("cannot open display %s" % name)
        self.root = self._x.XDefaultRootWindow(self._display)
        self.fd = self._x.XConnectionNumber(self._display)
        self._protocols = self._x.XInternAtom(self._display, b"WM_PROTOCOLS", 0)
        self._ping = self._x.XInternAtom(self._display, b"_NET_WM_PING", 0)
        # Qt sends the answer to the root window for whoever selects its structure events.
        self._x.XSelectInput(self._display, self.root, STRUCTURE_NOTIFY_MASK)
        self._x.XFlush(self._display)
        self._event = XEvent()

    def close(self):
        self._x.XCloseDisplay(self._display)

    def send_ping(self, window, number):
        event = XEvent()
        message = event.xclient
        message.type = CLIENT_MESSAGE
        message.window = window
        message.message_type = self._protocols
        message.format = 32
        message.data[0] = self._ping
        # Sent back unchanged: the number tells which ping an answer is for.
        message.data[1] = number
        message.data[2] = window
        self._x.XSendEvent(self._display, window, 0, 0, ctypes.byref(event))
        self._x.XFlush(self._display)

    def answers(self):
        """The numbers of the ping answers that arrived; other events are dropped."""
        numbers = []
        while self._x.XPending(self._display):
            self._x.XNextEvent(self._display, ctypes.byref(self._event))
            message = self._event.xclient
            if (self._event.type == CLIENT_MESSAGE and message.message_type == self._protocols
                    and message.data[0] == self._ping):
                numbers.append(message.data[1])
        return numbers

    def focus(self, window):
        self._x.XSetInputFocus(self._display, window, REVERT_TO_PARENT, CURRENT_TIME)
        self._x.XFlush(self._display)

    def _keycode(self, name):
        code = self._x.XKeysymToKeycode(self._display, self._x.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError("no key for %s" % name)
        return code

    def key(self, name, shift=False):
        """One press and release; `name` is a keysym name (Tab, Return, Next, 0...)."""
        code = self._keycode(name)
        shift_code = self._keycode("Shift_L") if shift else 0
        if shift:
            self._xtest.XTestFakeKeyEvent(self._display, shift_code, 1, CURRENT_TIME)
        self._xtest.XTestFakeKeyEvent(self._display, code, 1, CURRENT_TIME)
        self._xtest.XTestFakeKeyEvent(self._display, code, 0, CURRENT_TIME)
        if shift:
            self._xtest.XTestFakeKeyEvent(self._display, shift_code, 0, CURRENT_TIME)
        self._x.XFlush(self._display)

    def move_pointer(self, x, y):
        self._xtest.XTestFakeMotionEvent(self._display, -1, x, y, CURRENT_TIME)
        self._x.XFlush(self._display)

    def wheel_down(self):
        self._xtest.XTestFakeButtonEvent(self._display, 5, 1, CURRENT_TIME)
        self._xtest.XTestFakeButtonEvent(self._display, 5, 0, CURRENT_TIME)
        self._x.XFlush(self._display)


def cpu_ticks(pids):
    """Processor time (user and system, in clock ticks) used so far by `pids` together."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid, encoding="ascii") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except FileNotFoundError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total


def peak_kib(pid):
    with open("/proc/%d/status" % pid, encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def percentile(values, share):
    """Nearest-rank percentile."""
    ordered = sorted(values)
    return ordered[max(0, math.ceil(share * len(ordered)) - 1)]


class Pinger:
    """Pings the window every 10 ms, one ping at a time, while a phase's actions run."""

    def __init__(self, display, window, busy_pids):
        self._display = display
        self._window = window
        self._busy_pids = busy_pids
        self._number = 0

    def phase(self, actions=(), seconds=None):
        """Runs `actions` ((offset in seconds, function), ...) from now on while pinging. The
        phase lasts `seconds`, or without them until the program and the stand-in are quiet
        after the last action. Returns the waits of the pings sent in the phase (seconds) and
        the phase's length."""
        start = time.perf_counter()
        pending = sorted(actions, key=lambda a: a[0])
        last_action = start + (pending[-1][0] if pending else 0.0)
        waits = []
        outstanding = None
        next_ping = start
        cpu = [(start, cpu_ticks(self._busy_pids))]
        active_until = start
        next_sample = start + CPU_SAMPLE_SECONDS
        while True:
            now = time.perf_counter()
            while pending and start + pending[0][0] <= now:
                pending.pop(0)[1]()
            if outstanding is None and now >= next_ping:
                self._number += 1
                outstanding = (self._number, time.perf_counter())
                self._display.send_ping(self._window, self._number)
                while next_ping <= now:
                    next_ping += PING_INTERVAL
            if now >= next_sample:
                ticks = cpu_ticks(self._busy_pids)
                if ticks != cpu[-1][1]:
                    active_until = now
                cpu.append((now, ticks))
                next_sample = now + CPU_SAMPLE_SECONDS
            if seconds is not None:
                if now - start >= seconds and outstanding is None:
                    end = now
                    break
            elif not pending and outstanding is None and now >= last_action + QUIET_SECONDS:
                # Quiet: the processes used at most QUIET_TICKS over the last QUIET_SECONDS.
                window_start = [t for t in cpu if t[0] <= now - QUIET_SECONDS]
                if window_start and cpu[-1][1] - window_start[-1][1] <= QUIET_TICKS:
                    end = max(active_until, last_action)
                    break
            if outstanding and now - outstanding[1] > ANSWER_LIMIT_SECONDS:
                raise RuntimeError("the window answered no ping for %d s" % ANSWER_LIMIT_SECONDS)
            if now - start > PHASE_LIMIT_SECONDS:
                raise RuntimeError("a phase went on for more than %d s" % PHASE_LIMIT_SECONDS)
            deadlines = [next_sample]
            if outstanding is None:
                deadlines.append(next_ping)
            if pending:
                deadlines.append(start + pending[0][0])
            # Any call into Xlib may have read an answer off the socket already: what it holds
            # is taken before waiting, or the wait would sleep through it.
            numbers = self._display.answers()
            if not numbers:
                timeout = max(0.0, min(deadlines) - time.perf_counter())
                select.select([self._display.fd], [], [], timeout)
                numbers = self._display.answers()
            answered = time.perf_counter()
            for number in numbers:
                if outstanding and number == outstanding[0]:
                    waits.append((outstanding[1] - start, answered - outstanding[1]))
                    outstanding = None
        # Pings sent after the program went quiet belong to the idle time after the phase.
        kept = [(sent, w) for sent, w in waits if start + sent <= end] or waits
        longest = max(kept, key=lambda k: k[1])
        values = [w for _, w in kept]
        return {"seconds": round(end - start, 3), "pings": len(kept),
                "max_ms": round(longest[1] * 1000, 1),
                # When in the phase the longest wait began.
                "max_at_s": round(longest[0], 3),
                "p99_ms": round(percentile(values, 0.99) * 1000, 1),
                "median_ms": round(percentile(values, 0.5) * 1000, 2)}


def bring_loopback_up():
    """A new network namespace starts with its loopback down."""
    siocgifflags, siocsifflags, iff_up = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, siocgifflags, request))[1]
        if not flags & iff_up:
            fcntl.ioctl(s, siocsifflags, struct.pack("16sH22x", b"lo", flags | iff_up))


def port_is_free(port):
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def billing_period_start(day):
    """The start of the billing period holding `day` (the 26th to the 25th)."""
    if day.day >= 26:
        return day.replace(day=26)
    first = day.replace(day=1)
    previous = first - datetime.timedelta(days=1)
    return previous.replace(day=26)


def stop(process, timeout=10):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class StandIn:
    def __init__(self, executable, port, orders, today):
        self._process = subprocess.Popen(
            [executable, "--port", str(port), "--orders", str(orders), "--today", today],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        first = self._process.stdout.readline()
        if not first.strip().isdigit():
            stop(self._process)
            raise RuntimeError("the stand-in did not start on port %d: %r" % (port, first))
        self.pid = self._process.pid
        self.port = port
        info = self.control("GET", "info")
        self.paths = info["paths"]
        self.user_ids = {a["phone"]: a["user_id"] for a in info["accounts"]}

    def control(self, method, action):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, "/_control/" + action, body="{}",
                               headers={"Content-Type": "application/json"})
            answer = connection.getresponse()
            data = json.loads(answer.read())
            if answer.status != 200:
                raise RuntimeError("control %s: %s" % (action, data))
            return data
        finally:
            connection.close()

    def calls(self):
        """Requests since the log was last cleared, and how many of them were payment checks."""
        log = self.control("GET", "requests")["requests"]
        details = sum(1 for r in log
                      if r["path"] in (self.paths["trip_detail"], self.paths["food_detail"])
                      or (r["path"] == self.paths["parcel_history"]
                          and any(k == "order_id" for k, _ in r["form"])))
        return len(log), details

    def stop(self):
        stop(self._process)


def window_of(program, display_name, give_up=30):
    """The program's mapped window, looked for every few milliseconds."""
    started = time.perf_counter()
    env = dict(os.environ, DISPLAY=display_name)
    while True:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                               capture_output=True, text=True, check=False, env=env).stdout.split()
        if found:
            return int(found[0])
        if program.poll() is not None:
            raise RuntimeError("the program ended with %d before its window showed"
                               % program.returncode)
        if time.perf_counter() - started > give_up:
            raise RuntimeError("the program showed no window within %d s" % give_up)
        time.sleep(0.01)


class Session:
    """A private bus with an unlocked keyring, as on a desktop: the sign-in keeps its token
    there."""

    def __init__(self, env):
        self._bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                     env=env)
        self.address = self._bus.stdout.readline().strip()
        env = dict(env, DBUS_SESSION_BUS_ADDRESS=self.address)
        self._keyring = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=env)
        self._keyring.stdin.write("tallyvane")
        self._keyring.stdin.close()
        self.variables = {"DBUS_SESSION_BUS_ADDRESS": self.address}
        line = self._keyring.stdout.readline().strip()
        if "=" in line:
            name, value = line.split("=", 1)
            self.variables[name] = value

    def stop(self):
        stop(self._keyring)
        stop(self._bus)


def shoot(args, display_name, window, name):
    """The window as it is now, into --shots (between phases): what the keys reached."""
    if args.shots:
        subprocess.run(["import", "-window", str(window),
                        os.path.join(args.shots, name + ".png")],
                       env=dict(os.environ, DISPLAY=display_name), check=False)


def run_backend(args, display_name, backend, start, shader_cache):
    """One start of the program with a fresh home, but the shader cache the backend's starts
    share: every phase, then its peak size."""
    result = {"phases": {}}
    shot = "%s-%d-" % (backend, start)
    with tempfile.TemporaryDirectory(prefix="tallyvane-window-") as home:
        env = home_environment(home, drop=("DBUS_SESSION_BUS_ADDRESS",))
        env.update({
            "DISPLAY": display_name,
            # Mesa keeps the shaders it compiled, as it does in a user's cache from one start
            # to the next.
            "MESA_SHADER_CACHE_DIR": shader_cache,
        })
        if backend != "default":
            env["QT_QUICK_BACKEND"] = backend
        stand_in = session = program = display = None
        try:
            stand_in = StandIn(args.standin, args.port, args.orders, args.today)
            session = Session(env)
            env.update(session.variables)
            with open(os.path.join(home, "stderr.txt"), "w", encoding="utf-8") as errors:
                program = subprocess.Popen([args.app], env=env, stdout=subprocess.DEVNULL,
                                           stderr=errors)
            window = window_of(program, display_name)
            display = Display(display_name)
            pinger = Pinger(display, window, [program.pid, stand_in.pid])
            phases = result["phases"]
            # The first frame and whatever start-up left running settle first.
            pinger.phase(seconds=1.0)
            phases["idle"] = pinger.phase(seconds=2.0)

            # The bench's own check: the program held still for a known time.
            phases["stopped"] = pinger.phase(
                [(0.5, lambda: os.kill(program.pid, signal.SIGSTOP)),
                 (0.5 + STOP_SECONDS, lambda: os.kill(program.pid, signal.SIGCONT))],
                seconds=1.5)

            display.focus(window)
            typing = [c for c in PHONE] + ["Tab"] + [c for c in PIN] + ["Return"]
            phases["sign-in"] = pinger.phase(
                [(0.02 * i, lambda k=k: display.key(k)) for i, k in enumerate(typing)])

            pinger.phase([(0.05 * i, lambda: display.key("Tab")) for i in range(TABS_TO_CHECK)])
            stand_in.control("POST", "requests/clear")
            phases["cold run"] = pinger.phase([(0.0, lambda: display.key("Return"))])
            requests, details = stand_in.calls()
            if requests == 0:
                raise RuntimeError("the cold run asked nothing: the keyboard did not reach "
                                   "\"Check\" (TABS_TO_CHECK)")
            result["cold_requests"] = [requests, details]

            stand_in.control("POST", "requests/clear")
            phases["warm run"] = pinger.phase([(0.0, lambda: display.key("Return"))])
            requests, details = stand_in.calls()
            if requests == 0:
                raise RuntimeError("the warm run asked nothing: \"Check\" lost the keyboard")
            result["warm_requests"] = [requests, details]
            shoot(args, display_name, window, shot + "1-after-runs")

            # The service with the most orders in the period; its "Chi tiết" is reached back
            # from "Check".
            user = urllib.parse.quote(stand_in.user_ids[PHONE])
            counts = {s: stand_in.control("GET", "expected?service=%s&user_id=%s"
                                          % (s, user))["count"]
                      for s in ROWS}
            service = max(ROWS, key=lambda s: (counts[s], -ROWS.index(s)))
            result["detail"] = {"service": service, "orders": counts[service]}
            back = 1 + 2 * (len(ROWS) - 1 - ROWS.index(service))
            pinger.phase([(0.05 * i, lambda: display.key("Tab", shift=True))
                          for i in range(back)])
            phases["detail open"] = pinger.phase([(0.0, lambda: display.key("Return"))])
            shoot(args, display_name, window, shot + "2-detail")

            # Page after page, as a held key repeats, then the wheel over the cards.
            scroll = [(0.1 * i, lambda: display.key("Next")) for i in range(30)]
            scroll.append((3.0, lambda: display.move_pointer(200, 400)))
            scroll += [(3.05 + 0.025 * i, display.wheel_down) for i in range(120)]
            phases["detail scroll"] = pinger.phase(scroll)
            shoot(args, display_name, window, shot + "3-scrolled")

            result["peak_kib"] = peak_kib(program.pid)
            if program.poll() is not None:
                raise RuntimeError("the program ended with %d" % program.returncode)
        except Exception as failure:
            said = ""
            path = os.path.join(home, "stderr.txt")
            if os.path.exists(path):
                with open(path, encoding="utf-8", errors="replace") as errors:
                    said = " / ".join(errors.read().strip().split("\n")[-4:])
            raise RuntimeError("%s%s" % (failure, ": " + said if said else "")) from None
        finally:
            if display:
                display.close()
            stop(program)
            if session:
                session.stop()
            if stand_in:
                stand_in.stop()
    return result


def inside(args):
    """In the private network namespace: Xvfb, then each backend in turn."""
    bring_loopback_up()
    if not port_is_free(args.port):
        raise RuntimeError("port %d is taken" % args.port)
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
         "-noreset"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL)
    os.close(write_end)
    try:
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number.isdigit():
            raise RuntimeError("Xvfb did not start")
        result = {"today": args.today, "orders": args.orders,
                  "backends": {backend: {"first": None, "starts": []}
                               for backend in args.backends}}
        with tempfile.TemporaryDirectory(prefix="tallyvane-shaders-") as caches:
            # The backends take turns, so that the machine's other work falls on both alike.
            # The first start of each compiles its shaders into the empty cache, as on a
            # machine's very first start; it is kept apart from the others.
            for run in range(args.runs + 1):
                for backend in args.backends:
                    progress("%s backend, %s" % (backend, "first start" if run == 0 else
                                                  "start %d of %d" % (run, args.runs)))
                    measured = run_backend(args, ":" + number, backend, run,
                                           os.path.join(caches, backend))
                    figures = result["backends"][backend]
                    if run == 0:
                        figures["first"] = measured
                    else:
                        figures["starts"].append(measured)
        return result
    finally:
        stop(xvfb)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("app")
    parser.add_argument("standin")
    parser.add_argument("--orders", type=int, default=3000)
    parser.add_argument("--today", default="2026-12-01",
                        help="the stand-in's day; the real one when the program's own clock "
                             "stands in another billing period")
    parser.add_argument("--port", type=int, default=8787,
                        help="the port the program's build talks to")
    parser.add_argument("--backends", default="default,software")
    parser.add_argument("--runs", type=int, default=1,
                        help="starts of the program per backend after its first")
    parser.add_argument("--shots", help="folder for screenshots of the window between phases "
                                        "(ImageMagick's import), to see what the keys reached")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.backends = args.backends.split(",")

    if args.inside:
        print(json.dumps(inside(args)))
        return

    # The program reads its own clock: the stand-in's histories must reach into the billing
    # period that clock stands in, or the run has nothing to count.
    notes = []
    real = datetime.date.today()
    wanted = datetime.date.fromisoformat(args.today)
    if billing_period_start(wanted) != billing_period_start(real) or wanted > real:
        notes.append("the stand-in's day %s is outside the program's billing period; the real "
                     "day %s is used instead" % (args.today, real.isoformat()))
        args.today = real.isoformat()
    command = [sys.executable, os.path.abspath(__file__), args.app, args.standin,
               "--orders", str(args.orders), "--today", args.today, "--port", str(args.port),
               "--backends", ",".join(args.backends), "--runs", str(args.runs), "--inside"]
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
        command += ["--shots", os.path.abspath(args.shots)]
    if shutil.which("unshare") and subprocess.run(["unshare", "-rn", "true"],
                                                  check=False).returncode == 0:
        command = ["unshare", "-rn"] + command
    else:
        notes.append("no network namespace could be made: ran on this machine's port %d"
                     % args.port)
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True, check=False)
    if done.returncode != 0:
        raise SystemExit(done.returncode)
    result = json.loads(done.stdout.strip().splitlines()[-1])
    result["notes"] = notes
    print(json.dumps(result))


if __name__ == "__main__":
    main()
