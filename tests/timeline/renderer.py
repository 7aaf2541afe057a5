# scripts/timeline loaded as a module (its file name has no ".py"), for the
# tests that call its functions.
import importlib.machinery
import importlib.util
import os

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "timeline")


def load():
    loader = importlib.machinery.SourceFileLoader("timeline", SCRIPT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("timeline", loader))
    loader.exec_module(module)
    return module
