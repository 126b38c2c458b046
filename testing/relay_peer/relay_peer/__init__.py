"""Loopback test peer that plays the relay server's side of a relay line.

Speaks the 2-byte length framing and the STUN side of the line; STUN
messages are built and checked with aioice, an implementation independent of
the engine's own.
"""
