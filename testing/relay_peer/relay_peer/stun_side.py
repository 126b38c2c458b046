"""The relay server's STUN side of one line, built on aioice."""

import os
import struct
from collections import OrderedDict
from dataclasses import dataclass

from aioice import stun

COOKIE = b"\x21\x12\xa4\x42"


def is_stun(data: bytes) -> bool:
    return len(data) >= 20 and data[4:8] == COOKIE and data[0] & 0xC0 == 0


@dataclass
class Credentials:
    """ICE short-term credentials as seen from the relay's side."""

    local_ufrag: str
    local_pwd: str
    remote_ufrag: str
    remote_pwd: str


class StunSide:
    """Answers the engine's binding requests and sends its own.

    Every check uses aioice's parser, so a message accepted here is accepted
    by an independent STUN implementation.
    """

    def __init__(self, creds: Credentials, peer_addr=("127.0.0.1", 0)):
        self.creds = creds
        self.peer_addr = peer_addr
        self.pending = {}
        self.tie_breaker = int.from_bytes(os.urandom(8), "big")

    def handle(self, data: bytes):
        """Returns (reply or None, event dict)."""
        try:
            msg = stun.parse_message(data)
        except ValueError as exc:
            return None, {"event": "stun_invalid", "error": str(exc)}
        if msg.message_class == stun.Class.REQUEST:
            return self._answer_request(data, msg)
        if msg.message_class in (stun.Class.RESPONSE, stun.Class.ERROR):
            return None, self._check_response(data, msg)
        return None, {"event": "stun_other", "class": int(msg.message_class)}

    def _answer_request(self, data: bytes, msg):
        key = self.creds.local_pwd.encode()
        event = {
            "event": "binding_request",
            "username": msg.attributes.get("USERNAME"),
            "priority": msg.attributes.get("PRIORITY"),
            "controlling": "ICE-CONTROLLING" in msg.attributes,
            "use_candidate": "USE-CANDIDATE" in msg.attributes,
            "software": msg.attributes.get("SOFTWARE"),
            "retransmit_count": raw_uint32(data, 0xFF00),
        }
        try:
            stun.parse_message(data, integrity_key=key)
            event["integrity_ok"] = True
        except ValueError:
            event["integrity_ok"] = False
        expected_user = f"{self.creds.local_ufrag}:{self.creds.remote_ufrag}"
        event["username_ok"] = event["username"] == expected_user
        if not (event["integrity_ok"] and event["username_ok"]):
            reply = stun.Message(stun.Method.BINDING, stun.Class.ERROR, transaction_id=msg.transaction_id)
            reply.attributes["ERROR-CODE"] = (401, "Unauthorized")
            reply.add_message_integrity(key)
            return bytes(reply), event
        reply = stun.Message(stun.Method.BINDING, stun.Class.RESPONSE, transaction_id=msg.transaction_id)
        reply.attributes["XOR-MAPPED-ADDRESS"] = self.peer_addr
        reply.add_message_integrity(key)
        return bytes(reply), event

    def make_request(self) -> bytes:
        req = stun.Message(stun.Method.BINDING, stun.Class.REQUEST)
        req.attributes["USERNAME"] = f"{self.creds.remote_ufrag}:{self.creds.local_ufrag}"
        req.attributes["PRIORITY"] = 0x6E0001FF
        req.attributes["ICE-CONTROLLED"] = self.tie_breaker
        req.add_message_integrity(self.creds.remote_pwd.encode())
        self.pending[req.transaction_id] = req
        return bytes(req)

    def _check_response(self, data: bytes, msg):
        event = {"event": "binding_response", "class": int(msg.message_class)}
        if self.pending.pop(msg.transaction_id, None) is None:
            event["known_transaction"] = False
            return event
        event["known_transaction"] = True
        try:
            stun.parse_message(data, integrity_key=self.creds.remote_pwd.encode())
            event["integrity_ok"] = True
        except ValueError:
            event["integrity_ok"] = False
        event["fingerprint"] = "FINGERPRINT" in msg.attributes
        if "ERROR-CODE" in msg.attributes:
            event["error_code"] = msg.attributes["ERROR-CODE"][0]
        return event


def raw_uint32(data: bytes, attr_type: int):
    """Reads an attribute aioice does not know, such as RETRANSMIT-COUNT."""
    pos = 20
    while pos + 4 <= len(data):
        t, length = struct.unpack("!HH", data[pos : pos + 4])
        if t == attr_type and length == 4:
            return struct.unpack("!I", data[pos + 4 : pos + 8])[0]
        pos += 4 + length + (-length % 4)
    return None


def build_message(spec: dict) -> bytes:
    """Builds a message from a JSON-friendly description (see stun_tool)."""
    msg = stun.Message(
        stun.Method.BINDING,
        stun.Class(spec.get("class", 0)),
        transaction_id=bytes.fromhex(spec["transaction_id"]) if "transaction_id" in spec else None,
    )
    for name, value in spec.get("attributes", []):
        if name == "ERROR-CODE":
            value = tuple(value)
        elif name == "XOR-MAPPED-ADDRESS":
            value = tuple(value)
        msg.attributes[name] = value
    data = bytes(msg)
    if "integrity_key" in spec:
        msg.add_message_integrity(spec["integrity_key"].encode())
        data = bytes(msg)
    elif spec.get("fingerprint", True):
        msg.attributes["FINGERPRINT"] = stun.message_fingerprint(bytes(msg))
        data = bytes(msg)
    return data


def describe_message(data: bytes, integrity_key=None) -> dict:
    """Parses with aioice and returns a JSON-friendly description."""
    out = {}
    try:
        msg = stun.parse_message(data, integrity_key=integrity_key.encode() if integrity_key else None)
    except ValueError as exc:
        return {"ok": False, "error": str(exc)}
    out["ok"] = True
    out["class"] = int(msg.message_class)
    out["method"] = int(msg.message_method)
    out["transaction_id"] = msg.transaction_id.hex()
    attrs = []
    for name, value in msg.attributes.items():
        if isinstance(value, bytes):
            value = value.hex()
        elif isinstance(value, tuple):
            value = list(value)
        attrs.append([name, value])
    out["attributes"] = attrs
    out["retransmit_count"] = raw_uint32(data, 0xFF00)
    return out
