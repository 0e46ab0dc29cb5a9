# Writes summary information into "\005SummaryInformation" of a new compound file through
# libgsf's metadata writer (its Python bindings), for the toolkit to read back.
# Usage: gsf_write_summary.py FILE
import os
import sys

import gi

gi.require_version("Gsf", "1")
from gi.repository import Gsf, GObject  # noqa: E402

# The bindings free a value handed to insert() although the library keeps it: hold every value
# until the file is written, and leave without the teardown that would free them twice.
keep = []
meta = Gsf.DocMetaData.new()


def put(name, gtype, value):
    held = GObject.Value(gtype, value)
    keep.append((value, held))
    meta.insert(name, held)


def stamp(seconds):
    t = Gsf.Timestamp.new()
    t.set_time(seconds)
    return t


put(Gsf.META_NAME_TITLE, GObject.TYPE_STRING, "A Title")
put(Gsf.META_NAME_SUBJECT, GObject.TYPE_STRING, "The Subject")
put(Gsf.META_NAME_CREATOR, GObject.TYPE_STRING, "Somebody")
put(Gsf.META_NAME_KEYWORDS, GObject.TYPE_STRING, "one two")
put(Gsf.META_NAME_DESCRIPTION, GObject.TYPE_STRING, "Some comments")
put(Gsf.META_NAME_GENERATOR, GObject.TYPE_STRING, "Writer 1.0")
put(Gsf.META_NAME_PAGE_COUNT, GObject.TYPE_INT, 7)
put(Gsf.META_NAME_WORD_COUNT, GObject.TYPE_INT, 1234)
put(Gsf.META_NAME_CHARACTER_COUNT, GObject.TYPE_INT, 56789)
put(Gsf.META_NAME_DATE_CREATED, Gsf.Timestamp, stamp(946684798))  # 1999-12-31 23:59:58 UTC
put(Gsf.META_NAME_DATE_MODIFIED, Gsf.Timestamp, stamp(1000000000))  # 2001-09-09 01:46:40 UTC

out = Gsf.OutfileMSOle.new(Gsf.OutputStdio.new(sys.argv[1]))
stream = out.new_child("\x05SummaryInformation", False)
written = meta.write_to_msole(stream, False)
stream.close()
out.close()
sys.stdout.flush()
os._exit(0 if written else 1)
