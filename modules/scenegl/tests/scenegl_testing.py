"""What the renderer tests share: the shadow class of the probe's renderer
(methods reached by name, as the module's wrappers will give them) and
helpers."""
import functools

import _scenegl_probe as p

GLX_RENDER = 4
DX9_RENDER = 2


class Renderer:
    """Shadow class of the probe renderer: owns and frees its native object."""
    __swig_destroy__ = p.delete_ProbeRender

    def __init__(self):
        p.ProbeRender_swiginit(self, p.new_ProbeRender())

    def __getattr__(self, name):
        native = getattr(p, 'ProbeRender_' + name)
        return functools.partial(native, self)


p.ProbeRender_swigregister(Renderer)


def created(options=None, **scripted):
    """A renderer created on the test backend with the given options."""
    r = Renderer()
    assert r.CreateWith(GLX_RENDER, {} if options is None else options)
    for name, value in scripted.items():
        getattr(r, name)(value)
    return r


def committed(r, record):
    """Records one frame with record(r), commits it and lists it."""
    r.BeginRender()
    record(r)
    r.EndRender()
    return r.SpyRenderCommands()
