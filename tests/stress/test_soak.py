"""500 bridge start/stop cycles against the real program, 100 of them from
four clients at once: live threads, thread stacks (threads that ended but
were never joined keep theirs), descriptors and resident memory come back
to where they were."""

import concurrent.futures
import time
import unittest

import stress

SEQUENTIAL = 400
CONCURRENT_CLIENTS = 4
CONCURRENT_EACH = 25
# With one malloc arena (below) a leak of even one small block per cycle
# would show as 500 of them.
RSS_SLACK_KB = 512


def settled_counts(pb):
    """The counts with the server's connection threads settled. A server
    that joins the threads of ended connections only when the next
    connection comes is left, after one more connection once the others have
    ended, with at most that connection's thread ended and unjoined."""
    stress.steady_counts(pb.proc.pid)
    pb.post("/keep-alive")
    return stress.steady_counts(pb.proc.pid)


class SoakTest(unittest.TestCase):
    def cycle(self, pb):
        self.assertEqual(pb.post(stress.RUN, timeout=30).status, 200)
        self.assertEqual(pb.post(stress.STOP, timeout=30).status, 200)

    def test_start_stop_cycles_leave_threads_descriptors_and_memory_as_they_were(self):
        receiver = stress.Receiver()
        self.addCleanup(receiver.close)
        # Without glibc's stack cache a joined thread's stack is unmapped, so
        # every stack left in the maps belongs to a live or an unjoined thread.
        # With one malloc arena the memory of ended threads goes back where it
        # came from; with several, each new arena keeps about a megabyte
        # resident, which would hide a leak.
        env = {"GLIBC_TUNABLES": "glibc.pthread.stack_cache_size=0:glibc.malloc.arena_max=1"}
        with stress.bridge_program(receiver, env) as pb, stress.TrackIR5():
            pid = pb.proc.pid
            # One cycle first: what lives as long as the process (the socket
            # layer's own descriptors) comes with the first run.
            self.assertEqual(pb.post(stress.RUN).status, 200)
            self.assertIsNotNone(receiver.receive(), "the first run sent nothing")
            self.assertEqual(pb.post(stress.STOP).status, 200)
            before = settled_counts(pb)
            rss_before = stress.rss_kb(pid)
            # Every thread but the main one shows its stack; so may the last
            # connection's thread, ended but not yet joined by the server.
            self.assertIn(before[1] - (before[0] - 1), (0, 1), "thread stacks against threads")

            started = time.monotonic()
            for _ in range(SEQUENTIAL):
                self.cycle(pb)
            with concurrent.futures.ThreadPoolExecutor(CONCURRENT_CLIENTS) as pool:
                jobs = [pool.submit(lambda: [self.cycle(pb) for _ in range(CONCURRENT_EACH)])
                        for _ in range(CONCURRENT_CLIENTS)]
                for job in jobs:
                    job.result()
            seconds = time.monotonic() - started
            cycles = SEQUENTIAL + CONCURRENT_CLIENTS * CONCURRENT_EACH

            after = settled_counts(pb)
            rss_after = stress.rss_kb(pid)
            self.assertIsNone(pb.proc.poll(), "the program ended")
            receiver.drain()
            self.assertIsNone(receiver.receive(0.3), "a stopped run still sends")
            stress.record_figures("soak", [
                f"soak: {cycles} start/stop cycles ({CONCURRENT_CLIENTS * CONCURRENT_EACH} "
                f"from {CONCURRENT_CLIENTS} clients at once) in {seconds:.1f} s",
                f"soak: live threads {before[0]} -> {after[0]}, thread stacks {before[1]} -> "
                f"{after[1]}, descriptors {before[2]} -> {after[2]}, "
                f"RSS {rss_before / 1024:.1f} -> {rss_after / 1024:.1f} MB",
            ])
            self.assertEqual(after, before, "(threads, thread stacks, descriptors)")
            self.assertLessEqual(rss_after - rss_before, RSS_SLACK_KB)


if __name__ == "__main__":
    unittest.main()
