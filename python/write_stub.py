"""Writes the package's type stub: the template with a class line for each error kind.

    write_stub.py ERROR_KINDS_PY TEMPLATE OUTPUT

ERROR_KINDS_PY is the build's generated list of kinds (KINDS: name, identifier, fault, summary,
text); TEMPLATE holds @MODULE_ERROR_CLASSES@ where the classes go.
"""

import runpy
import sys

# The built-in bases of each fault, as lotpick._errors.FAULT_BASES gives them to the classes.
BASES = {"type": "TypeError, ValueError", "value": "ValueError"}


def main(kinds_file, template, output):
    kinds = runpy.run_path(kinds_file)["KINDS"]
    classes = "".join(f"class {name}(Error, {BASES[fault]}): ...\n"
                      for name, _, fault, _, _ in kinds)
    with open(template, encoding="utf-8") as source:
        text = source.read().replace("@MODULE_ERROR_CLASSES@\n", classes)
    with open(output, "w", encoding="utf-8") as target:
        target.write(text)


if __name__ == "__main__":
    main(*sys.argv[1:])
