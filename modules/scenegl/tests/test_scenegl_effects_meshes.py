"""The renderer module's effect and mesh entries: their table, argument
errors, casts, the built-in effect sources, buffer geometry through Python
and the lifetime of what the entries create."""
import time
import unittest

import _scenegl as s
import _scenegl_window as w

EFFECTS = ('CEffect', 'CLightEffect', 'CWireFrameEffect', 'CBlendEffect', 'CBlurEffect', 'CMedianEffect',
           'CStereoEffect', 'CColorConvertEffect')
MESHES = ('CMesh', 'CFileMesh', 'CBufferMesh', 'CQuadMesh', 'CGridMesh', 'CCurvedSurfaceMesh', 'CDistortionMesh',
          'CSphereMesh', 'CCubeMesh', 'CGridCubeMesh')
SET_TYPE = ('CBlendEffect', 'CBlurEffect', 'CMedianEffect', 'CStereoEffect', 'CColorConvertEffect')
GENERATED = ('CQuadMesh', 'CGridMesh', 'CCurvedSurfaceMesh', 'CDistortionMesh', 'CSphereMesh', 'CCubeMesh',
             'CGridCubeMesh')

# Arguments of each generated shape's Create after the mesh.
SHAPES = {
    'CQuadMesh': (2.0, 1.0, 'PCU'),
    'CGridMesh': (2.0, 1.0, 3, 4, 'PCU', 0.0),
    'CCurvedSurfaceMesh': (2.0, 1.0, 3, 4, 0.5, 0.25, 'PCU', 0.0),
    'CDistortionMesh': (2.0, 1.0, 3, 4, 'PCU', 1.0, 0.2, 0.1, 0.0),
    'CSphereMesh': (1.0, 4, 6, True, 'PCU'),
    'CCubeMesh': (10.0, 0.001, 0.001, 'PCU'),
    'CGridCubeMesh': (10.0, 3, 'EquiAngular'),
}

# 72 bytes of vertices (two of 36 bytes) and three 32-bit indices.
VERTICES = bytes(range(72))
INDICES = (0).to_bytes(4, 'little') + (1).to_bytes(4, 'little') + (0).to_bytes(4, 'little')


def own_entries():
    """The module's effect and mesh entries, in table order."""
    classes = set(EFFECTS + MESHES)
    names = []
    for name, value in vars(s).items():
        if not callable(value):
            continue
        owner = name.split('_', 1)[1] if name.startswith(('new_', 'delete_')) else name.split('_', 1)[0]
        if owner in classes:
            names.append(name)
    return names


def expected_entries():
    names = []
    for cls in EFFECTS + MESHES:
        methods = {'CEffect': ['GetPass', 'CreateFromFile', 'CreateFromResource', 'Create'],
                   'CLightEffect': ['SetVertexFormat'], 'CFileMesh': ['Load'],
                   'CBufferMesh': ['CreateFromBuffer', 'GetData']}.get(cls, [])
        if cls in SET_TYPE:
            methods = ['SetType']
        if cls in GENERATED:
            methods = ['Create']
        names += ['new_' + cls, 'delete_' + cls] + ['%s_%s' % (cls, m) for m in methods]
        names += [cls + '_swigregister', cls + '_swiginit']
    return names


def overload_text(entry, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s"
            % (entry, ''.join('    %s\n' % p for p in prototypes)))


def shadow_class(name):
    """The shadow class the application's generated code defines: it owns
    its object and drops it through the class's destructor entry."""
    def init(self, *args):
        getattr(s, name + '_swiginit')(self, getattr(s, 'new_' + name)(*args))
    cls = type(name, (object,), {'__init__': init, '__swig_destroy__': getattr(s, 'delete_' + name)})
    getattr(s, name + '_swigregister')(cls)
    return cls


