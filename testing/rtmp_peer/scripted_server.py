"""A scripted RTMP server on loopback for client tests.

Serves client connections one after another on 127.0.0.1 and plays one
scenario. Every event is printed as one line on standard output (the first
line is the port), for example "C0 3", "CTRL 7 1234", "APP live?authmod=...",
"AUTH <expected> <got>", "TOKEN <text>", "CLOSED".

--media prints every media, data and chunk-size message as
"MSG <type> <timestamp> <length> <first 8 bytes hex> <monotonic seconds>";
--rate reads the connection at that many bytes per second through a small
receive buffer, so a publisher sees a slow link.

Handshakes (--handshake): plain, digest (server digest at --scheme 0 or 1),
corrupt (a digest that matches no scheme), zerokey (encrypted, with a server
public key of 0).
"""

import argparse
import base64
import hashlib
import hmac
import os
import socket
import struct
import sys
import time

TAIL = bytes.fromhex("f0eec24a8068bee82e00d0d1029e7e576eec5d2d29806fab93b8e636cfeb31ae")
CLIENT_KEY = bytes.fromhex("47656e75696e652041646f626520466c61736820506c61796572203030 31".replace(" ", "")) + TAIL
SERVER_KEY = bytes.fromhex(
    "47656e75696e652041646f626520466c617368204d656469612053657276657220303031") + TAIL


def emit(*parts):
    print(" ".join(str(p) for p in parts), flush=True)


def digest_offset(scheme, sig):
    if scheme == 0:
        return sum(sig[8:12]) % 728 + 12
    return sum(sig[772:776]) % 728 + 776


def dh_offset(scheme, sig):
    if scheme == 0:
        return sum(sig[1532:1536]) % 632 + 772
    return sum(sig[768:772]) % 632 + 8


def packet_digest(sig, pos, key):
    return hmac.new(key, sig[:pos] + sig[pos + 32:], hashlib.sha256).digest()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return data


# ---- AMF0 -------------------------------------------------------------

def amf_str(s):
    b = s.encode() if isinstance(s, str) else s
    return b"\x02" + struct.pack(">H", len(b)) + b


def amf_num(v):
    return b"\x00" + struct.pack(">d", v)


def amf_obj(props):
    out = b"\x03"
    for k, v in props:
        out += struct.pack(">H", len(k)) + k.encode() + v
    return out + b"\x00\x00\x09"


AMF_NULL = b"\x05"


def amf_decode(data, pos=0):
    t = data[pos]
    pos += 1
    if t == 0:
        return struct.unpack(">d", data[pos:pos + 8])[0], pos + 8
    if t == 1:
        return data[pos] != 0, pos + 1
    if t == 2:
        n = struct.unpack(">H", data[pos:pos + 2])[0]
        return data[pos + 2:pos + 2 + n].decode("latin-1"), pos + 2 + n
    if t in (5, 6):
        return None, pos
    if t in (3, 8):
        if t == 8:
            pos += 4
        obj = {}
        while data[pos:pos + 3] != b"\x00\x00\x09":
            n = struct.unpack(">H", data[pos:pos + 2])[0]
            key = data[pos + 2:pos + 2 + n].decode("latin-1")
            obj[key], pos = amf_decode(data, pos + 2 + n)
        return obj, pos + 3
    raise ValueError("AMF type %d" % t)


def amf_decode_all(data):
    values, pos = [], 0
    while pos < len(data):
        v, pos = amf_decode(data, pos)
        values.append(v)
    return values


# ---- chunk stream -------------------------------------------------------

