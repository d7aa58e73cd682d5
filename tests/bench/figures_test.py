"""The benchmark scripts' figures (scripts/lib/figures.py), as the scripts
call it: the quartiles interpolated between sorted values, the ratios
matched round by round, the lower median of an even count, the targets."""

import os
import subprocess
import sys
import tempfile
import unittest

FIGURES = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "lib", "figures.py")

# One results file: contender, wall time (us), peak RSS (KiB), round, CPU (us).
RESULTS = """\
liaison 4000 3000 0 900
xrandr 2000 3500 0 600
liaison 1000 3100 1 300
xrandr 1000 3400 1 500
liaison 3000 2900 2 600
xrandr 6000 3300 2 400
liaison 2000 3050 3 1200
shell 9000 100 4 100
"""


def figure(*args):
    done = subprocess.run([sys.executable, FIGURES, *args], capture_output=True, text=True,
                          check=True)
    return done.stdout.strip()


class FiguresTest(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.results = os.path.join(folder.name, "results")
        with open(self.results, "w", encoding="utf-8") as out:
            out.write(RESULTS)
        self.folder = folder.name

    def numbers_file(self, name, numbers):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write("".join(f"{n}\n" for n in numbers))
        return path

    def test_spread_and_ratios(self):
        # (arguments, "median q1 q3 min max")
        cases = [
            # 1000 2000 3000 4000 ms/1000: quartiles at 1.75 and 3.25 places.
            (("spread", "RESULTS", "liaison", "2", "1000"), (2.5, 1.75, 3.25, 1.0, 4.0)),
            (("spread", "RESULTS", "liaison", "3"), (3025.0, 2975.0, 3062.5, 2900.0, 3100.0)),
            # Field 2 less field 5: 3100 700 2400 800.
            (("spread", "RESULTS", "liaison", "2-5"), (1600.0, 775.0, 2575.0, 700.0, 3100.0)),
            # One run: every figure is that run.
            (("spread", "RESULTS", "shell", "2"), (9000.0,) * 5),
            # Rounds 0 to 2 only (round 3 has no xrandr): 2, 1, 0.5.
            (("ratios", "RESULTS", "liaison", "xrandr", "2"), (1.0, 0.75, 1.5, 0.5, 2.0)),
            # The CPU times of the same rounds: 1.5, 0.6, 1.5.
            (("ratios", "RESULTS", "liaison", "xrandr", "5"), (1.5, 1.05, 1.5, 0.6, 1.5)),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                args = [self.results if a == "RESULTS" else a for a in args]
                got = [float(word) for word in figure(*args).split()]
                for value, wanted in zip(got, expected, strict=True):
                    self.assertAlmostEqual(value, wanted, places=6)

    def test_single_figures(self):
        even = self.numbers_file("even", [4, 1, 3, 2])
        other = self.numbers_file("other", [8, 2, 6, 5])
        load = self.numbers_file("load", [0.52, 1.25, 0.3])
        cases = [
            (("peak", self.results, "liaison", "3"), "3100"),
            (("peak", self.results, "xrandr", "3"), "3500"),
            # The lower medians, 2 and 5, not the means of the middle two (2.5, 5.5).
            (("low_median_ratio", even, other), "0.40"),
            (("divide", "3", "4"), "0.750000"),
            (("subtract", "1.5", "4"), "-2.500000"),
            (("extent", load), "0.3 to 1.25"),
            (("meets", "1.5", "<=", "1.5"), "met"),
            (("meets", "1.51", "<=", "1.5"), "MISSED"),
            (("meets", "3", ">=", "3"), "met"),
            (("meets", "2.99", ">=", "3"), "MISSED"),
            (("meets", "0.5", "<", "0.5"), "MISSED"),
            (("meets", "0.49", "<", "0.5"), "met"),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(figure(*args), expected)

    def test_no_runs_of_a_contender_is_an_error(self):
        with self.assertRaises(subprocess.CalledProcessError):
            figure("spread", self.results, "nobody", "2")


if __name__ == "__main__":
    unittest.main()
