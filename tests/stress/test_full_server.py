"""The server full of local connections that never give way: half of them
busy (each request trickles in over a second and the next one starts as
soon as the reply is in, so none is ever idle or past its deadline), half
stalled (half a request, then silence until the server closes them, and
at once a new one). The page's ping, every 5 seconds on a new connection,
finds no room and gets 503, yet it still counts: the program must outlive
the watchdog's 30 seconds twice over."""

import asyncio
import time
import unittest

import stress  # noqa: F401  (puts the program's harness on the path)
import harness  # noqa: E402

CONNECTIONS = 256
SECONDS = 60
PING_PERIOD = 5
HEAD = b"Host: localhost:8000\r\n\r\n"


async def read_reply(reader):
    """The status of one reply, its body read."""
    head = await reader.readuntil(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    await reader.readexactly(length)
    return int(lines[0].split()[1])


class Flood:
    def __init__(self):
        self.requests = 0
        self.reopened = 0
        self.pings = []  # the status of each ping, 0 when it got none

    async def busy(self, done):
        reader, writer = await asyncio.open_connection("127.0.0.1", 8000)
        try:
            while not done.is_set():
                writer.write(b"G")
                await writer.drain()
                await asyncio.sleep(1)
                writer.write(b"ET /style.css HTTP/1.1\r\n" + HEAD)
                await writer.drain()
                await read_reply(reader)
                self.requests += 1
        finally:
            writer.close()

    async def stalled(self, done):
        while not done.is_set():
            reader, writer = await asyncio.open_connection("127.0.0.1", 8000)
            writer.write(b"GET /style.css HTTP/1.1\r\n")
            await writer.drain()
            while not done.is_set():
                try:
                    if not await asyncio.wait_for(reader.read(4096), 1):
                        break  # closed by the server: past its deadline
                except asyncio.TimeoutError:
                    pass
            writer.close()
            self.reopened += 1
            # A refused one comes back after a breath, not in a tight loop
            # that would only load the machine the other suites share.
            await asyncio.sleep(0.1)

    async def ping(self):
        try:
            reader, writer = await asyncio.open_connection("127.0.0.1", 8000)
            writer.write(b"GET /keep-alive HTTP/1.1\r\n" + HEAD)
            await writer.drain()
            self.pings.append(await asyncio.wait_for(read_reply(reader), 10))
            writer.close()
        except (OSError, asyncio.IncompleteReadError, asyncio.TimeoutError):
            self.pings.append(0)

    async def run(self, pb):
        done = asyncio.Event()
        flood = [asyncio.create_task(self.busy(done)) for _ in range(CONNECTIONS // 2)]
        flood += [asyncio.create_task(self.stalled(done)) for _ in range(CONNECTIONS // 2)]
        end = time.monotonic() + SECONDS
        while time.monotonic() < end and pb.proc.poll() is None:
            await asyncio.sleep(PING_PERIOD)
            await self.ping()
        done.set()
        await asyncio.gather(*flood, return_exceptions=True)


class FullServer(unittest.TestCase):
    def test_a_ping_that_finds_the_server_full_still_keeps_the_program(self):
        with harness.Posebridge() as pb:
            flood = Flood()
            started = time.monotonic()
            asyncio.run(flood.run(pb))
            lived = time.monotonic() - started
            self.assertIsNone(pb.proc.poll(), f"ended after {lived:.0f} s under the flood; "
                              f"pings: {flood.pings}\n{pb.stdout.text()}")
            self.assertGreater(flood.requests, 0)
            # Proof that the server was full when the pings came.
            self.assertIn(503, flood.pings)
            self.assertEqual(pb.get("/keep-alive").status, 200)
            print(f"full server: {flood.requests} busy requests, {flood.reopened} stalled "
                  f"connections reopened, pings {flood.pings}")


if __name__ == "__main__":
    unittest.main()
