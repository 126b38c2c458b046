"""The key holder's formats against python3-cryptography playing the other
participant: each side opens the other's initial message and sealed chat,
and a flipped byte fails both."""
import base64
import os
import struct
import subprocess
import tempfile
import unittest

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

PEER = os.environ["SENTOR_PEER"]
ALICE, BOB = 1001, 2002
INFO = b"sentor initial message"


def der_public(key):
    return key.public_key().public_bytes(serialization.Encoding.DER,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)


def derive(a1, b1, a2, b2, a3, b3):
    secret = a1.exchange(b1) + a2.exchange(b2) + a3.exchange(b3)
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=INFO).derive(secret)


def flip(data, at):
    return data[:at] + bytes([data[at] ^ 1]) + data[at + 1:]


class SentorInteropTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        private = os.path.join(self.folder.name, "alice.der")
        public = os.path.join(self.folder.name, "alice.pub.der")
        subprocess.run(["openssl", "genpkey", "-algorithm", "X25519", "-outform", "DER", "-out", private],
                       check=True)
        subprocess.run(["openssl", "pkey", "-inform", "DER", "-in", private, "-pubout", "-outform", "DER",
                        "-out", public], check=True)
        with open(public, "rb") as f:
            self.alice_ik = serialization.load_der_public_key(f.read())
        self.peer = subprocess.Popen([PEER, str(ALICE), private, public], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        word, prekey = self.peer.stdout.readline().split()
        self.assertEqual("prekey", word)
        self.alice_pk = serialization.load_der_public_key(bytes.fromhex(prekey))
        self.bob_ik = X25519PrivateKey.generate()
        self.bob_pk = X25519PrivateKey.generate()
        self.assertEqual("ok", self.ask(f"peer {BOB} {der_public(self.bob_ik).hex()} {der_public(self.bob_pk).hex()}"))

    def tearDown(self):
        self.peer.stdin.close()
        self.assertEqual(0, self.peer.wait(timeout=30))
        self.peer.stdout.close()
        self.folder.cleanup()

    def ask(self, line):
        self.peer.stdin.write(line + "\n")
        self.peer.stdin.flush()
        return self.peer.stdout.readline().strip()

    def test_python_opens_initial_message_and_chat(self):
        word, text = self.ask(f"generate {BOB}").split()
        self.assertEqual("initial", word)
        raw = base64.b64decode(text, validate=True)
        self.assertEqual(104, len(raw))
        ephemeral = serialization.load_der_public_key(raw[:44])
        key = derive(self.bob_pk, self.alice_ik, self.bob_ik, ephemeral, self.bob_pk, ephemeral)
        aad = struct.pack(">II", ALICE, BOB)
        sending_key = AESGCM(key).decrypt(raw[44:56], raw[56:], aad)
        self.assertEqual(32, len(sending_key))
        with self.assertRaises(InvalidTag):
            AESGCM(key).decrypt(raw[44:56], flip(raw[56:], 3), aad)

        plain = b"meeting chat \x00\xff" * 20
        word, sealed = self.ask(f"seal {plain.hex()}").split()
        sealed = bytes.fromhex(sealed)
        self.assertEqual(len(plain) + 32, len(sealed))
        self.assertEqual(ALICE, struct.unpack(">I", sealed[:4])[0])
        self.assertEqual(plain, AESGCM(sending_key).decrypt(sealed[4:16], sealed[16:], sealed[:4]))
        with self.assertRaises(InvalidTag):
            AESGCM(sending_key).decrypt(sealed[4:16], flip(sealed[16:], 0), sealed[:4])

    def test_key_holder_opens_python_initial_message_and_chat(self):
        ephemeral = X25519PrivateKey.generate()
        key = derive(self.bob_ik, self.alice_pk, ephemeral, self.alice_ik, ephemeral, self.alice_pk)
        sending_key = os.urandom(32)
        nonce = os.urandom(12)
        sealed_key = AESGCM(key).encrypt(nonce, sending_key, struct.pack(">II", BOB, ALICE))
        raw = der_public(ephemeral) + nonce + sealed_key
        self.assertEqual("fail", self.ask(f"open {BOB} {base64.b64encode(flip(raw, 70)).decode()}"))
        self.assertEqual("ok", self.ask(f"open {BOB} {base64.b64encode(raw).decode()}"))

        plain = b"from the other side"
        header = struct.pack(">I", BOB)
        nonce = os.urandom(12)
        sealed = header + nonce + AESGCM(sending_key).encrypt(nonce, plain, header)
        self.assertEqual("plain " + plain.hex(), self.ask(f"unseal {sealed.hex()}"))
        self.assertEqual("fail", self.ask(f"unseal {flip(sealed, len(sealed) - 1).hex()}"))
        self.assertEqual("fail", self.ask(f"unseal {sealed[:31].hex()}"))


if __name__ == "__main__":
    unittest.main()
