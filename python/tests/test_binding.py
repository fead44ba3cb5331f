"""The low-level module against the header and the built library.

The record layouts are checked by a C program generated from the ctypes
definitions and compiled against the header, so the two cannot drift apart.
"""

import ctypes
import re
import shutil
import subprocess

import pytest

from quorvasdk import errors, lowlevel as ll
from conftest import INCLUDE

# What _Generic names a field's type in C (arrays decay to pointers), and the same
# for a ctypes field, so a signedness or element-type change shows even at equal size.
def c_kinds() -> str:
    records = "".join(f'    {r.__name__}*: "{r.__name__}*", \\\n' for r in ll.RECORDS)
    return (
        "#define KIND(x) _Generic((x), \\\n"
        '    int: "int", unsigned int: "uint", long long: "llong", double: "double", \\\n'
        '    char*: "char*", unsigned char*: "uchar*", unsigned int*: "uint*", \\\n'
        + records
        + '    default: "other")\n'
    )

CTYPE_KINDS = {
    ctypes.c_int: "int",
    ctypes.c_uint: "uint",
    ctypes.c_longlong: "llong",
    ctypes.c_double: "double",
}
ELEMENT_KINDS = {ctypes.c_char: "char*", ctypes.c_ubyte: "uchar*", ctypes.c_uint: "uint*"}


def ctypes_kind(t) -> str:
    if t in CTYPE_KINDS:
        return CTYPE_KINDS[t]
    if issubclass(t, (ctypes.Array, ctypes._Pointer)):
        if isinstance(t._type_, type) and issubclass(t._type_, ctypes.Structure):
            return t._type_.__name__ + "*"
        return ELEMENT_KINDS.get(t._type_, "other")
    return "other"


def layout_program() -> str:
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "QuorvaSDK.h"', c_kinds(), "int main(void) {"]
    for rec in ll.RECORDS:
        name = rec.__name__
        lines.append(f'    printf("{name} - %zu %zu -\\n", sizeof({name}), _Alignof({name}));')
        for field, *_ in rec._fields_:
            lines.append(
                f'    printf("{name} {field} %zu %zu %s\\n", offsetof({name}, {field}), '
                f"sizeof((({name}*)0)->{field}), KIND((({name}*)0)->{field}));"
            )
    lines += ["    return 0;", "}"]
    return "\n".join(lines) + "\n"


def python_layout() -> list:
    rows = []
    for rec in ll.RECORDS:
        rows.append(f"{rec.__name__} - {ctypes.sizeof(rec)} {ctypes.alignment(rec)} -")
        for field, ftype, *_ in rec._fields_:
            desc = getattr(rec, field)
            rows.append(f"{rec.__name__} {field} {desc.offset} {desc.size} {ctypes_kind(ftype)}")
    return rows


def test_record_layout_matches_the_c_compiler(tmp_path, header_text):
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        pytest.skip("no C compiler")
    src = tmp_path / "layout.c"
    src.write_text(layout_program())
    exe = tmp_path / "layout"
    subprocess.run([cc, "-std=c11", "-Wall", "-Werror", "-I", str(INCLUDE), str(src), "-o", str(exe)], check=True)
    c_rows = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout.splitlines()
    assert c_rows == python_layout()


def test_every_record_of_the_header_is_declared(header_text):
    in_header = re.findall(r"typedef struct (QUORVA_\w+_S) \{", header_text)
    assert [r.__name__ for r in ll.RECORDS] == in_header


def test_every_numeric_constant_matches_the_header(header_text):
    defines = dict(re.findall(r"^#define (QUORVA_\w+)\s+(\d+)u?\b", header_text, re.M))
    assert defines, "no constants found"
    for name, value in defines.items():
        assert getattr(ll, name) == int(value), name


def test_error_table_names_every_code_of_the_header(header_text):
    codes = {int(v): n for n, v in re.findall(r"^#define (QUORVA_ERR_\w+)\s+(\d+)u", header_text, re.M)}
    assert {code: name for code, (name, _) in errors.ERRORS.items()} == codes
    assert all(text for _, text in errors.ERRORS.values())


