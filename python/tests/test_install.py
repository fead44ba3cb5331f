"""The package installs offline: from the source with Debian's pip and setuptools, as a
wheel into a virtualenv of another Python, and as the python3-quorvasdk Debian package."""

import os
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import pytest

from conftest import BUILD

SOURCE = Path(__file__).resolve().parents[1]


def test_pip_installs_the_package_without_build_isolation(tmp_path):
    probe = subprocess.run([sys.executable, "-c", "import setuptools, pip"], capture_output=True)
    if probe.returncode != 0:
        pytest.skip("pip or setuptools not installed")
    # Build from a copy: an in-tree build leaves build/ and egg-info behind.
    src = tmp_path / "src"
    shutil.copytree(SOURCE, src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__", "log"))
    env_dir = tmp_path / "venv"
    venv.create(env_dir, system_site_packages=True, with_pip=False)
    python = env_dir / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}  # only the installed copy
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-build-isolation", "--no-index", str(src)],
                   check=True, cwd=tmp_path, env=env)
    out = subprocess.run(
        [str(python), "-c", "import quorvasdk, quorvasdk.lowlevel as ll; print(quorvasdk.__file__, len(ll.FUNCTIONS))"],
        check=True, capture_output=True, text=True, cwd=tmp_path, env=env).stdout.split()
    assert out[0].startswith(str(env_dir)) and out[1] == "79"
    assert (Path(out[0]).parent / "py.typed").exists()
    # pytest finds the cloudsim plugin through its entry point.
    plugin = subprocess.run(
        [str(python), "-c", "from importlib.metadata import entry_points as e; "
                            "print([p.value for p in e(group='pytest11') if p.name == 'quorvasdk'])"],
        check=True, capture_output=True, text=True, cwd=tmp_path, env=env).stdout.strip()
    assert plugin == "['quorvasdk.testing']"


# ---- the wheel, in a virtualenv of a Python that is not Debian's ----

PROBE = """
import sys, quorvasdk
from quorvasdk import lowlevel as ll
assert quorvasdk.__file__.startswith(sys.prefix), quorvasdk.__file__
with quorvasdk.Sdk(log_path=sys.argv[1]) as sdk:
    try:
        sdk.login("http://127.0.0.1:9", "u", "p")
    except ConnectionError as err:
        assert isinstance(err, quorvasdk.QuorvaError) and err.code == ll.QUORVA_ERR_CONNECT_SERVER_FAIL
print(sys.version.split()[0], quorvasdk.__file__)
"""


def other_python():
    """The newest pyenv Python (3.8 or later), which is not Debian's; None without pyenv."""
    roots = [os.environ.get("PYENV_ROOT"), str(Path.home() / ".pyenv"), "/root/.pyenv"]
    found = []
    for root in filter(None, roots):
        for exe in Path(root).glob("versions/3.*/bin/python3"):
            parts = exe.parts[-3].split(".")
            if len(parts) == 3 and all(p.isdigit() for p in parts) and int(parts[1]) >= 8:
                found.append((tuple(map(int, parts)), exe))
    return max(found)[1] if found else None


def the_wheel(tmp_path) -> Path:
    """The wheel of the build, else one built here with Debian's python3-build."""
    built = sorted((BUILD / "python-dist").glob("quorvasdk-*-py3-none-any.whl"))
    if built:
        return built[-1]
    if subprocess.run(["/usr/bin/python3", "-c", "import build, wheel"], capture_output=True).returncode:
        pytest.skip("no built wheel and no python3-build / python3-wheel to build one")
    src = tmp_path / "src"
    shutil.copytree(SOURCE, src, ignore=shutil.ignore_patterns("tests", "build", "*.egg-info", "__pycache__", "log"))
    shutil.copy(SOURCE.parent / "LICENSE", src)
    subprocess.run(["/usr/bin/python3", "-m", "build", "--wheel", "--no-isolation", "--outdir", str(tmp_path), str(src)],
                   check=True, capture_output=True)
    return next(tmp_path.glob("quorvasdk-*-py3-none-any.whl"))


