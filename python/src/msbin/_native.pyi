# The extension's functions are the package's own business: the public, annotated functions
# are in the package's modules.
from typing import Any

version: str

def __getattr__(name: str) -> Any: ...
