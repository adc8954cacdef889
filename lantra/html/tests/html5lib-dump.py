#!/usr/bin/python3
"""Parses each document of a case file with html5lib and writes its tree in the test-tree text
format of html5lib's tree-construction tests, for the comparison test of the HTML parser.
Case file: records "<byte count>\\n<bytes>"; output file: the same framing around each dump.
Usage: html5lib-dump.py CASES OUT"""
import sys
import html5lib

SVG = "http://www.w3.org/2000/svg"
MATHML = "http://www.w3.org/1998/Math/MathML"


def dump(node, depth, out):
    indent = "| " + "  " * depth
    if node.nodeType == node.ELEMENT_NODE:
        prefix = {SVG: "svg ", MATHML: "math "}.get(node.namespaceURI, "")
        name = node.tagName
        out.append(f"{indent}<{prefix}{name}>")
        attrs = sorted((a.name, a.value) for a in node.attributes.values())
        for k, v in attrs:
            out.append(f'{indent}  {k}="{v}"')
    elif node.nodeType == node.TEXT_NODE:
        out.append(f'{indent}"{node.data}"')
    elif node.nodeType == node.COMMENT_NODE:
        out.append(f"{indent}<!-- {node.data} -->")
    else:
        return
    for child in node.childNodes:
        dump(child, depth + 1, out)


def main():
    data = open(sys.argv[1], "rb").read()
    parser = html5lib.HTMLParser(tree=html5lib.getTreeBuilder("dom"), namespaceHTMLElements=False)
    pos = 0
    with open(sys.argv[2], "wb") as f:
        while pos < len(data):
            nl = data.index(b"\n", pos)
            n = int(data[pos:nl])
            doc = data[nl + 1:nl + 1 + n]
            pos = nl + 1 + n
            tree = parser.parse(doc.decode("utf-8", errors="replace"))
            tree.normalize()
            out = []
            for child in tree.childNodes:
                dump(child, 0, out)
            text = "".join(line + "\n" for line in out).encode("utf-8", errors="surrogatepass")
            f.write(b"%d\n" % len(text) + text)


main()