def test_wheel_installs_offline_into_a_virtualenv_of_another_python(tmp_path, capsys, library_path):
    wheel = the_wheel(tmp_path)
    base = other_python()
    which = f"pyenv Python {base}" if base else "Debian's python3 in a virtualenv without its site packages"
    base = base or Path("/usr/bin/python3")
    env_dir = tmp_path / "venv"
    subprocess.run([str(base), "-m", "venv", str(env_dir)], check=True)
    python = env_dir / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    subprocess.run([str(python), "-m", "pip", "install", "-q", "--no-index", "--disable-pip-version-check", str(wheel)],
                   check=True, cwd=tmp_path, env=env)
    env["QUORVA_LIB"] = library_path
    out = subprocess.run([str(python), "-c", PROBE, str(tmp_path / "log")], check=True, capture_output=True,
                         text=True, cwd=tmp_path, env=env).stdout.split()
    assert (Path(out[1]).parent / "py.typed").exists()
    with capsys.disabled():
        print(f"\n[wheel {wheel.name} installed into {which}, Python {out[0]}]")


# ---- the Debian package ----

def test_debian_package_installs_the_package_beside_the_library(tmp_path):
    # Packages come from the build for /usr that scripts/check-install.sh keeps in BUILD/packaging.
    config = BUILD / "packaging" / "CPackConfig.cmake"
    if not (shutil.which("cpack") and shutil.which("dpkg-deb") and config.exists()
            and (BUILD / "packaging" / "python" / "site").exists()):
        pytest.skip("no packaging build with the wheel (scripts/check-install.sh makes it), or no cpack / dpkg-deb")
    subprocess.run(["cpack", "-G", "DEB", "--config", str(config), "-D", "CPACK_COMPONENTS_ALL=runtime;python",
                    "-B", str(tmp_path / "deb")], check=True, capture_output=True, cwd=tmp_path)
    (deb,) = (tmp_path / "deb").glob("python3-quorvasdk_*_all.deb")
    (runtime,) = (tmp_path / "deb").glob("libquorvasdk1_*.deb")
    fields = {f: subprocess.run(["dpkg-deb", "-f", str(deb), f], check=True, capture_output=True,
                                text=True).stdout.strip() for f in ("Architecture", "Depends", "Version")}
    assert fields["Architecture"] == "all"
    assert f"libquorvasdk1 (= {fields['Version']})" in fields["Depends"] and "python3" in fields["Depends"]
    files = subprocess.run(["dpkg-deb", "-c", str(deb)], check=True, capture_output=True, text=True).stdout
    site = "./usr/lib/python3/dist-packages"
    for f in (f"{site}/quorvasdk/__init__.py", f"{site}/quorvasdk/_codes.py", f"{site}/quorvasdk/py.typed",
              f"{site}/quorvasdk-{fields['Version']}.dist-info/METADATA",
              "./usr/share/doc/python3-quorvasdk/copyright", "./usr/share/doc/python3-quorvasdk/changelog.gz"):
        assert f in files.split(), f
    assert ".so" not in files and "__pycache__" not in files
    if shutil.which("lintian"):
        lint = subprocess.run(["lintian", "--fail-on", "error,warning", str(deb)], capture_output=True, text=True)
        assert lint.returncode == 0, lint.stdout
    # As after apt install: the package in dist-packages, the library on the loader path, no QUORVA_LIB.
    root = tmp_path / "root"
    for package in (deb, runtime):
        subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
    libdirs = sorted({str(p.parent) for p in root.glob("usr/lib/**/libquorvasdk.so.1")})
    # The scratch root stands for the system: pkg-config sees its folders only (not a
    # libquorvasdk-dev installed on this machine), and the file mapped must be the root's.
    env = {k: v for k, v in os.environ.items() if k not in ("QUORVA_LIB", "QUORVA_PREFIX", "PKG_CONFIG_PATH")}
    env.update(PYTHONPATH=str(root / site), LD_LIBRARY_PATH=":".join(libdirs),
               PKG_CONFIG_LIBDIR=":".join(f"{d}/pkgconfig" for d in libdirs))
    out = subprocess.run(["/usr/bin/python3", "-c", "import quorvasdk, quorvasdk.lowlevel as ll; ll.load(); "
                          "print(quorvasdk.__file__, ll.library()._name, next(line.split()[-1] for line in "
                          "open('/proc/self/maps') if 'libquorvasdk.so' in line))"],
                         check=True, capture_output=True, text=True, env=env, cwd=tmp_path).stdout.split()
    assert out[0].startswith(str(root)) and out[1] == "libquorvasdk.so.1" and out[2].startswith(str(root))
