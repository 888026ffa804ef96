"""200 keep-alive connections fetch the console page and its files over and
over for 15 seconds while the bridge streams and the page's keep-alive and
status polls go on. No request may fail and the program must stay up; the datagram rate
during the load is set beside the bare poll loop's on this machine."""

import asyncio
import os
import struct
import subprocess
import tempfile
import threading
import time
import unittest

import stress

CONNECTIONS = 200
LOAD_SECONDS = 15  # each connection fetches the page and its files again and again
MAX_ROUNDS = 500
BARE_SECONDS = 8
FILES = ["auth.html", "auth.js", "style.css", "background.png", "logo.png", "arrow.png",
         "stop.png", "trackir.png", "trackir-start.png", "trackir-stop.png", "opentrack.png",
         "opentrack-start.png", "opentrack-stop.png"]


class RequestFailed(Exception):
    pass


class Client:
    """One keep-alive connection as a browser keeps it: a request that finds
    its idle connection closed by the server before any reply byte arrives
    is sent again on a new connection. Anything else is a failure."""

    def __init__(self):
        self.reader = self.writer = None
        self.reconnects = 0

    async def close(self):
        if self.writer:
            self.writer.close()
            try:
                await self.writer.wait_closed()
            except OSError:
                pass
        self.reader = self.writer = None

    async def request(self, method, path):
        reused = self.writer is not None
        if not reused:
            self.reader, self.writer = await asyncio.open_connection("127.0.0.1", 8000)
        self.writer.write(f"{method} {path} HTTP/1.1\r\nHost: localhost:8000\r\n\r\n".encode())
        got_bytes = False
        try:
            await self.writer.drain()
            head = await self.reader.readuntil(b"\r\n\r\n")
            got_bytes = True
            lines = head.decode("latin-1").split("\r\n")
            status = int(lines[0].split()[1])
            headers = {}
            for line in lines[1:]:
                if ":" in line:
                    name, value = line.split(":", 1)
                    headers[name.strip().lower()] = value.strip()
            body = await self.reader.readexactly(int(headers.get("content-length", "0")))
            if headers.get("connection", "").lower() == "close":
                await self.close()
            return status, body
        except (ConnectionError, asyncio.IncompleteReadError) as error:
            await self.close()
            partial = getattr(error, "partial", b"")
            if reused and not got_bytes and not partial:
                self.reconnects += 1
                return await self.request(method, path)
            raise RequestFailed(f"{method} {path}: {error!r}") from error


class Load:
    def __init__(self, expected):
        self.requests = 0
        self.failures = []
        self.reconnects = 0
        self.polls = 0
        self.rounds = 0
        self.expected = expected

    async def fetch(self, client, method, path, want=None):
        try:
            status, body = await client.request(method, path)
        except (RequestFailed, OSError) as error:
            self.failures.append(str(error))
            return
        self.requests += 1
        if status != 200 or (want is not None and body != want):
            self.failures.append(f"{method} {path}: status {status}, {len(body)} bytes")

    async def browser(self, deadline):
        client = Client()
        for _ in range(MAX_ROUNDS):
            if time.monotonic() > deadline:
                break
            for name in FILES:
                await self.fetch(client, "GET", "/" + name, self.expected[name])
            self.rounds += 1
        self.reconnects += client.reconnects
        await client.close()

    async def poll(self, path, method, period, done):
        client = Client()
        while not done.is_set():
            await self.fetch(client, method, path)
            self.polls += 1
            try:
                await asyncio.wait_for(done.wait(), period)
            except asyncio.TimeoutError:
                pass
        self.reconnects += client.reconnects
        await client.close()

    async def run(self):
        deadline = time.monotonic() + LOAD_SECONDS
        done = asyncio.Event()
        polls = [asyncio.create_task(self.poll("/keep-alive", "POST", 1.0, done)),
                 asyncio.create_task(self.poll("/check-processes", "GET", 2.0, done))]
        await asyncio.gather(*(self.browser(deadline) for _ in range(CONNECTIONS)))
        done.set()
        await asyncio.gather(*polls)


class Counter:
    """Counts the datagrams that reach the receiver, with their times."""

    def __init__(self, receiver):
        self.receiver = receiver
        self.times = []
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        self.receiver.sock.settimeout(0.2)
        while self.running:
            try:
                self.receiver.sock.recv(2048)
            except OSError:
                continue
            self.times.append(time.monotonic())

    def rate(self, start, end):
        return sum(start <= t < end for t in self.times) / (end - start)

    def stop(self):
        self.running = False
        self.thread.join()


def bare_loop_rate(seconds):
    """Cycles per second of the benchmark's bare sleep loop here and now."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "bare.bin")
        subprocess.run([os.path.join(stress.BUILD, "bench", "bench_loops"), "bare", str(seconds),
                        out], check=True)
        with open(out, "rb") as f:
            data = f.read()
    ends = struct.unpack(f"<{len(data) // 8}Q", data)
    return (len(ends) - 1) / ((ends[-1] - ends[0]) / 1e9)


class LoadTest(unittest.TestCase):
    def test_page_fetches_on_200_connections_all_succeed_while_the_bridge_streams(self):
        bare = bare_loop_rate(BARE_SECONDS)
        receiver = stress.Receiver()
        self.addCleanup(receiver.close)
        with stress.bridge_program(receiver) as pb, stress.TrackIR5():
            self.assertEqual(pb.post(stress.RUN).status, 200)
            self.assertIsNotNone(receiver.receive(), "the bridge sent nothing")
            counter = Counter(receiver)
            self.addCleanup(counter.stop)
            time.sleep(2)
            idle_end = time.monotonic()
            idle_rate = counter.rate(idle_end - 2, idle_end)

            # The files as served (the page carries the bridge routes' suffix).
            expected = {name: pb.get("/" + name).body for name in FILES}
            load = Load(expected)
            start = time.monotonic()
            asyncio.run(load.run())
            end = time.monotonic()
            under_load = counter.rate(start, end)

            self.assertIsNone(pb.proc.poll(), "the program ended under load")
            self.assertEqual(pb.post("/keep-alive").status, 200)
            self.assertEqual(pb.post(stress.STOP).status, 200)
            stress.record_figures("load", [
                f"load: {CONNECTIONS} connections, {load.requests - load.polls} page requests and "
                f"{load.polls} keep-alive/status polls in {end - start:.1f} s, "
                f"{len(load.failures)} failed, {load.reconnects} idle connections "
                f"closed by the server and reopened",
                f"load: datagrams/s {under_load:.1f} under load, {idle_rate:.1f} just before; "
                f"bare loop {bare:.1f} cycles/s",
            ])
            self.assertEqual(load.failures[:5], [])
            self.assertEqual(load.requests, load.rounds * len(FILES) + load.polls)


if __name__ == "__main__":
    unittest.main()
