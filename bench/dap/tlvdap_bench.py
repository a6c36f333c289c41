#!/usr/bin/env python3
"""tlvdap's speed as an editor feels it, on the simulator target, as medians:
  - launch to the first stop at a line breakpoint: from starting tlvdap
    through initialize, launch, setBreakpoints and configurationDone to the
    stopped event (target: under 150 ms);
  - next answered with its stopped event, for C lines that run fewer than
    1,000 instructions (the sieve's loop; target: under 20 ms).
usage: bench/dap/tlvdap_bench.py [BUILD_DIR] (default build/release)"""
import os
import statistics
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(root, "scripts"))
from dap_client import Client  # noqa: E402

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build/release"))
tlvdap = os.path.join(build, "hosts/dap/tlvdap")
program = os.path.join(build, "examples/sieve.ihx")
source = os.path.join(root, "examples/sieve.c")
LAUNCHES = 15
STEPS = 200


def launched(line):
    """A session stopped at the line; the seconds it took from the start."""
    start = time.perf_counter()
    client = Client(tlvdap)
    client.request("initialize", {"adapterID": "tlv51", "linesStartAt1": True})
    client.request("launch", {"program": program, "target": "simulator",
                              "sourceDirs": [os.path.join(root, "examples")]})
    client.request("setBreakpoints", {"source": {"path": source},
                                      "breakpoints": [{"line": line}]})
    _, stopped = client.request("configurationDone", until="stopped")
    assert stopped["body"]["reason"] == "breakpoint", stopped
    return client, time.perf_counter() - start


def main():
    firsts = []
    for _ in range(LAUNCHES):
        client, seconds = launched(34)
        firsts.append(seconds)
        client.request("disconnect")
        client.close()
    client, _ = launched(34)
    # The sieve's loop body: each next runs a few dozen instructions.
    client.request("setBreakpoints", {"source": {"path": source}, "breakpoints": []})
    steps = []
    for _ in range(STEPS):
        start = time.perf_counter()
        _, stopped = client.request("next", {"threadId": 1}, until="stopped")
        steps.append(time.perf_counter() - start)
        assert stopped["body"]["reason"] == "step", stopped
    client.request("disconnect")
    client.close()
    ms = lambda s: s * 1000.0  # noqa: E731
    print(f"launch to the first stop at sieve.c:34 (simulator), median of {LAUNCHES}: "
          f"{ms(statistics.median(firsts)):.1f} ms (target < 150 ms; "
          f"min {ms(min(firsts)):.1f}, max {ms(max(firsts)):.1f})")
    print(f"next answered with its stopped event, median of {STEPS}: "
          f"{ms(statistics.median(steps)):.2f} ms (target < 20 ms; "
          f"90th percentile {ms(sorted(steps)[int(STEPS * 0.9)]):.2f})")


if __name__ == "__main__":
    main()
