"""The Windows build: it serves the page and ends on request, and keeps its
full speed when the system would throttle a hidden program."""

import unittest

from windows_host import HOST, WindowsPosebridge, windows_only

# Microsoft's PROCESS_POWER_THROTTLING_EXECUTION_SPEED.
EXECUTION_SPEED = 0x1


class WindowsBuild(unittest.TestCase):
    def test_serves_the_page_and_ends_on_the_exit_route(self):
        with WindowsPosebridge() as pb:
            page = pb.get("/auth.html")
            self.assertEqual(page.status, 200)
            self.assertEqual(page.header("Content-Type"), "text/html; charset=utf-8")
            self.assertIn(b"auth.js", page.body)
            reply = pb.post("/exit")
            self.assertEqual(reply.status, 303)
            self.assertEqual(reply.header("Location"), "/exit.html")
            self.assertEqual(pb.wait(timeout=30), 0)
            self.assertIn("Exit command received", pb.stdout.lines)

    def test_a_console_line_ends_it_with_status_zero(self):
        with WindowsPosebridge() as pb:
            pb.send_line("")
            self.assertEqual(pb.wait(timeout=30), 0)

    @windows_only("SetProcessInformation's execution-speed opt-out, which Wine refuses")
    def test_it_opts_out_of_the_execution_speed_throttling(self):
        with WindowsPosebridge() as pb:
            masks = HOST.power_throttling(pb.proc)
            if masks is None:
                self.skipTest("this Windows can't tell a process's power throttling")
            control, state = masks
            # Taken in charge, and off: a game in front can't slow the poses.
            self.assertTrue(control & EXECUTION_SPEED, f"control mask {control:#x}")
            self.assertFalse(state & EXECUTION_SPEED, f"state mask {state:#x}")


if __name__ == "__main__":
    unittest.main()
