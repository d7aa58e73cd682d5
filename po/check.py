#!/usr/bin/env python3
"""Checks that a translation is complete: every message of the template
(the .pot that xgettext made from the sources) has a translation in the
.po, neither empty nor fuzzy, with the same placeholders {1}, {2}... and
the same line breaks at its end. Prints what is missing and exits 1 when
anything is.

    check.py TEMPLATE.pot LANGUAGE.po
"""

import sys

import pofile


def main(template, translation):
    wanted = [entry[0] for entry in pofile.read(template)]
    have = {msgid: (msgstr, fuzzy) for msgid, msgstr, fuzzy in pofile.read(translation)}
    problems = []
    for msgid in wanted:
        if msgid not in have:
            problems.append(f"not in {translation}: {msgid!r}")
            continue
        msgstr, fuzzy = have[msgid]
        if not msgstr:
            problems.append(f"no translation: {msgid!r}")
        elif fuzzy:
            problems.append(f"a fuzzy translation: {msgid!r}")
        elif pofile.placeholders(msgid) != pofile.placeholders(msgstr):
            problems.append(f"placeholders differ: {msgid!r} -> {msgstr!r}")
        elif msgid.endswith("\n") != msgstr.endswith("\n"):
            problems.append(f"line ending differs: {msgid!r} -> {msgstr!r}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{translation}: {len(problems)} of {len(wanted)} messages are not translated")
        return 1
    print(f"{translation}: all {len(wanted)} messages translated")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
