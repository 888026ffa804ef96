"""Reads what a test needs from a 64-bit Windows executable (PE32+): the
DLLs it imports and its resources. Plain Python, nothing to install.

Every offset is checked against the file, so a damaged file raises
ValueError instead of yielding garbage."""

import struct

# Resource types (winuser.h)
RT_ICON = 3
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

IMAGE_FILE_MACHINE_AMD64 = 0x8664
PE32_PLUS = 0x20B

_IMPORT, _RESOURCE, _DELAY_IMPORT = 1, 2, 13


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        (pe_offset,) = self._unpack("<I", 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = pe_offset + 4
        (self.machine, sections, _, _, _, optional_size, _) = self._unpack("<HHIIIHH", coff)
        optional = coff + 20
        (magic,) = self._unpack("<H", optional)
        if magic != PE32_PLUS:
            raise ValueError("not a 64-bit executable")
        (self.subsystem,) = self._unpack("<H", optional + 68)
        (directory_count,) = self._unpack("<I", optional + 108)
        self._directories = [self._unpack("<II", optional + 112 + 8 * i)
                             for i in range(directory_count)]
        table = optional + optional_size
        self._sections = []
        for i in range(sections):
            header = table + 40 * i
            name = data[header:header + 8].rstrip(b"\0").decode("ascii", "replace")
            virtual_size, rva, raw_size, raw_offset = self._unpack("<IIII", header + 8)
            self._sections.append((name, rva, max(virtual_size, raw_size), raw_size, raw_offset))

    def _unpack(self, fmt, offset):
        size = struct.calcsize(fmt)
        if offset < 0 or offset + size > len(self.data):
            raise ValueError(f"offset {offset:#x} lies outside the file")
        return struct.unpack_from(fmt, self.data, offset)

    def _offset(self, rva):
        for _, start, size, raw_size, raw_offset in self._sections:
            if start <= rva < start + size:
                if rva - start >= raw_size:
                    raise ValueError(f"RVA {rva:#x} has no bytes in the file")
                return raw_offset + rva - start
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def _bytes(self, rva, size):
        start = self._offset(rva)
        if start + size > len(self.data):
            raise ValueError("data runs past the end of the file")
        return self.data[start:start + size]

    def _c_string(self, rva):
        start = self._offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise ValueError("unterminated name")
        return self.data[start:end].decode("ascii")

    def _directory(self, index):
        return self._directories[index] if index < len(self._directories) else (0, 0)

    def section_names(self):
        return [section[0] for section in self._sections]

    # --- imports --------------------------------------------------------

    def imported_dlls(self):
        """Every DLL named by the import and the delay-import tables."""
        names = []
        # IMAGE_IMPORT_DESCRIPTOR: 20 bytes, the name's RVA at 12; IMAGE_DELAYLOAD_DESCRIPTOR:
        # 32 bytes, the name's RVA at 4. Both tables end with an all-zero entry.
        for index, entry_size, name_at in ((_IMPORT, 20, 12), (_DELAY_IMPORT, 32, 4)):
            rva, _ = self._directory(index)
            while rva:
                entry = self._bytes(rva, entry_size)
                if entry == bytes(entry_size):
                    break
                (name_rva,) = struct.unpack_from("<I", entry, name_at)
                names.append(self._c_string(name_rva))
                rva += entry_size
        return names

    # --- resources ------------------------------------------------------

    def resources(self):
        """{(type, name, language): bytes}, with numeric types and names as
        ints and named ones as text."""
        root, size = self._directory(_RESOURCE)
        if not root:
            return {}
        found = {}

        def walk(offset, path, depth):
            if depth > 2:
                raise ValueError("resource tree deeper than three levels")
            header = self._bytes(root + offset, 16)
            named, numbered = struct.unpack_from("<HH", header, 12)
            for i in range(named + numbered):
                key, target = struct.unpack("<II", self._bytes(root + offset + 16 + 8 * i, 8))
                if key & 0x80000000:
                    name_offset = root + (key & 0x7FFFFFFF)
                    (length,) = struct.unpack("<H", self._bytes(name_offset, 2))
                    key = self._bytes(name_offset + 2, 2 * length).decode("utf-16-le")
                if target & 0x80000000:
                    walk(target & 0x7FFFFFFF, path + (key,), depth + 1)
                else:
                    if depth != 2:
                        raise ValueError("resource data above the language level")
                    data_rva, data_size = struct.unpack("<II", self._bytes(root + target, 8))
                    found[path + (key,)] = self._bytes(data_rva, data_size)

        walk(0, (), 0)
        return found


def version_info(block):
    """Parses a VS_VERSIONINFO resource into (fixed file info, strings).

    The fixed part is the tuple of VS_FIXEDFILEINFO's 13 numbers; strings
    maps each StringFileInfo value's name to its text."""

    def node(offset):
        length, value_length, kind = struct.unpack_from("<HHH", block, offset)
        if length < 6 or offset + length > len(block):
            raise ValueError("version block has a bad length")
        end = offset + length
        key_start = offset + 6
        key_end = key_start
        while block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
            if key_end >= end:
                raise ValueError("unterminated key in the version block")
        key = block[key_start:key_end].decode("utf-16-le")
        value_start = (key_end + 2 + 3) & ~3
        # Text values count UTF-16 units, binary ones bytes.
        value_size = value_length * 2 if kind == 1 else value_length
        value = block[value_start:value_start + value_size]
        children = []
        child = (value_start + value_size + 3) & ~3
        while child < end:
            children.append(node(child))
            child = (child + struct.unpack_from("<H", block, child)[0] + 3) & ~3
        return key, kind, value, children

    key, _, value, children = node(0)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"version block named {key!r}")
    fixed = struct.unpack("<13I", value)
    if fixed[0] != 0xFEEF04BD:
        raise ValueError("VS_FIXEDFILEINFO has the wrong signature")
    strings = {}
    for child_key, _, _, tables in children:
        if child_key == "StringFileInfo":
            for _, _, _, entries in tables:
                for name, kind, text, _ in entries:
                    strings[name] = text.decode("utf-16-le").rstrip("\0")
    return fixed, strings