class Chunks:
    def __init__(self, conn, rate=0):
        self.conn = conn
        self.in_size = 128
        self.out_size = 128
        self.state = {}
        self.rate = rate
        self.due = time.monotonic()

    def recv(self, n):
        data = recv_exact(self.conn, n)
        if self.rate:
            # At most 20 ms of reading may be made up after a pause, so the
            # rate holds over every short window too.
            now = time.monotonic()
            self.due = max(self.due, now - 0.02) + n / self.rate
            if self.due > now:
                time.sleep(self.due - now)
        return data

    def read(self):
        """One whole message: (type, stream id, timestamp, body)."""
        while True:
            b0 = self.recv(1)[0]
            fmt, csid = b0 >> 6, b0 & 0x3F
            if csid == 0:
                csid = self.recv(1)[0] + 64
            elif csid == 1:
                b = self.recv(2)
                csid = b[0] + b[1] * 256 + 64
            st = self.state.setdefault(csid, {"ts": 0, "len": 0, "type": 0, "sid": 0, "buf": b""})
            hlen = [11, 7, 3, 0][fmt]
            h = self.recv(hlen)
            if fmt <= 2:
                ts = int.from_bytes(h[0:3], "big")
            if fmt <= 1:
                st["len"] = int.from_bytes(h[3:6], "big")
                st["type"] = h[6]
            if fmt == 0:
                st["sid"] = struct.unpack("<I", h[7:11])[0]
            if fmt <= 2:
                if ts == 0xFFFFFF:
                    ts = struct.unpack(">I", self.recv(4))[0]
                st["ts"] = ts if fmt == 0 else st["ts"] + ts
            n = min(self.in_size, st["len"] - len(st["buf"]))
            st["buf"] += self.recv(n)
            if len(st["buf"]) == st["len"]:
                body, st["buf"] = st["buf"], b""
                if st["type"] == 1:
                    self.in_size = struct.unpack(">I", body[:4])[0]
                return st["type"], st["sid"], st["ts"], body

    def send(self, csid, mtype, body, sid=0, ts=0):
        chunk = self.out_size
        if mtype == 1:
            self.out_size = max(1, min(struct.unpack(">I", body)[0], 0xFFFFFF))
        out = bytes([csid]) + ts.to_bytes(3, "big") + len(body).to_bytes(3, "big") + bytes([mtype])
        out += struct.pack("<I", sid)
        out += body[:chunk]
        for i in range(chunk, len(body), chunk):
            out += bytes([0xC0 | csid]) + body[i:i + chunk]
        self.conn.sendall(out)

    def command(self, name, txn, *args, sid=0):
        body = amf_str(name) + amf_num(txn) + AMF_NULL + b"".join(args)
        self.send(3, 20, body, sid=sid)

    def status(self, code, sid=1, description=""):
        info = amf_obj([("level", amf_str("status")), ("code", amf_str(code)),
                        ("description", amf_str(description))])
        self.command("onStatus", 0, info, sid=sid)


# ---- handshake ------------------------------------------------------------

def handshake(conn, mode, scheme):
    c0 = recv_exact(conn, 1)[0]
    c1 = recv_exact(conn, 1536)
    emit("C0", c0)
    emit("C1VERSION", c1[4:8].hex())
    s1 = bytearray(os.urandom(1536))
    s1[0:4] = b"\x00\x00\x00\x00"
    if mode == "plain":
        s1[4:8] = b"\x00\x00\x00\x00"
        conn.sendall(bytes([3]) + bytes(s1))
        c2 = recv_exact(conn, 1536)
        emit("C2ECHO", int(c2 == bytes(s1)))
        conn.sendall(c1)
        return
    s1[4:8] = b"\x04\x05\x00\x01"
    if mode == "zerokey":
        pos = dh_offset(scheme, s1)
        s1[pos:pos + 128] = bytes(128)
    pos = digest_offset(scheme, s1)
    s1[pos:pos + 32] = packet_digest(bytes(s1), pos, SERVER_KEY[:36])
    if mode == "corrupt":
        s1[pos] ^= 0xFF
    conn.sendall(bytes([c0 if mode == "zerokey" else 3]) + bytes(s1))
    # The client digest, in whichever scheme it used.
    client_digest = None
    for sch in (0, 1):
        p = digest_offset(sch, c1)
        if packet_digest(c1, p, CLIENT_KEY[:30]) == c1[p:p + 32]:
            client_digest = c1[p:p + 32]
    emit("CLIENTDIGEST", int(client_digest is not None))
    c2 = recv_exact(conn, 1536)
    key = hmac.new(SERVER_KEY, client_digest or b"", hashlib.sha256).digest()
    s2 = os.urandom(1504)
    conn.sendall(s2 + hmac.new(key, s2, hashlib.sha256).digest())
    sig_key = hmac.new(CLIENT_KEY, bytes(s1[pos:pos + 32]), hashlib.sha256).digest()
    emit("C2SIGNED", int(hmac.new(sig_key, c2[:1504], hashlib.sha256).digest() == c2[1504:]))


