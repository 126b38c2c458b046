"""The fake M server's meeting: a participant whose link ends, by a close or
a cut, is reported to the others as left (207) with its client id."""
import asyncio
import os
import struct
import subprocess
import sys
import unittest

import websockets

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import fake_mserver  # noqa: E402

SERVER = os.path.join(HERE, "fake_mserver.py")
FIRST_CLIENT = 100
WAIT = 60  # seconds: a hang guard only


def join_message():
    out = struct.pack(">i", 345)
    for kind in fake_mserver.JOIN:
        out += {"i": struct.pack(">i", 0), "b": b"\0", "s": struct.pack(">i", 0)}[kind]
    return out


async def next_of_type(ws, kind):
    while True:
        data = await asyncio.wait_for(ws.recv(), WAIT)
        if struct.unpack(">i", data[:4])[0] == kind:
            return data


class MeetingLeaveTest(unittest.TestCase):
    def setUp(self):
        self.server = subprocess.Popen([sys.executable, "-u", SERVER, "--port", "0", "--meeting", str(FIRST_CLIENT)],
                                       stdout=subprocess.PIPE, text=True)
        line = self.server.stdout.readline()
        self.assertTrue(line.startswith("ready "), line)
        self.url = "ws://127.0.0.1:%s/meeting/leave" % line.split()[1]

    def tearDown(self):
        self.server.kill()
        self.server.wait()
        self.server.stdout.close()

    def test_the_others_are_told_who_left(self):
        async def meeting():
            stays = await websockets.connect(self.url)
            await stays.send(join_message())
            await next_of_type(stays, 249)
            seen = []
            for how in ("close", "cut"):
                leaves = await websockets.connect(self.url)
                await leaves.send(join_message())
                await next_of_type(leaves, 249)
                await next_of_type(stays, 249)
                if how == "close":
                    await leaves.close()
                else:
                    leaves.transport.abort()
                seen.append((how, await next_of_type(stays, 207)))
            await stays.close()
            return seen

        seen = asyncio.run(meeting())
        # The staying participant is 100; the leavers 101 and 102.
        for (how, message), client in zip(seen, (101, 102)):
            with self.subTest(how=how):
                self.assertEqual(message, struct.pack(">iii", 207, 1, client))


if __name__ == "__main__":
    unittest.main()
