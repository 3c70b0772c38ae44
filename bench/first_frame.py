"""Start to first frame of the program: wall time from launching it to its window being mapped
and to its first frame being drawn, and its peak resident size then. Runs under an X display
(scripts/bench starts Xvfb).

Two kinds of start per backend: first starts, each in a home of its own as on a new machine (no
preferences, no shader caches), and later starts, which keep one home from start to start as a
user's does (the start before them fills it and is not counted). The first frame drawn is read
from Qt's render loop, which says when it has drawn a frame with something in it.

Usage: first_frame.py APP [--runs N] [--phases]   prints one JSON object.

With --phases, one more start per backend says where the time goes: milliseconds from the launch
to the platform plugin being loaded, to the first QML module being read, to the scene graph
being set up for the window, to its render loop being chosen, to the window being mapped and to
the first frame being drawn.
They come from Qt's own logging categories, turned on for that start only and stamped with the
time since boot, the clock the launch is read on here.

`xdotool search --sync` looks again only every half second, which is more than the start time
being measured; the window is looked for here every few milliseconds instead.
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import tempfile
import time

from program_home import home_environment

WINDOW_TITLE = "^Tallyvane$"
GIVE_UP_SECONDS = 30
# Between the window's mapping and the reading of the peak size: the first frame is drawn in
# this time, and what it allocates belongs in the figure.
SETTLE_SECONDS = 1.0


def window_shown():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", WINDOW_TITLE],
                           capture_output=True, text=True, check=False)
    return found.stdout.strip() != ""


def peak_kib(pid):
    with open(f"/proc/{pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class StartFailed(Exception):
    pass


def wait_for_window(program, started):
    """Seconds from `started` to the program's window being mapped."""
    while not window_shown():
        if program.poll() is not None:
            raise StartFailed("ended with %d before its window was shown" % program.returncode)
        if time.perf_counter() - started > GIVE_UP_SECONDS:
            raise StartFailed("showed no window within %d s" % GIVE_UP_SECONDS)
        time.sleep(0.005)
    return time.perf_counter() - started


# Every start logs its render loop's frames, for the first one drawn.
FRAME_LOGGING = "qt.scenegraph.time.renderloop=true"
# Milestones of a start, each the first logged line that matches.
PHASE_LOGGING = ";".join([
    "qt.qpa.plugin=true",
    "qt.quick.controls.qtquickcontrols2plugin=true",
    "qt.scenegraph.general=true",
    FRAME_LOGGING,
])
PHASES = [
    ("platform_plugin", re.compile(r"Successfully loaded Qt platform plugin")),
    ("qml_modules", re.compile(r"qtquickcontrols2plugin registerTypes")),
    ("scene_graph", re.compile(r"qt\.scenegraph\.general")),
    # Chosen once the graphics stack was tried, while the window's QML is being made.
    ("render_loop", re.compile(r"qt\.scenegraph\.general \w+ render loop")),
    # The render loops log a frame with nothing to draw first, in 0 ms.
    ("first_frame", re.compile(r"qt\.scenegraph\.time\.renderloop .*rendered.* in ([1-9]\d*) ?ms")),
]


def boot_seconds():
    return time.clock_gettime(time.CLOCK_BOOTTIME)


def first_drawn(log, launched):
    """Seconds from the launch to the end of the first frame with something in it, or nothing."""
    for line in log.splitlines():
        stamp, _, rest = line.strip().partition(" ")
        if PHASES[-1][1].search(rest):
            try:
                return float(stamp) - launched
            except ValueError:
                return None
    return None


def wait_for_first_frame(program, errors, launched, started):
    """Seconds from the launch to the first frame drawn, read from the log as it grows."""
    while True:
        errors.seek(0)
        drawn = first_drawn(errors.read(), launched)
        if drawn is not None:
            return drawn
        if program.poll() is not None:
            raise StartFailed("ended with %d before it drew a frame" % program.returncode)
        if time.perf_counter() - started > GIVE_UP_SECONDS:
            raise StartFailed("drew no frame within %d s" % GIVE_UP_SECONDS)
        time.sleep(0.02)


