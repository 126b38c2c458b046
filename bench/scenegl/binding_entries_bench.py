#!/usr/bin/python3
"""Costs of the renderer module's resource entries, driven from Python:
nanoseconds per IHWResource_AddRef (on a texture, reached through the
subclass casts, and on a transform) and per CTexture_GetSize, beside a
built-in one-argument call; milliseconds per texture read-back at
1920 x 1080 in READBACKS.

Run it through its build target (which sets the module path):
    cmake --build build/release --target scenegl_binding_entries_bench
"""
import argparse
import sys
import timeit

import _scenegl as s


def best_ns(call, calls, repeat):
    """The fastest of |repeat| runs of |calls| calls, in ns per call."""
    return min(timeit.repeat(call, number=calls, repeat=repeat)) / calls * 1e9


def entry_cases(r):
    """(name, call, undo) per entry timed in ns; undo runs untimed after
    each measurement with the number of calls made."""
    texture = s.CreateCallbackTexture(r, None)
    transform = s.new_CVRTransform(r, None)

    def release(resource):
        def undo(count):
            for _ in range(count):
                s.IHWResource_Release(resource)
        return undo

    cases = [
        ('callable(object) [floor]', lambda: callable(texture), None),
        ('IHWResource_AddRef(texture)', lambda: s.IHWResource_AddRef(texture), release(texture)),
        ('IHWResource_AddRef(transform)', lambda: s.IHWResource_AddRef(transform), release(transform)),
    ]
    # The texture base's entries join the module with the texture bindings.
    if hasattr(s, 'CTexture_GetSize'):
        cases.append(('CTexture_GetSize(texture)', lambda: s.CTexture_GetSize(texture), None))

    def close():
        s.IHWResource_Release(texture)
        s.delete_CVRTransform(transform)
    return cases, close


# Read-backs at 1920 x 1080, in ms per call: (name, setup(r) -> (call,
# close)). CRenderTexture_GetData and both CMovieTexture_GetData forms go
# here with the texture bindings.
READBACKS = []


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--calls', type=int, default=200000, help='calls per timed run of an entry')
    parser.add_argument('--repeat', type=int, default=5, help='timed runs; the fastest counts')
    parser.add_argument('--readbacks', type=int, default=20, help='calls per timed run of a read-back')
    args = parser.parse_args()

    r = s.new_CRender()
    cases, close = entry_cases(r)
    print('%-36s %12s' % ('entry', 'ns/call'))
    for name, call, undo in cases:
        ns = best_ns(call, args.calls, args.repeat)
        if undo:
            undo(args.calls * args.repeat)
        print('%-36s %12.1f' % (name, ns))
    close()

    if READBACKS:
        print('%-36s %12s' % ('read-back, 1920 x 1080', 'ms/call'))
    for name, setup in READBACKS:
        call, done = setup(r)
        ms = best_ns(call, args.readbacks, args.repeat) / 1e6
        done()
        print('%-36s %12.3f' % (name, ms))
    s.delete_CRender(r)
    return 0


if __name__ == '__main__':
    sys.exit(main())
