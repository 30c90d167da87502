#!/usr/bin/env python3
"""The debug directory of a Windows binary and the identity of a PDB file,
read from the files on any host: which PDB a DLL names in its CodeView
(RSDS) record, with the GUID and age that the PDB must carry for a
debugger to take it. Used by tools/release.sh, which refuses a PDB that is
not its DLL's, and by the tests of the DLL and of the archive.

    pe_image.py DLL PDB
        prints why PDB is not the PDB that DLL names, if it is not, and
        ends with 1 then
"""
import os
import struct
import sys

DEBUG_DIRECTORY = 6  # index of the debug directory among the data directories
IMAGE_DEBUG_TYPE_CODEVIEW = 2
MSF_MAGIC = b"Microsoft C/C++ MSF 7.00\r\n\x1aDS\0\0\0"
PDB_INFO_STREAM = 1


def codeview_records(data):
    """[(guid, age, pdb name)] of the RSDS records in a PE file's debug
    directory; [] when it has none. guid is the 16 bytes as stored."""
    if data[:2] != b"MZ":
        raise ValueError("no MZ header")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    directories = optional + {0x10B: 96, 0x20B: 112}[magic]
    (count,) = struct.unpack_from("<I", data, directories - 4)
    if count <= DEBUG_DIRECTORY:
        return []
    rva, size = struct.unpack_from("<II", data, directories + 8 * DEBUG_DIRECTORY)
    if not rva:
        return []
    offset = None
    for i in range(sections):
        virtual_size, address, raw_size, raw = struct.unpack_from(
            "<IIII", data, optional + optional_size + 40 * i + 8)
        if address <= rva < address + max(virtual_size, raw_size):
            offset = raw + rva - address
    if offset is None:
        raise ValueError("the debug directory lies in no section")
    records = []
    # IMAGE_DEBUG_DIRECTORY entries of 28 bytes: type at 12, size at 16,
    # the data's file offset at 24.
    for entry in range(offset, offset + size, 28):
        kind, length, _, raw = struct.unpack_from("<IIII", data, entry + 12)
        record = data[raw:raw + length]
        if kind == IMAGE_DEBUG_TYPE_CODEVIEW and record[:4] == b"RSDS":
            (age,) = struct.unpack_from("<I", record, 20)
            name = record[24:].split(b"\0", 1)[0].decode("utf-8")
            records.append((record[4:20], age, name))
    return records


def pdb_identity(data):
    """(guid, age) from a PDB's info stream: the file is an MSF container of
    streams, whose directory lists each stream's size and blocks."""
    if not data.startswith(MSF_MAGIC):
        raise ValueError("not an MSF 7.00 file")
    block_size, _, _, directory_bytes, _, block_map = struct.unpack_from("<6I", data, 32)

    def block(index):
        return data[index * block_size:(index + 1) * block_size]

    directory_blocks = (directory_bytes + block_size - 1) // block_size
    indices = struct.unpack_from("<%dI" % directory_blocks, block(block_map))
    directory = b"".join(block(i) for i in indices)[:directory_bytes]
    (streams,) = struct.unpack_from("<I", directory, 0)
    sizes = struct.unpack_from("<%dI" % streams, directory, 4)
    at = 4 + 4 * streams
    for stream, size in enumerate(sizes):
        count = 0 if size == 0xFFFFFFFF else (size + block_size - 1) // block_size
        if stream == PDB_INFO_STREAM:
            (first,) = struct.unpack_from("<I", directory, at)
            # Version, signature (a time stamp), age, GUID.
            _, _, age = struct.unpack_from("<III", block(first), 0)
            return block(first)[12:28], age
        at += 4 * count
    raise ValueError("the PDB has no info stream")


def guid_text(guid):
    """The GUID in its usual form, from its 16 bytes as stored."""
    a, b, c = struct.unpack_from("<IHH", guid)
    return "%08X-%04X-%04X-%s-%s" % (a, b, c, guid[8:10].hex().upper(), guid[10:].hex().upper())


def mismatches(dll, pdb):
    """Why pdb is not the PDB that dll names; [] when it is."""
    try:
        with open(dll, "rb") as f:
            records = codeview_records(f.read())
        with open(pdb, "rb") as f:
            guid, age = pdb_identity(f.read())
    except (OSError, struct.error, ValueError, KeyError) as e:
        return ["%s or %s cannot be read: %s" % (dll, pdb, e)]
    if len(records) != 1:
        return ["%s has %d CodeView records, not 1" % (dll, len(records))]
    wanted_guid, wanted_age, name = records[0]
    problems = []
    if name != os.path.basename(pdb):
        problems.append("%s names the PDB %r, not %r" % (dll, name, os.path.basename(pdb)))
    if (guid, age) != (wanted_guid, wanted_age):
        problems.append("%s carries GUID %s age %d; %s wants GUID %s age %d" % (
            pdb, guid_text(guid), age, dll, guid_text(wanted_guid), wanted_age))
    return problems


if __name__ == "__main__":
    if len(sys.argv) != 3:
        print("usage: pe_image.py DLL PDB", file=sys.stderr)
        sys.exit(2)
    found = mismatches(sys.argv[1], sys.argv[2])
    for line in found:
        print(line)
    sys.exit(1 if found else 0)