# ---- prototypes ----

PROTOTYPE = re.compile(r"QUORVA_API\s+([\w\s\*]+?)\s*\b(QUORVA_\w+)\s*\(([^)]*)\)\s*;", re.S)


def c_to_ctypes(c_type: str):
    """The ctypes type the binding must use for a C parameter or result type."""
    const = "const" in c_type.split()
    t = re.sub(r"\bconst\b", "", c_type).replace(" ", "")
    simple = {
        "void*": ctypes.c_void_p,
        "int": ctypes.c_int,
        "unsignedint": ctypes.c_uint,
        "unsignedint*": ctypes.POINTER(ctypes.c_uint),
        "QUORVA_CLOUD_TIME_CALLBACK": ll.QUORVA_CLOUD_TIME_CALLBACK,
    }
    if t == "char*":
        return ctypes.c_char_p if const else ctypes.POINTER(ctypes.c_char)
    if t in simple:
        return simple[t]
    m = re.fullmatch(r"(QUORVA_\w+_S)\*", t)
    assert m, f"unmapped C type {c_type!r}"
    return ctypes.POINTER(getattr(ll, m.group(1)))


def header_prototypes(header_text: str) -> dict:
    protos = {}
    for ret, name, params in PROTOTYPE.findall(header_text):
        params = " ".join(params.split())
        args = []
        if params != "void":
            for p in params.split(","):
                # drop the parameter name, keep the type (with its '*')
                p = p.strip()
                args.append(re.sub(r"\s*\b\w+$", "", p) if re.search(r"[\s\*]\w+$", p) else p)
        protos[name] = (c_to_ctypes(ret), [c_to_ctypes(a) for a in args])
    return protos


def test_every_function_has_the_header_types(header_text):
    protos = header_prototypes(header_text)
    assert len(protos) == 79
    assert list(ll.FUNCTIONS) == list(protos)
    for name, (ret, args) in protos.items():
        assert ll.FUNCTIONS[name] == (ret, args), name


def exported_names(path: str) -> set:
    nm = shutil.which("nm")
    if not nm:
        pytest.skip("no nm")
    out = subprocess.run([nm, "-D", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    return {line.split()[-1].split("@")[0] for line in out.splitlines() if line.split()[1:2] == ["T"]}


def test_declared_functions_are_exactly_the_exports(library_path):
    assert exported_names(library_path) == set(ll.FUNCTIONS)


def test_loaded_functions_carry_the_declared_types(library_path):
    lib = ll.load()
    assert lib.QUORVA_Login.restype is ctypes.c_void_p
    assert lib.QUORVA_GetLastError.restype is ctypes.c_uint
    for name, (ret, args) in ll.FUNCTIONS.items():
        func = getattr(ll, name)
        assert func.restype is ret and list(func.argtypes) == args, name


def test_error_table_matches_the_headers_helpers(tmp_path, header_text):
    if "QUORVA_ErrorText" not in header_text:
        pytest.skip("this header has no QUORVA_ErrorName / QUORVA_ErrorText")
    cc = shutil.which("cc") or shutil.which("gcc") or shutil.which("clang")
    if not cc:
        pytest.skip("no C compiler")
    calls = "".join(f'    printf("%s|%s\\n", QUORVA_ErrorName({code}u), QUORVA_ErrorText({code}u));\n'
                    for code in errors.ERRORS)
    src = tmp_path / "names.c"
    src.write_text('#include <stdio.h>\n#include "QuorvaSDK.h"\nint main(void) {\n' + calls + "    return 0;\n}\n")
    exe = tmp_path / "names"
    subprocess.run([cc, "-std=c99", "-Wall", "-Werror", "-I", str(INCLUDE), str(src), "-o", str(exe)], check=True)
    out = subprocess.run([str(exe)], check=True, capture_output=True, text=True).stdout.splitlines()
    assert out == [f"{name}|{text}" for name, text in errors.ERRORS.values()]
