"""Pointer objects, proxy classes and the type table two modules share."""
import contextlib
import gc
import io
import os
import re
import subprocess
import sys
import textwrap
import unittest
import weakref

import _vxprobe_a as a
import _vxprobe_b as b

LEAK = "swig/python detected a memory leak of type '%s', no destructor found.\n"


def run_python(code):
    """Runs |code| in a fresh interpreter beside the probe modules, so a crash
    shows as that run's exit status."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, env=os.environ, timeout=120)


def printed(fn):
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        fn()
        gc.collect()
    return out.getvalue()


class SharedTableTest(unittest.TestCase):
    def test_modules_accept_each_others_pointers(self):
        five, six, gadget, other = a.new_Widget(5), b.new_Widget(6), a.new_Gadget(7), b.new_Other()
        self.assertEqual(b.WidgetValue(five), 5)
        self.assertEqual(a.WidgetValue(six), 6)
        # The Gadget-to-Widget conversion is declared in module A only and
        # holds in B as well.
        self.assertEqual(b.WidgetValue(gadget), 7)
        for module in (a, b):
            with self.assertRaises(TypeError) as caught:
                module.WidgetValue(other)
            self.assertEqual(str(caught.exception), "in method 'WidgetValue', argument 1 of type 'Widget *'")
        a.delete_Widget(five)
        b.delete_Widget(six)
        a.delete_Gadget(gadget)
        b.delete_Other(other)

    def test_registry_exists_once(self):
        registry = sys.modules["swig_runtime_data3"]
        self.assertTrue(hasattr(registry, "type_pointer"))
        self.assertEqual(a.SharedTables(), 2)
        self.assertEqual(b.SharedTables(), 2)

    def test_import_order_does_not_matter(self):
        code = ("import _vxprobe_b as b, _vxprobe_a as a\n"
                "g, w = a.new_Gadget(3), b.new_Widget(4)\n"
                "print(b.WidgetValue(g), a.WidgetValue(w), a.SharedTables(),"
                " repr(a.MakeHandle(1)).split(' at ')[0])\n"
                "a.delete_Gadget(g)\n"
                "b.delete_Widget(w)\n")
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("3 4 2 <Swig Object of type 'uint32_t *'", out.stdout.splitlines())

    def test_start_up_again_after_a_failed_one(self):
        # The failed start-up left module C's table in the ring; the second
        # must still find its records resolved.
        code = ("import _vxprobe_a as a, _vxprobe_b as b\n"
                "try:\n"
                "    import _vxprobe_c\n"
                "except RuntimeError as err:\n"
                "    print(err)\n"
                "import _vxprobe_c as c\n"
                "w = c.new_Widget(3)\n"
                "print(repr(w).split(' at ')[0], a.WidgetValue(w), a.SharedTables())\n"
                "other = b.new_Other()\n"
                "try:\n"
                "    c.WidgetValue(other)\n"
                "except TypeError as err:\n"
                "    print(err)\n"
                "c.delete_Widget(w)\n"
                "b.delete_Other(other)\n")
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=os.environ)
        self.assertEqual(out.returncode, 0, out.stderr)
        lines = out.stdout.splitlines()
        self.assertEqual(lines[:2], ["first start-up refused", "<Swig Object of type 'Widget *' 3 3"])
        self.assertIn("in method 'WidgetValue', argument 1 of type 'Widget *'", lines)


class PointerObjectTest(unittest.TestCase):
    def test_value_forms(self):
        p = a.new_Widget(1)
        address = a.VoidAddress(p)
        self.assertEqual(int(p), address)
        self.assertEqual(repr(p), "<Swig Object of type 'Widget *' at 0x%x>" % address)
        packed = address.to_bytes(8, "little").hex()
        self.assertEqual(str(p), "_" + packed + "_p_Widget")
        q = a.BorrowWidget(p)
        self.assertIsNot(p, q)
        self.assertEqual(p, q)
        self.assertEqual(type(p).__name__, "PySwigObject")
        a.delete_Widget(p)

    def test_ownership_methods(self):
        p = a.new_Widget(1)
        self.assertTrue(p.own())
        self.assertTrue(p.own(False))
        self.assertFalse(p.own())
        p.acquire()
        self.assertTrue(p.own())
        p.disown()
        self.assertFalse(p.own())
        before = a.Widget_Count()
        # Not owned: its death frees nothing; the destructor entry does.
        self.assertEqual(printed(lambda: None), "")
        a.delete_Widget(p)
        self.assertEqual(a.Widget_Count(), before - 1)

    def test_chain(self):
        p, q = a.new_Widget(1), a.new_Point()
        self.assertIsNone(p.next())
        p.append(q)
        self.assertIs(p.next(), q)
        self.assertEqual(repr(p), repr(a.BorrowWidget(p)) + repr(q))
        with self.assertRaises(TypeError):
            p.append(5)
        # A link that would close a loop is refused, and the chain stays.
        for first, second in ((p, p), (q, p)):
            with self.assertRaises(ValueError):
                first.append(second)
        self.assertIs(p.next(), q)
        self.assertIsNone(q.next())
        with self.assertRaises(TypeError):
            a.Gadget_Extra(p)   # the walk along the chain ends
        # A Point in the chain answers for a Point parameter.
        self.assertEqual(a.Point_x_get(p), 0)
        a.delete_Point(q)
        a.delete_Widget(p)

    def test_unregistered_owner_leaks_with_line(self):
        before = a.Widget_Count()
        borrowed = []
        self.assertEqual(printed(lambda: borrowed.append(a.BorrowWidget(a.new_Widget(1)))),
                         LEAK % "Widget *")
        self.assertEqual(a.Widget_Count(), before + 1)
        a.delete_Widget(borrowed[0])   # the test's own clean-up

    def test_value_handles(self):
        h = a.MakeHandle(41)
        self.assertEqual(a.ReadHandle(h), 41)
        self.assertTrue(h.own())
        self.assertEqual(printed(lambda: a.MakeHandle(1)), "")
        pt = a.MakePoint(2, 3)
        self.assertEqual(a.PointSum(pt), 5)

    def test_convert_ptr_helper(self):
        p = a.new_Widget(1)
        self.assertEqual(a.ConvertPtrProbe(None), (True, 0))
        self.assertEqual(a.ConvertPtrProbe(p), (True, int(p)))
        self.assertEqual(a.ConvertPtrProbe(object()), (False, 1))
        a.delete_Widget(p)


class ForeignPointerTest(unittest.TestCase):
    """Objects merely named like the pointer type are no pointer objects."""

    PRELUDE = """
        import _vxprobe_a as a
        class PySwigObject:
            pass
        class Holder:
            pass
        def bytes_named_like_it(data):
            class PySwigObject(bytes):
                pass
            return PySwigObject(data)
        def holding(obj):
            h = Holder()
            h.this = obj
            return h
        p = a.new_Point()
        try:
            print(repr(%s))
        except Exception as err:
            print("%%s: %%s" %% (type(err).__name__, err))
        a.delete_Point(p)
        """

    def test_refused_everywhere_a_pointer_is_read(self):
        cases = [
            ("a.WidgetValue(PySwigObject())",
             "TypeError: in method 'WidgetValue', argument 1 of type 'Widget *'"),
            ("a.WidgetValue(holding(PySwigObject()))",
             "TypeError: in method 'WidgetValue', argument 1 of type 'Widget *'"),
            ("a.VoidAddress(bytes_named_like_it(b'abc'))",
             "TypeError: in method 'VoidAddress', argument 1 of type 'void *'"),
            ("a.EchoText(holding(bytes_named_like_it(b'abc')))",
             "TypeError: in method 'EchoText', argument 1 of type 'char const *'"),
            ("a.ConvertPtrProbe(bytes_named_like_it(b'abc'))", "(False, 1)"),
            ("a.ConvertPtrProbe(holding(PySwigObject()))", "(False, 1)"),
            ("p < bytes_named_like_it(b'a')",
             "TypeError: '<' not supported between instances of 'builtins.PySwigObject' and 'PySwigObject'"),
            ("p.append(PySwigObject())", "TypeError: append needs a pointer object"),
        ]
        for expression, expected in cases:
            with self.subTest(expression):
                out = run_python(self.PRELUDE % expression)
                self.assertEqual(out.returncode, 0, out.stderr[-2000:])
                self.assertEqual(out.stdout.splitlines()[-1], expected)

    def test_one_pointer_type_for_every_module(self):
        p, q = a.new_Point(), b.new_Widget(1)
        self.assertIs(type(p), type(q))
        self.assertIs(type(p), type(a.MakeHandle(1)))
        a.delete_Point(p)
        b.delete_Widget(q)


class DestroyedPointerTest(unittest.TestCase):
    def test_destructor_clears_the_address_it_freed(self):
        out = run_python("""
            import _vxprobe_a as a
            before = a.Widget_Count()
            p = a.new_Widget(1)
            q = a.new_Gadget(2)
            a.delete_Widget(p)
            a.delete_Gadget(q)
            print(a.Widget_Count() - before, int(p), p.own())
            for call in (lambda: a.delete_Widget(p), lambda: a.Widget_Add(p, 1, 2),
                         lambda: a.WidgetValue(p), lambda: a.Gadget_Extra(q),
                         lambda: a.WidgetValue(q)):
                try:
                    call()
                    print("accepted")
                except TypeError as err:
                    print(err)
            del p, q
            print(a.Widget_Count() - before)
            """)
        self.assertEqual(out.returncode, 0, out.stderr[-2000:])
        self.assertEqual(out.stdout.splitlines(), [
            "0 0 False",
            "in method 'delete_Widget', argument 1 of type 'Widget *'",
            "in method 'Widget_Add', argument 1 of type 'Widget *'",
            "in method 'WidgetValue', argument 1 of type 'Widget *'",
            "in method 'Gadget_Extra', argument 1 of type 'Gadget *'",
            "in method 'WidgetValue', argument 1 of type 'Widget *'",
            "0",
        ])
        self.assertEqual(out.stderr, "")


class ProxyClassTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        class Widget:
            __swig_destroy__ = a.delete_Widget

            def __init__(self, value):
                a.Widget_swiginit(self, a.new_Widget(value))

            @property
            def value(self):
                return a.Widget_value_get(self)

        class Point:
            def __init__(self):
                a.Point_swiginit(self, a.new_Point())

        a.Widget_swigregister(Widget)
        a.Point_swigregister(Point)
        cls.Widget, cls.Point = Widget, Point

    def test_results_become_instances_and_owners_free(self):
        before = a.Widget_Count()
        w = a.MakeWidget(8)
        self.assertIsInstance(w, self.Widget)
        self.assertEqual(w.value, 8)
        self.assertTrue(w.this.own())
        self.assertEqual(a.Widget_Count(), before + 1)
        borrowed = a.BorrowWidget(w)
        self.assertIsInstance(borrowed, self.Widget)
        self.assertFalse(borrowed.this.own())
        del borrowed
        self.assertEqual(printed(lambda: None), "")
        del w
        gc.collect()
        self.assertEqual(a.Widget_Count(), before)

    def test_proxy_and_weak_proxy_as_arguments(self):
        w = self.Widget(12)
        self.assertEqual(a.WidgetValue(w), 12)
        self.assertEqual(b.WidgetValue(w), 12)
        self.assertEqual(a.WidgetValue(weakref.proxy(w)), 12)
        # A member held by value comes back as a proxy of its class.
        self.assertIsInstance(a.Widget_origin_get(w), self.Point)

    def test_dead_weak_proxy_is_none(self):
        w = self.Widget(1)
        proxy = weakref.proxy(w)
        del w
        gc.collect()
        self.assertEqual(a.WidgetValue(proxy), -1)

    def test_class_without_destroy_leaks(self):
        before = a.Widget_Count()
        borrowed = []
        self.assertEqual(printed(lambda: borrowed.append(a.BorrowPoint(self.Point()))),
                         LEAK % "Point *")
        self.assertEqual(a.Widget_Count(), before)
        a.delete_Point(borrowed[0])    # the test's own clean-up

    def test_swiginit_chains_behind_existing_pointer(self):
        w = self.Widget(3)
        extra = a.new_Point()
        a.Widget_swiginit(w, extra)
        self.assertIs(w.this.next(), extra)
        with self.assertRaises(ValueError):
            a.Widget_swiginit(w, w.this)
        self.assertIsNone(extra.next())
        self.assertEqual(a.Point_y_get(w), 0)
        a.delete_Point(extra)

    def test_alias_shares_the_class_and_subclass_does_not(self):
        w, g = self.Widget(1), a.new_Gadget(2)
        self.assertIsInstance(a.BorrowAlias(w), self.Widget)
        self.assertEqual(repr(a.BorrowGadget(g)).split(" at ")[0], "<Swig Object of type 'Gadget *'")
        a.delete_Gadget(g)

    def test_void_member_takes_over_ownership(self):
        w = self.Widget(1)
        owner = a.new_Point()
        a.Widget_user_set(w, owner)
        self.assertFalse(owner.own())
        self.assertEqual(int(a.Widget_user_get(w)), int(owner))
        a.delete_Point(owner)

    def test_registering_what_is_no_class_is_refused(self):
        for bad in (5, "Widget", self.Widget(1)):
            with self.subTest(bad=type(bad).__name__):
                with self.assertRaises(TypeError) as caught:
                    a.Widget_swigregister(bad)
                self.assertEqual(str(caught.exception),
                                 "swigregister expected a class, got %s" % type(bad).__name__)
        self.assertIsInstance(a.BorrowWidget(self.Widget(1)), self.Widget)

    def test_registering_again_replaces(self):
        class Other:
            pass
        # Made while its class has a destroy function, and freed after that
        # class is back.
        w = self.Widget(1)
        try:
            a.Widget_swigregister(Other)
            self.assertIsInstance(a.BorrowWidget(w), Other)
        finally:
            a.Widget_swigregister(self.Widget)
        self.assertIsInstance(a.BorrowWidget(w), self.Widget)


if __name__ == "__main__":
    unittest.main()
