"""The type stubs and docstrings describe what the module really has, so that help() and an
editor show the whole API."""

import ast
import inspect
import os

import pytest

import kttavix
from kttavix import _core, _sim

PACKAGE = os.path.dirname(kttavix.__file__)


def stub(name):
    """{top-level name: {member names}} of a .pyi file (empty set for non-classes)."""
    with open(os.path.join(PACKAGE, name + ".pyi")) as source:
        tree = ast.parse(source.read())
    names = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            members = set()
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    members.add(item.name)
                elif isinstance(item, ast.AnnAssign):
                    members.add(item.target.id)
            names[node.name] = members
        elif isinstance(node, (ast.FunctionDef, ast.AnnAssign)):
            names[node.name if isinstance(node, ast.FunctionDef) else node.target.id] = set()
        elif isinstance(node, ast.ImportFrom):
            for alias in node.names:
                names[alias.asname or alias.name] = set()
    return names


def public(owner):
    return {name for name in vars(owner) if not name.startswith("__")} if inspect.isclass(owner) else set()


@pytest.mark.parametrize("module,stub_name", [(_core, "_core"), (_sim, "_sim")], ids=["core", "sim"])
def test_extension_stubs_list_every_name_and_member(module, stub_name):
    described = stub(stub_name)
    for name in (n for n in dir(module) if not n.startswith("__")):
        assert name in described, f"{stub_name}.pyi lacks {name}"
        obj = getattr(module, name)
        if inspect.isclass(obj) and not issubclass(obj, int) and not hasattr(obj, "__members__"):
            missing = {m for m in public(obj) if not m.startswith("_pybind11")} - described[name]
            assert not missing, f"{stub_name}.pyi lacks {name}.{missing}"


def test_package_stub_lists_the_api_and_every_parameter_with_its_type():
    described = stub("__init__")
    assert set(kttavix.__all__) <= set(described)
    device_stub = described["Device"]
    missing = {m for m in public(kttavix.Device) if not m.startswith("_")} - device_stub
    assert not missing, f"__init__.pyi lacks Device.{missing}"
    with open(os.path.join(PACKAGE, "__init__.pyi")) as source:
        text = source.read()
    for name, type_text in kttavix.Params.names().items():
        stub_type = type_text.replace("tuple[", "Tuple[")
        if type_text.count(",") > 2:  # long tuples of one type are written Tuple[t, ...]
            stub_type = f"Tuple[{type_text[6:].split(',')[0]}, ...]"
        assert (f"def {name}(self) -> {stub_type}:" in text) or (f"    {name}: {stub_type}" in text), name


def documented(owner):
    """Public callables and properties of owner without a docstring."""
    undocumented = []
    for name, member in vars(owner).items():
        if name.startswith("_"):
            continue
        if isinstance(member, property) or callable(member) or inspect.isdatadescriptor(member):
            if not (getattr(member, "__doc__", None) or "").strip():
                undocumented.append(name)
    return undocumented


@pytest.mark.parametrize("owner", [kttavix.Device, kttavix.Stream, kttavix.Params, kttavix.Simulator, _sim.Simulator,
                                   kttavix.Frame, kttavix.DeviceInfo, kttavix.Error, kttavix],
                         ids=lambda owner: owner.__name__)
def test_everything_public_has_a_docstring(owner):
    assert (owner.__doc__ or "").strip()
    members = owner if inspect.isclass(owner) else type("module", (), {n: getattr(owner, n) for n in owner.__all__})
    assert documented(members) == []
