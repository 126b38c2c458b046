"""Reader of the voice-dump blob, written from its format: 16-bit
little-endian fields; the marker 20000 first when the dump holds two
instances; per instance the far-end, near-end and result streams (a packet
count, then per packet its length and its Opus payload), then the delay
count (bytes / 2) and the delay bytes."""
import struct

TWO_INSTANCE_MARKER = 20000
STREAMS = ("far", "near", "result")


class BlobError(ValueError):
    pass


class _Reader:
    def __init__(self, blob):
        self.blob = bytes(blob)
        self.pos = 0

    def u16(self):
        if self.pos + 2 > len(self.blob):
            raise BlobError("blob ends inside a 16-bit field at %d" % self.pos)
        (value,) = struct.unpack_from("<H", self.blob, self.pos)
        self.pos += 2
        return value

    def take(self, n):
        if self.pos + n > len(self.blob):
            raise BlobError("blob ends inside %d bytes at %d" % (n, self.pos))
        data = self.blob[self.pos:self.pos + n]
        self.pos += n
        return data


def parse(blob):
    """List of instances, each a dict: 'far', 'near', 'result' (lists of
    packets) and 'delay' (bytes). The whole blob must be used."""
    reader = _Reader(blob)
    count = 1
    if len(blob) >= 2 and struct.unpack_from("<H", blob, 0)[0] == TWO_INSTANCE_MARKER:
        reader.u16()
        count = 2
    instances = []
    for _ in range(count):
        instance = {}
        for stream in STREAMS:
            packets = reader.u16()
            instance[stream] = [reader.take(reader.u16()) for _ in range(packets)]
        instance["delay"] = reader.take(2 * reader.u16())
        instances.append(instance)
    if reader.pos != len(reader.blob):
        raise BlobError("%d bytes left after the last instance" % (len(reader.blob) - reader.pos))
    return instances
