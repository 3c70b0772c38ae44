"""The network benchmark behind scripts/bench: the program's check run against the stand-in
service as a separate process, compared in the same run with the least a client can do (the
same calls replayed, replay_requests.py, and as many payment checks in flight as the program
had), with latency added to every call; time per order as the histories grow; peak memory of a
fresh process; start to first frame of the program; the longest waits of its window's GUI thread
through a cold and a warm run and the detail screen scrolled (window_responsiveness.py).

Prints one Markdown table on standard output (progress goes to standard error).
"""

import argparse
import http.client
import json
import math
import os
import queue
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

from replay_requests import FORM, replay

HERE = os.path.dirname(os.path.abspath(__file__))
# Far more calls than any run makes: the latency holds for the whole measurement.
EVERY_CALL = 10**9
# Runs shorter than this are measured a few times: the machine's other work shows in them.
SHORT_RUN_SECONDS = 2.0

# Targets, each next to its figure.
RATIO_TARGETS = {0: 1.5, 20: 1.05}
FLAT_FACTOR = 1.25
START_SECONDS = 0.4
PEAK_MIB = 100
# The longest the window's GUI thread may leave it without an answer, per phase.
STALL_TARGETS_MS = (("cold run", "cold run", 50), ("warm run", "warm run", 50),
                    ("detail scroll", "detail screen scrolled", 33))


def progress(text):
    print("bench: " + text, file=sys.stderr, flush=True)


