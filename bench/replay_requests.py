"""The least a client can do for a check run: send the same calls one after another on one
HTTP/1.1 connection, read each answer and nothing more. Its wall time is what the program's run
is compared with.

Usage: replay_requests.py PORT LOG.json   (LOG: the stand-in's /_control/requests answer)
"""

import http.client
import json
import sys
import time

FORM = {"Content-Type": "application/x-www-form-urlencoded; charset=utf-8"}


def replay(port, requests):
    """Sends `requests` (dicts with method, path, body) to 127.0.0.1:port in order.

    Returns seconds, connections opened and answers that were not HTTP 200. A server that
    answers "Connection: close" costs a new connection for the next call, as it would any
    client.
    """
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connections = 0
    not_ok = 0
    started = time.perf_counter()
    for request in requests:
        if connection.sock is None:
            connection.connect()
            connections += 1
        body = request.get("body", "").encode("utf-8")
        connection.request(request["method"], request["path"], body=body, headers=FORM)
        answer = connection.getresponse()
        answer.read()
        if answer.status != 200:
            not_ok += 1
        if answer.will_close:
            connection.close()
    seconds = time.perf_counter() - started
    connection.close()
    return {"seconds": seconds, "requests": len(requests), "connections": connections,
            "not_ok": not_ok}


def main():
    port = int(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as log:
        requests = json.load(log)["requests"]
    print(json.dumps(replay(port, requests)))


if __name__ == "__main__":
    main()