def phases_of(log, launched, mapped):
    """Milliseconds from the launch to each milestone found in `log`."""
    found = {}
    for line in log.splitlines():
        stamp, _, rest = line.strip().partition(" ")
        for name, pattern in PHASES:
            if name not in found and pattern.search(rest):
                try:
                    found[name] = round((float(stamp) - launched) * 1000)
                except ValueError:
                    pass
    found["window_mapped"] = round((mapped - launched) * 1000)
    return dict(sorted(found.items(), key=lambda item: item[1]))


def launch_once(app, backend, home=None, phases=False):
    """One start: in a home of its own, as a first start on a new machine, or in `home`, kept by
    the caller from start to start. Seconds to the window being mapped, to the first frame drawn
    (or nothing) and the peak size; with `phases`, the milestones of that start instead."""
    with tempfile.TemporaryDirectory(prefix="tallyvane-frame-") as scratch:
        # The shader caches live in the home, as a user's do.
        env = home_environment(home or scratch, drop=("MESA_SHADER_CACHE_DIR",))
        if backend != "default":
            env["QT_QUICK_BACKEND"] = backend
        env["QT_LOGGING_RULES"] = PHASE_LOGGING if phases else FRAME_LOGGING
        env["QT_MESSAGE_PATTERN"] = "%{time boot} %{category} %{message}"
        if window_shown():
            raise RuntimeError("a Tallyvane window is already on this display")
        with open(os.path.join(scratch, "stderr.txt"), "w+", encoding="utf-8") as errors:
            launched = boot_seconds()
            started = time.perf_counter()
            program = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=errors)
            try:
                seconds = wait_for_window(program, started)
                mapped = launched + seconds
                drawn = wait_for_first_frame(program, errors, launched, started)
                time.sleep(max(0.0, seconds + SETTLE_SECONDS - (time.perf_counter() - started)))
                peak = peak_kib(program.pid)
                if program.poll() is not None:
                    raise StartFailed("ended with %d after its window was shown"
                                      % program.returncode)
            except StartFailed as failure:
                errors.seek(0)
                said = " / ".join(line for line in errors.read().strip().split("\n")
                                  if "qt.scenegraph" not in line)
                raise StartFailed("%s%s" % (failure, ": " + said[-600:] if said else "")) from None
            finally:
                program.terminate()
                try:
                    program.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    program.kill()
                    program.wait()
            if phases:
                errors.seek(0)
                return phases_of(errors.read(), launched, mapped)
        return seconds, drawn, peak


def summary(starts, failures):
    mapped = [s for s, _, _ in starts]
    drawn = [d for _, d, _ in starts if d is not None]
    return {
        "seconds": mapped,
        "median_seconds": statistics.median(mapped) if mapped else None,
        "drawn_seconds": drawn,
        "median_drawn_seconds": statistics.median(drawn) if drawn else None,
        "peak_kib": max((p for _, _, p in starts), default=None),
        "failures": failures,
    }


def measured(runs, start):
    """`runs` calls of `start`; a start that fails is told, not retried away."""
    starts = []
    failures = []
    for _ in range(runs):
        try:
            starts.append(start())
        except StartFailed as failure:
            failures.append(str(failure))
    return starts, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--phases", action="store_true",
                        help="one more start per backend, telling where its time goes")
    args = parser.parse_args()
    result = {}
    for backend in ("default", "software"):
        # The first of the first starts also warms the file cache; it is measured like the others.
        result[backend] = summary(*measured(args.runs, lambda: launch_once(args.app, backend)))
        with tempfile.TemporaryDirectory(prefix="tallyvane-home-") as home:
            # The start that fills the home, as the user's first start did, is not counted.
            _, filling = measured(1, lambda: launch_once(args.app, backend, home=home))
            starts, failures = measured(args.runs,
                                        lambda: launch_once(args.app, backend, home=home))
            result[backend]["later"] = summary(starts, filling + failures)
        if args.phases:
            try:
                result[backend]["phases_ms"] = launch_once(args.app, backend, phases=True)
            except StartFailed as failure:
                result[backend]["failures"].append(str(failure))
    print(json.dumps(result))


if __name__ == "__main__":
    main()
