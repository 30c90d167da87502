#!/usr/bin/env python3
"""The version resource of a Windows binary, read from the file on any host:
the fixed file and product versions (four numbers each) and the texts of
its first string table. Used by tools/release.sh, which refuses binaries
that do not all carry the release's version, and launcher.exe when it
carries any, and by its test.

    pe_version.py VERSION FILE...
        prints one line per FILE whose version resource is missing or whose
        file or product version (numbers or texts) is not VERSION, and ends
        with 1 if there is any
    pe_version.py --none FILE...
        prints one line per FILE that carries a version resource (or cannot
        be read as a PE file), and ends with 1 if there is any
"""
import struct
import sys

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD
RESOURCE_DIRECTORY = 2  # index of the resource table among the data directories


def pe_header(data):
    """The offset of a PE file's "PE\\0\\0" signature, or None."""
    if data[:2] != b"MZ":
        return None
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    return pe


def _resource_section(data):
    """(resource table offset in the file, function from RVA to file offset)."""
    pe = pe_header(data)
    if pe is None:
        return None
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    directories = optional + {0x10B: 96, 0x20B: 112}.get(magic, 0)
    if directories == optional:
        return None
    (count,) = struct.unpack_from("<I", data, directories - 4)
    if count <= RESOURCE_DIRECTORY:
        return None
    rva, size = struct.unpack_from("<II", data, directories + 8 * RESOURCE_DIRECTORY)
    if not rva or not size:
        return None
    table = []
    for i in range(sections):
        virtual_size, address, raw_size, raw = struct.unpack_from(
            "<IIII", data, optional + optional_size + 40 * i + 8)
        table.append((address, max(virtual_size, raw_size), raw))

    def to_offset(r):
        for address, extent, raw in table:
            if address <= r < address + extent:
                return raw + r - address
        raise ValueError("RVA %#x lies in no section" % r)

    return to_offset(rva), to_offset


def _version_data(data):
    """The bytes of the first RT_VERSION resource, or None."""
    found = _resource_section(data)
    if not found:
        return None
    base, to_offset = found

    def entries(directory):
        named, ids = struct.unpack_from("<HH", data, base + directory + 12)
        for i in range(named + ids):
            yield struct.unpack_from("<II", data, base + directory + 16 + 8 * i)

    # Type, then name: subdirectories; below the name, one data entry per
    # language.
    node = 0
    for level in range(2):
        for name, target in entries(node):
            if level > 0 or name == RT_VERSION:
                break
        else:
            return None
        if not target & 0x80000000:
            return None
        node = target & 0x7FFFFFFF
    for _, leaf in entries(node):
        rva, size = struct.unpack_from("<II", data, base + leaf)
        start = to_offset(rva)
        return data[start:start + size]
    return None


def _align(position):
    return (position + 3) & ~3


def _nodes(block, start, end):
    """(key, value, children's start, node's end) of each node in block[start:end]."""
    while start + 6 <= end:
        length, value_length, kind = struct.unpack_from("<HHH", block, start)
        if length == 0:
            return
        key_end = start + 6
        while block[key_end:key_end + 2] not in (b"\0\0", b""):
            key_end += 2
        key = block[start + 6:key_end].decode("utf-16-le")
        value_start = _align(key_end + 2)
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_start:value_start + value_size]
        yield key, value, _align(value_start + value_size), start + length
        start = _align(start + length)


def read_version(path):
    """{"file": (a, b, c, d), "product": (a, b, c, d), "os": FileOS,
    "texts": {name: text}}, or None when the file carries no version
    resource."""
    with open(path, "rb") as f:
        block = _version_data(f.read())
    if not block:
        return None
    root = next(_nodes(block, 0, len(block)), None)
    if not root or root[0] != "VS_VERSION_INFO" or len(root[1]) < 52:
        return None
    fixed = struct.unpack_from("<13I", root[1])
    if fixed[0] != FIXED_SIGNATURE:
        return None

    def numbers(high, low):
        return (high >> 16, high & 0xFFFF, low >> 16, low & 0xFFFF)

    texts = {}
    for key, _, children, end in _nodes(block, root[2], root[3]):
        if key == "StringFileInfo":
            for _, _, strings, table_end in _nodes(block, children, end):
                for name, value, _, _ in _nodes(block, strings, table_end):
                    texts[name] = value.decode("utf-16-le").rstrip("\0")
                break
    return {"file": numbers(fixed[2], fixed[3]), "product": numbers(fixed[4], fixed[5]),
            "os": fixed[8], "texts": texts}


def disagreements(version, path):
    """What in path's version resource is not version (for instance "1.0.0")."""
    try:
        found = read_version(path)
    except (struct.error, ValueError, UnicodeDecodeError) as e:
        return ["%s cannot be read as a PE file: %s" % (path, e)]
    if found is None:
        return ["%s carries no version resource" % path]
    parts = [int(p) for p in version.split(".")]
    wanted = tuple(parts + [0] * (4 - len(parts)))
    problems = []
    for kind in ("file", "product"):
        if found[kind] != wanted:
            problems.append("%s carries %s version %s, not %s" % (
                path, kind, ".".join(map(str, found[kind])), version))
        text = found["texts"].get(kind.capitalize() + "Version")
        if text != version:
            problems.append("%s carries %s version text %r, not %r" % (path, kind, text, version))
    return problems


def unwanted(path):
    """What is wrong with path for a binary that must carry no version
    resource: [] when it carries none."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        if pe_header(data) is None:
            return ["%s cannot be read as a PE file" % path]
        block = _version_data(data)
    except (OSError, struct.error, ValueError) as e:
        return ["%s cannot be read as a PE file: %s" % (path, e)]
    if block is not None:
        return ["%s carries a version resource" % path]
    return []


def main(version, paths):
    if version == "--none":
        problems = [p for path in paths for p in unwanted(path)]
    else:
        problems = [p for path in paths for p in disagreements(version, path)]
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print("usage: pe_version.py VERSION FILE...\n       pe_version.py --none FILE...",
              file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