class StandIn:
    """The stand-in executable on a free port of 127.0.0.1."""

    def __init__(self, executable, orders, today):
        self.orders = orders
        self._process = subprocess.Popen(
            [executable, "--port", "0", "--orders", str(orders), "--today", today],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # Its first line is the port; the few lines after it fit in the pipe unread.
        first = self._process.stdout.readline()
        if not first.strip().isdigit():
            self.stop()
            raise RuntimeError("the stand-in did not print its port: %r" % first)
        self.port = int(first)
        self.url = "http://127.0.0.1:%d/" % self.port
        self.paths = self.control("GET", "info")["paths"]

    def control(self, method, action, body=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request(method, "/_control/" + action,
                               body=json.dumps(body if body is not None else {}),
                               headers={"Content-Type": "application/json"})
            answer = connection.getresponse()
            data = json.loads(answer.read())
            if answer.status != 200:
                raise RuntimeError("control %s: %s" % (action, data))
            return data
        finally:
            connection.close()

    def set_latency(self, milliseconds):
        self.control("POST", "faults/clear")
        if milliseconds <= 0:
            return
        for path in set(self.paths.values()):
            self.control("POST", "faults", {"path": path, "kind": "latency",
                                            "delay_ms": milliseconds, "count": EVERY_CALL})

    def expected_total(self):
        return sum(self.control("GET", "expected?service=" + service)["total"]
                   for service in "TPF")

    def is_detail(self, request):
        """A payment check: a trip or food detail, or a parcel call naming an order."""
        if request["path"] in (self.paths["trip_detail"], self.paths["food_detail"]):
            return True
        return (request["path"] == self.paths["parcel_history"]
                and any(k == "order_id" for k, _ in request["form"]))

    def detail_calls(self, log):
        return sum(1 for r in log if self.is_detail(r))

    def stop(self):
        self._process.terminate()
        try:
            self._process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()


class Bench:
    def __init__(self, args):
        self.args = args
        self.build = args.build
        self.notes = []
        self.peak_kib = 0

    def program(self, stand_in, in_flight, warm=True):
        """One bench_network_check_run: a cold run, then a warm one unless told not to."""
        with tempfile.TemporaryDirectory(prefix="tallyvane-bench-") as logs:
            command = [os.path.join(self.build, "bench", "bench_network_check_run"),
                       "--base-url", stand_in.url, "--today", self.args.today,
                       "--in-flight", str(in_flight), "--log-dir", logs]
            if self.args.in_flight_key:
                command += ["--in-flight-key", self.args.in_flight_key]
            if not warm:
                command.append("--cold-only")
            # Logging as the program ships it: what it writes is part of its time.
            out, _ = run_child(command)
            result = json.loads(out.strip().splitlines()[-1])
            for run in result["runs"]:
                with open(os.path.join(logs, run["name"] + ".json"), encoding="utf-8") as log:
                    run["log"] = json.load(log)["requests"]
                run["requests"] = len(run["log"])
                run["detail_calls"] = stand_in.detail_calls(run["log"])
                run["floor_trips"] = round_trips(run["log"], stand_in.is_detail, in_flight)
                run["orders"] = sum(s["orders"] for s in run["services"].values())
        cold = result["runs"][0]
        expected = stand_in.expected_total()
        if cold["failed"] or abs(cold["total"] - expected) > 0.5:
            self.notes.append(
                "%d orders, %d in flight: the cold run's total %.1f is not the stand-in's "
                "%.1f (failed: %s)" % (stand_in.orders, in_flight, cold["total"], expected,
                                       ", ".join(cold["failed"]) or "none"))
        return result

    def peak_memory(self, stand_in, in_flight):
        """The peak resident size of one fresh run of the program (sign-in, a cold and a warm
        run): the high-water mark of its own address space, which it reports itself. The
        kernel's ru_maxrss for it would not do: Linux keeps in it the peak of the image it was
        started from, here this script with its call logs. No call log is asked for: reading it
        is the bench's work, not the program's."""
        command = [os.path.join(self.build, "bench", "bench_network_check_run"),
                   "--base-url", stand_in.url, "--today", self.args.today,
                   "--in-flight", str(in_flight)]
        if self.args.in_flight_key:
            command += ["--in-flight-key", self.args.in_flight_key]
        out, _ = run_child(command)
        return json.loads(out)["peak_rss_kib"]

    def replay(self, stand_in, log, in_flight):
        """The minimal client on `log`, with as many checks in flight as the program had."""
        if in_flight <= 1:
            return replay(stand_in.port, log)
        return replay_in_flight(stand_in.port, log, stand_in.is_detail, in_flight)

    def ratios(self, stand_in):
        """Program and minimal client at each latency, one and several checks in flight.

        Without latency a run is short and the machine's other work shows: each side is then
        measured a few times and the medians are compared.
        """
        rows = []
        headline = None
        for latency in self.args.latencies:
            stand_in.set_latency(latency)
            repeats = self.args.repeats if latency == 0 else 1
            for in_flight in (1, self.args.parallel):
                progress("%d orders, %d ms, %d in flight" % (stand_in.orders, latency, in_flight))
                results = [self.program(stand_in, in_flight, warm=latency == 0)
                           for _ in range(repeats)]
                result = median_run(results)
                log = result["runs"][0]["log"]
                client = median_replay(
                    [self.replay(stand_in, log, in_flight) for _ in range(repeats)])
                if client["not_ok"]:
                    self.notes.append("the minimal client got %d answers other than 200"
                                      % client["not_ok"])
                rows.append((latency, in_flight, result, client))
                if latency == 0 and in_flight == 1:
                    headline = (result, client)
        stand_in.set_latency(0)
        return rows, headline

    def sizes(self, stand_ins):
        """A cold and a warm run per history size, and the minimal client on the cold run's
        calls: whether time per order grows in the program or in the stand-in."""
        rows = []
        for stand_in in stand_ins:
            progress("%d orders, 0 ms, %d in flight" % (stand_in.orders, self.args.parallel))
            results = [self.program(stand_in, self.args.parallel)]
            if results[0]["runs"][0]["seconds"] < SHORT_RUN_SECONDS:
                results += [self.program(stand_in, self.args.parallel)
                            for _ in range(self.args.repeats - 1)]
            result = median_run(results)
            log = result["runs"][0]["log"]
            client = median_replay([self.replay(stand_in, log, self.args.parallel)
                                    for _ in range(len(results))])
            rows.append((stand_in.orders, result, client))
        largest = max(stand_ins, key=lambda s: s.orders)
        progress("%d orders: peak memory of a fresh run" % largest.orders)
        self.peak_kib = self.peak_memory(largest, self.args.parallel)
        return rows

    def first_frame(self):
        """Start to first frame, or nothing when it could not be measured (said in a note)."""
        progress("start to first frame under Xvfb")
        app = os.path.join(self.build, "src", "app", "tallyvane")
        # Without -noreset the server resets whenever its last client leaves, and a start that
        # connects meanwhile is refused.
        done = subprocess.run(
            ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24 -noreset", sys.executable,
             os.path.join(HERE, "first_frame.py"), app, "--runs", str(self.args.frame_runs)],
            capture_output=True, text=True, check=False)
        if done.returncode != 0:
            self.notes.append("start to first frame not measured: "
                              + " / ".join(done.stderr.strip().split("\n")[-3:]))
            return None
        return json.loads(done.stdout.strip().splitlines()[-1])

    def window(self):
        """The window's responsiveness, or nothing when it could not be measured (said in a
        note). It starts its own Xvfb and stand-ins, on the port the build talks to."""
        progress("window responsiveness under Xvfb")
        port = service_port(self.build)
        if port is None:
            self.notes.append("window responsiveness not measured: the build does not talk to "
                              "a stand-in on this machine (TALLYVANE_BASE_URL_PROD)")
            return None
        done = subprocess.run(
            [sys.executable, os.path.join(HERE, "window_responsiveness.py"),
             os.path.join(self.build, "src", "app", "tallyvane"),
             os.path.join(self.build, "sandbox", "tallyvane-standin"),
             "--orders", str(self.args.ratio_orders), "--today", self.args.today,
             "--port", str(port), "--runs", str(self.args.window_runs)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=False)
        sys.stderr.write(done.stderr)
        if done.returncode != 0:
            self.notes.append("window responsiveness not measured: "
                              + " / ".join(done.stderr.strip().split("\n")[-2:]))
            return None
        return json.loads(done.stdout.strip().splitlines()[-1])


def service_port(build):
    """The port of 127.0.0.1 the program's build talks to, or None for another host."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("TALLYVANE_BASE_URL_PROD:"):
                url = urllib.parse.urlsplit(line.split("=", 1)[1].strip())
                if url.hostname in ("127.0.0.1", "localhost"):
                    return url.port or 80
    return None


def run_child(command):
    """Runs `command` to its end; its standard output and the kernel's resource usage of that
    process alone."""
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8") as out, \
            tempfile.TemporaryFile(mode="w+", encoding="utf-8") as err:
        child = subprocess.Popen(command, stdout=out, stderr=err)
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        if child.returncode != 0:
            raise RuntimeError("%s failed:\n%s" % (os.path.basename(command[0]), err.read()))
        return out.read(), usage


class _Connection:
    """One kept-alive HTTP/1.1 connection of the minimal client, opened again when the server
    closes it."""

    def __init__(self, port):
        self._connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
        self.opened = 0
        self.not_ok = 0

    def send(self, request):
        if self._connection.sock is None:
            self._connection.connect()
            self.opened += 1
        body = request.get("body", "").encode("utf-8")
        self._connection.request(request["method"], request["path"], body=body, headers=FORM)
        answer = self._connection.getresponse()
        answer.read()
        if answer.status != 200:
            self.not_ok += 1
        if answer.will_close:
            self._connection.close()

    def close(self):
        self._connection.close()


def check_runs(log, is_detail):
    """The log cut where it changes between payment checks and other calls: (checks?, calls)."""
    runs = []
    for request in log:
        detail = is_detail(request)
        if runs and runs[-1][0] == detail:
            runs[-1][1].append(request)
        else:
            runs.append((detail, [request]))
    return runs


def replay_in_flight(port, log, is_detail, in_flight):
    """The minimal client with up to `in_flight` payment checks at once, the way the program asks
    them: each stretch of checks in the log goes out over `in_flight` connections, and the call
    after it waits for all their answers (a scan's next step waits for its checks). Pages and
    other calls go one after another on a connection of their own. Same result as replay()."""
    main = _Connection(port)
    workers = [_Connection(port) for _ in range(in_flight)]
    work = queue.Queue()
    failures = []

    def serve(connection):
        while True:
            request = work.get()
            try:
                if request is None:
                    return
                connection.send(request)
            except Exception as error:  # pylint: disable=broad-except
                failures.append(error)
            finally:
                work.task_done()

    threads = [threading.Thread(target=serve, args=(c,), daemon=True) for c in workers]
    for thread in threads:
        thread.start()
    started = time.perf_counter()
    for checks, calls in check_runs(log, is_detail):
        if not checks:
            for request in calls:
                main.send(request)
            continue
        for request in calls:
            work.put(request)
        work.join()
    seconds = time.perf_counter() - started
    for _ in threads:
        work.put(None)
    for thread in threads:
        thread.join()
    for connection in [main] + workers:
        connection.close()
    if failures:
        raise RuntimeError("the minimal client failed: %s" % failures[0])
    return {"seconds": seconds, "requests": len(log),
            "connections": sum(c.opened for c in [main] + workers),
            "not_ok": sum(c.not_ok for c in [main] + workers)}


def round_trips(log, is_detail, in_flight):
    """Round trips one after another that no client can avoid: each call but a payment check
    waits for the answer before it, and the checks of one stretch go `in_flight` at a time."""
    return sum(math.ceil(len(calls) / in_flight) if checks else len(calls)
               for checks, calls in check_runs(log, is_detail))


def floor_text(run, latency):
    """The dependency floor of a timed run: round trips one after another times the latency."""
    return "%d round trips × %d ms = %.3f s" % (run["floor_trips"], latency,
                                                run["floor_trips"] * latency / 1000.0)


def median_run(results):
    """The bench result whose cold run took the median time."""
    return sorted(results, key=lambda r: r["runs"][0]["seconds"])[len(results) // 2]


def median_replay(replays):
    return sorted(replays, key=lambda r: r["seconds"])[len(replays) // 2]


def in_flight_text(result):
    """The checks in flight a run asked for; the client's default ran when no key was known."""
    asked = result["in_flight"]
    if result["in_flight_applied"]:
        return "%d in flight" % asked
    return "%d in flight (setting not applied)" % asked


def verdict(ok):
    return "ok" if ok else "over"


def mib(kib):
    return kib / 1024.0


def window_rows(window, row):
    """Rows of the window's responsiveness, per backend: the longest wait for the GUI thread
    and the 99th percentile in each phase with a target (the median over the starts after the
    first, each start's longest, and the first start's, whose shaders were not cached yet), the
    other phases and the self-check, and the session's peak size."""
    if not window:
        return []
    notes = []
    orders = format(window["orders"], ",")
    for backend, label, first_said in (
            ("default", "default backend", "the first start, its shaders not yet cached"),
            ("software", "QT_QUICK_BACKEND=software", "the first start")):
        figures = window["backends"].get(backend)
        if not figures:
            continue
        first, starts = figures["first"], figures["starts"]

        def median(phase, figure):
            return statistics.median(s["phases"][phase][figure] for s in starts)

        for phase, said, target in STALL_TARGETS_MS:
            longest = median(phase, "max_ms")
            row("Longest GUI-thread stall, %s, %s orders per service, %s (median of %d starts)"
                % (said, orders, label, len(starts)),
                "%.0f ms, 99th percentile %.0f ms (each start: %s ms; %s: %.0f ms)"
                % (longest, median(phase, "p99_ms"),
                   ", ".join("%.0f" % s["phases"][phase]["max_ms"] for s in starts),
                   first_said, first["phases"][phase]["max_ms"]),
                "≤ %d ms" % target, longest <= target)
        row("Longest GUI-thread stall elsewhere, %s" % label,
            "at rest %.0f ms, sign-in %.0f ms, opening the detail screen %.0f ms; "
            "the program stopped for 200 ms: %.0f ms"
            % (median("idle", "max_ms"), median("sign-in", "max_ms"),
               median("detail open", "max_ms"), median("stopped", "max_ms")))
        peak = max(s["peak_kib"] for s in starts + [first])
        row("Peak memory of the window's session (sign-in, cold and warm run, detail screen), %s"
            % label, "%.1f MiB" % mib(peak), "< %d MiB" % PEAK_MIB, mib(peak) < PEAK_MIB)
    first = next(iter(window["backends"].values()))["first"]
    notes.append("Window: stand-in at %s orders per service, day %s; the cold run made %d calls "
                 "(%d payment checks), the warm run %d (%d); the detail screen is service %s's, "
                 "%d orders." % (orders, window["today"], first["cold_requests"][0],
                                 first["cold_requests"][1], first["warm_requests"][0],
                                 first["warm_requests"][1], first["detail"]["service"],
                                 first["detail"]["orders"]))
    notes += ["Window: " + n for n in window.get("notes", [])]
    return notes


def table(bench, ratio_rows, headline, size_rows, frame, window):
    args = bench.args
    # Beside each time, the least any client could take for its calls: the round trips that
    # wait one for another, times the latency added to each.
    lines = ["| Figure | Value | Dependency floor | Target | |", "|---|---|---|---|---|"]

    def row(figure, value, target="—", ok=None, floor="—"):
        lines.append("| %s | %s | %s | %s | %s |" % (figure, value, floor, target,
                                                      "" if ok is None else verdict(ok)))

    result, client = headline
    cold, warm = result["runs"]
    at = "%s orders per service, 0 ms, %s" % (format(args.ratio_orders, ","),
                                               in_flight_text(result))
    row("Cold run (%s)" % at, "%.3f s" % cold["seconds"], floor=floor_text(cold, 0))
    row("Warm run (%s)" % at, "%.3f s" % warm["seconds"], floor=floor_text(warm, 0))
    row("Requests, cold / warm", "%d / %d" % (cold["requests"], warm["requests"]))
    row("Detail calls, cold / warm", "%d / %d" % (cold["detail_calls"], warm["detail_calls"]))
    for latency, in_flight, result, client in ratio_rows:
        seconds = result["runs"][0]["seconds"]
        ratio = seconds / client["seconds"]
        target = RATIO_TARGETS.get(latency)
        row("Program / minimal client, %d ms, %s; minimal client %d in flight"
            % (latency, in_flight_text(result), in_flight),
            "%.2fx (%.3f s / %.3f s)" % (ratio, seconds, client["seconds"]),
            "≤ %.2fx" % target if target else "—",
            ratio <= target if target else None, floor_text(result["runs"][0], latency))
    per_order = {orders: r["runs"][0]["seconds"] / max(1, r["runs"][0]["orders"]) * 1e6
                 for orders, r, _ in size_rows}
    flattest = min(per_order.values())
    for orders, result, client in size_rows:
        cold, warm = result["runs"]
        row("Time per order, %s orders per service, %s"
            % (format(orders, ","), in_flight_text(result)),
            "%.0f µs (cold %.3f s over %d orders, minimal client %.3f s; warm %.3f s)"
            % (per_order[orders], cold["seconds"], cold["orders"], client["seconds"],
               warm["seconds"]),
            "≤ %.2fx the lowest" % FLAT_FACTOR, per_order[orders] <= FLAT_FACTOR * flattest,
            floor_text(cold, 0))
    largest, result, _ = max(size_rows, key=lambda r: r[0])
    row("Peak memory of the program's run, %s orders per service (a fresh process: sign-in, "
        "cold and warm run)" % format(largest, ","),
        "%.1f MiB (the timed process, with the call logs it read: %.1f MiB)"
        % (mib(bench.peak_kib), mib(result["peak_rss_kib"])),
        "< %d MiB" % PEAK_MIB, mib(bench.peak_kib) < PEAK_MIB)
    frame_notes = []
    for backend, label in (("default", "default backend"),
                           ("software", "QT_QUICK_BACKEND=software")):
        figures = (frame or {}).get(backend)
        if not figures:
            continue
        runs = len(figures["seconds"]) + len(figures["failures"])
        if figures["failures"]:
            frame_notes.append("%s: %d of %d starts failed: %s" % (
                label, len(figures["failures"]), runs, "; ".join(figures["failures"])))
        if not figures["seconds"]:
            row("Start to mapped window, %s" % label, "no start succeeded", "≤ %.1f s"
                % START_SECONDS, False)
            continue
        row("Start to mapped window, %s, first start (median of %d)"
            % (label, len(figures["seconds"])),
            "%.3f s" % figures["median_seconds"], "≤ %.1f s" % START_SECONDS,
            figures["median_seconds"] <= START_SECONDS)
        if figures.get("median_drawn_seconds") is not None:
            row("Start to first frame drawn, %s, first start (median of %d)"
                % (label, len(figures["drawn_seconds"])),
                "%.3f s" % figures["median_drawn_seconds"], "—", None)
        later = figures.get("later") or {}
        if later.get("failures"):
            frame_notes.append("%s, later starts: %d failed: %s" % (
                label, len(later["failures"]), "; ".join(later["failures"])))
        if later.get("median_drawn_seconds") is not None:
            row("Start to mapped window / to first frame drawn, %s, later starts (median of %d)"
                % (label, len(later["drawn_seconds"])),
                "%.3f s / %.3f s" % (later["median_seconds"], later["median_drawn_seconds"]),
                "≤ %.1f s" % START_SECONDS, later["median_drawn_seconds"] <= START_SECONDS)
        row("Peak memory at first frame, %s" % label, "%.1f MiB" % mib(figures["peak_kib"]),
            "< %d MiB" % PEAK_MIB, mib(figures["peak_kib"]) < PEAK_MIB)

    window_notes = window_rows(window, row)

    connections = headline[1]["connections"]
    notes = ["Minimal client: %d connection(s) for %d requests%s." % (
        connections, headline[1]["requests"],
        " (the stand-in answers \"Connection: close\")" if connections > 1 else "")]
    notes.append("With more than 1 check in flight the minimal client sends each stretch of "
                 "payment checks over that many connections of its own, and the call after the "
                 "stretch waits for all their answers, as the program's next step does.")
    if headline[0]["in_flight_applied"]:
        taken = sorted({r["in_flight_effective"] for _, _, r, _ in ratio_rows})
        said = ("the client took " + " and ".join(str(n) for n in taken) if 0 not in taken
                else "the client does not say what it took")
        notes.append("Checks in flight set through the store key `%s`; %s."
                     % (headline[0]["in_flight_key"], said))
    else:
        notes.append("Checks in flight: no store key known, so every run went as the client "
                     "does by default (see bench_network_check_run.cpp).")
    notes += frame_notes + window_notes + bench.notes
    return "\n".join(lines) + "\n\n" + "\n".join("- " + n for n in notes) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="build folder (release preset)")
    # A fixed day keeps the work the same from one run to the next. Early in a billing period,
    # so that the largest history's pages of the period stay within the client's page guard.
    parser.add_argument("--today", default="2026-12-01")
    parser.add_argument("--ratio-orders", type=int, default=3000)
    parser.add_argument("--sizes", default="300,3000,30000")
    parser.add_argument("--latencies", default="0,20,50")
    parser.add_argument("--parallel", type=int, default=4)
    parser.add_argument("--in-flight-key", default="",
                        help="store key of the payment checks in flight")
    parser.add_argument("--repeats", type=int, default=3,
                        help="measurements of each side without latency")
    parser.add_argument("--frame-runs", type=int, default=5)
    parser.add_argument("--window-runs", type=int, default=3,
                        help="starts of the window per backend for its responsiveness, after "
                             "the first")
    parser.add_argument("--no-frame", action="store_true",
                        help="nothing on a display: no first frame, no window responsiveness")
    parser.add_argument("--markdown", help="also write the table to this file")
    args = parser.parse_args()
    args.sizes = [int(s) for s in args.sizes.split(",")]
    args.latencies = [int(s) for s in args.latencies.split(",")]

    bench = Bench(args)
    load_before = os.getloadavg()[0]
    executable = os.path.join(args.build, "sandbox", "tallyvane-standin")
    stand_ins = {}
    try:
        for orders in sorted(set(args.sizes + [args.ratio_orders])):
            progress("stand-in with %d orders per service" % orders)
            stand_ins[orders] = StandIn(executable, orders, args.today)
        ratio_rows, headline = bench.ratios(stand_ins[args.ratio_orders])
        size_rows = bench.sizes([stand_ins[o] for o in args.sizes])
    finally:
        for stand_in in stand_ins.values():
            stand_in.stop()
    frame = None if args.no_frame else bench.first_frame()
    window = None if args.no_frame else bench.window()

    # Two cores are shared: the figures mean more next to how busy the machine was.
    bench.notes.append("Load average (1 min) %.1f at the start, %.1f at the end, on %d cores."
                       % (load_before, os.getloadavg()[0], os.cpu_count()))
    text = table(bench, ratio_rows, headline, size_rows, frame, window)
    print(text, end="")
    if args.markdown:
        with open(args.markdown, "w", encoding="utf-8") as out:
            out.write(text)


if __name__ == "__main__":
    main()
