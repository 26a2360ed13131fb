#!/usr/bin/env python3
"""Corrects the metadata the framework writes into the LV2 bundle, after it is
written and before anything reads it, so that the bundle is valid LV2 and hosts
read the parameters as they are:

- Switches and choices carry port properties (lv2:toggled, lv2:enumeration),
  which belong to ports, not parameters. A switch's range becomes atom:Bool and
  a choice's atom:Int, which say the same to a host; a choice's scale points
  are written normalised (Kick at 0.0909) and are moved into its real range
  (Kick at 3).
- The plug-in carries doap:maintainer and doap:release, which describe a
  doap:Project: the plug-in is also typed as one.
- The window's description lists ui:noUserResize as extension data and
  opts:interface as a feature; each is the other kind only.
- The preset stores its program under a state key that nothing describes; the
  manifest describes it.

Running it again on a corrected bundle changes nothing.

    lv2-bundle-fix.py BUNDLE_DIR
"""
import re
import sys
from pathlib import Path


def fix_parameter(block):
    """One `plug:ID a lv2:Parameter` description."""
    match = re.search(r"^\tlv2:portProperty ([^;]*);\n", block, re.M)
    if not match:
        return block
    properties = {p.strip() for p in match.group(1).split(",")}
    block = block[:match.start()] + block[match.end():]

    if "lv2:toggled" in properties:
        return block.replace("rdfs:range atom:Float ;", "rdfs:range atom:Bool ;")
    if "lv2:enumeration" not in properties:
        return block

    low = float(re.search(r"lv2:minimum (\S+)", block).group(1))
    high = float(re.search(r"lv2:maximum (\S+)", block).group(1))

    def in_range(value):
        return "rdf:value %d ;" % round(low + float(value.group(1)) * (high - low))

    block = re.sub(r"rdf:value (\S+) ;", in_range, block)
    return block.replace("rdfs:range atom:Float ;", "rdfs:range atom:Int ;")


def fix_dsp(text):
    blocks = text.split("\n\n")
    for i, block in enumerate(blocks):
        if re.match(r"plug:\S+\n\ta lv2:Parameter ;", block):
            blocks[i] = fix_parameter(block)
        elif "doap:maintainer" in block:
            blocks[i] = re.sub(r"^\ta lv2:(\w*Plugin) ;$", r"\ta lv2:\1 , doap:Project ;", block, flags=re.M)
    return "\n\n".join(blocks)


def fix_ui(text):
    def drop(section, item, text):
        # Removes `item ,` from the comma-separated list that follows `section`.
        pattern = re.compile(r"(\t%s\n(?:\t\t[^\n]*,\n)*?)\t\t%s ,\n" % (re.escape(section), re.escape(item)))
        return pattern.sub(r"\1", text)

    text = drop("lv2:extensionData", "ui:noUserResize", text)
    return drop("lv2:optionalFeature", "opts:interface", text)


def fix_manifest(text):
    keys = sorted(set(re.findall(r"state:state \[ <([^>]+)>", text)))
    for key in keys:
        if ("<%s>\n\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property>" % key) in text:
            continue
        label = key.rsplit(":", 1)[-1]
        text = text.rstrip("\n") + (
            "\n\n<%s>\n"
            "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
            "\trdfs:label \"%s\" ;\n"
            "\trdfs:comment \"The index of the program a preset selects.\" .\n" % (key, label))
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1].strip())
    bundle = Path(sys.argv[1])
    fixes = {"dsp.ttl": fix_dsp, "ui.ttl": fix_ui, "manifest.ttl": fix_manifest}
    for name, fix in fixes.items():
        path = bundle / name
        if not path.is_file():
            sys.exit("lv2-bundle-fix: %s has no %s" % (bundle, name))
        before = path.read_text(encoding="utf-8")
        after = fix(before)
        if after != before:
            path.write_text(after, encoding="utf-8")


if __name__ == "__main__":
    main()
