# Lists a compound file through olefile, strictly: each element with its kind, class id, size and
# an FNV-1a checksum of its bytes, so the tests compare our writer with an independent reader.
import sys
import olefile

def fnv(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h

def clsid(text):
    return text.lower() or "00000000-0000-0000-0000-000000000000"

ole = olefile.OleFileIO(sys.argv[1], raise_defects=olefile.DEFECT_UNSURE)
print("root", clsid(ole.root.clsid))
for path in sorted(ole.listdir(streams=True, storages=True), key=lambda p: "/".join(p)):
    name = "/".join(path)
    kind = ole.get_type(path)
    if kind == olefile.STGTY_STREAM:
        data = ole.openstream(path).read()
        print("stream", name, len(data), "%08x" % fnv(data))
    else:
        print("storage", name, clsid(ole.getclsid(path)))
