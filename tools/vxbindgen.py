#!/usr/bin/python3
"""Generates the C++ wrapper file of a Python extension module from a compact
declaration file: entries, method table, prototype lists, type records,
constants and the module entry.

Declaration file, one item a line ('#' starts a comment):

    module _name                     Python module name
    include "header.h"               native header the wrappers include
    init_hook FillExtra              bool FillExtra(PyObject* module), run last
    overload_count_limit             more arguments than an overloaded entry's
                                     longest form raise "expected at most"
    typedef DWORD unsigned long      a native typedef the converters resolve
    enum Color                       an enumeration (converted as int)
    value uint32_t                   passes by value as a pointer object
    class Widget                     a pointer type without entries
    class Gadget : Widget            Gadget * is accepted where Widget * is
    alias WidgetAlias Widget         another name of the same type
    display Widget "Widget *|LPWIDGET"   display alternatives of "Widget *"
    const NAME 42 | const NAME "text" | const NAME 1.5
    record unsigned long             a pointer type no entry uses ("_p_unsigned_long")
    raw PyName CFunction varargs|o|noargs   a hand-written entry
    function <result> Name(<params>) [nogil] [newobject]
    class Widget : Base {            a class with entries:
      new(<params>) [native:Type] [defaults] [overloaded]   constructor (of
                                       Type, a subclass); "defaults" passes the
                                       declared defaults a shorter form
                                       leaves out (also on methods);
                                       "overloaded" makes an entry of one form
                                       dispatch as an overloaded one (argument
                                       tuple, prototype list; also on methods
                                       and functions); "call:Func" builds with
                                       Func(...)
      delete [release|forget|keep|call:Func]   destructor (delete,
                                       ->Release(), only the ownership given
                                       up, nothing at all, or Func(object))
      <result> Name(<params>) [nogil] [newobject] [disown] [take] [tryfirst]
                                       method; with disown its pointer
                                       arguments give up their ownership to the
                                       object; with take they give it up to the
                                       call once every argument converted; with
                                       tryfirst its forms are tried before the
                                       other forms of their count (the
                                       prototype list keeps declaration order);
                                       "native:Other" calls method Other,
                                       "call:Func" calls Func(object, ...);
                                       "const" types the object "Widget const *"
      static <result> Name(<params>)   static member
      field <type> name [readonly|disown]  member setter and getter; "char [N]" and
                                       "T [N]" arrays, "char const *" copies (a
                                       setter frees the copy it replaces, the
                                       destructor the last one); with disown a
                                       pointer setter takes the ownership away
                                       from the pointer object it stores
      methods_of Widget                the methods of Widget's block (declared
                                       above), in its order, for this class
    }
    guard Widget Func                the methods of Widget and of its subclasses
                                       first take a hold Func(object,
                                       "Entry_name") that lives until the entry
                                       returns (its result built); a hold that
                                       reads as false skips the call, the entry
                                       giving its result's neutral value
    gate Widget Type                 the methods of Widget and of its subclasses
                                       hold a Type made from the object for the
                                       whole entry, the result's conversion
                                       included; a false one skips the call as a
                                       guard does. A method flagged "ungated"
                                       goes without
Guards and gates are taken once the object converted, before the other
arguments: their conversion may run Python code. A method or setter whose
arguments may run Python code checks the object's pointer object again once
they converted; one that a conversion deleted skips the call with a line,
the entry giving its result's neutral value.

A parameter is a native type as declared ("char const *", "DWORD",
"Widget &"); "!" after it refuses None; "?" after it makes None skip the
call, the entry giving its result's neutral value (None, False, 0); "^"
after it refuses None with the invalid-null-reference ValueError;
"= value" makes it a trailing default; "volatile" reads like "const";
"char const *+int" is a string and its length filled from one value;
"float (&)[4]" is an array taken by reference, as a "float (*)[4]" pointer.
Words after a parameter: "bytes" makes a string-length pair refuse str (binary
data only); "nonnegative" makes a signed integer refuse a negative value with
the argument's ValueError.
"""

import argparse
import re
import sys

# Display strings of the plain pointer types every module shares, so a
# printed pointer never depends on which module declared it first.
SHARED_DISPLAY = {
    "_p_byte": "byte *",
    "_p_char": "char *|TCHAR *",
    "_p_double": "double *|DOUBLE *",
    "_p_float": "float *|FLOAT *",
    "_p_int": "int *|INT_PTR *",
    "_p_intptr_t": "intptr_t *",
    "_p_long": "long *|LRESULT *",
    "_p_long_long": "long long *|int64 *",
    "_p_unsigned_char": "unsigned char *|uint8 *",
    "_p_unsigned_int": "unsigned int *|WPARAM *",
    "_p_unsigned_long": "unsigned long *|ULONG_PTR *",
    "_p_unsigned_long_long": "unsigned long long *|uint64 *",
    "_p_unsigned_short": "unsigned short *|WORD *",
    "_p_void": "void *|HWND",
    "_p_wchar_t": "wchar_t *|WCHAR *",
}

# Scalar kinds: converter, C variable type, result maker.
SCALARS = {
    "int": ("AsVal_int", "int", "From_long"),
    "long": ("AsVal_long", "long", "From_long"),
    "long long": ("AsVal_long_long", "long long", "From_long"),
    "unsigned int": ("AsVal_unsigned_int", "unsigned int", "From_unsigned"),
    "unsigned long": ("AsVal_unsigned_long", "unsigned long", "From_unsigned"),
    "unsigned long long": ("AsVal_unsigned_long_long", "unsigned long long", "From_unsigned"),
    "unsigned short": ("AsVal_unsigned_short", "unsigned short", "From_unsigned"),
    "size_t": ("AsVal_unsigned_long_long", "unsigned long long", "From_unsigned"),
    "bool": ("AsVal_bool", "bool", "From_bool"),
    "float": ("AsVal_float", "float", "From_double"),
    "double": ("AsVal_double", "double", "From_double"),
    "char": ("AsVal_char", "char", "From_char"),
    "wchar_t": ("AsVal_wchar_t", "wchar_t", "From_wchar_t"),
}

WIDE_CHARS = {"wchar_t", "WCHAR"}


class DeclError(Exception):
    pass


