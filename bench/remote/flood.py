#!/usr/bin/env python3
"""Requests to the board's page server at a steady RATE per second for SECONDS, on a few kept
connections to 127.0.0.1 as pages and scripts keep them: the state mostly, now and then the
volume as a slider sends it. Prints each answer's time to the whole answer and the board's
resident memory every ten seconds. Usage: flood.py PORT PID SECONDS RATE"""

import http.client
import statistics
import sys
import time

port, pid, seconds, rate = (int(a) for a in sys.argv[1:5])
connections = [http.client.HTTPConnection("127.0.0.1", port, timeout=5) for _ in range(4)]


def resident_kib():
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


times, statuses, memory = [], {}, [resident_kib()]
start = time.monotonic()
for n in range(seconds * rate):
    due = start + n / rate
    wait = due - time.monotonic()
    if wait > 0:
        time.sleep(wait)
    connection = connections[n % len(connections)]
    method, path = ("POST", "/api/volume/50") if n % 20 == 0 else ("GET", "/api/state")
    sent = time.monotonic()
    connection.request(method, path)
    reply = connection.getresponse()
    reply.read()
    times.append((time.monotonic() - sent) * 1000)
    statuses[reply.status] = statuses.get(reply.status, 0) + 1
    if (n + 1) % (10 * rate) == 0:
        memory.append(resident_kib())

late = sum(1 for t in times if t > 50)
times.sort()
print(f"{len(times)} requests in {time.monotonic() - start:.1f} s at {rate}/s: answers {statuses}")
print(f"answer time: p50 {statistics.median(times):.2f} ms  p99 {times[int(len(times) * 0.99)]:.2f} ms"
      f"  max {times[-1]:.2f} ms  over 50 ms: {late}")
print("board resident KiB every 10 s: " + " ".join(str(m) for m in memory) +
      f"  (growth {memory[-1] - memory[0]:+d} KiB)")
sys.exit(1 if late or set(statuses) != {200} else 0)
