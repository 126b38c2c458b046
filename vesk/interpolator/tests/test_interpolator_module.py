"""The interpolator module: entries, overloads, reference counts and
ownership, argument errors, and memory over many objects."""
import gc
import os
import unittest

import _Interpolator as I


def shadow(cls_name, **extra):
    """A shadow class as the application defines it: owns its object."""
    def init(self, *args):
        getattr(I, cls_name + '_swiginit')(self, getattr(I, 'new_' + cls_name)(*args))
    attrs = {'__init__': init, '__swig_destroy__': getattr(I, 'delete_' + cls_name)}
    attrs.update(extra)
    cls = type(cls_name, (), attrs)
    getattr(I, cls_name + '_swigregister')(cls)
    return cls


Linear = shadow('LinearInterpolator')
Target = shadow('TargetInterpolator')
Keys = shadow('KeyframeValues')
Manager = shadow('InterpolatorManager')
Endless = shadow('EndlessInterpolator')


def rss_kib():
    with open('/proc/self/status') as f:
        for line in f:
            if line.startswith('VmRSS:'):
                return int(line.split()[1])
    return 0


def overload_text(entry, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s"
            % (entry, ''.join('    %s\n' % p for p in prototypes)))


class ModuleTest(unittest.TestCase):
    def test_entries(self):
        names = [k for k, v in vars(I).items() if callable(v)]
        self.assertEqual(138, len(names))
        self.assertEqual('IInterpolatorManager_Lock', names[0])
        self.assertEqual('KeyframeValues_swiginit', names[-1])
        self.assertFalse([k for k, v in vars(I).items() if isinstance(v, int)])

    def test_overloads(self):
        text = overload_text('new_LinearInterpolator', 'LinearInterpolator(bool,float,bool,bool)',
                             'LinearInterpolator(bool,float,bool)', 'LinearInterpolator(bool,float)')
        for args in ((True,), (True, 1.0, False, False, True)):
            with self.assertRaises(NotImplementedError) as caught:
                I.new_LinearInterpolator(*args)
            self.assertEqual(text, str(caught.exception))
        t = Target('linear', 1.0, 0.0, 0.0)
        with self.assertRaises(NotImplementedError) as caught:
            I.TargetInterpolator_ResetTarget(t, 1.0)
        self.assertEqual(overload_text('TargetInterpolator_ResetTarget', 'ResetTarget(float,float,bool,double)',
                                       'ResetTarget(float,float,bool)', 'ResetTarget(float,float)'),
                         str(caught.exception))
        I.TargetInterpolator_ResetTarget(t, 0.0, 5.0)
        I.TargetInterpolator_ResetTarget(t, 0.0, 5.0, True, 0.5)

    def test_reference_counts_and_ownership(self):
        lin = Linear(True, 1.0)
        self.assertEqual(2, I.IInterpolator_AddRef(lin))
        self.assertEqual(1, I.IInterpolator_Release(lin))
        # delete_ then collection releases once: the combinator's reference
        # keeps the source alive (a second release would free it under it).
        t = Target('linear', 1.0, 0.0, 1.0)
        this = t.this
        add = I.new_AddAnimValue(t, None)
        self.assertEqual(3, I.IInterpolator_AddRef(t))
        self.assertEqual(2, I.IInterpolator_Release(t))
        I.delete_TargetInterpolator(t)
        self.assertFalse(this.own())
        del t, this
        gc.collect()
        I.IInterpolator_GetValue(add)
        I.delete_AddAnimValue(add)
        k = Keys()
        self.assertEqual(2, I.KeyframeValues_AddRef(k))
        self.assertEqual(1, I.KeyframeValues_Release(k))

    def test_argument_errors(self):
        k = Keys()
        rows = [
            (TypeError, "in method 'IInterpolatorManager_AddToActiveList', argument 2 of type 'IInterpolator *'",
             lambda: I.IInterpolatorManager_AddToActiveList(I.InterpolatorBase_GetDefaultManager(), k)),
            (ValueError, "invalid null reference in method 'new_FunctionTransform', argument 1 of type "
                         "'IInterpolator &'", lambda: I.new_FunctionTransform(None, None)),
            (ValueError, "invalid null reference in method 'new_QuaternionTargetInterpolator', argument 2 of "
                         "type 'quat'", lambda: I.new_QuaternionTargetInterpolator(1.0, None, None)),
            (ValueError, "invalid null reference in method 'new_TargetInterpolator', argument 1 of type "
                         "'char const *'", lambda: I.new_TargetInterpolator(None, 1.0, 0.0, 1.0)),
            (ValueError, "invalid null reference in method 'Increment', argument 1 of type 'long volatile *'",
             lambda: I.Increment(None)),
            (ValueError, "invalid null reference in method 'Decrement', argument 1 of type 'long volatile *'",
             lambda: I.Decrement(None)),
            (TypeError, "in method 'new_SinInterpolator', argument 4 of type 'bool'",
             lambda: I.new_SinInterpolator(1.0, 0.0, 1.0, 'x')),
            (TypeError, "in method 'IInterpolatorManager_Active', argument 2 of type 'DWORD'",
             lambda: I.IInterpolatorManager_Active(I.InterpolatorBase_GetDefaultManager(), 'x')),
            (TypeError, "in method 'IInterpolatorManager_AddRenderEvent', argument 2 of type 'KEvent *'",
             lambda: I.IInterpolatorManager_AddRenderEvent(I.InterpolatorBase_GetDefaultManager(), k.this)),
        ]
        for exc, text, call in rows:
            with self.subTest(text=text):
                with self.assertRaises(exc) as caught:
                    call()
                self.assertEqual(text, str(caught.exception))
        with self.assertRaises(TypeError):
            I.new_InterpolatorManager(1)

    def test_values_and_members(self):
        m = I.new_MovieInterpolator(None)
        I.MovieInterpolator_m_nFrameNumber_set(m, 5)
        self.assertEqual(5, I.MovieInterpolator_m_nFrameNumber_get(m))
        with self.assertRaises(OverflowError):
            I.MovieInterpolator_m_nFrameNumber_set(m, 2 ** 31)
        I.delete_MovieInterpolator(m)
        null = I.new_NullInterpolator()
        I.NullInterpolator_SetValue(null, 2.5)
        self.assertEqual(2.5, I.IInterpolator_GetValue(null))
        add = I.new_AddAnimValue(null, None)
        I.delete_AddAnimValue(add)
        I.delete_NullInterpolator(null)
        face = I.InterpolatorBase_GetInterface(Endless())
        self.assertEqual("<capsule object \"IInterpolator\"", repr(face).split(' at ')[0])

    def test_deleting_a_manager_hands_its_interpolators_over(self):
        default = I.InterpolatorBase_GetDefaultManager()
        manager = Manager()
        lin = Linear(True, 1.0)
        self.assertEqual(int(default), int(I.IInterpolator_SetManager(lin, manager)))
        I.IInterpolator_Ready(lin)                   # waits in the Python-made manager
        self.assertEqual(int(manager.this), int(I.IInterpolator_GetManager(lin)))
        I.delete_InterpolatorManager(manager)
        self.assertEqual(int(default), int(I.IInterpolator_GetManager(lin)))
        # Waiting in the default manager now: taken out there.
        self.assertTrue(I.IInterpolatorManager_RemoveFromActiveList(default, lin))
        self.assertEqual(2, I.IInterpolator_AddRef(lin))
        self.assertEqual(1, I.IInterpolator_Release(lin))

    def test_many_objects_keep_memory_flat(self):
        def churn(n):
            for i in range(n):
                Linear(True, 1.0)
                k = Keys()
                I.KeyframeValues_AddValue(k, float(i))
        churn(20000)
        gc.collect()
        before = rss_kib()
        churn(100000)
        gc.collect()
        # The address sanitizer holds freed memory back; its leak check
        # stands in for the bound there.
        if 'asan' not in os.environ.get('LD_PRELOAD', ''):
            self.assertLess(rss_kib() - before, 2048)


if __name__ == '__main__':
    unittest.main()