class CreatedRenderer:
    """A renderer created on a headless window, with its render thread."""

    def __init__(self, test):
        window = w.new_ProbeWindow(None, 64, 48)
        test.addCleanup(w.delete_ProbeWindow, window)
        self.r = s.new_CRender()
        test.addCleanup(s.delete_CRender, self.r)
        test.assertTrue(s.CRender_Create(self.r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(window))

    def live(self, classname):
        """Reference and use counts of the live resources of one class."""
        report = s.CRender_SpyTexture(self.r, 'refcount usecount') or []
        return [(item['refcount'], item['usecount']) for backend in report for item in backend['resources']
                if item['classname'].lstrip('0123456789') == classname]

    def frame(self, record=lambda r: None):
        s.CRender_BeginRender(self.r)
        record(self.r)
        s.CRender_EndRender(self.r)


class TableTest(unittest.TestCase):
    def test_entries_in_table_order(self):
        self.assertEqual(expected_entries(), own_entries())
        self.assertEqual(92, len(own_entries()))

    def test_single_argument_entries(self):
        # Flag 8 entries take their one argument directly: a second is the
        # interpreter's count error, not a conversion or overload error.
        r = s.new_CRender()
        self.addCleanup(s.delete_CRender, r)
        mesh = s.new_CBufferMesh(r)
        self.addCleanup(s.delete_CBufferMesh, mesh)
        for entry in ['delete_' + cls for cls in EFFECTS + MESHES] + ['CEffect_GetPass', 'CBufferMesh_GetData',
                                                                     'new_CFileMesh']:
            with self.subTest(entry=entry):
                with self.assertRaises(TypeError) as caught:
                    getattr(s, entry)(mesh, mesh)
                self.assertIn('takes exactly one argument (2 given)', str(caught.exception))


class ArgumentErrorTest(unittest.TestCase):
    def setUp(self):
        # No backend: every conversion fails before an operation runs.
        self.r = s.new_CRender()
        self.addCleanup(s.delete_CRender, self.r)

    def made(self, cls):
        obj = getattr(s, 'new_' + cls)(self.r)
        self.addCleanup(getattr(s, 'delete_' + cls), obj)
        return obj

    def test_texts(self):
        r = self.r
        effect, light, blend = self.made('CEffect'), self.made('CLightEffect'), self.made('CBlendEffect')
        grid, sphere, cube = self.made('CGridMesh'), self.made('CSphereMesh'), self.made('CGridCubeMesh')
        files, buffer, quad = self.made('CFileMesh'), self.made('CBufferMesh'), self.made('CQuadMesh')
        null = 'invalid null reference in method '
        rows = [
            (TypeError, "in method 'new_CBlurEffect', argument 1 of type 'IRender *'", lambda: s.new_CBlurEffect(5)),
            (TypeError, "in method 'new_CEffect', argument 1 of type 'IRender *'", lambda: s.new_CEffect(grid)),
            (NotImplementedError, overload_text('new_CBlurEffect', 'CBlurEffect(CRender *)', 'CBlurEffect(IRender *)'),
             lambda: s.new_CBlurEffect()),
            (NotImplementedError, overload_text('new_CWireFrameEffect', 'CWireFrameEffect(CRender *)',
                                                'CWireFrameEffect(IRender *)'), lambda: s.new_CWireFrameEffect(r, r)),
            # None passes the renderer test, and is refused before a
            # constructor could take it as a renderer.
            (TypeError, "in method 'new_CLightEffect', argument 1 of type 'CRender *'",
             lambda: s.new_CLightEffect(None)),
            (NotImplementedError, overload_text('new_CQuadMesh', 'CQuadMesh(CRender *)'), lambda: s.new_CQuadMesh()),
            (NotImplementedError, overload_text('new_CMesh', 'CMesh(CRender *)'), lambda: s.new_CMesh(r, r)),
            (TypeError, "in method 'new_CMesh', argument 1 of type 'CRender *'", lambda: s.new_CMesh(effect)),
            (TypeError, "in method 'new_CFileMesh', argument 1 of type 'CRender *'", lambda: s.new_CFileMesh(None)),
            (TypeError, "in method 'new_CGridCubeMesh', argument 1 of type 'CRender *'",
             lambda: s.new_CGridCubeMesh(None)),
            (TypeError, "_scenegl.new_CFileMesh() takes exactly one argument (0 given)", lambda: s.new_CFileMesh()),
            (TypeError, "in method 'CEffect_GetPass', argument 1 of type 'CEffect const *'",
             lambda: s.CEffect_GetPass(grid)),
            (TypeError, "in method 'CEffect_GetPass', argument 1 of type 'CEffect const *'",
             lambda: s.CEffect_GetPass(None)),
            (NotImplementedError, overload_text('CEffect_Create', 'Create(char const *,int)',
                                                'Create(char const *,int,char const *,int)', 'Create()'),
             lambda: s.CEffect_Create(effect, 'a', 1, 'b')),
            (TypeError, "in method 'CEffect_Create', argument 2 of type 'char const *'",
             lambda: s.CEffect_Create(effect, None, 0)),
            (TypeError, "in method 'CEffect_Create', argument 4 of type 'char const *'",
             lambda: s.CEffect_Create(effect, 'a', 1, None, 0)),
            (TypeError, "in method 'CEffect_Create', argument 3 of type 'int'",
             lambda: s.CEffect_Create(effect, 'a', 'b')),
            (TypeError, "in method 'CEffect_CreateFromResource', argument 2 of type 'LPCWSTR'",
             lambda: s.CEffect_CreateFromResource(effect, 'light')),
            (ValueError, null + "'CEffect_CreateFromResource', argument 2 of type 'LPCWSTR'",
             lambda: s.CEffect_CreateFromResource(effect, None)),
            (TypeError, "in method 'CEffect_CreateFromFile', argument 2 of type 'WCHAR const *'",
             lambda: s.CEffect_CreateFromFile(effect, None)),
            (TypeError, "in method 'CLightEffect_SetVertexFormat', argument 2 of type 'char const *'",
             lambda: s.CLightEffect_SetVertexFormat(light, None)),
            (TypeError, "in method 'CLightEffect_SetVertexFormat', argument 1 of type 'CLightEffect *'",
             lambda: s.CLightEffect_SetVertexFormat(blend, 'PNU')),
            (TypeError, "in method 'CBlendEffect_SetType', argument 2 of type 'int'",
             lambda: s.CBlendEffect_SetType(blend, 1.5)),
            (OverflowError, "in method 'CBlurEffect_SetType', argument 2 of type 'int'",
             lambda: s.CBlurEffect_SetType(self.made('CBlurEffect'), 2147483648)),
            (TypeError, "in method 'CGridMesh_Create', argument 6 of type 'char const *'",
             lambda: s.CGridMesh_Create(grid, 1, 1, 2, 2, 5, 0)),
            (TypeError, "in method 'CGridMesh_Create', argument 6 of type 'char const *'",
             lambda: s.CGridMesh_Create(grid, 1, 1, 2, 2, None, 0)),
            (TypeError, "in method 'CSphereMesh_Create', argument 5 of type 'bool'",
             lambda: s.CSphereMesh_Create(sphere, 1, 2, 2, 'x', 'PCU')),
            (OverflowError, "in method 'CQuadMesh_Create', argument 2 of type 'float'",
             lambda: s.CQuadMesh_Create(quad, 1e39, 1, 'PCU')),
            (TypeError, "in method 'CFileMesh_Load', argument 3 of type 'WCHAR const *'",
             lambda: s.CFileMesh_Load(files, 'a', 5)),
            (TypeError, "in method 'CFileMesh_Load', argument 2 of type 'WCHAR const *'",
             lambda: s.CFileMesh_Load(files, None, 'b')),
            (TypeError, "in method 'CBufferMesh_CreateFromBuffer', argument 4 of type 'char const *'",
             lambda: s.CBufferMesh_CreateFromBuffer(buffer, VERTICES, INDICES, 5)),
            (TypeError, "in method 'CBufferMesh_GetData', argument 1 of type 'CBufferMesh *'",
             lambda: s.CBufferMesh_GetData(files)),
            (TypeError, "in method 'CGridMesh_Create', argument 1 of type 'CGridMesh *'",
             lambda: s.CGridMesh_Create(sphere, 1, 1, 2, 2, 'PCU', 0)),
            (NotImplementedError, overload_text('CGridCubeMesh_Create', 'Create(float,int,char const *,float)',
                                                'Create(float,int,char const *)'),
             lambda: s.CGridCubeMesh_Create(cube, 1.0)),
            (TypeError, "in method 'CGridCubeMesh_Create', argument 4 of type 'char const *'",
             lambda: s.CGridCubeMesh_Create(cube, 1.0, 2, None, 0.1)),
        ]
        for exc, text, call in rows:
            with self.subTest(text=text):
                with self.assertRaises(exc) as caught:
                    call()
                self.assertEqual(text, str(caught.exception))
        # Single-form methods check their count while unpacking.
        for call in (lambda: s.CQuadMesh_Create(quad, 1, 1), lambda: s.CFileMesh_Load(files, 'a'),
                     lambda: s.CBlurEffect_SetType(blend), lambda: s.CEffect_CreateFromFile(effect)):
            with self.assertRaises(TypeError):
                call()

    def test_constructors_return_owned_objects_their_destructors_disown(self):
        for cls in EFFECTS + MESHES:
            with self.subTest(cls=cls):
                obj = getattr(s, 'new_' + cls)(self.r)
                self.assertTrue(str(obj).endswith('_p_' + cls))
                self.assertTrue(obj.own())
                self.assertIsNone(getattr(s, 'delete_' + cls)(obj))
                self.assertFalse(obj.own())
                self.assertIsNone(getattr(s, 'delete_' + cls)(None))

    def test_without_a_backend_nothing_is_built(self):
        # Listed in the reports under a backend of no name.
        self.made('CCubeMesh')
        report = s.CRender_SpyTexture(self.r, 'refcount')
        self.assertIn((('', 0), {'classname': '9CCubeMesh', 'refcount': 1}),
                      [(b['render'], item) for b in report for item in b['resources']])
        self.assertFalse(s.CEffect_Create(self.made('CLightEffect')))
        self.assertEqual(-1, s.CBufferMesh_CreateFromBuffer(self.made('CBufferMesh'), VERTICES, INDICES, 'PCU'))
        for cls in GENERATED:
            with self.subTest(cls=cls):
                self.assertEqual(-1, getattr(s, cls + '_Create')(self.made(cls), *SHAPES[cls]))


class EffectTest(unittest.TestCase):
    def setUp(self):
        self.renderer = CreatedRenderer(self)
        self.r = self.renderer.r

    def made(self, cls, over=None):
        effect = getattr(s, 'new_' + cls)(self.r if over is None else over)
        self.addCleanup(getattr(s, 'delete_' + cls), effect)
        return effect

    def test_built_in_sources_only_for_lit_normals(self):
        light = self.made('CLightEffect')
        results = []
        # "XYZ" leaves the vertex format as it was.
        for name in ('PNU', 'XYZ', 'PNCU', 'PCU', 'XYZ'):
            s.CLightEffect_SetVertexFormat(light, name)
            results.append(s.CEffect_Create(light))
        self.assertEqual([True, True, True, False, False], results)
        self.assertEqual({cls: False for cls in EFFECTS if cls != 'CLightEffect'},
                         {cls: s.CEffect_Create(self.made(cls)) for cls in EFFECTS if cls != 'CLightEffect'})
        # A kind stores any value; none of these classes has sources here.
        for cls, kind in zip(SET_TYPE, (s.LUMINOSITYBLEND, 7, s.MEDIAN5X5, s.SxS2Mono, -1)):
            effect = self.made(cls)
            self.assertIsNone(getattr(s, cls + '_SetType')(effect, kind))
            self.assertFalse(s.CEffect_Create(effect))

    def test_source_lengths_never_reach_past_the_text(self):
        effect = self.made('CEffect')
        vertex, fragment = b'void main() { gl_Position = vec4(0.0); }', 'void main() {}'
        rows = [
            ((vertex, len(vertex)), True),
            ((vertex, 4), True),
            ((vertex, 0), True),
            ((vertex, len(vertex) + 1), False),
            # The text ends at its first zero byte.
            ((b'ab\0cd', 3), False),
            ((b'ab\0cd', 2), True),
            ((vertex, len(vertex), fragment, len(fragment)), True),
            ((vertex, len(vertex) + 100, fragment, len(fragment)), False),
            ((vertex, len(vertex), fragment, 1 << 30), False),
        ]
        self.assertEqual([expected for _, expected in rows], [s.CEffect_Create(effect, *args) for args, _ in rows])

    def test_resources_files_and_backend_constructors(self):
        backend = w.BackendOf(self.r)
        self.assertTrue(str(backend).endswith('_p_IRender'))
        effects = [self.made(cls, backend) for cls in EFFECTS]
        self.assertEqual([1] * len(EFFECTS), [s.CEffect_GetPass(e) for e in effects])
        self.assertTrue(s.CEffect_CreateFromResource(effects[0], w.ResourceName()))
        self.assertTrue(s.CEffect_CreateFromFile(effects[1], 'effects/light.glsl'))
        # The light effect made over the backend has its sources too.
        s.CLightEffect_SetVertexFormat(effects[1], b'PNCU')
        self.assertTrue(s.CEffect_Create(effects[1]))

    def test_every_effect_reaches_the_renderer_through_its_base(self):
        effects = [self.made(cls) for cls in EFFECTS]

        def record(r):
            for effect in effects:
                s.CRender_PushEffect(r, effect)
                s.CRender_SetEffectInt(r, effect, 'count', 2)
                s.CRender_PopEffect(r)
        self.renderer.frame(record)
        self.assertEqual([1] * len(EFFECTS), [s.CEffect_GetPass(e) for e in effects])


class MeshTest(unittest.TestCase):
    def setUp(self):
        self.renderer = CreatedRenderer(self)
        self.r = self.renderer.r

    def made(self, cls):
        mesh = getattr(s, 'new_' + cls)(self.r)
        self.addCleanup(getattr(s, 'delete_' + cls), mesh)
        return mesh

    def test_buffer_geometry_round_trip(self):
        mesh = self.made('CBufferMesh')
        # Never given a buffer: empty bytes and no counts.
        self.assertEqual((b'', 0, b'', 0), s.CBufferMesh_GetData(mesh))
        self.assertEqual(1, s.CBufferMesh_CreateFromBuffer(mesh, VERTICES, INDICES, b'PCU'))
        self.assertEqual((VERTICES, 2, INDICES, 3), s.CBufferMesh_GetData(mesh))
        # Any bytes-like object serves; refusals keep the last geometry.
        self.assertEqual(1, s.CBufferMesh_CreateFromBuffer(mesh, bytearray(VERTICES[:36]), memoryview(b''), 'PCU'))
        self.assertEqual((VERTICES[:36], 1, b'', 0), s.CBufferMesh_GetData(mesh))
        for vertices, indices in (('x' * 72, INDICES), (VERTICES, 'abcd'), (None, INDICES), (VERTICES, 12),
                                  (VERTICES, (9).to_bytes(4, 'little'))):
            with self.subTest(vertices=type(vertices), indices=indices):
                self.assertEqual(-1, s.CBufferMesh_CreateFromBuffer(mesh, vertices, indices, 'PCU'))
        self.assertEqual((VERTICES[:36], 1, b'', 0), s.CBufferMesh_GetData(mesh))

    def test_generated_shapes(self):
        for cls in GENERATED:
            with self.subTest(cls=cls):
                mesh = self.made(cls)
                self.assertEqual(1, getattr(s, cls + '_Create')(mesh, *SHAPES[cls]))
                vertices, vertex_count, indices, index_count = s.CBufferMesh_GetData(mesh)
                self.assertGreater(vertex_count, 0)
                self.assertEqual(0, len(vertices) % vertex_count)
                self.assertEqual(4 * index_count, len(indices))
        # Counts below two are refused.
        self.assertEqual(-1, s.CGridMesh_Create(self.made('CGridMesh'), 1, 1, 1, 4, 'PCU', 0))

    def test_grid_cube_margin_defaults_to_five_thousandths(self):
        short, full, other = self.made('CGridCubeMesh'), self.made('CGridCubeMesh'), self.made('CGridCubeMesh')
        self.assertEqual(1, s.CGridCubeMesh_Create(short, 10.0, 3, 'EquiAngular'))
        self.assertEqual(1, s.CGridCubeMesh_Create(full, 10.0, 3, 'EquiAngular', 0.005))
        self.assertEqual(1, s.CGridCubeMesh_Create(other, 10.0, 3, 'EquiAngular', 0.25))
        self.assertEqual(s.CBufferMesh_GetData(full), s.CBufferMesh_GetData(short))
        self.assertNotEqual(s.CBufferMesh_GetData(full)[0], s.CBufferMesh_GetData(other)[0])

    def test_distortion_mesh_through_its_bases(self):
        mesh = self.made('CDistortionMesh')
        self.assertEqual(1, s.CGridMesh_Create(mesh, 2.0, 1.0, 3, 4, 'PCU', 0.0))
        self.assertEqual(12, s.CBufferMesh_GetData(mesh)[1])
        self.renderer.frame(lambda r: (s.CRender_DrawMesh(r, mesh), s.CRender_SetMeshTexture(r, mesh, 'tex', 0, None)))

    def test_file_mesh_takes_any_names(self):
        mesh = self.made('CFileMesh')
        self.assertTrue(s.CFileMesh_Load(mesh, 'scene.mesh', ''))
        self.assertTrue(s.CFileMesh_Load(mesh, b'scene.mesh', 'second'))
        self.assertIsInstance(s.CFileMesh_Load(mesh, 'a', 'b'), bool)

    def test_deleted_mesh_lives_while_a_recorded_frame_draws_it(self):
        renderer = self.renderer
        mesh = s.new_CQuadMesh(self.r)
        self.assertEqual(1, s.CQuadMesh_Create(mesh, 2, 2, 'PCU'))
        renderer.frame(lambda r: s.CRender_DrawMesh(r, mesh))
        self.assertEqual([(2, 1)], renderer.live('CQuadMesh'))
        s.delete_CQuadMesh(mesh)
        self.assertEqual([(1, 1)], renderer.live('CQuadMesh'))
        renderer.frame()
        deadline = time.monotonic() + 60
        while renderer.live('CQuadMesh') and time.monotonic() < deadline:
            renderer.frame()
        self.assertEqual([], renderer.live('CQuadMesh'))


class LifetimeTest(unittest.TestCase):
    CYCLES = 1000

    def test_every_class_created_and_dropped(self):
        # Under the address sanitizer's build its leak check runs at exit.
        renderer = CreatedRenderer(self)
        r = renderer.r
        before = {cls: renderer.live(cls) for cls in EFFECTS + MESHES}
        fills = {'CEffect': lambda e: s.CEffect_Create(e, 'void main() {}', 14),
                 'CLightEffect': lambda e: (s.CLightEffect_SetVertexFormat(e, 'PNU'), s.CEffect_Create(e)),
                 'CFileMesh': lambda m: s.CFileMesh_Load(m, 'scene.mesh', 'scene'),
                 'CBufferMesh': lambda m: s.CBufferMesh_CreateFromBuffer(m, VERTICES, INDICES, 'PCU')}
        for cls in SET_TYPE:
            fills[cls] = lambda e, setter=getattr(s, cls + '_SetType'): setter(e, 1)
        for cls in GENERATED:
            fills[cls] = lambda m, create=getattr(s, cls + '_Create'), args=SHAPES[cls]: create(m, *args)
        for cls in EFFECTS + MESHES:
            shadow = shadow_class(cls)
            fill = fills.get(cls, lambda obj: None)
            for _ in range(self.CYCLES):
                obj = shadow(r)
                fill(obj)
                del obj
            self.assertEqual(before[cls], renderer.live(cls), cls)


if __name__ == '__main__':
    unittest.main()
