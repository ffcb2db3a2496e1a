#!/usr/bin/env python3
"""Points a PE32+ program's load configuration directory at the structure at relative address RVA (given in hex)
and checks that the structure there asks for FLAGS (hex) as its dependent load flags.

    set_load_config.py PROGRAM RVA FLAGS
"""
import struct
import sys

LOAD_CONFIG_ENTRY = 10
DEPENDENT_LOAD_FLAGS_OFFSET = 0x4E


def main():
    path, rva, flags = sys.argv[1], int(sys.argv[2], 16), int(sys.argv[3], 16)
    with open(path, "r+b") as program:
        image = bytearray(program.read())
        pe = struct.unpack_from("<I", image, 0x3C)[0]
        if image[pe:pe + 4] != b"PE\0\0":
            sys.exit(f"{path}: not a PE program")
        sections = struct.unpack_from("<H", image, pe + 6)[0]
        optional_size = struct.unpack_from("<H", image, pe + 20)[0]
        optional = pe + 24
        if struct.unpack_from("<H", image, optional)[0] != 0x20B:
            sys.exit(f"{path}: not a 64-bit program")
        # The structure's bytes in the file, through the section that holds its address.
        offset = None
        table = optional + optional_size
        for index in range(sections):
            entry = table + 40 * index
            virtual_size, virtual_address, raw_size, raw_pointer = struct.unpack_from("<IIII", image, entry + 8)
            if virtual_address <= rva < virtual_address + min(virtual_size, raw_size):
                offset = raw_pointer + rva - virtual_address
        if offset is None:
            sys.exit(f"{path}: no section holds 0x{rva:x}")
        size = struct.unpack_from("<I", image, offset)[0]
        found = struct.unpack_from("<H", image, offset + DEPENDENT_LOAD_FLAGS_OFFSET)[0]
        if size <= DEPENDENT_LOAD_FLAGS_OFFSET or found != flags:
            sys.exit(f"{path}: the structure at 0x{rva:x} has size {size} and flags 0x{found:x}")
        directory = optional + 112 + 8 * LOAD_CONFIG_ENTRY
        struct.pack_into("<II", image, directory, rva, size)
        program.seek(0)
        program.write(image)


if __name__ == "__main__":
    main()