def norm(text):
    """Canonical spelling of a type: single blanks, "*" and "&" apart."""
    text = re.sub(r"([*&])", r" \1 ", text)
    return " ".join(text.split())


def mangle(base):
    return base.replace("::", "__").replace(" ", "_")


class TypeInfo:
    """What the generator knows about one declared parameter or result type."""

    def __init__(self, decl, kind, record=None, scalar=None, cname=None):
        self.decl = decl          # as declared, for error texts and prototypes
        self.kind = kind          # scalar enum cstr wstr pair pyobject voidptr ptr ref value void
        self.record = record      # mangled name of the pointer record
        self.scalar = scalar      # key of SCALARS
        self.cname = cname        # C++ spelling for casts
        self.proto = decl         # as the prototype line shows it


class Module:
    def __init__(self):
        self.name = None
        self.includes = []
        self.init_hooks = []
        self.overload_count_limit = False
        self.typedefs = {}
        self.enums = set()
        self.values = set()
        self.classes = {}         # name -> list of direct bases
        self.text_fields = {}     # class -> its "char const *" members, which setters copy
        self.aliases = {}         # alias -> target class
        self.displays = {}        # mangled -> display string declared for it
        self.records = {}         # mangled -> display string
        self.casts = {}           # mangled target -> list of (mangled from, cname from, cname to, alias)
        self.constants = []
        self.entries = []         # Entry, in table order
        self.guards = {}          # class -> function its methods ask first
        self.gates = {}           # class -> type its methods hold during the entry

    def guard_of(self, cls, table=None):
        """The guard of a class's methods: its own or its nearest base's."""
        table = self.guards if table is None else table
        for name in [cls] + self.ancestors(cls):
            if name in table:
                return table[name]
        return None

    # -- types -------------------------------------------------------------

    @staticmethod
    def mangled_of(base):
        """Mangled name and default display string of "base *"."""
        words = norm(base).split()
        words = [w for w in words if w not in ("const", "volatile")]
        stars = 0
        while words and words[-1] == "*":
            stars += 1
            words.pop()
        core = " ".join(words)
        mangled = "_p_" + "p_" * stars + mangle(core)
        return mangled, SHARED_DISPLAY.get(mangled, core + " *" + "*" * stars)

    def record_for(self, base):
        """Mangled name of "base *", registering the record on first use."""
        mangled, display = self.mangled_of(base)
        return self.record_named(mangled, display)

    def record_named(self, mangled, display):
        if mangled not in self.records:
            self.records[mangled] = self.displays.get(mangled, display)
        return mangled

    def resolve(self, text):
        """Follows typedefs; returns the canonical spelling."""
        seen = set()
        t = norm(text)
        while True:
            words = t.split()
            consts = [w for w in words if w == "const"]
            rest = [w for w in words if w != "const"]
            head = []
            while rest and rest[0] not in ("*", "&"):
                head.append(rest.pop(0))
            name = " ".join(head)
            if name in self.typedefs and name not in seen:
                seen.add(name)
                t = norm(" ".join([self.typedefs[name]] + consts + rest))
                continue
            return t

    def type_info(self, decl):
        decl = decl.strip()
        if "+" in decl:
            ptr, length = [p.strip() for p in decl.split("+", 1)]
            info = self.type_info(ptr)
            if info.kind != "cstr" and not (info.kind == "ptr" and info.record == "_p_unsigned_char"):
                raise DeclError("a string-length pair needs a narrow string: " + decl)
            linfo = self.type_info(length)
            if linfo.kind != "scalar":
                raise DeclError("a string-length pair needs an integer length: " + decl)
            pair = TypeInfo(ptr, "pair", cname=norm(ptr))
            pair.proto = ptr + "," + length
            pair.length = linfo
            return pair
        aref = re.match(r"^(.+?)\s*\(\s*&\s*\)\s*\[\s*(\d+)\s*\]$", decl)
        if aref:
            elem = self.type_info(aref.group(1))
            if elem.kind not in ("scalar", "enum"):
                raise DeclError("unsupported array reference: " + decl)
            core = " ".join(w for w in self.resolve(aref.group(1)).split() if w != "const")
            count = int(aref.group(2))
            record = self.record_named("_p_a_%d__%s" % (count, mangle(core)), "%s (*)[%d]" % (core, count))
            info = TypeInfo(decl, "ref", record=record, cname="%s (*)[%d]" % (core, count))
            info.array_ref = True
            return info
        arr = re.match(r"^(.+?)\s*\[\s*(\d+)\s*\]$", decl)
        if arr:
            elem = self.type_info(arr.group(1))
            count = int(arr.group(2))
            if elem.kind == "scalar" and elem.scalar == "char":
                info = TypeInfo(decl, "chararray", cname="char")
            elif elem.kind in ("scalar", "enum", "value"):
                info = TypeInfo(decl, "array", record=self.record_for(norm(arr.group(1))),
                                cname=elem.cname or SCALARS[elem.scalar][1])
            else:
                raise DeclError("unsupported array: " + decl)
            info.count = count
            return info
        canon = self.resolve(decl)
        words = canon.split()
        bare = [w for w in words if w not in ("const", "volatile")]
        if bare == ["void"]:
            return TypeInfo(decl, "void")
        if bare and bare[-1] == "&":
            base = " ".join(words[:-1])
            self.check_known(" ".join(bare[:-1]))
            return TypeInfo(decl, "ref", record=self.record_for(base), cname=base)
        if bare and bare[-1] == "*":
            core = " ".join(bare[:-1])
            if core == "char":
                return TypeInfo(decl, "cstr", cname=canon)
            if core in WIDE_CHARS:
                return TypeInfo(decl, "wstr", cname=canon)
            if core == "PyObject":
                return TypeInfo(decl, "pyobject")
            if core == "void":
                self.record_for("void")
                return TypeInfo(decl, "voidptr", record="_p_void", cname=canon)
            self.check_known(core.rstrip(" *"))
            return TypeInfo(decl, "ptr", record=self.record_for(" ".join(bare[:-1])), cname=canon)
        name = " ".join(bare)
        if name in SCALARS:
            return TypeInfo(decl, "scalar", scalar=name)
        if name in self.enums:
            return TypeInfo(decl, "enum", scalar="int", cname=name)
        if name in self.values or name in self.classes:
            return TypeInfo(decl, "value", record=self.record_for(name), cname=name)
        raise DeclError("unknown type: " + decl)

    def check_known(self, core):
        core = " ".join(w for w in core.split() if w not in ("const", "volatile", "*"))
        if core in SCALARS or core in self.enums or core in self.values:
            return
        if core in self.classes or core in self.aliases or core in ("void", "char", "byte", "intptr_t"):
            return
        if core in WIDE_CHARS or core == "unsigned char":
            return
        raise DeclError("unknown pointer target: " + core)

    def ancestors(self, name, seen=None):
        seen = seen or []
        for base in self.classes.get(name, []):
            if base not in seen:
                seen.append(base)
                self.ancestors(base, seen)
        return seen


