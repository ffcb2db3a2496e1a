#!/usr/bin/env python3
"""Prints the application manifest embedded in a Windows program (resource type 24, id 1), read from the PE
file's resource section, or fails when there is none. With --check, instead checks what the programs' manifest
must say, by its elements (a comment naming them does not count): the requested execution level asInvoker,
per-monitor DPI awareness V2, and the common controls 6 dependency.

    pe_manifest.py PROGRAM.exe [--check]
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"

RT_MANIFEST = 24
MANIFEST_ID = 1


class PeError(Exception):
    pass


def read_manifest(data):
    if data[:2] != b"MZ":
        raise PeError("not a PE file (no MZ header)")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PeError("no PE signature")
    sections, optional_size = struct.unpack_from("<2xH12xH", data, pe + 4)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    # The data directories follow the fixed part of the optional header: 96 bytes for PE32, 112 for PE32+.
    directories = optional + (112 if magic == 0x20B else 96)
    resource_rva, resource_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if resource_rva == 0 or resource_size == 0:
        raise PeError("no resource section")
    table = optional + optional_size
    spans = []
    for index in range(sections):
        virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<8xIIII", data, table + 40 * index)
        spans.append((virtual_address, max(virtual_size, raw_size), raw_pointer))

    def offset(rva):
        for start, size, pointer in spans:
            if start <= rva < start + size:
                return pointer + rva - start
        raise PeError("address %#x is in no section" % rva)

    root = offset(resource_rva)

    def entries(directory):
        named, numbered = struct.unpack_from("<12xHH", data, directory)
        for index in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * index)
            yield name, target

    def child(directory, wanted):
        for name, target in entries(directory):
            if not name & 0x80000000 and name == wanted:
                return target
        return None

    by_type = child(root, RT_MANIFEST)
    if by_type is None or not by_type & 0x80000000:
        raise PeError("no manifest resource (type 24)")
    by_id = child(root + (by_type & 0x7FFFFFFF), MANIFEST_ID)
    if by_id is None or not by_id & 0x80000000:
        raise PeError("no manifest resource with id 1")
    languages = list(entries(root + (by_id & 0x7FFFFFFF)))
    if not languages:
        raise PeError("the manifest resource has no data")
    leaf = languages[0][1]
    if leaf & 0x80000000:
        raise PeError("unexpected directory below the manifest's language")
    data_rva, size = struct.unpack_from("<II", data, root + leaf)
    start = offset(data_rva)
    return data[start:start + size]


def problems(manifest):
    """What the manifest lacks, as sentences; empty when it says all it must."""
    root = ElementTree.fromstring(manifest)
    found = []
    levels = [e.get("level") for e in root.iter(ASM_V3 + "requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        found.append("requestedExecutionLevel is %s, not asInvoker" % (levels or "missing"))
    awareness = [e.text or "" for e in root.iter(SETTINGS_2016 + "dpiAwareness")]
    if len(awareness) != 1 or awareness[0].replace(" ", "").split(",")[0] != "PerMonitorV2":
        found.append("dpiAwareness is %s, not PerMonitorV2 first" % (awareness or "missing"))
    controls = [e.get("version") for e in root.iter(ASM_V1 + "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    if controls != ["6.0.0.0"]:
        found.append("the common controls dependency is %s, not version 6.0.0.0" % (controls or "missing"))
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    with open(args.program, "rb") as file:
        data = file.read()
    try:
        manifest = read_manifest(data)
        found = problems(manifest) if args.check else []
    except (PeError, struct.error, ElementTree.ParseError) as error:
        print("%s: %s" % (args.program, error), file=sys.stderr)
        return 1
    if found:
        print("%s: %s" % (args.program, "; ".join(found)), file=sys.stderr)
        return 1
    if not args.check:
        sys.stdout.buffer.write(manifest)
    return 0


if __name__ == "__main__":
    sys.exit(main())
