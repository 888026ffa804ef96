"""What the Windows job's script makes of a test program's run: a program
that crashed or left no report has failed, whatever it printed."""

import unittest
import xml.etree.ElementTree as ElementTree

from run import Outcome

REPORT = """<testsuites>
  <testsuite name="Files">
    <testcase name="A" classname="Files" status="run" result="completed"/>
    <testcase name="B" classname="Files" status="run" result="completed">
      <failure message="expected 1"/>
    </testcase>
    <testcase name="C" classname="Files" status="run" result="skipped">
      <skipped message="needs a second monitor"/>
    </testcase>
    <testcase name="DISABLED_D" classname="Files" status="notrun" result="suppressed"/>
  </testsuite>
</testsuites>"""

PASSING = """<testsuites><testsuite name="Utf16">
  <testcase name="RoundTrip" classname="Utf16" status="run" result="completed"/>
</testsuite></testsuites>"""


class OutcomeTest(unittest.TestCase):
    def test_counts_what_ran_failed_and_was_skipped_with_its_reason(self):
        outcome = Outcome("x/platform_tests.exe", 1, "", ElementTree.fromstring(REPORT))
        self.assertEqual(outcome.program, "platform_tests.exe")
        self.assertEqual((outcome.ran, outcome.failed), (2, 1))
        self.assertEqual(outcome.failures, ["Files.B"])
        self.assertEqual(outcome.skipped, [("Files.C", "needs a second monitor")])
        self.assertFalse(outcome.passed)

    def test_passes_only_with_status_0_a_report_and_a_test_that_ran(self):
        cases = [
            ("all passed", 0, PASSING, True),
            ("a crash after a whole report", 0xC0000005, PASSING, False),
            ("no report at all", 0, None, False),
            ("a report in which nothing ran", 0, "<testsuites/>", False),
        ]
        for what, status, report, passed in cases:
            with self.subTest(what):
                tree = ElementTree.fromstring(report) if report else None
                self.assertEqual(Outcome("p.exe", status, "", tree).passed, passed)


if __name__ == "__main__":
    unittest.main()