class Param:
    def __init__(self, info, not_none, default, none_skips=False):
        self.info = info
        self.not_none = not_none
        self.default = default
        self.none_skips = none_skips


class Form:
    def __init__(self, native, params, result, call, flags, self_info=None):
        self.native = native      # name shown in the prototype line
        self.params = params      # Param list, self excluded
        self.result = result      # TypeInfo
        self.call = call          # "function" "method" "static" "new" "delete" "get" "set"
        self.flags = flags
        self.self_info = self_info
        self.target = None        # native name to call
        self.helper = None        # free function called with the object first
        self.cls = None           # class whose block declared a method
        self.omitted = []         # trailing parameters this form leaves out

    def py_count(self):
        return len(self.params) + (1 if self.self_info else 0)

    def prototype(self):
        return "%s(%s)" % (self.native, ",".join(p.info.proto for p in self.params))


class Entry:
    def __init__(self, name, forms=None, special=None):
        self.name = name
        self.forms = forms or []
        self.special = special    # "register" "init" "raw"
        self.raw = None


def split_params(text):
    text = text.strip()
    if not text:
        return []
    return [p.strip() for p in text.split(",")]


CLASS_RE = re.compile(r"^class\s+([\w:]+)\s*(?::\s*([\w:,\s]+?))?\s*(\{?)$")
DECL_RE = re.compile(r"^(?P<result>.+?)\s*\b(?P<name>[A-Za-z_]\w*)\s*\((?P<params>.*)\)\s*(?P<flags>[\w\s:]*)$")


def parse_params(module, text):
    params = []
    for raw in split_params(text):
        default = None
        if "=" in raw:
            raw, default = [x.strip() for x in raw.split("=", 1)]
        words = raw.split()
        marks = []
        while words and words[-1] in ("bytes", "nonnegative"):
            marks.append(words.pop())
        raw = " ".join(words)
        not_none = raw.endswith("!")
        none_skips = raw.endswith("?")
        null_ref = raw.endswith("^")
        raw = raw.rstrip("!?^").strip()
        param = Param(module.type_info(raw), not_none, default, none_skips)
        param.null_ref = null_ref
        if "bytes" in marks:
            if param.info.kind != "pair":
                raise DeclError("only a string-length pair takes bytes: " + raw)
            param.info.bytes_only = True
        if "nonnegative" in marks:
            if param.info.kind != "scalar" or param.info.scalar not in ("int", "long", "long long"):
                raise DeclError("only a signed integer is nonnegative: " + raw)
            param.info.non_negative = True
        params.append(param)
    for i, p in enumerate(params):
        if p.default is None and any(q.default is not None for q in params[:i]):
            raise DeclError("defaults must trail: " + text)
    return params


def expand_defaults(form_maker, params):
    """The full form first, then one per trailing default left out."""
    forms = [form_maker(params)]
    n = len(params)
    while n > 0 and params[n - 1].default is not None:
        n -= 1
        forms.append(form_maker(params[:n]))
    return forms


def parse(path):
    module = Module()
    entries = {}
    current = None  # class whose block is open
    methods = {}    # class -> its method declarations, for "methods_of"

    def entry(name):
        if name not in entries:
            entries[name] = Entry(name)
            module.entries.append(entries[name])
        return entries[name]

    with open(path, encoding="utf-8") as f:
        lines = f.readlines()
    # Types first, so entries may use types declared further down.
    for lineno, line in enumerate(lines, 1):
        text = line.split("#", 1)[0].strip()
        m = CLASS_RE.match(text)
        if m:
            bases = [b.strip() for b in (m.group(2) or "").split(",") if b.strip()]
            module.classes.setdefault(m.group(1), [])
            module.classes[m.group(1)] += [b for b in bases if b not in module.classes[m.group(1)]]
        elif text.startswith("enum "):
            module.enums.add(text.split()[1])
        elif text.startswith("value "):
            module.values.add(text[len("value "):].strip())
        elif text.startswith("typedef "):
            words = text.split()
            module.typedefs[words[1]] = " ".join(words[2:])
        elif text.startswith("alias "):
            words = text.split()
            module.aliases[words[1]] = words[2]
        elif text.startswith("display "):
            m = re.match(r'^display\s+(.+?)\s+"([^"]+)"$', text)
            if not m:
                raise SystemExit("%s:%d: cannot read display: %s" % (path, lineno, line.strip()))
            mangled, _ = module.mangled_of(m.group(1))
            if mangled in SHARED_DISPLAY:
                raise SystemExit("%s:%d: %s has a shared display" % (path, lineno, m.group(1)))
            module.displays[mangled] = m.group(2)

    for lineno, line in enumerate(lines, 1):
        stripped = line.strip()
        text = stripped.split("#", 1)[0].strip()
        if not text:
            continue
        try:
            if current is not None:
                if text == "}":
                    # Each class block ends with its registration and, when it
                    # has a constructor, its instance initialisation.
                    reg = entry(py_class(current) + "_swigregister")
                    reg.special = "register"
                    reg.record = module.record_for(current)
                    if "new_" + py_class(current) in entries:
                        entry(py_class(current) + "_swiginit").special = "init"
                    current = None
                    continue
                if text.startswith("methods_of "):
                    base = text.split()[1]
                    if base not in methods:
                        raise DeclError("no methods declared for " + base)
                    replay = list(methods[base])
                else:
                    replay = [text]
                for member in replay:
                    parse_member(module, current, member, entry)
                    head_word = member.split()[0]
                    if not (head_word in ("delete", "field", "static") or head_word.startswith("new")):
                        methods.setdefault(current, []).append(member)
                continue
            words = text.split()
            head = words[0]
            if head == "module":
                module.name = words[1]
            elif head == "include":
                module.includes.append(text[len("include"):].strip())
            elif head == "init_hook":
                module.init_hooks.append(words[1])
            elif head == "guard":
                module.guards[words[1]] = words[2]
            elif head == "gate":
                module.gates[words[1]] = words[2]
            elif head == "overload_count_limit":
                module.overload_count_limit = True
            elif head in ("typedef", "enum", "value", "display"):
                continue
            elif head == "alias":
                alias, target = words[1], words[2]
                a = module.record_for(alias)
                t = module.record_for(target)
                module.casts.setdefault(t, []).append((a, alias, target, True))
                module.casts.setdefault(a, []).append((t, target, alias, True))
            elif head == "class":
                m = CLASS_RE.match(text)
                name = m.group(1)
                module.record_for(name)
                if m.group(3) == "{":
                    current = name
            elif head == "record":
                module.record_for(text[len("record"):].strip())
            elif head == "const":
                m = re.match(r"^const\s+(\w+)\s+(.+)$", text)
                module.constants.append((m.group(1), m.group(2).strip()))
            elif head == "raw":
                e = entry(words[1])
                e.special = "raw"
                e.raw = (words[2], words[3])
            elif head == "function":
                parse_callable(module, text[len("function"):].strip(), None, "function", entry)
            else:
                raise DeclError("unknown declaration")
        except (DeclError, AttributeError, IndexError) as err:
            raise SystemExit("%s:%d: %s: %s" % (path, lineno, err, stripped))
    if current is not None:
        raise SystemExit("%s: class %s is not closed" % (path, current))
    if not module.name:
        raise SystemExit("%s: no module name" % path)

    # Every class accepts its subclasses at their base address.
    for name in module.classes:
        for base in module.ancestors(name):
            if base not in module.classes:
                raise SystemExit("%s: unknown base class %s" % (path, base))
            module.casts.setdefault(module.record_for(base), []).append(
                (module.record_for(name), name, base, False))
    # The string conversions look these records up by name.
    module.record_for("char")
    module.record_for("wchar_t")
    return module


