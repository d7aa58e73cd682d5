#!/usr/bin/env python3
"""Reads what a Windows program's file says about itself from its resources,
as Explorer's Properties show it, and what an icon file holds:

    pe_resources.py version EXE    the version resource: "FileVersion 1.0.0.0"
                                   (the fixed part's file version), then
                                   "ProductVersion ...", then each string
                                   "NAME<TAB>VALUE" of StringFileInfo
    pe_resources.py icons EXE      the images of the program's icon group:
                                   "WIDTHxHEIGHT BITS" for each
    pe_resources.py manifest EXE   the text of the manifest resource
    pe_resources.py ico FILE       the images of an .ico file: "WIDTHxHEIGHT
                                   BITS png|bmp" for each (for a PNG image,
                                   its bits per pixel from its header)

Only the standard library; the file's layout is that of the PE/COFF format.
Exit status 1 when the file lacks what is asked for.
"""
import struct
import sys

RT_ICON = 3
RT_VERSION = 16
RT_GROUP_ICON = 14
RT_MANIFEST = 24


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a Windows program (no MZ header)")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        self.rsrc_rva = struct.unpack_from("<I", data, directories + 2 * 8)[0]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            at = table + 40 * i
            virtual_size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((rva, max(virtual_size, raw_size), raw))
        if not self.rsrc_rva:
            raise ValueError("no resources")
        self.rsrc = self.offset(self.rsrc_rva)

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address %#x lies in no section" % rva)

    def entries(self, directory):
        """(id, offset of the entry's target, is a directory) of a resource directory."""
        named, ids = struct.unpack_from("<HH", self.data, self.rsrc + directory + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", self.data, self.rsrc + directory + 16 + 8 * i)
            yield name, target & 0x7FFFFFFF, bool(target & 0x80000000)

    def resources(self, kind):
        """{(id, language): bytes} of the resources of type `kind`."""
        found = {}
        for type_id, names, _ in self.entries(0):
            if type_id != kind:
                continue
            for name, languages, _ in self.entries(names):
                for language, leaf, _ in self.entries(languages):
                    rva, size = struct.unpack_from("<II", self.data, self.rsrc + leaf)
                    at = self.offset(rva)
                    found[(name, language)] = self.data[at:at + size]
        return found


def align4(n):
    return (n + 3) & ~3


def version_block(data, at):
    """(length, key, value bytes, children offsets range) of a version block."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end_key = at + 6
    while data[end_key:end_key + 2] != b"\0\0":
        end_key += 2
    key = data[at + 6:end_key].decode("utf-16-le")
    value_at = align4(end_key + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    return length, key, data[value_at:value_at + value_size], value_at + value_size


def children(data, start, end):
    at = align4(start)
    while at < end:
        length = struct.unpack_from("<H", data, at)[0]
        if length == 0:
            break
        yield at
        at = align4(at + length)


def version(pe):
    blocks = pe.resources(RT_VERSION)
    if not blocks:
        raise ValueError("no version resource")
    data = next(iter(blocks.values()))
    length, key, fixed, after = version_block(data, 0)
    if key != "VS_VERSION_INFO" or struct.unpack_from("<I", fixed)[0] != 0xFEEF04BD:
        raise ValueError("the version resource has no fixed part")
    fm, fl, pm, pl = struct.unpack_from("<IIII", fixed, 8)
    lines = ["FileVersion %d.%d.%d.%d" % (fm >> 16, fm & 0xFFFF, fl >> 16, fl & 0xFFFF),
             "ProductVersion %d.%d.%d.%d" % (pm >> 16, pm & 0xFFFF, pl >> 16, pl & 0xFFFF)]
    for child in children(data, after, length):
        child_length, child_key, _, child_after = version_block(data, child)
        if child_key != "StringFileInfo":
            continue
        for table in children(data, child_after, child + child_length):
            table_length, _, _, table_after = version_block(data, table)
            for string in children(data, table_after, table + table_length):
                _, name, value, _ = version_block(data, string)
                lines.append("%s\t%s" % (name, value.decode("utf-16-le").rstrip("\0")))
    return lines


def icons(pe):
    groups = pe.resources(RT_GROUP_ICON)
    if not groups:
        raise ValueError("no icon")
    data = next(iter(groups.values()))
    count = struct.unpack_from("<H", data, 4)[0]
    lines = []
    for i in range(count):
        width, height, _, _, _, bits = struct.unpack_from("<BBBBHH", data, 6 + 14 * i)
        lines.append("%dx%d %d" % (width or 256, height or 256, bits))
    return lines


def manifest(pe):
    found = pe.resources(RT_MANIFEST)
    if not found:
        raise ValueError("no manifest")
    return [next(iter(found.values())).decode("utf-8")]


def ico(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    lines = []
    for i in range(count):
        width, height, _, _, _, bits, size, at = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[at:at + size]
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            png_width, png_height, depth, colour = struct.unpack_from(">IIBB", image, 16)
            channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
            lines.append("%dx%d %d png" % (png_width, png_height, depth * channels))
        else:
            dib_width, dib_height, _, dib_bits = struct.unpack_from("<iiHH", image, 4)
            lines.append("%dx%d %d bmp" % (dib_width, dib_height // 2, dib_bits))
        if (width or 256, height or 256) != tuple(int(n) for n in lines[-1].split()[0].split("x")):
            raise ValueError("image %d: the directory says %dx%d, the image %s" %
                             (i, width or 256, height or 256, lines[-1]))
    return lines


def main(argv):
    if len(argv) != 3 or argv[1] not in ("version", "icons", "manifest", "ico"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    try:
        if argv[1] == "ico":
            lines = ico(data)
        else:
            lines = {"version": version, "icons": icons, "manifest": manifest}[argv[1]](Pe(data))
    except (ValueError, struct.error, KeyError) as problem:
        sys.stderr.write("%s: %s\n" % (argv[2], problem))
        return 1
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
