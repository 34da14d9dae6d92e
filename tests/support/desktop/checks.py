"""The bookkeeping of the Python end-to-end tests: checks that report and carry on, and
waiting for a condition."""

import sys
import time

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, file=sys.stderr)
    return condition


def report():
    return 1 if failures else 0


def wait_for(predicate, seconds, step=0.1):
    """predicate()'s first true value within seconds, else its last value."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)
