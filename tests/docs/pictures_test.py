#!/usr/bin/env python3
"""The README's pictures in docs/pictures are what the build draws now.

usage: pictures_test.py BUILT_PICTURE... -- COMMITTED_FOLDER

Two PNG files match when they hold the same chunks in the same order, the
same header, animation and frame control chunks byte for byte, and the
same image data once inflated: the same pixels, frames, boxes and times,
whatever bytes another zlib's compressor would have made of them.
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(path):
    """The file's chunks as (type, data), image data inflated."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    found = []
    at = len(SIGNATURE)
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError("a chunk is cut short")
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise ValueError("chunk %s is damaged" % kind.decode("latin-1"))
        at += 12 + length
        if kind == b"IDAT":
            body = zlib.decompress(body)
        elif kind == b"fdAT":
            body = body[:4] + zlib.decompress(body[4:])
        found.append((kind, body))
    if not found or found[-1][0] != b"IEND":
        raise ValueError("no IEND chunk at the end")
    return found


def difference(built, committed):
    """Why two pictures differ, or None."""
    a, b = chunks(built), chunks(committed)
    if [k for k, _ in a] != [k for k, _ in b]:
        return "other chunks (%d against %d)" % (len(a), len(b))
    for number, ((kind, x), (_, y)) in enumerate(zip(a, b)):
        if x != y:
            return "chunk %d (%s) differs" % (number, kind.decode("latin-1"))
    return None


def main(argv):
    if "--" not in argv or argv.index("--") + 2 != len(argv):
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    built = argv[1:argv.index("--")]
    committed_folder = argv[-1]
    failures = []
    for path in built:
        name = os.path.basename(path)
        committed = os.path.join(committed_folder, name)
        if not os.path.exists(committed):
            failures.append("%s: not in %s" % (name, committed_folder))
            continue
        try:
            why = difference(path, committed)
        except (OSError, ValueError, zlib.error) as error:
            why = str(error)
        if why:
            failures.append("%s: %s" % (name, why))
        else:
            print("%s: as the build draws it" % name)
    extra = sorted(set(os.listdir(committed_folder)) - {os.path.basename(p) for p in built})
    failures += ["%s: in %s but the build draws no such picture" % (n, committed_folder) for n in extra]
    for failure in failures:
        print(failure)
    if failures:
        print("draw them again with: cmake --build build --target readme-pictures-update")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