def py_class(cls):
    """Python entries name a class without its namespace."""
    return cls.split("::")[-1]


def add_forms(entry, forms):
    """Appends the forms; one declared twice (a merge that kept both copies)
    is an error rather than a silent second overload."""
    for form in forms:
        if any(f.prototype() == form.prototype() for f in entry.forms):
            raise DeclError("%s declared twice: %s" % (entry.name, form.prototype()))
        entry.forms.append(form)


def parse_callable(module, text, cls, call, entry_of, native_prefix=""):
    m = DECL_RE.match(text)
    if not m:
        raise DeclError("cannot read declaration")
    flags = m.group("flags").split()
    result = module.type_info(m.group("result"))
    name = m.group("name")
    params = parse_params(module, m.group("params"))
    self_info = None
    if cls and call == "method":
        self_info = module.type_info(cls + (" const *" if "const" in flags else " *"))
    py_name = (py_class(cls) + "_" + name) if cls else name

    def make(ps):
        form = Form(name, ps, result, call, flags, self_info)
        form.cls = cls
        form.target = native_prefix + name
        form.omitted = params[len(ps):]
        for flag in flags:
            if flag.startswith("native:"):
                form.target = native_prefix + flag[len("native:"):]
            elif flag.startswith("call:"):
                form.helper = flag[len("call:"):]
        return form

    add_forms(entry_of(py_name), expand_defaults(make, params))


def parse_member(module, cls, text, entry_of):
    words = text.split()
    if words[0] == "delete":
        form = Form(cls, [], module.type_info("void"), "delete", words[1:], module.type_info(cls + " *"))
        add_forms(entry_of("delete_" + py_class(cls)), [form])
    elif words[0].startswith("new(") or words[0] == "new":
        m = re.match(r"^new\s*\((.*)\)\s*([\w\s:]*)$", text)
        params = parse_params(module, m.group(1))
        result = module.type_info(cls + " *")
        flags = m.group(2).split()
        # "native:Type" builds a subclass of the declared class.
        built = cls
        helper = None
        for flag in flags:
            if flag.startswith("native:"):
                built = flag[len("native:"):]
            elif flag.startswith("call:"):
                helper = flag[len("call:"):]

        def make(ps):
            form = Form(py_class(cls), ps, result, "new", flags)
            form.target = built
            form.helper = helper
            form.omitted = params[len(ps):]
            return form

        add_forms(entry_of("new_" + py_class(cls)), expand_defaults(make, params))
    elif words[0] == "field":
        m = re.match(r"^field\s+(.+?)\s+(\w+)(\s+readonly|\s+disown)?$", text)
        info = module.type_info(m.group(1))
        fname = m.group(2)
        self_info = module.type_info(cls + " *")
        # The setter's entry comes before the getter's.
        readonly = (m.group(3) or "").strip() == "readonly"
        if not readonly:
            if info.kind in ("wstr", "pair", "pyobject"):
                raise DeclError("a wide text or object field must be readonly")
            if info.kind == "cstr":
                module.text_fields.setdefault(cls, []).append(fname)
            flags = ["disown"] if m.group(3) else []
            setter = Form(fname, [Param(info, False, None)], module.type_info("void"), "set", flags, self_info)
            setter.target = fname
            add_forms(entry_of("%s_%s_set" % (py_class(cls), fname)), [setter])
        getter = Form(fname, [], info, "get", [], self_info)
        getter.target = fname
        add_forms(entry_of("%s_%s_get" % (py_class(cls), fname)), [getter])
    elif words[0] == "static":
        parse_callable(module, text[len("static"):].strip(), cls, "static", entry_of, cls + "::")
    else:
        parse_callable(module, text, cls, "method", entry_of)


# -- emission ---------------------------------------------------------------


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


