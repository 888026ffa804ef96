"""The Windows build under Wine: it serves the page and ends on request."""

import unittest

from wine_harness import WinePosebridge


class WindowsBuild(unittest.TestCase):
    def test_serves_the_page_and_ends_on_the_exit_route(self):
        with WinePosebridge() as pb:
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
        with WinePosebridge() as pb:
            pb.send_line("")
            self.assertEqual(pb.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main()
