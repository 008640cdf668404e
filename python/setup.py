"""Installs the package and notes the checkout it came from, whose
build/linux/ holds the libraries when TICKORA_LIB_DIR is not set, and the
libraries' version, which is the package's."""
import re
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

CHECKOUT = Path(__file__).resolve().parent.parent
HEADER = CHECKOUT / "include" / "tickora" / "tickora.h"
VERSION = re.search(r"^#define TICKORA_VERSION ([0-9]+)$", HEADER.read_text(), re.M).group(1)


class BuildWithCheckout(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "tickora" / "_checkout.py"
        target.write_text(f'"""Written when the package was built."""\nCHECKOUT = {str(CHECKOUT)!r}\n'
                          f'VERSION = {VERSION!r}\n')


setup(version=VERSION, cmdclass={"build_py": BuildWithCheckout})
