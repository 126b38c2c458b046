#!/usr/bin/python3
"""Costs of the renderer module's resource entries, driven from Python:
nanoseconds per IHWResource_AddRef (on a texture, reached through the
subclass casts, and on a transform) and per CTexture_GetSize, beside a
built-in one-argument call; milliseconds per texture read-back at
1920 x 1080 (a render target, and a movie texture's two forms), which need
the test probe's headless window.

Run it through its build target (which sets the module path):
    cmake --build build/release --target scenegl_binding_entries_bench
"""
import argparse
import sys
import time
import timeit

import _scenegl as s

try:
    import _scenegl_window as w  # the test probe's headless window
except ImportError:
    w = None

WIDTH, HEIGHT = 1920, 1080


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
    cases.append(('CTexture_GetSize(texture)', lambda: s.CTexture_GetSize(texture), None))

    def close():
        s.IHWResource_Release(texture)
        s.delete_CVRTransform(transform)
    return cases, close


def commit_until(r, predicate, what):
    """Commits frames until |predicate| holds; bounded."""
    deadline = time.monotonic() + 30
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError('no ' + what + ' within 30 s')
        s.CRender_Refresh(r)


def render_target(r):
    """A 1920 x 1080 target drawn once; each call copies it back top row first."""
    target = s.new_CRenderTexture(r)
    s.CRenderTexture_Create(target, WIDTH, HEIGHT)
    s.CRender_BeginRender(r)
    s.CRender_BeginRenderToTextureEx(r, target)
    s.CRender_Clear(r, 255, 10, 20, 30)
    s.CRender_EndRenderToTextureEx(r, target)
    s.CRender_EndRender(r)
    commit_until(r, lambda: s.CRenderTexture_GetData(target) is not None, 'target pixels')
    return (lambda: s.CRenderTexture_GetData(target)), (lambda: s.delete_CRenderTexture(target))


def movie(r):
    """A movie texture over a 1920 x 1080 frame sink, drawn once."""
    sink = w.NewFrameSink(WIDTH, HEIGHT)
    texture = s.new_CMovieTexture(r, sink)
    s.CRender_BeginRender(r)
    s.CRender_DrawVideo(r, texture, 0, 0, 16, 9)
    s.CRender_EndRender(r)
    commit_until(r, lambda: s.CMovieTexture_GetData(texture) is not None, 'movie picture')

    def close():
        s.delete_CMovieTexture(texture)
        w.ReleaseFrameSink(sink)
    return texture, close


def movie_tuple(r):
    texture, close = movie(r)
    return (lambda: s.CMovieTexture_GetData(texture)), close


def movie_into_buffer(r):
    """The image-buffer form copies only into a buffer with a fresh frame to
    lock, so each call marks one first (an empty fill, no pixel copy)."""
    texture, close = movie(r)
    image = w.NewImageBuffer(WIDTH, HEIGHT, 4)

    def call():
        w.FillImageBuffer(image, b'')
        if not s.CMovieTexture_GetData(texture, image):
            raise RuntimeError('the buffer form copied nothing')

    def done():
        w.ReleaseImageBuffer(image)
        close()
    return call, done


# Read-backs at 1920 x 1080, in ms per call: (name, setup(r) -> (call, close)).
READBACKS = [
    ('CRenderTexture_GetData()', render_target),
    ('CMovieTexture_GetData()', movie_tuple),
    ('CMovieTexture_GetData(IImageBuffer *)', movie_into_buffer),
]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--calls', type=int, default=200000, help='calls per timed run of an entry')
    parser.add_argument('--repeat', type=int, default=5, help='timed runs; the fastest counts')
    parser.add_argument('--readbacks', type=int, default=20, help='calls per timed run of a read-back')
    args = parser.parse_args()

    r = s.new_CRender()
    window = None
    if w is not None:
        window = w.new_ProbeWindow(None, 64, 48)
        if not s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None):
            print('no renderer: ' + str(w.ProbeWindow_Error(window)), file=sys.stderr)
            return 1
    cases, close = entry_cases(r)
    print('%-36s %12s' % ('entry', 'ns/call'))
    for name, call, undo in cases:
        ns = best_ns(call, args.calls, args.repeat)
        if undo:
            undo(args.calls * args.repeat)
        print('%-36s %12.1f' % (name, ns))
    close()

    readbacks = READBACKS if window is not None else []
    if readbacks:
        print('%-36s %12s' % ('read-back, 1920 x 1080', 'ms/call'))
    for name, setup in readbacks:
        call, done = setup(r)
        ms = best_ns(call, args.readbacks, args.repeat) / 1e6
        done()
        print('%-36s %12.3f' % (name, ms))
    s.delete_CRender(r)
    if window is not None:
        w.delete_ProbeWindow(window)
    return 0


if __name__ == '__main__':
    sys.exit(main())
