# Prints what olefile reads from a compound file: the summary's metadata fields (with --summary)
# or the properties of one stream, one "name=value" line each, bytes as hex.
import sys
import olefile


def show(value):
    if isinstance(value, bytes):
        return value.hex()
    return str(value)


path = sys.argv[1]
ole = olefile.OleFileIO(path)
if sys.argv[2] == "--summary":
    meta = ole.get_metadata()
    for name in meta.SUMMARY_ATTRIBS:
        print("%s=%s" % (name, show(getattr(meta, name))))
else:
    for pid, value in sorted(ole.getproperties(sys.argv[2]).items()):
        print("%d=%s" % (pid, show(value)))
