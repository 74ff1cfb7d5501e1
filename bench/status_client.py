#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Clients of corvane's status server for bench/status_figures.sh: timed GETs,
a steady request rate, and the bad inputs (a thousand connections at once, a
client sending a byte a second, a 1 MB request line, random bytes, a POST with
a body, a 10,000-character path). Each prints one line: what it did and what
it saw. The exit status is 1 when the server's answer was not the expected one."""
import argparse
import os
import random
import resource
import socket
import sys
import threading
import time


def percentile(values, p):
    if not values:
        return float("nan")
    v = sorted(values)
    k = max(0, min(len(v) - 1, int(-(-p * len(v) // 100)) - 1))
    return v[k]


def request(host, port, path="/status.json", method="GET", timeout=5.0):
    """One request on a fresh connection; (status, body bytes, seconds)."""
    start = time.perf_counter()
    with socket.create_connection((host, port), timeout=timeout) as s:
        s.sendall(f"{method} {path} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    elapsed = time.perf_counter() - start
    status = int(data[9:12]) if data.startswith(b"HTTP/1.") else 0
    return status, data.partition(b"\r\n\r\n")[2], elapsed


def read_answer(s, timeout=5.0):
    """The status code of what comes back, 0 when closed without an answer, -1 on silence."""
    s.settimeout(timeout)
    data = b""
    try:
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
            if b"\r\n\r\n" in data:
                break
    except socket.timeout:
        return -1 if not data else 0
    except (ConnectionResetError, BrokenPipeError):
        pass
    return int(data[9:12]) if data.startswith(b"HTTP/1.") else 0


def cmd_latency(a):
    times, bad, size = [], 0, 0
    for _ in range(a.count):
        status, body, t = request(a.host, a.port, a.path)
        times.append(t * 1000)
        size = len(body)
        bad += status != 200
    print(f"latency: {a.count} GET {a.path} on fresh connections, {size} bytes each: "
          f"p50 {percentile(times, 50):.3f} ms, p99 {percentile(times, 99):.3f} ms, max {max(times):.3f} ms, "
          f"{bad} not 200")
    return 1 if bad else 0


def cmd_rate(a):
    """a.rps requests a second for a.seconds, from a few threads, each on a fresh connection."""
    times, bad, lock = [], [0], threading.Lock()
    threads = 4
    period = threads / a.rps
    end = time.monotonic() + a.seconds

    def worker(offset):
        due = time.monotonic() + offset
        while due < end:
            now = time.monotonic()
            if due > now:
                time.sleep(due - now)
            try:
                status, _, t = request(a.host, a.port, a.path)
            except OSError:
                status, t = 0, 0.0
            with lock:
                times.append(t * 1000)
                bad[0] += status != 200
            due += period

    ws = [threading.Thread(target=worker, args=(i * period / threads,)) for i in range(threads)]
    for w in ws:
        w.start()
    for w in ws:
        w.join()
    rate = len(times) / a.seconds
    print(f"rate: {len(times)} GET {a.path} in {a.seconds:.0f} s ({rate:.0f}/s): "
          f"p50 {percentile(times, 50):.3f} ms, p99 {percentile(times, 99):.3f} ms, {bad[0]} not 200")
    return 1 if bad[0] or rate < 0.9 * a.rps else 0


def cmd_flood(a):
    """a.count connections at once, each sending a GET; held a.hold seconds."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < a.count + 64:
        resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, a.count + 64), hard))
    socks, failed = [], 0
    for _ in range(a.count):
        s = socket.socket()
        s.setblocking(False)
        try:
            s.connect((a.host, a.port))
        except BlockingIOError:
            pass
        except OSError:
            failed += 1
            s.close()
            continue
        socks.append(s)
    time.sleep(0.2)
    for s in socks:
        try:
            s.send(b"GET /status.json HTTP/1.1\r\nHost: x\r\n\r\n")
        except OSError:
            pass
    deadline = time.monotonic() + a.hold
    answered = closed = 0
    pending = list(socks)
    while pending and time.monotonic() < deadline:
        still = []
        for s in pending:
            try:
                data = s.recv(4096)
            except BlockingIOError:
                still.append(s)
                continue
            except OSError:
                closed += 1
                continue
            if data.startswith(b"HTTP/1.1 200"):
                answered += 1
            else:
                closed += 1
        pending = still
        time.sleep(0.02)
    waiting = len(pending)
    for s in socks:
        s.close()
    # The server must still answer right after.
    time.sleep(0.3)
    status, _, _ = request(a.host, a.port)
    print(f"flood: {a.count} connections at once: {answered} answered, {closed} refused (closed unanswered), "
          f"{waiting} still waiting after {a.hold:.0f} s, {failed} could not connect; the next GET: {status}")
    return 0 if status == 200 and answered <= a.limit and closed >= a.count - a.limit - waiting - failed else 1


def cmd_slow(a):
    """A request one byte a second: the server must close it after its timeout."""
    s = socket.create_connection((a.host, a.port), timeout=5)
    text = b"GET /status.json HTTP/1.1\r\nHost: x\r\n" + b"X-Slow: " + b"a" * 200 + b"\r\n\r\n"
    start = time.monotonic()
    closed_after = None
    s.settimeout(1.0)
    for b in text:
        if time.monotonic() - start > a.seconds:
            break
        try:
            s.send(bytes([b]))
            data = s.recv(1024)
            if not data:
                closed_after = time.monotonic() - start
                break
        except socket.timeout:
            continue
        except OSError:
            closed_after = time.monotonic() - start
            break
    s.close()
    if closed_after is None:
        print(f"slow: one byte a second for {a.seconds:.0f} s: NOT closed by the server")
        return 1
    print(f"slow: one byte a second: closed by the server after {closed_after:.1f} s")
    return 0 if closed_after <= a.timeout + 2 else 1


def cmd_raw(a):
    kinds = {
        "longline": (b"GET /" + b"a" * (1 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n", (0, 414, 400)),
        "random": (random.Random(20).randbytes(65536), (0, 400)),
        "post": (b"POST /status.json HTTP/1.1\r\nHost: x\r\nContent-Type: application/octet-stream\r\n"
                 b"Content-Length: 1048576\r\n\r\n" + os.urandom(1 << 20), (405,)),
        "longpath": (b"GET /" + b"p" * 9999 + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", (404,)),
    }
    text, allowed = kinds[a.kind]
    s = socket.create_connection((a.host, a.port), timeout=5)
    sent = 0
    try:
        while sent < len(text):
            sent += s.send(text[sent:sent + 65536])
    except OSError:
        pass
    status = read_answer(s)
    s.close()
    after, _, _ = request(a.host, a.port)
    what = "closed without an answer" if status == 0 else ("no answer in 5 s" if status < 0 else f"answered {status}")
    print(f"{a.kind}: {len(text)} bytes, {sent} taken: {what}; the next GET: {after}")
    return 0 if status in allowed and after == 200 else 1


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8080)
    sub = p.add_subparsers(dest="cmd", required=True)
    q = sub.add_parser("latency")
    q.add_argument("--count", type=int, default=1000)
    q.add_argument("--path", default="/status.json")
    q = sub.add_parser("rate")
    q.add_argument("--rps", type=float, default=200)
    q.add_argument("--seconds", type=float, default=8)
    q.add_argument("--path", default="/status.json")
    q = sub.add_parser("flood")
    q.add_argument("--count", type=int, default=1000)
    q.add_argument("--hold", type=float, default=2)
    q.add_argument("--limit", type=int, default=16)
    q = sub.add_parser("slow")
    q.add_argument("--seconds", type=float, default=15)
    q.add_argument("--timeout", type=float, default=10)
    q = sub.add_parser("raw")
    q.add_argument("kind", choices=["longline", "random", "post", "longpath"])
    a = p.parse_args()
    return {"latency": cmd_latency, "rate": cmd_rate, "flood": cmd_flood, "slow": cmd_slow, "raw": cmd_raw}[a.cmd](a)


if __name__ == "__main__":
    sys.exit(main())