class Emitter:
    def __init__(self, module):
        self.m = module
        self.out = []
        self.order = sorted(module.records)
        self.index = {name: i for i, name in enumerate(self.order)}

    def w(self, line=""):
        self.out.append(line)

    def type_ref(self, record):
        return "g_types[%s]" % self.type_const(record)

    @staticmethod
    def type_const(record):
        return "kT" + record

    # One argument: declaration lines, conversion lines, call expression.
    # |none| says what None does: "pass" (the converter decides), "refuse"
    # (TypeError of the argument) or "skip" (the entry returns None at once).
    def convert(self, entry, info, src, argnum, var, none="pass", disown=False, field=None,
                destroy=False):
        decl, conv = [], []
        fail = "return vxwrap::ArgError(res, %s, %d, %s);" % (c_string(entry), argnum, c_string(info.decl))
        if none == "skip":
            conv.append("if (%s == Py_None) Py_RETURN_NONE;" % src)
        elif none.startswith("neutral:"):
            conv.append("if (%s == Py_None) %s" % (src, none[len("neutral:"):]))
        # Refusing None: pointers tell the converter; every other kind sets
        # the error code of its last conversion step itself.
        guard = "%s == Py_None ? vxwrap::kErrorType : " % src if none == "refuse" else ""
        if none == "nullref":
            guard = "%s == Py_None ? vxwrap::kErrorNullReference : " % src
        k = info.kind
        if k in ("scalar", "enum"):
            fn, ctype, _ = SCALARS[info.scalar]
            decl.append("%s %s{};" % (ctype, var))
            conv.append("res = %svxwrap::%s(%s, &%s);" % (guard, fn, src, var))
            if getattr(info, "non_negative", False):
                conv.append("if (res == vxwrap::kOk && %s < 0) res = vxwrap::kErrorValue;" % var)
            expr = "static_cast<%s>(%s)" % (info.cname, var) if k == "enum" else var
        elif k == "cstr":
            decl.append("const char* %s = nullptr;" % var)
            conv.append("res = %svxwrap::AsCharPtr(%s, &%s, nullptr);" % (guard, src, var))
            expr = "const_cast<%s>(%s)" % (info.cname, var) if "const" not in info.cname else var
        elif k == "wstr":
            decl.append("vxwrap::WideArg %s;" % var)
            conv.append("res = %svxwrap::AsWideCharPtr(%s, &%s);" % (guard, src, var))
            expr = "%s.get()" % var
        elif k == "pair":
            decl.append("vxwrap::BytesArg %s;" % var)
            ltype = SCALARS[info.length.scalar][1]
            if getattr(info, "bytes_only", False):
                # Binary data: a str is refused, and the length must fit.
                conv.append("res = %sPyUnicode_Check(%s) ? vxwrap::kErrorType : vxwrap::AsBytes(%s, &%s);"
                            % (guard, src, src, var))
                if ltype == "int":
                    conv.append("if (res == vxwrap::kOk && %s.size() > INT_MAX) res = vxwrap::kErrorOverflow;" % var)
            else:
                conv.append("res = %svxwrap::AsBytes(%s, &%s);" % (guard, src, var))
            if info.cname == "char const *":
                data = "%s.data()" % var
            elif info.cname == "char *":
                data = "const_cast<char*>(%s.data())" % var
            else:
                data = "reinterpret_cast<%s>(const_cast<char*>(%s.data()))" % (info.cname, var)
            expr = "%s, static_cast<%s>(%s.size())" % (data, ltype, var)
        elif k == "chararray":
            decl.append("char %s[%d] = {};" % (var, info.count))
            conv.append("res = %svxwrap::AsCharArray(%s, %s, sizeof(%s));" % (guard, src, var, var))
            expr = var
        elif k == "array":
            decl.append("void* %s = nullptr;" % var)
            conv.append("res = vxwrap::ConvertPtr(%s, &%s, %s, 0);" % (src, var, self.type_ref(info.record)))
            conv.append("if (res != vxwrap::kOk) %s" % fail)
            conv.append("if (!%s) return vxwrap::VariableNullError(%s, %s);" % (
                var, c_string(field or entry), c_string(info.decl)))
            return decl, conv, "static_cast<%s*>(%s)" % (info.cname, var)
        elif k == "pyobject":
            return decl, conv, src
        elif k in ("voidptr", "ptr", "ref", "value"):
            decl.append("void* %s = nullptr;" % var)
            typ = "nullptr" if k == "voidptr" else self.type_ref(info.record)
            flag = "0"
            if destroy:
                flag = "vxwrap::kConvertDestroy"
            elif disown:
                flag = "vxwrap::kConvertDisown"
            elif none == "refuse" and k in ("voidptr", "ptr"):
                flag = "vxwrap::kConvertNotNone"
            conv.append("res = vxwrap::ConvertPtr(%s, &%s, %s, %s);" % (src, var, typ, flag))
            if none == "nullref" and k in ("voidptr", "ptr"):
                conv.append("if (res == vxwrap::kOk && !%s) res = vxwrap::kErrorNullReference;" % var)
            if k in ("ref", "value"):
                conv.append("if (res == vxwrap::kOk && !%s) res = %svxwrap::kErrorNullReference;" % (var, guard))
            if k == "voidptr":
                expr = var if info.cname == "void *" else "static_cast<%s>(%s)" % (info.decl, var)
            elif k == "ptr":
                expr = "static_cast<%s>(%s)" % (info.cname, var)
            elif getattr(info, "array_ref", False):
                expr = "*static_cast<%s>(%s)" % (info.cname, var)
            else:
                base = " ".join(w for w in info.cname.split() if w != "&")
                expr = "*static_cast<%s *>(%s)" % (base, var)
        else:
            raise DeclError("cannot pass " + info.decl)
        conv.append("if (res != vxwrap::kOk) " + fail)
        return decl, conv, expr

    def result_lines(self, form, call):
        """Lines that call the operation and turn its result into Python."""
        info = form.result
        k = info.kind
        nogil = "nogil" in form.flags
        if k == "void":
            if nogil:
                return ["{", "  PyAutoUnlock unlock;", "  %s;" % call, "}", "Py_RETURN_NONE;"]
            return ["%s;" % call, "Py_RETURN_NONE;"]
        if k == "value":
            call = "new %s(%s)" % (info.cname, call)
        if nogil:
            body = ["decltype(%s) result{};" % call, "{", "  PyAutoUnlock unlock;", "  result = %s;" % call, "}"]
        else:
            body = ["auto result = %s;" % call]
        owned = "newobject" in form.flags
        if k == "scalar":
            ret = "return vxwrap::%s(result);" % SCALARS[info.scalar][2]
        elif k == "enum":
            ret = "return vxwrap::From_long(static_cast<long long>(result));"
        elif k == "cstr":
            ret = "return vxwrap::From_charptr(result);"
        elif k == "wstr":
            ret = "return vxwrap::From_wcharptr(result);"
        elif k == "pyobject":
            ret = "return vxwrap::From_object(result);"
        elif k in ("ptr", "voidptr"):
            flags = "vxwrap::kPointerOwn" if owned else "0"
            if form.call == "new":
                flags = "vxwrap::kPointerOwn | vxwrap::kPointerBare"
            ret = "return vxwrap::NewPointerObj(result, %s, %s);" % (self.type_ref(info.record), flags)
        elif k == "value":
            ret = ("return vxwrap::NewValueHandle(result, %s, [](void* p) { delete static_cast<%s*>(p); });"
                   % (self.type_ref(info.record), info.cname))
        else:
            raise DeclError("cannot return " + info.decl)
        return body + [ret]

    def form_body(self, entry, form):
        """Lines converting argv[], calling the operation, returning."""
        decls, convs, exprs = [], [], []
        argnum = 1
        pos = 0
        self_expr = None
        if form.self_info:
            # Setters and destructors take a None object as "nothing to do";
            # everything else refuses it.
            none = "skip" if form.call in ("set", "delete") else "refuse"
            d, c, self_expr = self.convert(entry.name, form.self_info, "argv[0]", 1, "arg1", none,
                                           destroy=form.call == "delete" and "keep" not in form.flags)
            decls += d
            convs += c
            argnum = 2
            pos = 1
        # The object is held before the other arguments convert: a
        # conversion runs Python code, which may delete it.
        guard = self.m.guard_of(form.cls) if form.call == "method" and form.cls else None
        if guard:
            convs.append('auto guard_hold = %s(%s, "%s");' % (guard, self_expr, entry.name))
            convs.append('if (!guard_hold) %s' % self.neutral(form.result))
        gate = self.m.guard_of(form.cls, self.m.gates) if form.call == "method" and form.cls else None
        if gate and "ungated" not in form.flags:
            convs.append("%s gate(%s);" % (gate, self_expr))
            convs.append("if (!gate) %s" % self.neutral(form.result))
        takes = []
        for p in form.params:
            var = "arg%d" % argnum
            # Storing into a "void *" member hands the object over to it.
            hand_over = (form.call == "set" and p.info.kind == "voidptr") or (
                "disown" in form.flags and p.info.kind in ("ptr", "voidptr"))
            none = "refuse" if p.not_none else "pass"
            if p.none_skips:
                none = "neutral:" + self.neutral(form.result)
            elif getattr(p, "null_ref", False):
                none = "nullref"
            d, c, e = self.convert(entry.name, p.info, "argv[%d]" % pos, argnum, var, none, disown=hand_over,
                                   field=form.target if form.call == "set" else None)
            decls += d
            convs += c
            exprs.append(e)
            if "take" in form.flags and p.info.kind == "ptr":
                takes.append("(void)vxwrap::ConvertPtr(argv[%d], &%s, %s, vxwrap::kConvertDisown);" % (
                    pos, var, self.type_ref(p.info.record)))
            argnum += 2 if p.info.kind == "pair" else 1
            pos += 1
        if "defaults" in form.flags:
            # The native declaration has no defaults: pass the declared ones.
            exprs += [p.default for p in form.omitted]
        if form.self_info and form.call in ("method", "set") and any(p.info.kind != "pyobject" for p in form.params):
            # A conversion that deleted the object leaves its pointer object
            # empty: the call is not made.
            convs.append('if (!vxwrap::StillThere(argv[0], arg1, %s, "%s")) %s' % (
                self.type_ref(form.self_info.record), entry.name, self.neutral(form.result)))
        # The call takes the buffers over only once every argument converted.
        convs += takes
        args = ", ".join(exprs)
        if form.call in ("function", "static"):
            call = "%s(%s)" % (form.target, args)
        elif form.call == "method" and form.helper:
            call = "%s(%s)" % (form.helper, ", ".join([self_expr] + exprs))
        elif form.call == "method":
            call = "%s->%s(%s)" % (self_expr, form.target, args)
        elif form.call == "new" and form.helper:
            call = "%s(%s)" % (form.helper, args)
        elif form.call == "new":
            call = "new %s(%s)" % (form.target, args)
        elif form.call == "delete":
            helpers = [f[len("call:"):] for f in form.flags if f.startswith("call:")]
            if helpers:
                call = "%s(%s)" % (helpers[0], self_expr)
            elif "release" in form.flags:
                call = "%s->Release()" % self_expr
            elif "forget" in form.flags or "keep" in form.flags:
                call = "(void)%s" % self_expr
            else:
                # The texts the setters copied go with the record.
                cls = form.native
                convs += ["vxwrap::ReleaseText(%s->%s);" % (self_expr, f)
                          for f in self.m.text_fields.get(cls, [])]
                call = "delete %s" % self_expr
        elif form.call == "get":
            call = "%s->%s" % (self_expr, form.target)
            info = form.result
            if info.kind == "value" and info.cname not in self.m.values:
                # A member object comes back as a pointer into the record.
                return decls, convs, ["return vxwrap::NewPointerObj(&%s, %s, 0);" % (
                    call, self.type_ref(info.record))]
            if info.kind == "chararray":
                return decls, convs, ["return vxwrap::From_chararray(%s, sizeof(%s));" % (call, call)]
            if info.kind == "array":
                # A view of the record's own array, never a copy.
                return decls, convs, ["return vxwrap::NewPointerObj(&%s[0], %s, 0);" % (
                    call, self.type_ref(info.record))]
        elif form.call == "set":
            call = "%s->%s = %s" % (self_expr, form.target, exprs[0])
            kind = form.params[0].info.kind
            if kind == "chararray":
                call = "memcpy(%s->%s, %s, sizeof(%s->%s))" % (self_expr, form.target, exprs[0], self_expr,
                                                                form.target)
            elif kind == "array":
                call = "std::copy(%s, %s + %d, %s->%s)" % (exprs[0], exprs[0], form.params[0].info.count,
                                                           self_expr, form.target)
            elif kind == "cstr":
                # The record keeps its own copy of the text; the copy an
                # earlier setter made goes.
                call = "%s->%s = vxwrap::ReplaceText(%s->%s, %s)" % (self_expr, form.target, self_expr,
                                                                   form.target, exprs[0])
        return decls, convs, self.result_lines(form, call)

    @staticmethod
    def neutral(info):
        """The statement returning a result kind's neutral value."""
        if info.kind == "scalar" and info.scalar == "bool":
            return "Py_RETURN_FALSE;"
        if info.kind == "scalar" and info.scalar in ("float", "double"):
            return "return PyFloat_FromDouble(0.0);"
        if info.kind in ("scalar", "enum"):
            return "return PyLong_FromLong(0);"
        return "Py_RETURN_NONE;"

    def emit_form_function(self, entry, form, fname):
        decls, convs, body = self.form_body(entry, form)
        n = form.py_count()
        self.w("PyObject* %s(PyObject** argv) {" % fname)
        if n == 0:
            self.w("  (void)argv;")
        if any("res = " in c for c in convs):
            self.w("  int res = vxwrap::kOk;")
        for line in decls + convs + body:
            self.w("  " + line)
        self.w("}")
        self.w()

    @staticmethod
    def overloaded(entry):
        return len(entry.forms) > 1 or any("overloaded" in f.flags for f in entry.forms)

    def flags_of(self, entry):
        if entry.special in ("register", "init"):
            return "METH_VARARGS"
        if entry.special == "raw":
            return {"varargs": "METH_VARARGS", "o": "METH_O", "noargs": "METH_NOARGS"}[entry.raw[1]]
        if self.overloaded(entry):
            return "METH_VARARGS"
        n = entry.forms[0].py_count()
        return {0: "METH_NOARGS", 1: "METH_O"}.get(n, "METH_VARARGS")

    def emit_entry(self, entry):
        name = entry.name
        if entry.special == "register":
            self.w("PyObject* _wrap_%s(PyObject* /*self*/, PyObject* args) {" % name)
            self.w("  return vxwrap::RegisterEntry(args, %s);" % self.type_ref(entry.record))
            self.w("}")
            self.w()
            return
        if entry.special == "init":
            self.w("PyObject* _wrap_%s(PyObject* /*self*/, PyObject* args) { return vxwrap::InitEntry(args); }"
                   % name)
            self.w()
            return
        if entry.special == "raw":
            return
        flags = self.flags_of(entry)
        if not self.overloaded(entry):
            form = entry.forms[0]
            self.emit_form_function(entry, form, "Form_%s" % name)
            n = form.py_count()
            if flags == "METH_NOARGS":
                self.w("PyObject* _wrap_%s(PyObject* /*self*/, PyObject* /*unused*/) { return Form_%s(nullptr); }"
                       % (name, name))
            elif flags == "METH_O":
                self.w("PyObject* _wrap_%s(PyObject* /*self*/, PyObject* arg) {" % name)
                self.w("  PyObject* argv[1] = {arg};")
                self.w("  return Form_%s(argv);" % name)
                self.w("}")
            else:
                self.w("PyObject* _wrap_%s(PyObject* /*self*/, PyObject* args) {" % name)
                self.w("  PyObject* argv[%d];" % n)
                self.w("  if (!vxwrap::UnpackTuple(args, %s, %d, %d, argv)) return nullptr;" % (c_string(name), n, n))
                self.w("  return Form_%s(argv);" % name)
                self.w("}")
            self.w()
            return
        # Overloaded: one function per form, then the dispatcher.
        for i, form in enumerate(entry.forms):
            self.emit_form_function(entry, form, "Form_%s_%d" % (name, i))
        self.w("const char* const kPrototypes_%s[] = {" % name)
        for form in entry.forms:
            self.w("    %s," % c_string(form.prototype()))
        self.w("    nullptr,")
        self.w("};")
        self.w()
        most = max(f.py_count() for f in entry.forms)
        self.w("PyObject* _wrap_%s(PyObject* /*self*/, PyObject* args) {" % name)
        self.w("  PyObject* argv[%d] = {};" % max(most, 1))
        self.w("  Py_ssize_t argc = vxwrap::UnpackOverload(args, %d, argv);" % most)
        if self.m.overload_count_limit:
            # Sets the count error, as there are more items than |most|.
            self.w("  if (argc < 0 && !vxwrap::UnpackTuple(args, %s, 0, %d, argv)) return nullptr;"
                   % (c_string(name), most))
        counts = []
        for f in entry.forms:
            if f.py_count() not in counts:
                counts.append(f.py_count())
        for count in counts:
            group = [(i, f) for i, f in enumerate(entry.forms) if f.py_count() == count]
            # Stable: forms marked tryfirst go ahead of the others of their count.
            group.sort(key=lambda item: "tryfirst" not in item[1].flags)
            self.w("  if (argc == %d) {" % count)
            for gi, (i, form) in enumerate(group):
                if gi == len(group) - 1:
                    self.w("    return Form_%s_%d(argv);" % (name, i))
                    continue
                tests = []
                for pos in range(count):
                    decls = set(self.py_arg_info(f, pos).decl for _, f in group)
                    if len(decls) > 1:
                        tests.append(self.check_expr(self.py_arg_info(form, pos), "argv[%d]" % pos))
                cond = " && ".join(tests) if tests else "true"
                self.w("    if (%s) return Form_%s_%d(argv);" % (cond, name, i))
            self.w("  }")
        self.w("  return vxwrap::OverloadError(%s, kPrototypes_%s);" % (c_string(name), name))
        self.w("}")
        self.w()

    @staticmethod
    def py_arg_info(form, pos):
        if form.self_info:
            if pos == 0:
                return form.self_info
            pos -= 1
        return form.params[pos].info

    def check_expr(self, info, src):
        k = info.kind
        if k in ("scalar", "enum"):
            return "vxwrap::CheckVal(vxwrap::%s, %s)" % (SCALARS[info.scalar][0], src)
        if k == "cstr":
            return "vxwrap::CheckNarrow(%s)" % src
        if k == "wstr":
            return "vxwrap::CheckWide(%s)" % src
        if k == "pyobject":
            return "true"
        if k == "voidptr":
            return "vxwrap::CheckPtr(%s, nullptr)" % src
        if k in ("ptr", "ref", "value"):
            return "vxwrap::CheckPtr(%s, %s)" % (src, self.type_ref(info.record))
        if k == "pair" and getattr(info, "bytes_only", False):
            return "(%s == Py_None || PyObject_CheckBuffer(%s))" % (src, src)
        if k == "pair":
            return "(%s == Py_None || PyObject_CheckBuffer(%s) || PyUnicode_Check(%s))" % (src, src, src)
        raise DeclError("cannot test " + info.decl)

    def emit(self):
        m = self.m
        w = self.w
        w("// Generated by tools/vxbindgen.py from the declarations of %s. Do not edit." % m.name)
        w("#include <algorithm>")
        w("#include <cstring>")
        w()
        w('#include "modules/common/binding/runtime.h"')
        for inc in m.includes:
            w("#include %s" % inc)
        w()
        for hook in m.init_hooks:
            w("bool %s(PyObject* module);" % hook)
        if m.init_hooks:
            w()
        for e in m.entries:
            if e.special == "raw":
                w("PyObject* %s(PyObject* self, PyObject* args);" % e.raw[0])
        w("namespace {")
        w()
        w("// Type records, sorted by mangled name.")
        w("enum TypeIndex {")
        for name in self.order:
            w("  %s," % self.type_const(name))
        w("  kTypeCount")
        w("};")
        w()
        for name in self.order:
            w("vxwrap::TypeRecord t%s = {%s, %s, nullptr, nullptr, false};" % (
                name, c_string(name), c_string(m.records[name])))
        w()
        cast_funcs = set()
        for target in self.order:
            for src, src_c, dst_c, alias in m.casts.get(target, []):
                if alias:
                    continue
                fn = "Cast%s_to%s" % (src, target)
                if fn in cast_funcs:
                    continue
                cast_funcs.add(fn)
                w("void* %s(void* p) { return static_cast<%s*>(static_cast<%s*>(p)); }" % (fn, dst_c, src_c))
        if cast_funcs:
            w()
        for target in self.order:
            entries = m.casts.get(target, [])
            items = []
            seen = set()
            for src, _, _, alias in entries:
                if src in seen:
                    continue
                seen.add(src)
                fn = "nullptr" if alias else "Cast%s_to%s" % (src, target)
                items.append("{&t%s, %s, %s, nullptr, nullptr}" % (src, fn, "true" if alias else "false"))
            items.append("{nullptr, nullptr, false, nullptr, nullptr}")
            if len(items) == 1:
                w("vxwrap::CastEntry c%s[] = {%s};" % (target, items[0]))
                continue
            w("vxwrap::CastEntry c%s[] = {" % target)
            for item in items:
                w("    %s," % item)
            w("};")
        w()
        w("vxwrap::TypeRecord* g_local_types[] = {")
        for n in self.order:
            w("    &t%s," % n)
        w("};")
        w("vxwrap::CastEntry* g_local_casts[] = {")
        for n in self.order:
            w("    c%s," % n)
        w("};")
        w("vxwrap::TypeRecord* g_types[kTypeCount];")
        w("vxwrap::TypeTable g_table = {nullptr, g_local_types, g_local_casts, g_types, kTypeCount};")
        w()
        for e in m.entries:
            self.emit_entry(e)
        w("PyMethodDef g_methods[] = {")
        for e in m.entries:
            fn = e.raw[0] if e.special == "raw" else "_wrap_" + e.name
            w("    {%s, reinterpret_cast<PyCFunction>(%s), %s, nullptr}," % (c_string(e.name), fn, self.flags_of(e)))
        w("    {nullptr, nullptr, 0, nullptr},")
        w("};")
        w()
        w("const vxwrap::Constant g_constants[] = {")
        for name, value in m.constants:
            w("    %s," % self.constant(name, value))
        w("    {nullptr, vxwrap::Constant::kInt, 0, 0, 0.0, nullptr},")
        w("};")
        w()
        w("PyModuleDef g_module = {")
        w("    PyModuleDef_HEAD_INIT, %s, nullptr, -1, g_methods, nullptr, nullptr, nullptr, nullptr,"
          % c_string(m.name))
        w("};")
        w()
        w("// Fills the module: joins the shared type table, then the constants.")
        w("bool init%s(PyObject* module) {" % m.name)
        w("  if (!vxwrap::JoinSharedTable(&g_table)) return false;")
        w("  if (!vxwrap::InstallConstants(module, g_constants)) return false;")
        for hook in m.init_hooks:
            w("  if (!%s(module)) return false;" % hook)
        w("  return true;")
        w("}")
        w()
        w("}  // namespace")
        w()
        w("PyMODINIT_FUNC PyInit_%s() {" % m.name)
        w("  PyObject* module = PyModule_Create(&g_module);")
        w("  if (module && !init%s(module)) Py_CLEAR(module);" % m.name)
        w("  return module;")
        w("}")
        return "\n".join(self.out) + "\n"

    @staticmethod
    def constant(name, value):
        if value.startswith('"'):
            return "{%s, vxwrap::Constant::kString, 0, 0, 0.0, %s}" % (c_string(name), value)
        if re.match(r"^-?\d+$", value) or re.match(r"^-?0x[0-9a-fA-F]+$", value):
            number = int(value, 0)
            if number > 0x7FFFFFFFFFFFFFFF:
                return "{%s, vxwrap::Constant::kUnsigned, 0, %dULL, 0.0, nullptr}" % (c_string(name), number)
            return "{%s, vxwrap::Constant::kInt, %sLL, 0, 0.0, nullptr}" % (c_string(name), value)
        if re.match(r"^-?[\d.]+(e-?\d+)?$", value):
            return "{%s, vxwrap::Constant::kDouble, 0, 0, %s, nullptr}" % (c_string(name), value)
        # A native expression, evaluated by the compiler.
        return "{%s, vxwrap::Constant::kInt, static_cast<long long>(%s), 0, 0.0, nullptr}" % (
            c_string(name), value)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("declarations")
    parser.add_argument("-o", "--output", required=True)
    args = parser.parse_args()
    module = parse(args.declarations)
    try:
        text = Emitter(module).emit()
    except DeclError as err:
        raise SystemExit("%s: %s" % (args.declarations, err))
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
