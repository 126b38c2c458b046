"""Stdlib reader of the kernel's MP4 files: the box tree with every size
checked, and the sample tables of each track."""
import struct

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"dinf"}


class Box:
    def __init__(self, kind, offset, size, header, children):
        self.kind, self.offset, self.size, self.header, self.children = kind, offset, size, header, children

    def body(self):
        return self.offset + self.header

    def find(self, path):
        box = self
        for part in path.split("/"):
            box = next((c for c in box.children if c.kind == part.encode()), None)
            if box is None:
                return None
        return box

    def all(self, kind):
        return [c for c in self.children if c.kind == kind.encode()]


def walk(data, begin, end):
    """Boxes from begin to end; every size must land exactly on end."""
    boxes, at = [], begin
    while at < end:
        if end - at < 8:
            raise ValueError("truncated box header at %d" % at)
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        if size < header or at + size > end:
            raise ValueError("box %r at %d has size %d beyond %d" % (kind, at, size, end))
        children = walk(data, at + header, at + size) if kind in CONTAINERS else []
        boxes.append(Box(kind, at, size, header, children))
        at += size
    return boxes


class Track:
    def __init__(self, data, trak):
        u32 = lambda at: struct.unpack(">I", data[at:at + 4])[0]
        stbl = trak.find("mdia/minf/stbl")
        self.handler = data[trak.find("mdia/hdlr").body() + 8:trak.find("mdia/hdlr").body() + 12]
        mdhd = trak.find("mdia/mdhd")
        version = data[mdhd.body()]
        self.mdhd_version = version
        self.duration = (struct.unpack(">Q", data[mdhd.body() + 24:mdhd.body() + 32])[0] if version == 1
                         else u32(mdhd.body() + 16))
        stts = stbl.find("stts").body() + 4
        self.deltas = [u32(stts + 8 + 8 * i) for i in range(u32(stts))]
        stsz = stbl.find("stsz").body() + 4
        self.sizes = [u32(stsz + 8 + 4 * i) for i in range(u32(stsz + 4))]
        stsc = stbl.find("stsc").body() + 4
        self.stsc = [struct.unpack(">III", data[stsc + 4 + 12 * i:stsc + 16 + 12 * i]) for i in range(u32(stsc))]
        co64 = stbl.find("co64").body() + 4
        self.offsets = [struct.unpack(">Q", data[co64 + 4 + 8 * i:co64 + 12 + 8 * i])[0] for i in range(u32(co64))]
        stss = stbl.find("stss")
        self.sync = None
        if stss is not None:
            self.sync = [u32(stss.body() + 8 + 4 * i) for i in range(u32(stss.body() + 4))]
        self.stbl = stbl

    def chunks(self):
        """(offset, [sample sizes]) per chunk, from stsc and co64."""
        result, sample = [], 0
        for (first, count, _), offset in zip(self.stsc, self.offsets):
            result.append((offset, self.sizes[sample:sample + count]))
            sample += count
        return result


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    return data, walk(data, 0, len(data))
