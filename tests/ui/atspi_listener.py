#!/usr/bin/env python3
"""A screen reader's ears on the session's accessibility bus.

Registers for the events a screen reader follows, prints one line per event (type, the source's
role and name, the event's detail, its first number), and answers for the source's name the way a reader would,
by asking the program back over the bus. Prints "ready" once registered. Ends on SIGTERM.
"""
import signal
import sys

import pyatspi


def describe(accessible):
    try:
        return f"{accessible.getRoleName()}\t{accessible.name}"
    except Exception as error:  # the object went while the event was on its way
        return f"gone\t{type(error).__name__}"


def on_event(event):
    detail = event.any_data
    if hasattr(detail, "name"):
        detail = describe(detail)
    # detail1 tells a state set (1) from a state cleared (0).
    print(f"{event.type}\t{describe(event.source)}\t{detail}\t{event.detail1}", flush=True)


EVENTS = [
    "object:announcement",
    "object:state-changed",
    "object:children-changed",
    "object:property-change",
    "object:text-changed",
    "object:visible-data-changed",
    "object:active-descendant-changed",
    "window",
    "focus:",
]


def main():
    pyatspi.Registry.registerEventListener(on_event, *EVENTS)
    signal.signal(signal.SIGTERM, lambda *_: pyatspi.Registry.stop())
    print("ready", flush=True)
    pyatspi.Registry.start()
    return 0


if __name__ == "__main__":
    sys.exit(main())
