#!/usr/bin/env python3
"""Writes the placeholder firmware files in placeholder/.

The maker's firmware is not part of this repository. The placeholders keep
the exact structure the updater relies on (record kinds, order, addresses,
sizes, word counts, zero words), so every image length, block count and
progress figure comes out as with the real files. Their bytes come from a
seeded generator: deterministic, and different in every 16-byte record, so
that a dropped, repeated or shifted block shows up in any comparison.

Usage:
  generate_placeholders.py            rewrite the files in placeholder/
  generate_placeholders.py --check    exit 1 if the files differ from what
                                      this script makes (nothing is written)

Standard library only.
"""

import argparse
import os
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT_DIR = os.path.join(HERE, "placeholder")

MASK32 = 0xFFFFFFFF


class XorShift32:
    """Marsaglia's xorshift32: the same sequence on every Python version."""

    def __init__(self, seed):
        self.state = (seed & MASK32) or 1

    def next32(self):
        x = self.state
        x ^= (x << 13) & MASK32
        x ^= x >> 17
        x ^= (x << 5) & MASK32
        self.state = x
        return x

    def byte(self):
        return self.next32() >> 24


# (name, seed, 16-byte low records, DSP words)
IMAGES = [
    ("a", 0x4B455341, 3649, 6144),
    ("b", 0x4B455342, 3676, 6153),
]
DSP_LEADING_ZERO_WORDS = 7
DSP_TRAILING_ZERO_WORDS = 96
HIGH_RECORD_ADDRESS = 0x10DF8
RESET_HANDLER = 0x00000301  # Thumb bit set
INITIAL_STACK = 0x20004000
VECTOR_WORDS = 48


def record(count, address, rtype, data):
    body = bytes([count, (address >> 8) & 0xFF, address & 0xFF, rtype]) + bytes(data)
    checksum = (-sum(body)) & 0xFF
    return ":" + (body + bytes([checksum])).hex().upper()


def low_region(name, seed, records):
    rng = XorShift32(seed)
    size = records * 16
    image = bytearray()
    # A Cortex-M style vector table: stack top, reset, then one stub per
    # exception, each at its own address.
    vectors = [INITIAL_STACK, RESET_HANDLER]
    vectors += [0x00000200 + 4 * i + 1 for i in range(VECTOR_WORDS - 2)]
    for word in vectors:
        image += word.to_bytes(4, "little")
    banner = ("KESTRA placeholder MCU image %s - not firmware, never send it to a unit. "
              % name.upper()).encode("ascii")
    image += banner
    while len(image) % 16:
        image.append(rng.byte() | 0x80)
    while len(image) < size:
        image.append(rng.byte())
    return bytes(image[:size])


def mcu_hex(name, seed, records):
    low = low_region(name, seed, records)
    chunks = [low[i:i + 16] for i in range(0, len(low), 16)]
    if len(set(chunks)) != len(chunks):
        sys.exit("generator: image %s has two equal 16-byte records; change the seed" % name)
    high = zlib.crc32(low).to_bytes(4, "little") + b"KPH" + name.upper().encode("ascii")
    lines = [record(2, 0x0000, 0x04, [0x00, 0x00])]
    lines += [record(16, 16 * i, 0x00, chunk) for i, chunk in enumerate(chunks)]
    lines.append(record(2, 0x0000, 0x04, [0x00, 0x01]))
    lines.append(record(len(high), HIGH_RECORD_ADDRESS & 0xFFFF, 0x00, high))
    lines.append(record(4, 0x0000, 0x05, RESET_HANDLER.to_bytes(4, "big")))
    lines.append(":00000001FF")
    return "".join(line + "\n" for line in lines)


def dsp_words(name, seed, count):
    rng = XorShift32(seed ^ 0x00D5D5D5)
    middle = count - DSP_LEADING_ZERO_WORDS - DSP_TRAILING_ZERO_WORDS
    words = [0] * DSP_LEADING_ZERO_WORDS
    for _ in range(middle):
        # Never zero, so the zero runs at both ends have exact lengths.
        words.append(rng.next32() | 0x00010000)
    words += [0] * DSP_TRAILING_ZERO_WORDS
    lines = ["// KESTRA placeholder DSP block %s: %d words, not a DSP program."
             % (name.upper(), count)]
    for i in range(0, count, 8):
        lines.append(" ".join("0x%08X," % w for w in words[i:i + 8]))
    return "".join(line + "\n" for line in lines)


def outputs():
    files = {}
    for name, seed, records, words in IMAGES:
        files["mcu_image_%s.hex" % name] = mcu_hex(name, seed, records)
        files["dsp_words_%s.txt" % name] = dsp_words(name, seed, words)
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the files in placeholder/ instead of writing them")
    parser.add_argument("--output-dir", default=OUT_DIR)
    args = parser.parse_args()

    stale = []
    for file_name, text in sorted(outputs().items()):
        path = os.path.join(args.output_dir, file_name)
        if args.check:
            try:
                with open(path, "r", encoding="ascii", newline="") as f:
                    if f.read() != text:
                        stale.append(path)
            except OSError as e:
                stale.append("%s (%s)" % (path, e.strerror))
        else:
            os.makedirs(args.output_dir, exist_ok=True)
            with open(path, "w", encoding="ascii", newline="") as f:
                f.write(text)
    if stale:
        for path in stale:
            print("generate_placeholders: %s differs from the generator's output" % path,
                  file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
