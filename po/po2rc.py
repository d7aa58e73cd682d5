#!/usr/bin/env python3
"""Makes the Windows program's string tables from the gettext catalogues,
so that both programs share one source of translations.

    po2rc.py OUT.rc OUT.inc --sources PATH... --catalogues LANGUAGE.po...

The tables hold the messages of the Windows program alone: those that the
sources at PATH (files, or folders read whole) mark with Tr() or N_(), the
way xgettext reads them. OUT.rc holds one STRINGTABLE in English (the
messages as the code writes them) and one per catalogue, each under its
LANGUAGE statement; a message that a catalogue leaves untranslated (empty or
fuzzy) is left out of that table, so that the English text stands. OUT.inc gives the range of the
string numbers for the lookup (platform/win32/Language.cpp), which finds a
message's number in the English table, and the language of each other
table.
"""

import argparse
import os
import sys

import pofile

# Language and sublanguage of each catalogue's table.
LANGUAGES = {
    "fr": ("LANG_FRENCH", "SUBLANG_FRENCH"),
}
ENGLISH = ("LANG_ENGLISH", "SUBLANG_ENGLISH_US")
FIRST_ID = 1


def rc_string(text):
    """A wide string literal of the resource compiler: every character other
    than printable ASCII as a \\x escape of four hex digits."""
    out = ['L"']
    for c in text:
        code = ord(c)
        if c == '"':
            out.append('""')
        elif c == "\\":
            out.append("\\\\")
        elif 0x20 <= code < 0x7F:
            out.append(c)
        elif code > 0xFFFF:
            raise ValueError(f"a character outside the 16-bit range: {text!r}")
        else:
            out.append(f"\\x{code:04x}")
    out.append('"')
    return "".join(out)


def main(rc_path, inc_path, sources, catalogues):
    used = pofile.messages_in(sources)
    tables = []
    messages = []
    seen = set()
    for path in catalogues:
        language = os.path.splitext(os.path.basename(path))[0]
        if language not in LANGUAGES:
            sys.exit(f"{path}: no Windows language is known for \"{language}\" (po2rc.py)")
        entries = pofile.read(path)
        for msgid, _, _ in entries:
            if msgid in used and msgid not in seen:
                seen.add(msgid)
                messages.append(msgid)
        tables.append((LANGUAGES[language],
                       {msgid: msgstr for msgid, msgstr, fuzzy in entries if msgstr and not fuzzy}))
    ids = {msgid: FIRST_ID + i for i, msgid in enumerate(messages)}

    lines = ["// Made by po/po2rc.py from the catalogues: do not edit.",
             "#include <windows.h>", "", "#pragma code_page(65001)", ""]

    def table(language, texts):
        lines.append(f"LANGUAGE {language[0]}, {language[1]}")
        lines.append("STRINGTABLE")
        lines.append("BEGIN")
        for msgid in messages:
            if msgid in texts:
                lines.append(f"  {ids[msgid]}, {rc_string(texts[msgid])}")
        lines.append("END")
        lines.append("")

    table(ENGLISH, {msgid: msgid for msgid in messages})
    for language, texts in tables:
        table(language, texts)
    with open(rc_path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))

    inc = ["// Made by po/po2rc.py from the catalogues: do not edit.",
           "// The numbers of the messages in the string tables: the English table",
           "// has every one of them.",
           f"constexpr unsigned kFirstNumber = {FIRST_ID};",
           f"constexpr unsigned kMessageCount = {len(messages)};",
           "// The languages of the tables other than English.",
           "constexpr TableLanguage kTableLanguages[] = {"]
    for language, _ in tables:
        inc.append(f"    {{{language[0]}, {language[1]}}},")
    inc.append("};")
    inc.append("")
    with open(inc_path, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(inc))


if __name__ == "__main__":
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("rc")
    parser.add_argument("inc")
    parser.add_argument("--sources", nargs="+", required=True)
    parser.add_argument("--catalogues", nargs="+", required=True)
    args = parser.parse_args()
    main(args.rc, args.inc, args.sources, args.catalogues)
