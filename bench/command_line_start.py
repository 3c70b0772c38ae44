"""Cold start of the command-line check: wall time from launching `tallyvane check` to its first
request reaching the service. A listener of its own stands in for the service on the address the
build was given (127.0.0.1:8787 by default), notes when the first request's head arrives, and
refuses it, which ends the check.

Usage: command_line_start.py APP [--runs N] [--port P]   prints one JSON object.
"""

import argparse
import json
import os
import socket
import statistics
import subprocess
import tempfile
import time

GIVE_UP_SECONDS = 30
REFUSAL = (b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n'
           b'Content-Length: 41\r\n\r\n{"code": 401, "message": "token expired"}')


def one_run(app, listener, home):
    environment = dict(os.environ, XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"))
    started = time.perf_counter()
    process = subprocess.Popen([app, "check", "--token-stdin", "--format", "json"],
                               stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=environment)
    process.stdin.write(b"bench-token\n")
    process.stdin.close()
    listener.settimeout(GIVE_UP_SECONDS)
    connection, _ = listener.accept()
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.recv(4096)
        if not chunk:
            break
        head += chunk
    first_request = time.perf_counter() - started
    connection.sendall(REFUSAL)
    connection.close()
    process.wait(timeout=GIVE_UP_SECONDS)
    return first_request


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--port", type=int, default=8787)
    arguments = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", arguments.port))
    listener.listen(8)
    times = []
    with tempfile.TemporaryDirectory() as home:
        for _ in range(arguments.runs):
            times.append(one_run(arguments.app, listener, home))
    print(json.dumps({"runs": len(times),
                      "first_request_median_ms": round(statistics.median(times) * 1000, 1),
                      "first_request_max_ms": round(max(times) * 1000, 1)}))


if __name__ == "__main__":
    main()