# ---- references for publisher authentication and the secure token --------

def md5(b):
    return hashlib.md5(b).digest()


def adobe_expected(user, salt, password, opaque, challenge2):
    hash1 = base64.b64encode(md5((user + salt + password).encode()))
    return base64.b64encode(md5(hash1 + opaque.encode() + challenge2.encode())).decode()


def llnw_expected(user, password, nonce, cnonce, app):
    hex_ = lambda s: hashlib.md5(s.encode()).hexdigest()
    base = app.split("?")[0]
    if "/" not in base:
        base += "/_definst_"
    ha1 = hex_(user + ":live:" + password)
    ha2 = hex_("publish:/" + base)
    return hex_(ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2)


def xxtea_encrypt(v, k):
    n = len(v)
    delta, total = 0x9E3779B9, 0
    rounds = 6 + 52 // n
    z = v[n - 1]
    for _ in range(rounds):
        total = (total + delta) & 0xFFFFFFFF
        e = (total >> 2) & 3
        for p in range(n):
            y = v[(p + 1) % n]
            mx = ((((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((total ^ y) + (k[(p & 3) ^ e] ^ z)))
            v[p] = (v[p] + mx) & 0xFFFFFFFF
            z = v[p]
    return v


def secure_token(plain, key_text):
    k = list(struct.unpack("<4I", key_text.encode()[:16].ljust(16, b"\x00")))
    data = plain.encode().ljust((len(plain) + 3) // 4 * 4, b"\x00")
    words = list(struct.unpack("<%dI" % (len(data) // 4), data))
    return struct.pack("<%dI" % len(words), *xxtea_encrypt(words, k)).hex()


# ---- scenarios ------------------------------------------------------------

def params_of(app):
    out = {}
    for part in app.replace("?", "&").split("&"):
        if "=" in part:
            k, v = part.split("=", 1)
            out[k] = v
    return out


def serve(conn, args, state):
    if args.rate:
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    ch = Chunks(conn)
    handshake(conn, args.handshake, args.scheme)
    ch.rate = args.rate
    sc = args.scenario
    while True:
        mtype, sid, ts, body = ch.read()
        if args.media and mtype in (1, 8, 9, 18):
            emit("MSG", mtype, ts, len(body), body[:8].hex(), "%.4f" % time.monotonic())
            continue
        if mtype == 4:
            ev = struct.unpack(">H", body[:2])[0]
            emit("CTRL", ev, struct.unpack(">I", body[2:6])[0] if len(body) >= 6 else -1)
            continue
        if mtype != 20:
            continue
        values = amf_decode_all(body)
        name, txn = values[0], values[1]
        emit("CMD", name)
        if name == "connect":
            app = values[2].get("app", "")
            emit("APP", app)
            if sc in ("adobe", "llnw", "adobe_twice"):
                p = params_of(app)
                scheme = "authmod=" + ("llnw" if sc == "llnw" else "adobe")
                if "response" in p:
                    if sc == "adobe_twice" or state.get("answered"):
                        pass
                    elif sc == "llnw":
                        emit("AUTH", llnw_expected(p["user"], args.password, "N0nce", p["cnonce"],
                                                   app), p["response"])
                    else:
                        emit("AUTH", adobe_expected(p["user"], "s4lt", args.password, "0paque",
                                                    p["challenge"]), p["response"])
                    if sc == "adobe_twice":
                        desc = "[ %s ] : ?reason=needauth&user=%s&salt=s4lt&challenge=Ch4l&opaque=0paque" % (
                            scheme, p["user"])
                        ch.command("_error", txn, amf_obj([("code", amf_str("NetConnection.Connect.Rejected")),
                                                           ("description", amf_str(desc))]))
                        return
                elif "user" in p:
                    desc = ("[ %s ] : ?reason=needauth&user=%s&salt=s4lt&challenge=Ch4l&opaque=0paque" % (
                        scheme, p["user"]) if sc != "llnw" else
                        "[ %s ] : ?reason=needauth&user=%s&nonce=N0nce" % (scheme, p["user"]))
                    ch.command("_error", txn, amf_obj([("code", amf_str("NetConnection.Connect.Rejected")),
                                                       ("description", amf_str(desc))]))
                    continue
                else:
                    desc = "[ %s ] : code=403 need auth; %s" % (scheme, scheme)
                    ch.command("_error", txn, amf_obj([("code", amf_str("NetConnection.Connect.Rejected")),
                                                       ("description", amf_str(desc))]))
                    continue
            if sc == "chunksize":
                ch.send(2, 1, struct.pack(">I", args.chunk_size))
            result = [("fmsVer", amf_str("X")), ("capabilities", amf_num(31))]
            info = [("code", amf_str("NetConnection.Connect.Success"))]
            if sc == "token":
                info.append(("secureToken", amf_str(secure_token(args.token_plain, args.token_key))))
            ch.command("_result", txn, amf_obj(result), amf_obj(info))
            if sc == "repeat":
                ch.command("_result", txn, amf_obj(result), amf_obj(info))
            if sc == "ping":
                ch.send(2, 4, struct.pack(">HI", 6, 1234))
        elif name == "secureTokenResponse":
            emit("TOKEN", values[3])
        elif name == "createStream":
            ch.command("_result", txn, AMF_NULL[:0] + amf_num(1))
        elif name == "publish":
            ch.status("NetStream.Publish.Start")
            if sc != "publish_start":
                ch.command("_result", txn, amf_num(1))
        elif name == "play":
            if sc == "notfound":
                ch.status("NetStream.Play.StreamNotFound")
                continue
            ch.status("NetStream.Play.Start")
            if sc == "aggregate":
                ch.send(5, 22, aggregate_body(), sid=1, ts=1000)
                ch.status("NetStream.Play.Stop")


def tag(t, ts, data, prev=None):
    out = bytes([t]) + len(data).to_bytes(3, "big") + (ts & 0xFFFFFF).to_bytes(3, "big")
    out += bytes([ts >> 24]) + b"\x00\x00\x00" + data
    return out + struct.pack(">I", 11 + len(data) if prev is None else prev)


def aggregate_body():
    # Tags from timestamp 0; the second's size field is wrong and the
    # third lacks its own.
    video = b"\x17\x01\x00\x00\x00" + b"V" * 20
    audio = b"\xaf\x01" + b"A" * 10
    body = tag(9, 0, video) + tag(8, 40, audio, prev=999) + tag(9, 80, video)
    return body[:-4]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--handshake", default="plain")
    parser.add_argument("--scheme", type=int, default=0)
    parser.add_argument("--scenario", default="publish")
    parser.add_argument("--password", default="")
    parser.add_argument("--token-plain", default="")
    parser.add_argument("--token-key", default="")
    parser.add_argument("--chunk-size", type=int, default=0)
    parser.add_argument("--connections", type=int, default=1)
    parser.add_argument("--media", action="store_true")
    parser.add_argument("--rate", type=float, default=0)
    args = parser.parse_args()
    srv = socket.socket()
    if args.rate:
        # Before listening, so the first window offered is small as well.
        srv.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    emit(srv.getsockname()[1])
    state = {}
    for _ in range(args.connections):
        conn, _ = srv.accept()
        try:
            serve(conn, args, state)
        except (EOFError, ConnectionError):
            pass
        conn.close()
        emit("CLOSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
