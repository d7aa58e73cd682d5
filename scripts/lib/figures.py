#!/usr/bin/env python3
"""The figures of the benchmark scripts (scripts/bench*), from their results.

A results file holds one line a run: the contender's name, then numbers, as
the script wrote them. A FIELD is a field's number on the line (1 is the
name), or "A-B" for field A less field B.

  figures.py spread FILE NAME FIELD [SCALE]
      "median q1 q3 min max" of FIELD over the lines of contender NAME (every
      line when NAME is "-"), each divided by SCALE (default 1); the
      quartiles are interpolated between the sorted values
  figures.py ratios FILE A B FIELD [ROUND]
      the same five figures of A's FIELD divided by B's, round by round:
      the lines of A and B that share field ROUND (default 4)
  figures.py peak FILE NAME FIELD
      the greatest FIELD of contender NAME
  figures.py low_median_ratio FILE_A FILE_B
      the lower median of the numbers in FILE_A (one a line) divided by that
      of FILE_B
  figures.py divide A B        A / B
  figures.py subtract A B      A - B
  figures.py extent FILE       "LEAST to GREATEST" of the numbers in FILE
  figures.py meets FIGURE OP LIMIT
      "met" when FIGURE OP LIMIT holds (OP "<=", ">=" or "<"), else "MISSED"
"""

import statistics
import sys


def lines_of(path):
    with open(path, encoding="utf-8") as results:
        return [line.split() for line in results if line.strip()]


def field(words, column):
    if "-" in column:
        left, right = column.split("-", 1)
        return float(words[int(left) - 1]) - float(words[int(right) - 1])
    return float(words[int(column) - 1])


def values(path, name, column):
    return [field(words, column) for words in lines_of(path) if name in ("-", words[0])]


def spread(numbers):
    if not numbers:
        raise SystemExit("no figures to summarise")
    if len(numbers) == 1:
        q1 = median = q3 = numbers[0]
    else:
        q1, median, q3 = statistics.quantiles(numbers, n=4, method="inclusive")
    return f"{median:.6f} {q1:.6f} {q3:.6f} {min(numbers):.6f} {max(numbers):.6f}"


def round_ratios(path, first, second, column, round_field):
    by_round = {first: {}, second: {}}
    for words in lines_of(path):
        if words[0] in by_round:
            by_round[words[0]][words[int(round_field) - 1]] = field(words, column)
    return [
        value / by_round[second][round_key]
        for round_key, value in by_round[first].items()
        if round_key in by_round[second]
    ]


def meets(figure, op, limit):
    figure, limit = float(figure), float(limit)
    holds = {"<=": figure <= limit, ">=": figure >= limit, "<": figure < limit}[op]
    return "met" if holds else "MISSED"


def main(argv):
    command, args = argv[1], argv[2:]
    if command == "spread":
        scale = float(args[3]) if len(args) > 3 else 1.0
        print(spread([value / scale for value in values(args[0], args[1], args[2])]))
    elif command == "ratios":
        round_field = args[4] if len(args) > 4 else "4"
        print(spread(round_ratios(args[0], args[1], args[2], args[3], round_field)))
    elif command == "peak":
        print(f"{max(values(args[0], args[1], args[2]), default=0):.0f}")
    elif command == "low_median_ratio":
        first, second = (statistics.median_low(values(path, "-", "1")) for path in args[:2])
        print(f"{first / second:.2f}")
    elif command == "divide":
        print(f"{float(args[0]) / float(args[1]):.6f}")
    elif command == "subtract":
        print(f"{float(args[0]) - float(args[1]):.6f}")
    elif command == "extent":
        numbers = values(args[0], "-", "1")
        print(f"{min(numbers):g} to {max(numbers):g}")
    elif command == "meets":
        print(meets(*args[:3]))
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
