"""The wrapper generator: readable output that compiles without warnings."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
GENERATOR = os.path.join(ROOT, "tools", "vxbindgen.py")
SAMPLE = os.path.join(HERE, "generator_sample", "sample.vxb")


def form_body(text, entry):
    """The generated form function of |entry|, without its closing brace."""
    return text.split("PyObject* Form_%s(" % entry)[1].split("\n}\n")[0]


class GeneratorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = os.path.join(cls.tmp.name, "sample_wrap.cc")
        subprocess.run([sys.executable, GENERATOR, SAMPLE, "-o", cls.out], check=True)
        with open(cls.out) as f:
            cls.text = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_compiles_without_warnings(self):
        cxx = os.environ.get("VX_CXX", "c++")
        include = os.environ.get("VX_PYTHON_INCLUDE", "/usr/include/python3.11")
        result = subprocess.run(
            [cxx, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-fsyntax-only",
             "-I", ROOT, "-I", include, self.out], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")

    def test_method_table_follows_the_calling_shapes(self):
        table = dict(re.findall(r'\{"(\w+)", reinterpret_cast<PyCFunction>\(\w+\), (METH_\w+)', self.text))
        self.assertIn("PyObject* SampleNow(PyObject* self, PyObject* args);", self.text)
        self.assertEqual(table, {
            "new_KClock": "METH_NOARGS",
            "delete_KClock": "METH_O",
            "KClock_swiginit": "METH_VARARGS",
            "KClock_Step": "METH_VARARGS",       # a trailing default makes two forms
            "KClock_Start": "METH_VARARGS",
            "KClock_now_set": "METH_VARARGS",
            "KClock_now_get": "METH_O",
            "KClock_swigregister": "METH_VARARGS",
            "new_KTimer": "METH_NOARGS",
            "delete_KTimer": "METH_O",
            "KTimer_swiginit": "METH_VARARGS",
            "KTimer_Ticks": "METH_O",
            "KTimer_swigregister": "METH_VARARGS",
            "Run": "METH_O",
            "Title": "METH_NOARGS",
            "Quad": "METH_O",
            "Now": "METH_NOARGS",
            "delete_IAllocator": "METH_O",
            "IAllocator_Size": "METH_O",
            "IAllocator_swigregister": "METH_VARARGS",
            "DefaultAllocator": "METH_NOARGS",
        })
        # Entries follow declaration order; a class block ends with its
        # registration and instance initialisation.
        names = list(table)
        self.assertEqual(names[:9], ["new_KClock", "delete_KClock", "KClock_Step", "KClock_Start",
                                     "KClock_now_set", "KClock_now_get", "KClock_swigregister",
                                     "KClock_swiginit", "new_KTimer"])

    def test_readable_pieces(self):
        self.assertIn('const char* const kPrototypes_KClock_Step[] = {\n    "Step(double)",\n    "Step()",\n',
                      self.text)
        self.assertIn('vxwrap::TypeRecord t_p_KClock = {"_p_KClock", "KClock *", nullptr, nullptr, false};',
                      self.text)
        self.assertIn("static_cast<KClock*>(static_cast<KTimer*>(p))", self.text)
        self.assertIn('vxwrap::ArgError(res, "Run", 1, "DWORD")', self.text)
        self.assertIn("PyAutoUnlock unlock;", self.text)
        self.assertIn('{"_p_vesk__IAllocator", "vesk::IAllocator *"', self.text)
        self.assertIn("static_cast<vesk::IAllocator *>(arg1)->Release();", self.text)
        self.assertIn('{"SPEED_FAST", vxwrap::Constant::kInt, 1LL', self.text)
        self.assertIn('{"_p_KTimer", "KTimer *|LPTIMER"', self.text)
        self.assertIn('{"_p_a_4__float", "float (*)[4]"', self.text)
        self.assertIn("Quad(*static_cast<float (*)[4]>(arg1));", self.text)
        self.assertEqual(self.text.count("PyMODINIT_FUNC PyInit__sample()"), 1)
        longest = max(len(line) for line in self.text.splitlines())
        self.assertLessEqual(longest, 130)

    def test_bad_declaration_names_its_line(self):
        bad = os.path.join(self.tmp.name, "bad.vxb")
        with open(bad, "w") as f:
            f.write("module _bad\nfunction int Take(Unknown)\n")
        result = subprocess.run([sys.executable, GENERATOR, bad, "-o", bad + ".cc"], capture_output=True, text=True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("bad.vxb:2: unknown type: Unknown", result.stderr)

    def generated(self, name, declarations):
        """The wrapper file the generator writes for the declarations."""
        decl = os.path.join(self.tmp.name, name + ".vxb")
        with open(decl, "w") as f:
            f.write(declarations)
        out = decl + ".cc"
        subprocess.run([sys.executable, GENERATOR, decl, "-o", out], check=True)
        with open(out) as f:
            return f.read()

    def test_derived_block_copies_methods_and_calls_take_buffers_last(self):
        text = self.generated("twins", "module _twins\nrecord byte\nclass Base {\n  new()\n  delete\n"
                              "  void Show(bool = true)\n  void Give(byte *, int) take\n}\n"
                              "class Derived : Base {\n  new()\n  delete\n  methods_of Base\n}\n")
        names = re.findall(r'\{"(\w+)", reinterpret_cast', text)
        self.assertEqual(names[names.index("new_Derived"):], [
            "new_Derived", "delete_Derived", "Derived_Show", "Derived_Give", "Derived_swigregister",
            "Derived_swiginit"])
        self.assertIn('"Show(bool)",', text.split("kPrototypes_Derived_Show")[1])
        give = text.split("PyObject* Form_Derived_Give(")[1].split("\n}\n")[0]
        # The buffer changes hands only once the int converted.
        self.assertLess(give.index("AsVal_int"), give.index("kConvertDisown"))
        self.assertLess(give.index("kConvertDisown"), give.index("->Give("))
        self.assertIn("static_cast<Derived *>(arg1)->Give(", give)

    def test_guard_holds_first_for_the_class_and_its_subclasses(self):
        text = self.generated("guarded", "module _guarded\nclass Base\nclass Leaf : Base\nclass Other\n"
                              "guard Base Gone\nclass Base {\n  new()\n  delete\n  bool Ready()\n"
                              "  void Touch(int)\n}\nclass Leaf : Base {\n  new()\n  delete\n  int Size()\n"
                              "  float Ratio()\n}\nclass Other {\n  new()\n  delete\n  int Size()\n}\n")

        rows = [("Base_Ready", "Base", "Py_RETURN_FALSE;"),
                ("Base_Touch", "Base", "Py_RETURN_NONE;"),
                ("Leaf_Size", "Leaf", "return PyLong_FromLong(0);"),
                ("Leaf_Ratio", "Leaf", "return PyFloat_FromDouble(0.0);")]
        for entry, cls, neutral in rows:
            with self.subTest(entry=entry):
                form = form_body(text, entry)
                # The hold lives to the end of the entry; an empty one gives
                # the neutral result.
                self.assertIn('auto guard_hold = Gone(static_cast<%s *>(arg1), "%s");\n'
                              '  if (!guard_hold) %s' % (cls, entry, neutral), form)
                # Taken once the object converted, before the other
                # arguments (their conversion may run Python code) and the
                # call.
                self.assertLess(form.index("ConvertPtr(argv[0]"), form.index("Gone("))
                if "AsVal_int" in form:
                    self.assertLess(form.index("Gone("), form.index("AsVal_int"))
                self.assertLess(form.index("Gone("), form.index("->" + entry.split("_")[1] + "("))
        for entry in ("Other_Size", "new_Leaf", "delete_Leaf"):
            with self.subTest(entry=entry):
                self.assertNotIn("Gone(", form_body(text, entry))

    def test_object_checked_again_once_converting_arguments_ran(self):
        text = self.generated("checked", "module _checked\nclass Base {\n  new()\n  delete\n  bool Ready()\n"
                              "  void Touch(int)\n  void Keep(PyObject *)\n  field int size\n}\n")
        # (entry, its neutral result or None where nothing converts that
        # could run Python code)
        rows = [("Base_Touch", "Py_RETURN_NONE;"), ("Base_size_set", "Py_RETURN_NONE;"),
                ("Base_Ready", None), ("Base_Keep", None), ("new_Base", None), ("delete_Base", None)]
        for entry, neutral in rows:
            with self.subTest(entry=entry):
                form = form_body(text, entry)
                check = 'if (!vxwrap::StillThere(argv[0], arg1, g_types[kT_p_Base], "%s")) ' % entry
                if neutral is None:
                    self.assertNotIn("StillThere", form)
                    continue
                self.assertIn(check + neutral, form)
                # After the last conversion, before the call.
                self.assertLess(form.rindex("vxwrap::ArgError"), form.index(check))
                self.assertLess(form.index(check), form.index("arg1)->"))

    def test_gate_is_held_for_the_whole_entry_except_by_ungated_methods(self):
        text = self.generated("gated", "module _gated\nclass Base\nclass Leaf : Base\n"
                              "gate Base Inside\nclass Base {\n  new()\n  delete\n  bool Ready()\n"
                              "  void Close() ungated\n}\nclass Leaf : Base {\n  new()\n  delete\n"
                              "  PyObject * Items(int)\n}\n")

        rows = [("Base_Ready", "Inside gate(static_cast<Base *>(arg1));", "if (!gate) Py_RETURN_FALSE;"),
                ("Leaf_Items", "Inside gate(static_cast<Leaf *>(arg1));", "if (!gate) Py_RETURN_NONE;")]
        for entry, hold, refused in rows:
            with self.subTest(entry=entry):
                form = form_body(text, entry)
                self.assertIn(hold + "\n  " + refused, form)
                # Taken once the object converted, before the other
                # arguments; the result is made while it is still held.
                self.assertLess(form.index("ConvertPtr(argv[0]"), form.index(hold))
                if "AsVal_int" in form:
                    self.assertLess(form.index(hold), form.index("AsVal_int"))
                self.assertLess(form.index(hold), form.index("->" + entry.split("_")[1] + "("))
                self.assertLess(form.index(hold), form.index("return vxwrap::From_"))
        for entry in ("Base_Close", "new_Leaf", "delete_Leaf"):
            with self.subTest(entry=entry):
                self.assertNotIn("Inside gate(", form_body(text, entry))


if __name__ == "__main__":
    unittest.main()
