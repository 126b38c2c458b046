"""FillWaveFormatExt against a model of the record written with struct:
the Windows layout with every DWORD widened to 64 bits, natural alignment."""
import struct
import unittest

from aurivox_support import probe

PCM_GUID = struct.pack("<QHH8s", 0x00000001, 0x0000, 0x0010, bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71]))
MASKS = {2: 0x3, 4: 0x33, 6: 0x3F, 7: 0x13F, 8: 0x63F}


def model(tag, channels, rate, bits, fill):
    record = bytearray([fill]) * 72
    block_align = bits * channels // 8
    struct.pack_into("<HH", record, 0, tag, channels)
    struct.pack_into("<QQHHH", record, 8, rate, rate * block_align, block_align, bits, 40 if tag == 0xFFFE else 0)
    if tag == 0xFFFE:
        struct.pack_into("<H", record, 32, bits)
        if channels in MASKS:
            struct.pack_into("<Q", record, 40, MASKS[channels])
        record[48:48 + len(PCM_GUID)] = PCM_GUID
    return bytes(record)


class FillWaveFormatExtTest(unittest.TestCase):
    def test_matches_the_struct_model(self):
        cases = [(tag, channels, rate, bits, fill)
                 for tag in (1, 0xFFFE) for channels in (1, 2, 4, 5, 6, 7, 8)
                 for rate, bits in ((48000, 16), (44100, 24), (8000, 32)) for fill in (0, 0xAB)]
        text = "".join("%d %d %d %d %d\n" % case for case in cases)
        out = probe("format", input=text.encode()).stdout.decode().split()
        self.assertEqual(len(cases), len(out))
        for case, got in zip(cases, out):
            with self.subTest(case=case):
                self.assertEqual(model(*case).hex(), got)

    def test_null_outputs_are_ignored(self):
        self.assertEqual("ignored", probe("format-null").stdout.decode().strip())


if __name__ == "__main__":
    unittest.main()
