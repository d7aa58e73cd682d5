"""Reads the program's gettext catalogues (.po and .pot files): the entries
as (msgid, msgstr, fuzzy), the header (the empty msgid) left out."""

import re

_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "r": "\r"}


def _unquote(text, where):
    text = text.strip()
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        raise ValueError(f"{where}: not a quoted string: {text}")
    out = []
    i = 1
    while i < len(text) - 1:
        c = text[i]
        if c == "\\":
            i += 1
            if text[i] not in _ESCAPES:
                raise ValueError(f"{where}: unknown escape \\{text[i]}")
            out.append(_ESCAPES[text[i]])
        else:
            out.append(c)
        i += 1
    return "".join(out)


def read(path):
    """The entries of the catalogue at `path`, in its order."""
    entries = []
    msgid = msgstr = None
    fuzzy = False
    field = None
    flags = ""

    def finish():
        nonlocal msgid, msgstr, fuzzy, field, flags
        if msgid is not None and msgid != "":
            entries.append((msgid, msgstr or "", "fuzzy" in flags))
        msgid = msgstr = None
        field = None
        flags = ""

    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            line = line.rstrip("\n")
            if not line.strip():
                finish()
                continue
            if line.startswith("#~"):  # an obsolete entry
                continue
            if line.startswith("#,"):
                if msgid is not None:
                    finish()
                flags += line[2:]
                continue
            if line.startswith("#"):
                continue
            m = re.match(r"(msgid|msgstr|msgctxt|msgid_plural|msgstr\[\d+\])\s+(.*)$", line)
            if m:
                if m.group(1) == "msgid" and msgid is not None:
                    saved = flags
                    flags = ""
                    finish()
                    flags = saved
                field = m.group(1)
                value = _unquote(m.group(2), where)
                if field == "msgid":
                    msgid = value
                elif field == "msgstr":
                    msgstr = value
                else:
                    raise ValueError(f"{where}: {field} is not used by the program's catalogues")
                continue
            if line.startswith('"') and field is not None:
                value = _unquote(line, where)
                if field == "msgid":
                    msgid += value
                else:
                    msgstr += value
                continue
            raise ValueError(f"{where}: cannot read: {line}")
    finish()
    return entries


def placeholders(text):
    """The placeholders {1}..{9} of a message, as a sorted list."""
    return sorted(re.findall(r"\{[1-9]\}", text))


_LITERAL = r'"(?:[^"\\\n]|\\.)*"'
_CALL = re.compile(r'\b(?:Tr|N_)\(\s*((?:' + _LITERAL + r'\s*)+)')
_C_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'", "r": "\r"}


def _c_unquote(literals):
    out = []
    for literal in re.findall(_LITERAL, literals):
        body = literal[1:-1]
        i = 0
        while i < len(body):
            if body[i] == "\\":
                i += 1
                out.append(_C_ESCAPES.get(body[i], "\\" + body[i]))
            else:
                out.append(body[i])
            i += 1
    return "".join(out)


def _without_comments(text):
    """The C++ text with its comments blanked (they may quote a call) and its
    string and character literals kept."""
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            i = n if j < 0 else j + 2
            out.append(" ")
        else:
            out.append(c)
            i += 1
    return "".join(out)


def messages_in(paths):
    """The messages that the C++ sources at `paths` (files, or folders read
    whole) mark with Tr() or N_(), as xgettext reads them: a message's
    adjacent string literals joined."""
    import os

    files = []
    for path in paths:
        if os.path.isdir(path):
            for folder, _, names in os.walk(path):
                files.extend(os.path.join(folder, n) for n in names
                             if n.endswith((".cpp", ".h")))
        else:
            files.append(path)
    found = set()
    for file in sorted(files):
        with open(file, encoding="utf-8") as f:
            text = f.read()
        text = _without_comments(text)
        for match in _CALL.finditer(text):
            found.add(_c_unquote(match.group(1)))
    return found
